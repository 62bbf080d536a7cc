#include "history/upgrade_history.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/os/crypto.h"
#include "platform/os/user_environment.h"

namespace {

// Eight programs flashing at once each append one row: a writer waits its turn rather than fail.
constexpr int BUSY_TIMEOUT_MS = 10000;

// The columns a server needs come last, so a file brought up from version 1 (ALTER TABLE ... ADD
// COLUMN) has the very layout of a file made new.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS upgrades ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " started_at TEXT NOT NULL, ended_at TEXT NOT NULL,"
    " program TEXT NOT NULL, version TEXT NOT NULL, host TEXT NOT NULL, user TEXT NOT NULL,"
    " device TEXT NOT NULL, converter TEXT NOT NULL,"
    " image_path TEXT NOT NULL, image_sha256 TEXT NOT NULL, image_kind TEXT NOT NULL, image_length INTEGER NOT NULL,"
    " command TEXT NOT NULL, status TEXT NOT NULL, class INTEGER NOT NULL, log TEXT NOT NULL,"
    " upgrade_id TEXT, station TEXT NOT NULL DEFAULT '', sent_at TEXT);"
    "CREATE UNIQUE INDEX IF NOT EXISTS upgrades_upgrade_id ON upgrades (upgrade_id)";

// Version 1 to 2: every row so far gets its own upgrade_id and, as its station, its host; none of
// them has been on a server.
constexpr const char* kFromVersion1 =
    "ALTER TABLE upgrades ADD COLUMN upgrade_id TEXT;"
    "ALTER TABLE upgrades ADD COLUMN station TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE upgrades ADD COLUMN sent_at TEXT;"
    "UPDATE upgrades SET station = host, upgrade_id ="
    " lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' ||"
    " substr('89ab', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)));"
    "CREATE UNIQUE INDEX upgrades_upgrade_id ON upgrades (upgrade_id)";

constexpr const char* kColumns =
    "id, started_at, ended_at, program, version, host, user, device, converter, image_path, image_sha256, "
    "image_kind, image_length, command, status, class, log, upgrade_id, station";
// A version 1 file read as it is (reading never changes a file).
constexpr const char* kColumnsOfVersion1 =
    "id, started_at, ended_at, program, version, host, user, device, converter, image_path, image_sha256, "
    "image_kind, image_length, command, status, class, log, '', host";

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

// A database is ours when it carries our schema version, or is still empty (no tables at all).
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
    if (*empty || version == HISTORY_SCHEMA_VERSION || version == 1) return true;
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
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    return db;
}

std::string Text(sqlite3_stmt* s, int column) {
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? reinterpret_cast<const char*>(text) : "";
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
// when the file is new, brought up from version 1 in the same transaction (two first writers
// cannot both make it, and no writer sees a schema half made). The caller commits.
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
    const char* change = empty ? kCreate : version == 1 ? kFromVersion1 : nullptr;
    if (change && (!Exec(db.get(), change) ||
                   !Exec(db.get(), ("PRAGMA user_version=" + std::to_string(HISTORY_SCHEMA_VERSION)).c_str()))) {
        Fail(error, DatabaseError(db.get(), path));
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
    r.id = sqlite3_column_int64(raw, 0);
    std::string* texts[] = {&r.startedAt, &r.endedAt, &r.program, &r.version, &r.host, &r.user,
                            &r.device, &r.converter, &r.imagePath, &r.imageSha256, &r.imageKind};
    int column = 1;
    for (std::string* text : texts) *text = Text(raw, column++);
    r.imageLength = sqlite3_column_int64(raw, column++);
    r.command = Text(raw, column++);
    r.status = Text(raw, column++);
    r.failureClass = sqlite3_column_int(raw, column++);
    const void* log = sqlite3_column_blob(raw, column);
    r.log.assign(static_cast<const char*>(log ? log : ""), static_cast<size_t>(sqlite3_column_bytes(raw, column)));
    ++column;
    r.upgradeId = Text(raw, column++);
    r.station = Text(raw, column++);
    return r;
}

bool Missing(const std::string& path, bool* missing, std::string* error) {
    struct stat status;
    *missing = false;
    if (stat(path.c_str(), &status) == 0) return true;
    if (errno != ENOENT) return Fail(error, path + ": " + std::strerror(errno));
    *missing = true;
    return true;
}

}  // namespace

