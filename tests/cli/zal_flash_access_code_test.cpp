// The service access code through zal-flash, with a settings file of the test's own: a code is
// compared whole, a stored value beyond the bounds never matches, a missing one says the service
// mode is not set up, and the confirmation answered no on a terminal sends nothing.
#include <cstdint>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/pseudo_terminal.h"
#endif

#include "app/access_code.h"
#include "cli/zal_flash_fixture.h"
#include "history/upgrade_history.h"
#include "support/shipped_languages.h"

namespace {

class ZalFlashAccessCode : public ZalFlashTest {
protected:
    // zal-flash reads settings.ini beside itself: a copy of the program and its files in the
    // test's folder, with the settings given.
    std::string InstallWithSettings(const std::string& settingsBody) {
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        std::vector<std::string> files = LanguageFiles();
        files.push_back("zal-flash" ZAL_EXE_SUFFIX);
        for (const std::string& name : files)
            fs::copy_file(fs::path(ZAL_BIN_DIR) / name, bin / name, fs::copy_options::overwrite_existing);
        std::ofstream(bin / "settings.ini") << "[SETTINGS]\n" << settingsBody;
        return bin.string();
    }
#ifndef _WIN32
    // Runs the zal-flash in bin with a pseudo-terminal as its standard input, on which `typed` has
    // been typed; output and errors into files as FlashFrom does.
    FlashRun FlashOnTerminal(const std::string& bin, const std::string& arguments, const std::string& environment,
                             const std::string& typed) {
        std::string slave;
        const int master = OpenPseudoTerminal(&slave);
        if (master < 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return {-1, "", ""};
        }
        const fs::path out = dir_ / "out", err = dir_ / "err";
        const std::string command = "cd '" + bin + "' && env ZAL_SIM_CLOCK_SCALE=40 " + environment + " ./zal-flash " +
                                    arguments + " > '" + out.string() + "' 2> '" + err.string() + "'";
        // Held open here too, so the terminal stays whole however soon the program ends.
        const int terminal = open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (terminal < 0 || fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
            ADD_FAILURE() << "the pseudo-terminal " << slave << " cannot be used";
            close(master);
            return {-1, "", ""};
        }
        const pid_t child = fork();
        if (child == 0) {
            dup2(terminal, STDIN_FILENO);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        // The line waits in the terminal until the program reads its answer.
        EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        int raw = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(child, &raw, WNOHANG) == 0) {
            char echo[256];
            while (read(master, echo, sizeof echo) > 0) {
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(child, SIGKILL);
                waitpid(child, &raw, 0);
                ADD_FAILURE() << "zal-flash on a terminal did not end within 60 s: " << ReadWholeFile(err);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(terminal);
        close(master);
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(out), ReadWholeFile(err)};
    }
#endif
};

TEST_F(ZalFlashAccessCode, ACodeIsComparedWholeAndStoredBoundsHold) {
    const std::string code(kAccessCodeMaxLength, 'k');
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string stored = HashAccessCode(code, 1000, salt, sizeof salt);
    ASSERT_FALSE(stored.empty());
    // The same code and salt, with one iteration more than any stored value may claim.
    std::string tooCostly = stored;
    tooCostly.replace(tooCostly.find("$1000$"), 6, "$" + std::to_string(kAccessCodeMaxIterations + 1) + "$");

    const std::string image = Write("image.chy", Segmented(1000, {{0, 1000, 0, 13, 1}}));
    struct Case {
        const char* name;
        std::string settings;
        std::string typed;
        int status;
        const char* says;
        const char* answer = nullptr;  // typed at the confirmation on a terminal; none: --yes
    };
    const std::string withCode = "ServiceAccessCode = " + stored + "\n";
    const Case cases[] = {
        {"the code", withCode, code, 0, ""},
        {"one character more", withCode, code + "x", 2, "wrong service access code"},
        {"one character less", withCode, code.substr(1), 2, "wrong service access code"},
        // A setting that cannot match any code is the setting's fault, not the operator's typing.
        {"too many iterations", "ServiceAccessCode = " + tooCostly + "\n", code, 2, "setting is malformed"},
        {"not a hash", "ServiceAccessCode = " + code + "\n", code, 2, "setting is malformed"},
        {"none configured", "Device = sim\n", code, 2, "not set up"},
        {"confirmed on a terminal", withCode, code, 0, "[y/N]", "y\n"},
        {"not confirmed on a terminal", withCode, code, 2, "not confirmed; nothing was sent", "n\n"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = InstallWithSettings(c.settings);
        const fs::path history = dir_ / ("history-" + std::to_string(++run) + ".sqlite");
        const fs::path trace = dir_ / ("trace-" + std::to_string(run) + ".jsonl");
        const std::string arguments = std::string("--applcode") + (c.answer ? "" : " --yes") +
                                      " --device sim --trace '" + trace.string() + "' '" + image + "'";
        const std::string environment = "ZAL_ACCESS_CODE=" + c.typed + " ZAL_HISTORY='" + history.string() + "'";
        FlashRun r;
        if (c.answer == nullptr) {
            r = FlashFrom(bin, arguments, environment);
        } else {
#ifdef _WIN32
            continue;  // no pseudo-terminals
#else
            r = FlashOnTerminal(bin, arguments, environment, c.answer);
#endif
        }
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.empty(), c.status != 0);
        const bool sent = ReadWholeFile(trace).find("\"op\":\"FT_Write\"") != std::string::npos;
        EXPECT_EQ(sent, c.status == 0) << "what went to the device";
        std::vector<UpgradeRecord> rows;
        std::string error;
        ASSERT_TRUE(ReadLastUpgradeRecords(history.string(), 5, &rows, &error)) << error;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, c.status == 0 ? "ok" : "not-sent");
        EXPECT_EQ(rows[0].command, "applcode");
    }
}

}  // namespace
