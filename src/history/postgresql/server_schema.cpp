#include "history/postgresql/server_schema.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "history/history_columns.h"
#include "history/history_server.h"

namespace {

// Held by whoever makes or moves the tables, for its transaction: stations starting at once
// move the schema one at a time, and the others wait and find it moved.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(2027061527)";

// Version 1: the table with the columns it had, in the server's own column order, its indexes and
// the table of versions reached.
std::string CreateTables() {
    std::vector<const HistoryColumn*> columns;
    for (const HistoryColumn& c : HistoryColumns())
        if (c.serverType && c.serverVersion == 1) columns.push_back(&c);
    std::sort(columns.begin(), columns.end(),
              [](const HistoryColumn* a, const HistoryColumn* b) { return a->serverPlace < b->serverPlace; });
    std::string sql = "CREATE TABLE IF NOT EXISTS upgrades (";
    for (const HistoryColumn* c : columns)
        sql += std::string(c == columns.front() ? "" : ",") + " \"" + c->name + "\" " + c->serverType;
    return sql +
           ");"
           "CREATE INDEX IF NOT EXISTS upgrades_started_at ON upgrades (started_at);"
           "CREATE INDEX IF NOT EXISTS upgrades_converter ON upgrades (converter);"
           "CREATE INDEX IF NOT EXISTS upgrades_image_sha256 ON upgrades (image_sha256);"
           "CREATE TABLE IF NOT EXISTS zal_history_schema (version integer NOT NULL);";
}

// What moves the tables from version - 1 to version: every later version only adds columns
// (each nullable or with a default, so a station that does not name them still writes rows), in
// the order the column table lists them.
std::string Migration(int version) {
    std::string sql = version == 1 ? CreateTables() : "";
    for (const HistoryColumn& c : HistoryColumns())
        if (c.serverType && version > 1 && c.serverVersion == version)
            sql +=
                std::string("ALTER TABLE upgrades ADD COLUMN IF NOT EXISTS \"") + c.name + "\" " + c.serverType + ";";
    return sql + "INSERT INTO zal_history_schema (version) VALUES (" + std::to_string(version) + ");";
}

// The version on the server; 0 when it has no tables of ours yet, -1 with *error.
int ServerSchemaVersion(PGconn* connection, Deadline deadline, std::string* error) {
    ServerResult found =
        RunBefore(connection, "SELECT to_regclass('zal_history_schema') IS NOT NULL", {}, deadline, error);
    if (!found) return -1;
    if (std::string(PQgetvalue(found.get(), 0, 0)) != "t") return 0;
    ServerResult version =
        RunBefore(connection, "SELECT coalesce(max(version), 0) FROM zal_history_schema", {}, deadline, error);
    return version ? std::atoi(PQgetvalue(version.get(), 0, 0)) : -1;
}

// Applies the migration to `version` in a transaction of its own, under the schema lock; the
// version is read again under the lock, so a migration another station applied meanwhile is not
// applied twice. *reached: the version the server is at afterwards.
bool Migrate(PGconn* connection, int version, Deadline deadline, int* reached, std::string* error) {
    std::string why;
    const auto fail = [&] {
        std::string ignored;
        RunBefore(connection, "ROLLBACK", {}, deadline, &ignored);
        *error = version == 1 ? "the history tables could not be made on the server: " + why
                              : "the history on the server could not be moved to schema version " +
                                    std::to_string(version) + ": " + why;
        return false;
    };
    // A station that waits long for a table in use gives up (and its rows wait for the next time)
    // rather than hold every writer of the line behind its request.
    if (!RunBefore(connection, std::string("BEGIN; SET LOCAL lock_timeout = '2s';") + kSchemaLock, {}, deadline, &why))
        return fail();
    const int now = ServerSchemaVersion(connection, deadline, &why);
    if (now < 0) return fail();
    if (now >= version) {
        *reached = now;
        return RunBefore(connection, "ROLLBACK", {}, deadline, &why) ? true : fail();
    }
    if (now != version - 1) {
        why = "it is at version " + std::to_string(now) + ", not " + std::to_string(version - 1);
        return fail();
    }
    if (!RunBefore(connection, Migration(version) + "COMMIT", {}, deadline, &why)) return fail();
    *reached = version;
    return true;
}

}  // namespace

bool ServerColumns(PGconn* connection, Deadline deadline, std::set<std::string>* columns, std::string* error) {
    columns->clear();
    ServerResult names = RunBefore(connection,
                                   "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass('upgrades') "
                                   "AND attnum > 0 AND NOT attisdropped",
                                   {}, deadline, error);
    if (!names) return false;
    for (int row = 0; row < PQntuples(names.get()); ++row) columns->insert(PQgetvalue(names.get(), row, 0));
    return true;
}

bool PrepareServerSchema(PGconn* connection, Deadline deadline, std::string* error) {
    int version = ServerSchemaVersion(connection, deadline, error);
    if (version < 0) return false;
    while (version < kHistoryServerSchemaVersion)
        if (!Migrate(connection, version + 1, deadline, &version, error)) return false;
    if (version == kHistoryServerSchemaVersion) return true;
    // A newer station moved the schema on; what it added takes NULL or has a default, so this
    // program's rows still go as long as every column it names is there.
    std::set<std::string> columns;
    if (!ServerColumns(connection, deadline, &columns, error)) return false;
    std::string missing;
    for (const HistoryColumn& c : HistoryColumns())
        if (c.serverType && KeepsField(c) && c.value != HistoryValue::RowNumber && !columns.count(c.name))
            missing += (missing.empty() ? "" : ", ") + std::string(c.name);
    if (missing.empty()) return true;
    *error = "the history on the server has schema version " + std::to_string(version) +
             ", newer than this program's (" + std::to_string(kHistoryServerSchemaVersion) + "), and lacks the column" +
             (missing.find(',') == std::string::npos ? " " : "s ") + missing +
             " that this program writes; it was left alone and nothing was sent";
    return false;
}
