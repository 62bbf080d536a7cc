#include "history/postgresql/server_schema.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "history/history_columns.h"
#include "history/history_server.h"

namespace {

// The server's table in its own column order.
std::string CreateTable() {
    std::vector<const HistoryColumn*> columns;
    for (const HistoryColumn& c : HistoryColumns())
        if (c.serverType) columns.push_back(&c);
    std::sort(columns.begin(), columns.end(),
              [](const HistoryColumn* a, const HistoryColumn* b) { return a->serverPlace < b->serverPlace; });
    std::string sql = "CREATE TABLE IF NOT EXISTS upgrades (";
    for (const HistoryColumn* c : columns)
        sql += std::string(c == columns.front() ? "" : ",") + " \"" + c->name + "\" " + c->serverType;
    return sql + ");";
}

std::string CreateTables() {
    return "BEGIN;"
           // Stations starting at once: one makes the tables, the others wait and find them.
           "SELECT pg_advisory_xact_lock(2027061527);" +
           CreateTable() +
           "CREATE INDEX IF NOT EXISTS upgrades_started_at ON upgrades (started_at);"
           "CREATE INDEX IF NOT EXISTS upgrades_converter ON upgrades (converter);"
           "CREATE INDEX IF NOT EXISTS upgrades_image_sha256 ON upgrades (image_sha256);"
           "CREATE TABLE IF NOT EXISTS zal_history_schema (version integer NOT NULL);"
           "INSERT INTO zal_history_schema SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM zal_history_schema);"
           "COMMIT";
}

// The version on the server; 0 when it has no tables of ours yet, -1 with *error.
int ServerSchemaVersion(PGconn* connection, Deadline deadline, std::string* error) {
    ServerResult found = RunBefore(connection, "SELECT to_regclass('zal_history_schema') IS NOT NULL", {},
                                   deadline, error);
    if (!found) return -1;
    if (std::string(PQgetvalue(found.get(), 0, 0)) != "t") return 0;
    ServerResult version =
        RunBefore(connection, "SELECT coalesce(max(version), 0) FROM zal_history_schema", {}, deadline, error);
    return version ? std::atoi(PQgetvalue(version.get(), 0, 0)) : -1;
}

}  // namespace

bool PrepareServerSchema(PGconn* connection, Deadline deadline, std::string* error) {
    int version = ServerSchemaVersion(connection, deadline, error);
    if (version < 0) return false;
    if (version == 0) {
        std::string why;
        if (!RunBefore(connection, CreateTables(), {}, deadline, &why)) {
            // A role that may only insert and read cannot make them: the administrator must.
            *error = "the history tables could not be made on the server: " + why;
            RunBefore(connection, "ROLLBACK", {}, deadline, &why);
            return false;
        }
        version = ServerSchemaVersion(connection, deadline, error);
        if (version < 0) return false;
    }
    if (version > HISTORY_SERVER_SCHEMA_VERSION) {
        *error = "the history on the server has schema version " + std::to_string(version) +
                 ", newer than this program's (" + std::to_string(HISTORY_SERVER_SCHEMA_VERSION) +
                 "); it was left alone and nothing was sent";
        return false;
    }
    return true;
}
