#include "history/upgrade_history.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "history/history_columns.h"
#include "platform/os/crypto.h"
#include "platform/os/user_environment.h"
#include "text/hex_text.h"

namespace {

// Eight programs flashing at once each append one row: a writer waits its turn rather than fail.
constexpr int kBusyTimeoutMs = 10000;

// The file's indexes, as every version since 2 has them.
constexpr const char* kIndexes = "CREATE UNIQUE INDEX IF NOT EXISTS upgrades_upgrade_id ON upgrades (upgrade_id)";

// What bringing a file up to a version does once that version's columns are added.
struct SchemaStep {
    int version;
    const char* then;
};
constexpr SchemaStep kSchemaSteps[] = {
    // Every row so far gets its own upgrade_id and, as its station, its host; none of them has
    // been on a server.
    {2, "UPDATE upgrades SET station = host, upgrade_id = new_upgrade_id()"},
};

// The columns of the file that keep a field of the record (read back), and those of them we
// write (the row's number is the database's).
bool ReadBack(const HistoryColumn& c) { return c.fileType && KeepsField(c); }
bool Written(const HistoryColumn& c) { return ReadBack(c) && c.value != HistoryValue::RowNumber; }

// Written out this way, the table reads in the file's schema as it always has.
std::string CreateTable() {
    std::string sql = "CREATE TABLE IF NOT EXISTS upgrades (";
    const char* separator = "";
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!c.fileType) continue;
        sql = sql + separator + " " + c.name + " " + c.fileType;
        separator = ",";
    }
    return sql + ")";
}

std::string InsertRow() {
    std::string names, values;
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!Written(c)) continue;
        names += (names.empty() ? "" : ", ") + std::string(c.name);
        values += values.empty() ? "?" : ",?";
    }
    return "INSERT INTO upgrades (" + names + ") VALUES (" + values + ")";
}

std::string SelectRows(const char* rest) {
    std::string names;
    for (const HistoryColumn& c : HistoryColumns())
        if (ReadBack(c)) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return "SELECT " + names + " " + rest;
}

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string DatabaseError(sqlite3* db, const std::string& path) {
    return "history " + path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

int UserVersion(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) return -1;
    Statement statement(raw);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int(raw, 0) : -1;
}

// A database is ours when it carries a schema version of ours, or is still empty (no tables at all).
// Anything else is another program's file and is left as it is.
bool CheckOurs(sqlite3* db, const std::string& path, bool* empty, std::string* error, int* found = nullptr) {
    const int version = UserVersion(db);
    if (found) *found = version;
    if (version < 0) return Fail(error, DatabaseError(db, path));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &raw, nullptr) != SQLITE_OK)
        return Fail(error, DatabaseError(db, path));
    Statement statement(raw);
    const int tables = sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int(raw, 0) : -1;
    if (tables < 0) return Fail(error, DatabaseError(db, path));
    *empty = tables == 0 && version == 0;
    // An older version of ours is brought up to date by whoever opens it next.
    if (*empty || (version >= 1 && version <= kHistorySchemaVersion)) return true;
    return Fail(error, "history " + path + " is not an upgrade history of this program (schema version " +
                           std::to_string(version) + "); it was left untouched");
}

Database Open(const std::string& path, int flags, std::string* error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        Fail(error, DatabaseError(raw, path));
        return nullptr;
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return db;
}

// Any byte a text was written with, NUL included.
std::string Text(sqlite3_stmt* s, int column) {
    const void* bytes = sqlite3_column_blob(s, column);
    const auto length = static_cast<size_t>(sqlite3_column_bytes(s, column));
    return std::string(static_cast<const char*>(bytes ? bytes : ""), length);
}

