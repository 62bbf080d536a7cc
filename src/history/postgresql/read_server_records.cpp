// The line's history as the server holds it: every station's rows, or one station's.
#include <cstdlib>

#include "history/history_server.h"
#include "history/postgresql/server_connection.h"

namespace {

// Every column as text or bytes, so the binary result is each value's bytes as stored.
constexpr const char* kSelect =
    "SELECT id::text, to_char(started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " to_char(ended_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), program, version, host, \"user\","
    " device, converter, image_path, image_sha256, image_kind, image_length::text, command, status, class::text,"
    " log, upgrade_id::text, station"
    " FROM (SELECT * FROM upgrades WHERE $2 = '' OR station = $2 ORDER BY started_at DESC, id DESC LIMIT $1::bigint) last"
    " ORDER BY started_at, id";

std::string Value(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
}

}  // namespace

bool ReadServerUpgradeRecords(const std::string& server, int count, const std::string& station,
                              std::vector<UpgradeRecord>* records, std::string* error) {
    records->clear();
    ServerConnection connection = ConnectBefore(server, DeadlineIn(HISTORY_SERVER_TIMEOUT_SECONDS), error);
    if (!connection) return false;
    std::string why, state;
    ServerResult result = RunBefore(connection.get(), kSelect, {{std::to_string(count)}, {station}},
                                    DeadlineIn(HISTORY_SERVER_TIMEOUT_SECONDS), &why, &state);
    // No table yet: no station has sent anything.
    if (!result && state == "42P01") return true;
    if (!result) {
        *error = "history server " + HistoryServerName(server) + ": " + why;
        return false;
    }
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        UpgradeRecord r;
        int column = 0;
        r.id = std::atoll(Value(result.get(), row, column++).c_str());
        for (std::string* text : {&r.startedAt, &r.endedAt, &r.program, &r.version, &r.host, &r.user, &r.device,
                                  &r.converter, &r.imagePath, &r.imageSha256, &r.imageKind})
            *text = Value(result.get(), row, column++);
        r.imageLength = std::atoll(Value(result.get(), row, column++).c_str());
        r.command = Value(result.get(), row, column++);
        r.status = Value(result.get(), row, column++);
        r.failureClass = std::atoi(Value(result.get(), row, column++).c_str());
        r.log = Value(result.get(), row, column++);
        r.upgradeId = Value(result.get(), row, column++);
        r.station = Value(result.get(), row, column++);
        records->push_back(std::move(r));
    }
    return true;
}
