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
    int64_t id = 0;         // given by the database
    std::string upgradeId;  // a UUID made when the upgrade starts: the row's name on every server
    std::string station;    // the station on the line (the host name unless set)
    std::string startedAt;  // UTC, ISO 8601
    std::string endedAt;
    std::string program;  // "zal-upgrade" or "zal-flash"
    std::string version;
    std::string host;
    std::string user;
    std::string device;     // the device string
    std::string converter;  // its serial number, when known
    std::string imagePath;
    std::string imageSha256;
    std::string imageKind;  // "direct" or "segmented"
    int64_t imageLength = 0;
    std::string command;  // "reprogram" or "applcode"
    // "ok", "failed", "not-sent" or "no-device"; "running" while a station's upgrade goes on, and
    // "interrupted" for one whose station stopped (killed, power lost) before it ended.
    std::string status;
    int failureClass = 0;
    std::string log;
    std::string fixture;  // the station's fixture; empty for the window and zal-flash
};

// The statuses of an upgrade that has not ended, and of one that never will.
constexpr const char* HISTORY_STATUS_RUNNING = "running";
constexpr const char* HISTORY_STATUS_INTERRUPTED = "interrupted";

// The schema version this program writes, kept in PRAGMA user_version. Version 1 had no
// upgrade_id, station or sent_at, version 2 no fixture; a file of an older version is brought up to date in place, in
// one transaction, when next opened (written or read). A newer or foreign file is left untouched.
constexpr int kHistorySchemaVersion = 3;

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
// A station records an upgrade in two steps, so that a unit whose upgrade was cut short by a kill
// or a power cut still has its row. Begin: the row with what is known at the start (its status
// set to "running", ended_at empty); *record gets its upgrade_id when it had none, and its station
// (the host) when none was given. false with *error as AppendUpgradeRecord.
bool BeginUpgradeRecord(const std::string& path, UpgradeRecord* record, std::string* error);
// Complete: the running row of record.upgradeId takes the record's status, failureClass, endedAt,
// log and converter. false with *error when it cannot be written or when no row of that
// upgrade_id is running any more (a row that was completed or interrupted is never changed).
bool CompleteUpgradeRecord(const std::string& path, const UpgradeRecord& record, std::string* error);
// What a station does when it starts: every row of `station` still "running" (left so by a station
// that was killed or lost its power) becomes "interrupted", ended now, its log kept with one line
// added that says so. *count (may be null): how many. A missing file has none.
bool InterruptRunningUpgradeRecords(const std::string& path, const std::string& station, int* count,
                                    std::string* error);

// The rows not yet sent to the history server, oldest first, at most `count`; a running row waits
// until it is completed or interrupted. A missing file has none.
bool ReadUnsentUpgradeRecords(const std::string& path, int count, std::vector<UpgradeRecord>* records,
                              std::string* error);
// How many rows wait to be sent (running ones not counted); 0 for a missing file.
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
