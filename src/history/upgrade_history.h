// The record of every upgrade, in an SQLite database, so a production line can tell which unit got
// which image, when, and with what verdict. Both front ends append one row an upgrade; several
// programs may append to one file at the same time (WAL, a busy time-out), and none loses a row.
// A history that cannot be written is reported by the caller and never changes an upgrade's verdict.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct UpgradeRecord {
    int64_t id = 0;           // given by the database
    std::string upgradeId;    // a UUID made when the upgrade starts: the row's name on every server
    std::string station;      // the station on the line (the host name unless set)
    std::string startedAt;    // UTC, ISO 8601
    std::string endedAt;
    std::string program;      // "zal-upgrade" or "zal-flash"
    std::string version;
    std::string host;
    std::string user;
    std::string device;       // the device string
    std::string converter;    // its serial number, when known
    std::string imagePath;
    std::string imageSha256;
    std::string imageKind;    // "direct" or "segmented"
    int64_t imageLength = 0;
    std::string command;      // "reprogram" or "applcode"
    std::string status;       // "ok", "failed", "not-sent" or "no-device"
    int failureClass = 0;
    std::string log;
};

// The schema version this program writes, kept in PRAGMA user_version. Version 1 had no
// upgrade_id, station or sent_at; a file of an older version is brought up to date in place, in
// one transaction, when next opened (written or read). A newer or foreign file is left untouched.
constexpr int HISTORY_SCHEMA_VERSION = 2;

// Where the history is kept unless told otherwise: $XDG_DATA_HOME/zal-upgrade/history.sqlite, or
// ~/.local/share/zal-upgrade/history.sqlite; on Windows %LOCALAPPDATA%\zal-upgrade\history.sqlite.
// "" when none can be found.
std::string DefaultHistoryPath();
// ZAL_HISTORY, else the default; "" for ZAL_HISTORY=off (no history).
std::string HistoryPathFromEnvironment();

// Appends one row (creating the file, its folder and the table when needed), not yet sent to any
// server; a record without an upgrade_id is given one. false with *error when it cannot be
// written, or when the file holds a database that is not ours (left untouched).
bool AppendUpgradeRecord(const std::string& path, const UpgradeRecord& record, std::string* error);
// The rows not yet sent to the history server, oldest first, at most `count`. A missing file
// has none.
bool ReadUnsentUpgradeRecords(const std::string& path, int count, std::vector<UpgradeRecord>* records,
                              std::string* error);
// How many rows wait to be sent; 0 for a missing file.
bool CountUnsentUpgradeRecords(const std::string& path, int64_t* count, std::string* error);
// Notes that the row with this upgrade_id is on the server now.
bool MarkUpgradeRecordSent(const std::string& path, const std::string& upgradeId, std::string* error);
// The last `count` rows, oldest first. false with *error when the file cannot be read as our
// history, or is older and cannot be brought up to date (a missing file is an empty history).
bool ReadLastUpgradeRecords(const std::string& path, int count, std::vector<UpgradeRecord>* records,
                            std::string* error);

// A record with what every front end fills the same way: the start (now, unless given) and end
// times, the program, version, host and user, the device, and the image: its path made absolute,
// and the SHA-256 and length of its bytes when it was loaded (bytes null: it was not). The caller
// sets status, class and log.
UpgradeRecord NewUpgradeRecord(const std::string& program, const std::string& device, const std::string& imagePath,
                               const uint8_t* bytes, uint32_t length, bool direct, bool applcode);

// Helpers for the front ends filling a record.
std::string UtcNowIso8601();
std::string UtcIso8601(std::time_t when);
std::string Sha256Hex(const uint8_t* bytes, size_t length);
std::string HostName();
std::string UserName();
// A random (version 4) UUID in its usual lower-case text form; "" when the system has no random.
std::string NewUpgradeId();
