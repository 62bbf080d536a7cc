// The station's rows that the server does not have yet go to it, oldest first, one transaction
// each; the local history notes each one the server took.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "history/history_columns.h"
#include "history/history_server.h"
#include "history/postgresql/server_connection.h"
#include "history/postgresql/server_schema.h"
#include "ini/ini_utf8.h"

namespace {

// How many rows one sending reads at a time from the local history.
constexpr int kRowsPerRead = 100;

bool Sent(const HistoryColumn& c) { return c.serverType && KeepsField(c) && c.value != HistoryValue::RowNumber; }

std::string InsertRow() {
    std::string names, values;
    int number = 0;
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!Sent(c)) continue;
        const std::string type(c.serverType, std::strcspn(c.serverType, " "));
        const char* separator = ++number == 1 ? "" : ", ";
        names += separator + ("\"" + std::string(c.name) + "\"");
        values += separator + ("$" + std::to_string(number) + "::" + type);
    }
    return "INSERT INTO upgrades (" + names + ") VALUES (" + values +
           ")"
           // Sent before, and the station did not hear the server take it: stored once all the same.
           " ON CONFLICT (upgrade_id) DO NOTHING";
}

// A text column takes only UTF-8 without NUL: a byte that is not, in a name the station gave
// (a device string, a converter's serial number), becomes U+FFFD rather than keeping the row off
// the server for good. The path and the log go as bytes and keep every one.
std::string ServerText(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const size_t length = Utf8CharLength(text);
        const unsigned char first = static_cast<unsigned char>(text[0]);
        if (length == 1 && (first >= 0x80 || first == 0))
            kept += "\xef\xbf\xbd";
        else
            kept.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return kept;
}

std::vector<StatementValue> InsertValues(const UpgradeRecord& r) {
    std::vector<StatementValue> values;
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!Sent(c)) continue;
        if (IsNumber(c))
            values.push_back({std::to_string(FieldNumber(r, c))});
        else if (c.value == HistoryValue::Bytes)
            values.push_back({FieldText(r, c), true});
        else if (c.value == HistoryValue::Text)
            values.push_back({ServerText(FieldText(r, c))});
        else
            values.push_back({FieldText(r, c)});
    }
    return values;
}

}  // namespace

bool SendWaitingUpgradeRecords(const std::string& server, const std::string& localPath, HistorySync* sync,
                               std::string* error, double totalSeconds) {
    *sync = HistorySync{};
    // Each wait is bounded by the server's time-out and, with a total, by what is left of it.
    const Deadline total = totalSeconds > 0 ? DeadlineIn(totalSeconds) : Deadline::max();
    const auto next = [&] { return std::min(DeadlineIn(kHistoryServerTimeoutSeconds), total); };
    // true, with *error saying so, when the sending must end here though the server did nothing wrong.
    const auto outOfTime = [&] {
        if (HistoryServerWaitsGivenUp()) {
            *error = "the program ended before they were sent";
        } else if (std::chrono::steady_clock::now() >= total) {
            *error = "history server " + HistoryServerName(server) + " took longer than " +
                     std::to_string(static_cast<int>(totalSeconds)) +
                     " s for them; they go after the next upgrade or with zal-flash --sync-history";
        } else {
            return false;
        }
        return true;
    };
    const auto countWaiting = [&] {
        std::string ignored;
        CountUnsentUpgradeRecords(localPath, &sync->waiting, &ignored);
    };
    std::vector<UpgradeRecord> rows;
    if (!ReadUnsentUpgradeRecords(localPath, kRowsPerRead, &rows, error)) return false;
    // Even with nothing to send the server is asked: its tables are made, and a station's
    // administrator learns whether it can be reached.
    ServerConnection connection = ConnectBefore(server, next(), error);
    if (!connection || !PrepareServerSchema(connection.get(), next(), error)) {
        outOfTime();
        countWaiting();
        return false;
    }
    const std::string insert = InsertRow();
    while (!rows.empty()) {
        for (const UpgradeRecord& row : rows) {
            std::string why;
            // A single statement is a transaction of its own: a row is on the server whole or not at all.
            if (outOfTime() || !RunBefore(connection.get(), insert, InsertValues(row), next(), &why)) {
                if (!outOfTime())
                    *error = "history server " + HistoryServerName(server) + " did not take the upgrade of " +
                             row.startedAt + ": " + why;
                countWaiting();
                return false;
            }
            if (!MarkUpgradeRecordSent(localPath, row.upgradeId, error)) {
                countWaiting();
                return false;
            }
            ++sync->sent;
        }
        if (!ReadUnsentUpgradeRecords(localPath, kRowsPerRead, &rows, error)) {
            countWaiting();
            return false;
        }
    }
    countWaiting();
    return true;
}