void NewUpgradeIdInSql(sqlite3_context* context, int, sqlite3_value**) {
    const std::string id = NewUpgradeId();
    if (id.empty())
        sqlite3_result_error(context, "no random number for an upgrade's id", -1);
    else
        sqlite3_result_text(context, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
}

// Brings a file of an older version of ours up to this one, inside the caller's transaction: each
// version's columns are added and filled in turn, so a file skipping versions goes through them
// all. false with *error; the caller rolls back and the file is as it was.
bool BringUp(sqlite3* db, const std::string& path, int version, std::string* error) {
    const auto fail = [&] {
        return Fail(error, "history " + path + " (schema version " + std::to_string(version) +
                               ") could not be brought up to version " + std::to_string(kHistorySchemaVersion) + ": " +
                               sqlite3_errmsg(db) + "; it was left as it was");
    };
    if (sqlite3_create_function_v2(db, "new_upgrade_id", 0, SQLITE_UTF8, nullptr, NewUpgradeIdInSql, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        return fail();
    for (int next = version + 1; next <= kHistorySchemaVersion; ++next) {
        for (const HistoryColumn& c : HistoryColumns())
            if (c.fileType && c.fileVersion == next &&
                !Exec(db, (std::string("ALTER TABLE upgrades ADD COLUMN ") + c.name + " " + c.fileType).c_str()))
                return fail();
        for (const SchemaStep& step : kSchemaSteps)
            if (step.version == next && !Exec(db, step.then)) return fail();
    }
    if (!Exec(db, kIndexes) || !Exec(db, ("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion)).c_str()))
        return fail();
    return true;
}

}  // namespace

namespace {

// The programs' names are UTF-8 (bytes as they are on Linux): never the Windows code page.
std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// text made absolute and normal, as UTF-8; text itself when the system cannot tell (never throws).
std::string AbsoluteUtf8Path(const std::string& text) {
    try {
        std::error_code ignored;
        const std::u8string absolute = std::filesystem::absolute(Utf8Path(text), ignored).lexically_normal().u8string();
        if (!absolute.empty()) return std::string(absolute.begin(), absolute.end());
    } catch (const std::exception&) {
    }
    return text;
}

}  // namespace

std::string DefaultHistoryPath() {
    const std::string data = UserDataDirectory();
    if (data.empty()) return "";
    // Joined as text: the folder is UTF-8, which a std::filesystem::path built from a narrow string
    // would take for the Windows code page.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    return data + separator + "zal-upgrade" + separator + "history.sqlite";
}

std::string HistoryPathFromEnvironment() {
    const char* chosen = std::getenv("ZAL_HISTORY");
    if (chosen && std::strcmp(chosen, "off") == 0) return "";
    if (chosen && *chosen) return chosen;
    return DefaultHistoryPath();
}

namespace {

// Opens the history for writing and begins a write transaction on a schema of this version: made
// when the file is new, brought up from an older version in the same transaction (two first
// writers cannot both make it, and no writer sees a schema half made). The caller commits.
Database OpenForWriting(const std::string& path, bool create, std::string* error) {
    Database db = Open(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), error);
    if (!db) return nullptr;
    if (!Exec(db.get(), "BEGIN IMMEDIATE")) {
        Fail(error, DatabaseError(db.get(), path));
        return nullptr;
    }
    bool empty = false;
    int version = 0;
    if (!CheckOurs(db.get(), path, &empty, error, &version)) {
        Exec(db.get(), "ROLLBACK");
        return nullptr;
    }
    bool ready = true;
    if (empty) {
        ready = Exec(db.get(), CreateTable().c_str()) && Exec(db.get(), kIndexes) &&
                Exec(db.get(), ("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion)).c_str());
        if (!ready) Fail(error, DatabaseError(db.get(), path));
    } else if (version < kHistorySchemaVersion) {
        ready = BringUp(db.get(), path, version, error);
    }
    if (!ready) {
        Exec(db.get(), "ROLLBACK");
        return nullptr;
    }
    return db;
}

bool CommitOrSay(sqlite3* db, const std::string& path, std::string* error) {
    if (Exec(db, "COMMIT")) return true;
    const std::string why = DatabaseError(db, path);
    Exec(db, "ROLLBACK");
    return Fail(error, why);
}

UpgradeRecord RowRecord(sqlite3_stmt* raw) {
    UpgradeRecord r;
    int column = 0;
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!ReadBack(c)) continue;
        if (IsNumber(c))
            SetFieldNumber(r, c, sqlite3_column_int64(raw, column++));
        else
            FieldText(r, c) = Text(raw, column++);
    }
    return r;
}

// Opens an existing history to read it. One of an older version is brought up to date in place
// first, in one transaction: it is then whole or as it was. *empty: it has no table yet.
Database OpenForReading(const std::string& path, bool* empty, std::string* error) {
    Database db = Open(path, SQLITE_OPEN_READONLY, error);
    if (!db) return nullptr;
    int version = 0;
    if (!CheckOurs(db.get(), path, empty, error, &version)) return nullptr;
    if (*empty || version == kHistorySchemaVersion) return db;
    db = OpenForWriting(path, false, error);
    if (!db || !CommitOrSay(db.get(), path, error)) return nullptr;
    return db;
}

bool Missing(const std::string& path, bool* missing, std::string* error) {
    struct stat status;
    *missing = false;
    if (stat(path.c_str(), &status) == 0) return true;
    if (errno != ENOENT) return Fail(error, path + ": " + std::strerror(errno));
    *missing = true;
    return true;
}

// What every reader of the history does: a missing file, or one with no table yet, is an empty
// history (row is never called); otherwise the query is prepared, `bind` (may be empty) binds its
// parameters, and row gets each row in turn. false with *error when the file cannot be opened as
// our history, or the query cannot be prepared or run to its end.
bool ReadRows(const std::string& path, const std::string& query, const std::function<void(sqlite3_stmt*)>& bind,
              const std::function<void(sqlite3_stmt*)>& row, std::string* error) {
    bool missing = false;
    if (!Missing(path, &missing, error)) return false;
    if (missing) return true;
    bool empty = false;
    Database db = OpenForReading(path, &empty, error);
    if (!db) return false;
    if (empty) return true;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return Fail(error, DatabaseError(db.get(), path));
    Statement statement(raw);
    if (bind) bind(raw);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) row(raw);
    if (rc != SQLITE_DONE) return Fail(error, DatabaseError(db.get(), path));
    return true;
}

}  // namespace

namespace {

bool RollBackAndFail(sqlite3* db, const std::string& path, std::string* error) {
    const std::string why = DatabaseError(db, path);
    Exec(db, "ROLLBACK");
    return Fail(error, why);
}

// Binds text as it came: the log may hold any byte the device sent.
void BindText(sqlite3_stmt* s, int column, const std::string& text) {
    sqlite3_bind_text(s, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Opens the history for writing, creating the file, its folder and the table when needed.
Database OpenCreatingFolder(const std::string& path, std::string* error) {
    if (path.empty()) {
        Fail(error, "no history file");
        return nullptr;
    }
    std::error_code ignored;
    const std::filesystem::path folder = Utf8Path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    return OpenForWriting(path, true, error);
}

// Inserts the row inside the write transaction that OpenForWriting began, and commits. The
// record gets its upgrade_id and station when it had none.
bool InsertAndCommit(sqlite3* db, const std::string& path, UpgradeRecord& row, std::string* error) {
    if (row.upgradeId.empty()) row.upgradeId = NewUpgradeId();
    if (row.upgradeId.empty()) {
        Exec(db, "ROLLBACK");
        return Fail(error, "history " + path + ": no random number for the upgrade's id");
    }
    if (row.station.empty()) row.station = row.host;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, InsertRow().c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return RollBackAndFail(db, path, error);
    Statement statement(raw);
    int column = 1;
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!Written(c)) continue;
        if (IsNumber(c))
            sqlite3_bind_int64(raw, column++, FieldNumber(row, c));
        else
            BindText(raw, column++, FieldText(row, c));
    }
    if (sqlite3_step(raw) != SQLITE_DONE) {
        const std::string why = DatabaseError(db, path);
        statement.reset();
        Exec(db, "ROLLBACK");
        return Fail(error, why);
    }
    statement.reset();
    if (!CommitOrSay(db, path, error)) return false;
    // WAL lets parallel writers and readers share the file; it is kept in the file once set, and
    // only ever set on a file that is ours.
    Exec(db, "PRAGMA journal_mode=WAL");
    return true;
}

// What an upgrade's end changes in its running row.
const HistoryField kEndFields[] = {&UpgradeRecord::status, &UpgradeRecord::failureClass, &UpgradeRecord::endedAt,
                                   &UpgradeRecord::log, &UpgradeRecord::converter};

bool EndField(const HistoryColumn& c) {
    if (!c.fileType) return false;
    for (const HistoryField& f : kEndFields)
        if (c.field == f) return true;
    return false;
}

// The line an interrupted upgrade's log ends with.
constexpr const char* kInterruptedLine =
    "The upgrade was interrupted: the station stopped (killed or its power lost) before it ended.\n";

}  // namespace

bool AppendUpgradeRecord(const std::string& path, const UpgradeRecord& r, std::string* error) {
    Database db = OpenCreatingFolder(path, error);
    if (!db) return false;
    UpgradeRecord row = r;
    return InsertAndCommit(db.get(), path, row, error);
}

bool BeginUpgradeRecord(const std::string& path, UpgradeRecord* record, std::string* error) {
    Database db = OpenCreatingFolder(path, error);
    if (!db) return false;
    UpgradeRecord row = *record;
    row.status = HISTORY_STATUS_RUNNING;
    row.endedAt.clear();
    if (!InsertAndCommit(db.get(), path, row, error)) return false;
    record->upgradeId = row.upgradeId;
    record->station = row.station;
    return true;
}

bool CompleteUpgradeRecord(const std::string& path, const UpgradeRecord& record, std::string* error) {
    if (record.status == HISTORY_STATUS_RUNNING)
        return Fail(error, "history " + path + ": an upgrade is completed with its verdict, not as running");
    Database db = OpenForWriting(path, false, error);
    if (!db) return false;
    std::string sql = "UPDATE upgrades SET ";
    const char* separator = "";
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!EndField(c)) continue;
        sql = sql + separator + c.name + " = ?";
        separator = ", ";
    }
    sql += " WHERE upgrade_id = ? AND status = ? AND sent_at IS NULL";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return RollBackAndFail(db.get(), path, error);
    Statement statement(raw);
    int column = 1;
    for (const HistoryColumn& c : HistoryColumns()) {
        if (!EndField(c)) continue;
        if (IsNumber(c))
            sqlite3_bind_int64(raw, column++, FieldNumber(record, c));
        else
            BindText(raw, column++, FieldText(record, c));
    }
    BindText(raw, column++, record.upgradeId);
    sqlite3_bind_text(raw, column++, HISTORY_STATUS_RUNNING, -1, SQLITE_STATIC);
    if (sqlite3_step(raw) != SQLITE_DONE) {
        const std::string why = DatabaseError(db.get(), path);
        statement.reset();
        Exec(db.get(), "ROLLBACK");
        return Fail(error, why);
    }
    const int changed = sqlite3_changes(db.get());
    statement.reset();
    if (changed != 1) {
        Exec(db.get(), "ROLLBACK");
        return Fail(error, "history " + path + ": no running upgrade " + record.upgradeId +
                               " (it was completed, or interrupted when the station started again)");
    }
    return CommitOrSay(db.get(), path, error);
}

bool InterruptRunningUpgradeRecords(const std::string& path, const std::string& station, int* count,
                                    std::string* error) {
    if (count) *count = 0;
    bool missing = false;
    if (!Missing(path, &missing, error)) return false;
    if (missing) return true;
    Database db = OpenForWriting(path, false, error);
    if (!db) return false;
    const std::string who = station.empty() ? HostName() : station;
    // Read first and changed one by one: the log keeps every byte it had, NUL included, which
    // SQL's text functions would not promise.
    std::vector<std::pair<int64_t, std::string>> running;
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db.get(), "SELECT id, log FROM upgrades WHERE status = ? AND station = ? ORDER BY id",
                               -1, &raw, nullptr) != SQLITE_OK)
            return RollBackAndFail(db.get(), path, error);
        Statement statement(raw);
        sqlite3_bind_text(raw, 1, HISTORY_STATUS_RUNNING, -1, SQLITE_STATIC);
        BindText(raw, 2, who);
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) running.emplace_back(sqlite3_column_int64(raw, 0), Text(raw, 1));
        if (rc != SQLITE_DONE) {
            const std::string why = DatabaseError(db.get(), path);
            statement.reset();
            Exec(db.get(), "ROLLBACK");
            return Fail(error, why);
        }
    }
    const std::string now = UtcNowIso8601();
    for (auto& [id, log] : running) {
        if (!log.empty() && log.back() != '\n') log += '\n';
        log += kInterruptedLine;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db.get(), "UPDATE upgrades SET status = ?, ended_at = ?, log = ? WHERE id = ?", -1, &raw,
                               nullptr) != SQLITE_OK)
            return RollBackAndFail(db.get(), path, error);
        Statement statement(raw);
        sqlite3_bind_text(raw, 1, HISTORY_STATUS_INTERRUPTED, -1, SQLITE_STATIC);
        BindText(raw, 2, now);
        BindText(raw, 3, log);
        sqlite3_bind_int64(raw, 4, id);
        if (sqlite3_step(raw) != SQLITE_DONE) {
            const std::string why = DatabaseError(db.get(), path);
            statement.reset();
            Exec(db.get(), "ROLLBACK");
            return Fail(error, why);
        }
    }
    if (!CommitOrSay(db.get(), path, error)) return false;
    if (count) *count = static_cast<int>(running.size());
    return true;
}