bool AppendUpgradeRecord(const std::string& path, const UpgradeRecord& r, std::string* error) {
    if (path.empty()) return Fail(error, "no history file");
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    Database db = OpenForWriting(path, true, error);
    if (!db) return false;
    const std::string upgradeId = r.upgradeId.empty() ? NewUpgradeId() : r.upgradeId;
    if (upgradeId.empty()) {
        Exec(db.get(), "ROLLBACK");
        return Fail(error, "history " + path + ": no random number for the upgrade's id");
    }
    sqlite3_stmt* raw = nullptr;
    const std::string insert = std::string("INSERT INTO upgrades (") + (std::strchr(kColumns, ',') + 2) +
                               ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    if (sqlite3_prepare_v2(db.get(), insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        const std::string why = DatabaseError(db.get(), path);
        Exec(db.get(), "ROLLBACK");
        return Fail(error, why);
    }
    Statement statement(raw);
    int column = 1;
    for (const std::string* text : {&r.startedAt, &r.endedAt, &r.program, &r.version, &r.host, &r.user, &r.device,
                                    &r.converter, &r.imagePath, &r.imageSha256, &r.imageKind})
        sqlite3_bind_text(raw, column++, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(raw, column++, r.imageLength);
    sqlite3_bind_text(raw, column++, r.command.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, column++, r.status.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(raw, column++, r.failureClass);
    // The log may hold any byte the device sent: kept as it came.
    sqlite3_bind_text(raw, column++, r.log.data(), static_cast<int>(r.log.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, column++, upgradeId.c_str(), -1, SQLITE_TRANSIENT);
    const std::string station = r.station.empty() ? r.host : r.station;
    sqlite3_bind_text(raw, column++, station.c_str(), static_cast<int>(station.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) {
        const std::string why = DatabaseError(db.get(), path);
        statement.reset();
        Exec(db.get(), "ROLLBACK");
        return Fail(error, why);
    }
    statement.reset();
    if (!CommitOrSay(db.get(), path, error)) return false;
    // WAL lets parallel writers and readers share the file; it is kept in the file once set, and
    // only ever set on a file that is ours.
    Exec(db.get(), "PRAGMA journal_mode=WAL");
    return true;
}

bool ReadUnsentUpgradeRecords(const std::string& path, int count, std::vector<UpgradeRecord>* records,
                              std::string* error) {
    records->clear();
    bool missing = false;
    if (!Missing(path, &missing, error)) return false;
    if (missing) return true;
    // Writing: a version 1 file gets its upgrade_ids first, and they must stay the same from one
    // sending to the next.
    Database db = OpenForWriting(path, false, error);
    if (!db) return false;
    if (!CommitOrSay(db.get(), path, error)) return false;
    sqlite3_stmt* raw = nullptr;
    const std::string query =
        std::string("SELECT ") + kColumns + " FROM upgrades WHERE sent_at IS NULL ORDER BY id LIMIT ?";
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return Fail(error, DatabaseError(db.get(), path));
    Statement statement(raw);
    sqlite3_bind_int(raw, 1, count);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) records->push_back(RowRecord(raw));
    if (rc != SQLITE_DONE) return Fail(error, DatabaseError(db.get(), path));
    return true;
}

bool CountUnsentUpgradeRecords(const std::string& path, int64_t* count, std::string* error) {
    *count = 0;
    bool missing = false;
    if (!Missing(path, &missing, error)) return false;
    if (missing) return true;
    Database db = Open(path, SQLITE_OPEN_READONLY, error);
    if (!db) return false;
    bool empty = false;
    int version = 0;
    if (!CheckOurs(db.get(), path, &empty, error, &version)) return false;
    if (empty) return true;
    sqlite3_stmt* raw = nullptr;
    const char* query = version == 1 ? "SELECT count(*) FROM upgrades"
                                     : "SELECT count(*) FROM upgrades WHERE sent_at IS NULL";
    if (sqlite3_prepare_v2(db.get(), query, -1, &raw, nullptr) != SQLITE_OK)
        return Fail(error, DatabaseError(db.get(), path));
    Statement statement(raw);
    if (sqlite3_step(raw) != SQLITE_ROW) return Fail(error, DatabaseError(db.get(), path));
    *count = sqlite3_column_int64(raw, 0);
    return true;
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
    bool missing = false;
    if (!Missing(path, &missing, error)) return false;
    if (missing) return true;
    Database db = Open(path, SQLITE_OPEN_READONLY, error);
    if (!db) return false;
    bool empty = false;
    int version = 0;
    if (!CheckOurs(db.get(), path, &empty, error, &version)) return false;
    if (empty) return true;
    sqlite3_stmt* raw = nullptr;
    const std::string query = std::string("SELECT ") + (version == 1 ? kColumnsOfVersion1 : kColumns) +
                              " FROM (SELECT * FROM upgrades ORDER BY id DESC LIMIT ?) ORDER BY id";
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return Fail(error, DatabaseError(db.get(), path));
    Statement statement(raw);
    sqlite3_bind_int(raw, 1, count);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) records->push_back(RowRecord(raw));
    if (rc != SQLITE_DONE) return Fail(error, DatabaseError(db.get(), path));
    return true;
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
    // Where the image was, wherever the program was started from.
    std::error_code ignored;
    record.imagePath = std::filesystem::absolute(imagePath, ignored).lexically_normal().string();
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
    uint8_t digest[SHA256_BYTES];
    const size_t digestLength = SHA256_BYTES;
    if (!Sha256(bytes, length, digest)) return "";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < digestLength; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string HostName() { return ComputerName(); }

std::string UserName() { return RunningUserName(); }

std::string NewUpgradeId() {
    uint8_t bytes[16];
    if (!SecureRandomBytes(bytes, sizeof bytes)) return "";
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
