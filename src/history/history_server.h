// The history on a PostgreSQL server that a line of stations shares, through libpq. Each station
// sends the rows of its local history (the spool) that are not on the server yet; a row carries
// its upgrade_id, unique on the server, so a row sent twice is stored once.
//
// Nothing here waits longer than kHistoryServerTimeoutSeconds for the server, to accept the
// connection or to answer one statement: a server that is away, or accepts and never answers,
// cannot hold up an upgrade's verdict. No error text holds the connection's password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/upgrade_history.h"

// The server's schema version, kept in its table zal_history_schema (the highest version reached).
// An older one is brought up; a newer one is written to as long as it has every column we write.
constexpr int kHistoryServerSchemaVersion = 2;
constexpr double kHistoryServerTimeoutSeconds = 4;
// The most the rows waiting may take at the end of an upgrade, all of them together: a slow server
// holds back neither the program's end nor the next upgrade; the rest go the next time.
constexpr double kHistorySendingSeconds = 5;

// Whether server can be used: libpq reads it, and it holds no password. false with *error (which
// never repeats the text) when not, or when this build has no PostgreSQL client.
bool CheckHistoryServer(const std::string& server, std::string* error);
// The server for messages: user, host, port and database, or the service; never a password.
std::string HistoryServerName(const std::string& server);

struct HistorySync {
    int sent = 0;         // rows the server took (or had already)
    int64_t waiting = 0;  // rows of the local history still not on the server
};

// Sends the rows of the local history at localPath not yet on the server, oldest first, each in
// its own transaction, and notes each one sent in the local history. The server's tables are
// made when they are absent (with nothing to send, too). With totalSeconds > 0 the whole sending
// ends by then. false with *error when the server could not be reached, refused a row, or the
// time was up: the rest wait for the next time.
bool SendWaitingUpgradeRecords(const std::string& server, const std::string& localPath, HistorySync* sync,
                               std::string* error, double totalSeconds = 0);
// true: the program is ending, and every wait for a server gives up at once (what was not sent
// waits in the local history) until this is set false again.
void GiveUpHistoryServerWaits(bool givenUp);

// The last `count` rows on the server, oldest first, of every station, or of `station` only when
// it is not "".
bool ReadServerUpgradeRecords(const std::string& server, int count, const std::string& station,
                              std::vector<UpgradeRecord>* records, std::string* error);
