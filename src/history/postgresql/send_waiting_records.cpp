// The station's rows that the server does not have yet go to it, oldest first, one transaction
// each; the local history notes each one the server took.
#include <string_view>

#include "history/history_server.h"
#include "history/postgresql/server_connection.h"
#include "history/postgresql/server_schema.h"
#include "ini/ini_utf8.h"

namespace {

// How many rows one sending reads at a time from the local history.
constexpr int ROWS_PER_READ = 100;

constexpr const char* kInsert =
    "INSERT INTO upgrades (upgrade_id, station, started_at, ended_at, program, version, host, \"user\", device,"
    " converter, image_path, image_sha256, image_kind, image_length, command, status, class, log)"
    " VALUES ($1::uuid, $2, $3::timestamptz, $4::timestamptz, $5, $6, $7, $8, $9, $10, $11, $12, $13,"
    " $14::bigint, $15, $16, $17::integer, $18)"
    // Sent before, and the station did not hear the server take it: stored once all the same.
    " ON CONFLICT (upgrade_id) DO NOTHING";

// A text column takes only UTF-8 without NUL: a byte that is not, in a name the station gave
// (a device string, a converter's serial number), becomes U+FFFD rather than keeping the row off
// the server for good. The path and the log go as bytes and keep every one.
std::string ServerText(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const size_t length = Utf8CharLength(text);
        const unsigned char first = static_cast<unsigned char>(text[0]);
        if (length == 1 && (first >= 0x80 || first == 0)) kept += "\xef\xbf\xbd";
        else kept.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return kept;
}

std::vector<StatementValue> InsertValues(const UpgradeRecord& r) {
    return {{r.upgradeId},
            {ServerText(r.station)},
            {r.startedAt},
            {r.endedAt},
            {ServerText(r.program)},
            {ServerText(r.version)},
            {ServerText(r.host)},
            {ServerText(r.user)},
            {ServerText(r.device)},
            {ServerText(r.converter)},
            {r.imagePath, true},
            {ServerText(r.imageSha256)},
            {ServerText(r.imageKind)},
            {std::to_string(r.imageLength)},
            {ServerText(r.command)},
            {ServerText(r.status)},
            {std::to_string(r.failureClass)},
            {r.log, true}};
}

}  // namespace

bool SendWaitingUpgradeRecords(const std::string& server, const std::string& localPath, HistorySync* sync,
                               std::string* error) {
    *sync = HistorySync{};
    const auto countWaiting = [&] {
        std::string ignored;
        CountUnsentUpgradeRecords(localPath, &sync->waiting, &ignored);
    };
    std::vector<UpgradeRecord> rows;
    if (!ReadUnsentUpgradeRecords(localPath, ROWS_PER_READ, &rows, error)) return false;
    // Even with nothing to send the server is asked: its tables are made, and a station's
    // administrator learns whether it can be reached.
    ServerConnection connection = ConnectBefore(server, DeadlineIn(HISTORY_SERVER_TIMEOUT_SECONDS), error);
    if (!connection || !PrepareServerSchema(connection.get(), DeadlineIn(HISTORY_SERVER_TIMEOUT_SECONDS), error)) {
        countWaiting();
        return false;
    }
    while (!rows.empty()) {
        for (const UpgradeRecord& row : rows) {
            std::string why;
            // A single statement is a transaction of its own: a row is on the server whole or not at all.
            if (!RunBefore(connection.get(), kInsert, InsertValues(row), DeadlineIn(HISTORY_SERVER_TIMEOUT_SECONDS), &why)) {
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
        if (!ReadUnsentUpgradeRecords(localPath, ROWS_PER_READ, &rows, error)) {
            countWaiting();
            return false;
        }
    }
    countWaiting();
    return true;
}
