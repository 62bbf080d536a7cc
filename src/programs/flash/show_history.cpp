#include "programs/flash/show_history.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/printable_text.h"
#include "ini/ini_utf8.h"
#include "history/history_columns.h"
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
        std::fprintf(
            stderr, "zal-flash: %lld upgrade%s of this station wait%s in %s to be sent to the history server\n",
            static_cast<long long>(waiting), waiting == 1 ? "" : "s", waiting == 1 ? "s" : "", localPath.c_str());
}

// text (already printable) in a column of `width` characters: cut with "…" when longer, never
// inside a character, padded with blanks when shorter.
std::string Cell(const std::string& text, size_t width) {
    std::vector<size_t> starts;  // where each character begins
    for (size_t at = 0; at < text.size(); at += Utf8CharLength(std::string_view(text).substr(at))) starts.push_back(at);
    if (starts.size() > width) return text.substr(0, starts[width - 1]) + "\u2026";
    return text + std::string(width - starts.size(), ' ');
}

// What --json gives of a row, in its order: the history's columns by their names, each value the
// field the column table gives it. A text the station took from elsewhere (its name, the device
// string, the converter's serial number, a path, the device's own text) may hold any bytes: its
// bytes go beside it in hex when it is not UTF-8.
struct JsonColumn {
    const char* name;
    bool foreignText;
};
constexpr JsonColumn kJsonColumns[] = {
    {"id", false},       {"upgrade_id", false}, {"station", true},       {"started_at", false}, {"ended_at", false},
    {"program", false},  {"version", false},    {"host", false},         {"user", false},       {"device", true},
    {"converter", true}, {"image_path", true},  {"image_sha256", false}, {"image_kind", false}, {"image_length", false},
    {"command", false},  {"status", false},     {"class", false},        {"log", true},
};

JsonEvent RowEvent(const UpgradeRecord& r) {
    JsonEvent e = NewJsonEvent("upgrade");
    for (const JsonColumn& j : kJsonColumns) {
        const HistoryColumn* c = FindHistoryColumn(j.name);
        if (c == nullptr || !KeepsField(*c)) continue;
        if (IsNumber(*c))
            e[j.name] = FieldNumber(r, *c);
        else if (j.foreignText)
            PutJsonText(e, j.name, FieldText(r, *c));
        else
            e[j.name] = FieldText(r, *c);
        // The class's name beside its number, so a reader needs no table of them.
        if (std::string_view(j.name) == "class") e["class_name"] = FailureClassName(r.failureClass);
    }
    return e;
}

// The table's columns, in their order. A value wider than its column is cut with an ellipsis
// (--json has it whole); the last (width 0), the image path, is shown whole. Every value is
// shown escaped: a history may come from anywhere, so a line feed in a name cannot forge a row
// and an escape sequence cannot reach the terminal.
struct TableColumn {
    const char* header;
    size_t width;
    bool serverOnly;  // the server's table names each row's station; a station's own history is all one
    std::string (*value)(const UpgradeRecord&);
};

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

const TableColumn kTableColumns[] = {
    {"STATION", 16, true, [](const UpgradeRecord& r) { return PrintableText(r.station); }},
    {"TIME (UTC)", 20, false, [](const UpgradeRecord& r) { return PrintableText(r.startedAt); }},
    {"DEVICE", 24, false, [](const UpgradeRecord& r) { return PrintableText(r.device); }},
    {"CONVERTER", 16, false, [](const UpgradeRecord& r) { return OrDash(PrintableText(r.converter)); }},
    // The hash's first twelve digits name the image well enough; the JSON has all of it.
    {"SHA-256", 12, false,
     [](const UpgradeRecord& r) {
         return r.imageSha256.empty() ? std::string("-") : PrintableText(r.imageSha256).substr(0, 12);
     }},
    {"VERDICT", 25, false,
     [](const UpgradeRecord& r) {
         std::string verdict = r.status;
         if (r.status == "failed")
             verdict += " (" + std::to_string(r.failureClass) + ", " + FailureClassName(r.failureClass) + ")";
         return PrintableText(verdict);
     }},
    {"IMAGE", 0, false, [](const UpgradeRecord& r) { return PrintableText(r.imagePath); }},
};

// One line of the table: each column's text in its place, the last whole.
template <class Text>
std::string TableLine(bool server, Text text) {
    std::string line;
    for (const TableColumn& c : kTableColumns) {
        if (c.serverOnly && !server) continue;
        line += c.width == 0 ? text(c) + "\n" : Cell(text(c), c.width) + "  ";
    }
    return line;
}

}  // namespace

int ShowHistoryCommand(const HistoryTarget& target, int count, const std::string& station, bool json) {
    std::vector<UpgradeRecord> rows;
    std::string error;
    const bool server = !target.server.empty();
    if (!server && !station.empty()) {
        std::fprintf(stderr,
                     "zal-flash: --station chooses a station's upgrades on a history server; %s is this "
                     "station's own history\n",
                     target.localPath.c_str());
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
        for (const UpgradeRecord& r : rows) EmitJsonEvent(RowEvent(r));
        return 0;
    }
    if (rows.empty()) {
        std::fprintf(stderr, "zal-flash: no upgrade recorded in %s\n", PrintableText(path).c_str());
        return 0;
    }
    WriteStandardOutput(TableLine(server, [](const TableColumn& c) { return std::string(c.header); }));
    for (const UpgradeRecord& r : rows)
        WriteStandardOutput(TableLine(server, [&r](const TableColumn& c) { return c.value(r); }));
    return 0;
}
