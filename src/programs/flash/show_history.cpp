#include "programs/flash/show_history.h"

#include <cstdio>
#include <vector>

#include "app/printable_text.h"
#include "history/upgrade_history.h"
#include "programs/flash/json_events.h"
#include "programs/flash/standard_output.h"

int ShowHistoryCommand(const std::string& path, int count, bool json) {
    std::vector<UpgradeRecord> rows;
    std::string error;
    if (!ReadLastUpgradeRecords(path, count, &rows, &error)) {
        std::fprintf(stderr, "zal-flash: %s\n", error.c_str());
        return 1;
    }
    if (json) {
        for (const UpgradeRecord& r : rows) {
            JsonEvent e = NewJsonEvent("upgrade");
            e["id"] = r.id;
            e["started_at"] = r.startedAt;
            e["ended_at"] = r.endedAt;
            e["program"] = r.program;
            e["version"] = r.version;
            e["host"] = r.host;
            e["user"] = r.user;
            e["device"] = r.device;
            e["converter"] = r.converter;
            PutJsonText(e, "image_path", r.imagePath);
            e["image_sha256"] = r.imageSha256;
            e["image_kind"] = r.imageKind;
            e["image_length"] = r.imageLength;
            e["command"] = r.command;
            e["status"] = r.status;
            e["class"] = r.failureClass;
            PutJsonText(e, "log", r.log);
            EmitJsonEvent(e);
        }
        return 0;
    }
    if (rows.empty()) {
        std::fprintf(stderr, "zal-flash: no upgrade recorded in %s\n", PrintableText(path).c_str());
        return 0;
    }
    char line[1024];
    std::snprintf(line, sizeof line, "%-20s  %-24s  %-16s  %-12s  %-10s  %s\n", "TIME (UTC)", "DEVICE", "CONVERTER",
                  "SHA-256", "VERDICT", "IMAGE");
    WriteStandardOutput(line);
    for (const UpgradeRecord& r : rows) {
        std::string verdict = r.status;
        if (r.status == "failed") verdict += " (" + std::to_string(r.failureClass) + ")";
        // A history may come from anywhere: its texts are shown escaped, so a line feed in a name
        // cannot forge a row and an escape sequence cannot reach the terminal.
        const std::string device = PrintableText(r.device), converter = PrintableText(r.converter);
        std::snprintf(line, sizeof line, "%-20s  %-24s  %-16s  %-12.12s  %-10s  ", PrintableText(r.startedAt).c_str(),
                      device.c_str(), converter.empty() ? "-" : converter.c_str(),
                      r.imageSha256.empty() ? "-" : PrintableText(r.imageSha256).c_str(), PrintableText(verdict).c_str());
        WriteStandardOutput(line + PrintableText(r.imagePath) + "\n");
    }
    return 0;
}