bool ReadUnsentUpgradeRecords(const std::string& path, int count, std::vector<UpgradeRecord>* records,
                              std::string* error) {
    records->clear();
    // A running row goes once it has its verdict.
    return ReadRows(
        path, SelectRows("FROM upgrades WHERE sent_at IS NULL AND status <> 'running' ORDER BY id LIMIT ?"),
        [count](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, count); },
        [records](sqlite3_stmt* s) { records->push_back(RowRecord(s)); }, error);
}

bool CountUnsentUpgradeRecords(const std::string& path, int64_t* count, std::string* error) {
    *count = 0;
    return ReadRows(
        path, "SELECT count(*) FROM upgrades WHERE sent_at IS NULL AND status <> 'running'", nullptr,
        [count](sqlite3_stmt* s) { *count = sqlite3_column_int64(s, 0); }, error);
}

bool MarkUpgradeRecordSent(const std::string& path, const std::string& upgradeId, std::string* error) {
    Database db = Open(path, SQLITE_OPEN_READWRITE, error);
    if (!db) return false;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "UPDATE upgrades SET sent_at = ? WHERE upgrade_id = ? AND sent_at IS NULL", -1,
                           &raw, nullptr) != SQLITE_OK)
        return Fail(error, DatabaseError(db.get(), path));
    Statement statement(raw);
    const std::string now = UtcNowIso8601();
    sqlite3_bind_text(raw, 1, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, upgradeId.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) return Fail(error, DatabaseError(db.get(), path));
    return true;
}

