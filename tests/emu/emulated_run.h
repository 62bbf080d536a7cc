// Runs zal-flash (or any program) against the emulated FT232R, as scripts/with-emulated-ft232r.sh
// does, and reads back what the chip and the target saw.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "emu_outputs.h"
#include "support/files.h"

struct EmulatedRun {
    int status = -1;
    std::string out;
    std::string err;
    nlohmann::json report;               // what the chip and the target saw (first converter)
    std::vector<nlohmann::json> record;  // the record file's lines
};

// scenario: the body of the DEVICE section; command: run from the programs' directory.
inline EmulatedRun RunEmulated(const std::filesystem::path& dir, const std::string& scenario,
                               const std::string& command, const std::string& environment = "") {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const fs::path scenarioFile = dir / "scenario.ini", record = dir / "record.jsonl", report = dir / "report.json",
                   out = dir / "out", err = dir / "err";
    std::ofstream(scenarioFile) << "[DEVICE]\n" << scenario;
    fs::remove(record);
    fs::remove(report);
    const std::string line = "cd '" ZAL_BIN_DIR "' && env ZAL_HISTORY='" + (dir / "history.sqlite").string() +
                             "' ZAL_EMU_RECORD='" + record.string() + "' ZAL_EMU_REPORT='" + report.string() + "' " +
                             environment + " ./zal-emu-ft232r --scenario '" + scenarioFile.string() + "' -- " +
                             command + " < /dev/null > '" + out.string() + "' 2> '" + err.string() + "'";
    const int raw = std::system(line.c_str());
    EmulatedRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadWholeFile(out);
    r.err = ReadWholeFile(err);
    ReadEmuOutputs(report, record, r.report, r.record);
    return r;
}
