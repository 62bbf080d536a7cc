#include "programs/flash/show_history.h"

#include <cstdio>
#include <vector>

#include "app/printable_text.h"
#include "ini/ini_utf8.h"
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

// The table's columns. A value wider than its column is cut with an ellipsis (--json has it whole);
// the image path, last on the line, is shown whole.
constexpr size_t kStationWidth = 16, kTimeWidth = 20, kDeviceWidth = 24, kConverterWidth = 16, kVerdictWidth = 25;

// text (already printable) in a column of `width` characters: cut with "…" when longer, never
// inside a character, padded with blanks when shorter.
std::string Cell(const std::string& text, size_t width) {
    std::vector<size_t> starts;  // where each character begins
    for (size_t at = 0; at < text.size(); at += Utf8CharLength(std::string_view(text).substr(at)))
        starts.push_back(at);
    if (starts.size() > width) return text.substr(0, starts[width - 1]) + "\u2026";
    return text + std::string(width - starts.size(), ' ');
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
    // The server's table names each row's station; a station's own history is all one station.
    std::string header = server ? Cell("STATION", kStationWidth) + "  " : "";
    header += Cell("TIME (UTC)", kTimeWidth) + "  " + Cell("DEVICE", kDeviceWidth) + "  " +
              Cell("CONVERTER", kConverterWidth) + "  " + Cell("SHA-256", 12) + "  " + Cell("VERDICT", kVerdictWidth) +
              "  IMAGE\n";
    WriteStandardOutput(header);
    for (const UpgradeRecord& r : rows) {
        std::string verdict = r.status;
        if (r.status == "failed")
            verdict += " (" + std::to_string(r.failureClass) + ", " + FailureClassName(r.failureClass) + ")";
        // A history may come from anywhere: its texts are shown escaped, so a line feed in a name
        // cannot forge a row and an escape sequence cannot reach the terminal.
        std::string line = server ? Cell(PrintableText(r.station), kStationWidth) + "  " : "";
        const std::string converter = PrintableText(r.converter);
        // The hash's first twelve digits name the image well enough; the JSON has all of it.
        const std::string hash = r.imageSha256.empty() ? "-" : PrintableText(r.imageSha256).substr(0, 12);
        line += Cell(PrintableText(r.startedAt), kTimeWidth) + "  " + Cell(PrintableText(r.device), kDeviceWidth) +
                "  " + Cell(converter.empty() ? "-" : converter, kConverterWidth) + "  " + Cell(hash, 12) + "  " +
                Cell(PrintableText(verdict), kVerdictWidth) + "  ";
        WriteStandardOutput(line + PrintableText(r.imagePath) + "\n");
    }
    return 0;
}
