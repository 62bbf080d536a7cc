// The line's history as the server holds it: every station's rows, or one station's.
#include <cstdlib>

#include "history/history_columns.h"
#include "history/history_server.h"
#include "history/postgresql/server_connection.h"
#include "history/postgresql/server_schema.h"

namespace {

// The columns read back: those of ours that the server's table has (one of an older schema lacks
// the later ones, which stay empty in the records).
bool ReadBack(const HistoryColumn& c, const std::set<std::string>& present) {
    return c.serverType && KeepsField(c) && present.count(c.name);
}

// Every column as text or bytes, so the binary result is each value's bytes as stored.
std::string SelectRows(const std::set<std::string>& present) {
    std::string names;
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!ReadBack(c, present)) continue;
        const std::string name = "\"" + std::string(c.name) + "\"";
        names += names.empty() ? "" : ", ";
        if (c.value == HistoryValue::Time)
            names += "to_char(" + name + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
        else if (IsNumber(c) || c.value == HistoryValue::Uuid)
            names += name + "::text";
        else
            names += name;
    }
    return "SELECT " + names +
           " FROM (SELECT * FROM upgrades WHERE $2 = '' OR station = $2 ORDER BY started_at DESC, id DESC"
           " LIMIT $1::bigint) last ORDER BY started_at, id";
}

std::string Value(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
}

}  // namespace

bool ReadServerUpgradeRecords(const std::string& server, int count, const std::string& station,
                              std::vector<UpgradeRecord>* records, std::string* error) {
    records->clear();
    ServerConnection connection = ConnectBefore(server, DeadlineIn(kHistoryServerTimeoutSeconds), error);
    if (!connection) return false;
    std::string why, state;
    std::set<std::string> present;
    if (!ServerColumns(connection.get(), DeadlineIn(kHistoryServerTimeoutSeconds), &present, &why)) {
        *error = "history server " + HistoryServerName(server) + ": " + why;
        return false;
    }
    ServerResult result;
    if (!present.empty())
        result = RunBefore(connection.get(), SelectRows(present), {{std::to_string(count)}, {station}},
                           DeadlineIn(kHistoryServerTimeoutSeconds), &why, &state);
    // No table yet: no station has sent anything.
    if (present.empty() || (!result && state == "42P01")) return true;
    if (!result) {
        *error = "history server " + HistoryServerName(server) + ": " + why;
        return false;
    }
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        UpgradeRecord r;
        int column = 0;
        for (const HistoryColumn& c : HistoryColumns()) {
            if (!ReadBack(c, present)) continue;
            const std::string value = Value(result.get(), row, column++);
            if (IsNumber(c))
                SetFieldNumber(r, c, std::strtoll(value.c_str(), nullptr, 10));
            else
                FieldText(r, c) = value;
        }
        records->push_back(std::move(r));
    }
    return true;
}
