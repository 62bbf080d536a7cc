#include "programs/flash/show_history.h"

#include <cstdio>
#include <vector>

#include "app/printable_text.h"
#include "history/history_server.h"
#include "history/upgrade_history.h"
#include "programs/flash/json_events.h"
#include "programs/flash/standard_output.h"
#include "upgrade/transfer_outcome.h"

namespace {

// The rows the server has not got yet: said on standard error, so the table or the JSON lines
// stay the server's.
void SayWaiting(const std::string& localPath) {
    int64_t waiting = 0;
    std::string error;
    if (!CountUnsentUpgradeRecords(localPath, &waiting, &error))
        std::fprintf(stderr, "zal-flash: %s\n", error.c_str());
    else
        std::fprintf(stderr, "zal-flash: %lld upgrade%s of this station wait%s in %s to be sent to the history server\n",
                     static_cast<long long>(waiting), waiting == 1 ? "" : "s", waiting == 1 ? "s" : "",
                     localPath.c_str());
}

}  // namespace

int ShowHistoryCommand(const HistoryTarget& target, int count, const std::string& station, bool json) {
    std::vector<UpgradeRecord> rows;
    std::string error;
    const bool server = !target.server.empty();
    if (!server && !station.empty()) {
        std::fprintf(stderr, "zal-flash: --station chooses a station's upgrades on a history server; %s is this "
                             "station's own history\n", target.localPath.c_str());
        return 2;
    }
    const std::string& path = server ? HistoryServerName(target.server) : target.localPath;
    const bool read = server ? ReadServerUpgradeRecords(target.server, count, station, &rows, &error)
                             : ReadLastUpgradeRecords(target.localPath, count, &rows, &error);
    if (server) SayWaiting(target.localPath);
    if (!read) {
        std::fprintf(stderr, "zal-flash: %s\n", error.c_str());
        return 1;
    }
    if (json) {
        for (const UpgradeRecord& r : rows) {
            JsonEvent e = NewJsonEvent("upgrade");
            e["id"] = r.id;
            e["upgrade_id"] = r.upgradeId;
            PutJsonText(e, "station", r.station);
            e["started_at"] = r.startedAt;
            e["ended_at"] = r.endedAt;
            e["program"] = r.program;
            e["version"] = r.version;
            e["host"] = r.host;
            e["user"] = r.user;
            PutJsonText(e, "device", r.device);
            PutJsonText(e, "converter", r.converter);
            PutJsonText(e, "image_path", r.imagePath);
            e["image_sha256"] = r.imageSha256;
            e["image_kind"] = r.imageKind;
            e["image_length"] = r.imageLength;
            e["command"] = r.command;
            e["status"] = r.status;
            e["class"] = r.failureClass;
            e["class_name"] = FailureClassName(r.failureClass);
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
    // The server's table names each row's station; a station's own history is all one station.
    if (server) {
        std::snprintf(line, sizeof line, "%-16s  ", "STATION");
        WriteStandardOutput(line);
    }
    std::snprintf(line, sizeof line, "%-20s  %-24s  %-16s  %-12s  %-10s  %s\n", "TIME (UTC)", "DEVICE", "CONVERTER",
                  "SHA-256", "VERDICT", "IMAGE");
    WriteStandardOutput(line);
    for (const UpgradeRecord& r : rows) {
        std::string verdict = r.status;
        if (r.status == "failed")
            verdict += " (" + std::to_string(r.failureClass) + ", " + FailureClassName(r.failureClass) + ")";
        // A history may come from anywhere: its texts are shown escaped, so a line feed in a name
        // cannot forge a row and an escape sequence cannot reach the terminal.
        if (server) {
            std::snprintf(line, sizeof line, "%-16s  ", PrintableText(r.station).c_str());
            WriteStandardOutput(line);
        }
        const std::string device = PrintableText(r.device), converter = PrintableText(r.converter);
        std::snprintf(line, sizeof line, "%-20s  %-24s  %-16s  %-12.12s  %-10s  ", PrintableText(r.startedAt).c_str(),
                      device.c_str(), converter.empty() ? "-" : converter.c_str(),
                      r.imageSha256.empty() ? "-" : PrintableText(r.imageSha256).c_str(), PrintableText(verdict).c_str());
        WriteStandardOutput(line + PrintableText(r.imagePath) + "\n");
    }
    return 0;
}