bool ReadLastUpgradeRecords(const std::string& path, int count, std::vector<UpgradeRecord>* records,
                            std::string* error) {
    records->clear();
    return ReadRows(
        path, SelectRows("FROM (SELECT * FROM upgrades ORDER BY id DESC LIMIT ?) ORDER BY id"),
        [count](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, count); },
        [records](sqlite3_stmt* s) { records->push_back(RowRecord(s)); }, error);
}

UpgradeRecord NewUpgradeRecord(const std::string& program, const std::string& device, const std::string& imagePath,
                               const uint8_t* bytes, uint32_t length, bool direct, bool applcode) {
    UpgradeRecord record;
    record.startedAt = record.endedAt = UtcNowIso8601();
    record.program = program;
    record.version = ZAL_VERSION;
    record.host = HostName();
    record.user = UserName();
    record.device = device;
    record.upgradeId = NewUpgradeId();
    record.station = record.host;
    // Where the image was, wherever the program was started from: UTF-8 in, UTF-8 out (a Windows
    // path taken as code-page text would be encoded twice, or not at all).
    record.imagePath = AbsoluteUtf8Path(imagePath);
    record.imageSha256 = bytes ? Sha256Hex(bytes, length) : "";
    record.imageLength = bytes ? length : 0;
    record.imageKind = direct ? "direct" : "segmented";
    record.command = applcode ? "applcode" : "reprogram";
    return record;
}

std::string UtcNowIso8601() { return UtcIso8601(std::time(nullptr)); }

std::string UtcIso8601(std::time_t when) {
    std::tm utc{};
    UtcCalendarTime(when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string Sha256Hex(const uint8_t* bytes, size_t length) {
    uint8_t digest[kSha256Bytes];
    const size_t digestLength = kSha256Bytes;
    if (!Sha256(bytes, length, digest)) return "";
    return HexText(digest, digestLength);
}

std::string HostName() { return ComputerName(); }

std::string UserName() { return RunningUserName(); }

std::string NewUpgradeId() {
    uint8_t bytes[16];
    if (!SecureRandomBytes(bytes, sizeof bytes)) return "";
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    return HexText(bytes, 4) + "-" + HexText(bytes + 4, 2) + "-" + HexText(bytes + 6, 2) + "-" + HexText(bytes + 8, 2) +
           "-" + HexText(bytes + 10, 6);
}
