// A libpq connection that never waits past its deadline: connecting and each statement go through
// libpq's non-blocking calls, and the wait for the server's socket is ours.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct FinishConnection {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using ServerConnection = std::unique_ptr<PGconn, FinishConnection>;
struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ServerResult = std::unique_ptr<PGresult, ClearResult>;

using Deadline = std::chrono::steady_clock::time_point;
Deadline DeadlineIn(double seconds);
// GiveUpHistoryServerWaits() was called: nothing more is asked of a server.
bool HistoryServerWaitsGivenUp();

// Connects to server (a URI or key=value text, already checked to hold no password) before
// deadline. null with *error naming the server and libpq's reason, or the time-out.
ServerConnection ConnectBefore(const std::string& server, Deadline deadline, std::string* error);

// One parameter of a statement: text, or bytes taken as they are (bytea).
struct StatementValue {
    std::string value;
    bool bytes = false;
};

// Runs sql and returns the last result. With values: one statement, every column of the result in
// binary form (a text or bytea column is its bytes as stored). Without: any number of statements,
// the columns as text. null with *error when it
// failed, or when the server did not answer before deadline (the connection is then unusable).
ServerResult RunBefore(PGconn* connection, const std::string& sql, const std::vector<StatementValue>& values,
                       Deadline deadline, std::string* error, std::string* sqlState = nullptr);
