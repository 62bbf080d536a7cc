#include "history/postgresql/server_connection.h"

#include <poll.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "history/history_server.h"

namespace {

std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::atomic<bool> givenUp{false};

// How often a wait looks whether the program is ending.
constexpr long long kGiveUpCheckMs = 50;

// Waits until the connection's socket is ready for what libpq asked, or the deadline. false at the
// deadline, once the waits were given up, or when the socket is gone.
bool WaitForSocket(PGconn* connection, bool forWriting, Deadline deadline) {
    const int socket = PQsocket(connection);
    if (socket < 0) return false;
    for (;;) {
        if (givenUp.load()) return false;
        // Rounded up: a wait that gives up has reached its deadline, never fallen short of it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wanted{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        const int ready = poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), kGiveUpCheckMs)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

void GiveUpHistoryServerWaits(bool on) { givenUp.store(on); }

bool HistoryServerWaitsGivenUp() { return givenUp.load(); }

Deadline DeadlineIn(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

ServerConnection ConnectBefore(const std::string& server, Deadline deadline, std::string* error) {
    const std::string name = HistoryServerName(server);
    // The server's own connect_timeout too, in case libpq blocks where we cannot see it; ours
    // comes after the text so it cannot be made longer.
    const std::string timeout = std::to_string(static_cast<int>(kHistoryServerTimeoutSeconds));
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", "client_encoding", nullptr};
    const char* values[] = {server.c_str(), timeout.c_str(), "zal-upgrade", "UTF8", nullptr};
    ServerConnection connection(PQconnectStartParams(keywords, values, 1));
    if (!connection) {
        *error = "history server " + name + ": out of memory";
        return nullptr;
    }
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    if (PQstatus(connection.get()) == CONNECTION_BAD) status = PGRES_POLLING_FAILED;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED) {
            *error = "history server " + name + ": " + Trimmed(PQerrorMessage(connection.get()));
            return nullptr;
        }
        if (!WaitForSocket(connection.get(), status == PGRES_POLLING_WRITING, deadline)) {
            *error =
                "history server " + name + " did not answer within " + Seconds(kHistoryServerTimeoutSeconds) + " s";
            return nullptr;
        }
        status = PQconnectPoll(connection.get());
    }
    if (PQsetnonblocking(connection.get(), 1) != 0) {
        *error = "history server " + name + ": " + Trimmed(PQerrorMessage(connection.get()));
        return nullptr;
    }
    return connection;
}

ServerResult RunBefore(PGconn* connection, const std::string& sql, const std::vector<StatementValue>& values,
                       Deadline deadline, std::string* error, std::string* sqlState) {
    std::vector<const char*> texts;
    std::vector<int> lengths, formats;
    for (const StatementValue& v : values) {
        texts.push_back(v.value.data());
        lengths.push_back(static_cast<int>(v.value.size()));
        formats.push_back(v.bytes ? 1 : 0);
    }
    const int sent = values.empty() ? PQsendQuery(connection, sql.c_str())
                                    : PQsendQueryParams(connection, sql.c_str(), static_cast<int>(values.size()),
                                                        nullptr, texts.data(), lengths.data(), formats.data(), 1);
    if (!sent) {
        *error = Trimmed(PQerrorMessage(connection));
        return nullptr;
    }
    const std::string late = "the history server did not answer within " + Seconds(kHistoryServerTimeoutSeconds) + " s";
    int flushed;
    while ((flushed = PQflush(connection)) == 1)
        if (!WaitForSocket(connection, true, deadline)) {
            *error = late;
            return nullptr;
        }
    if (flushed < 0) {
        *error = Trimmed(PQerrorMessage(connection));
        return nullptr;
    }
    ServerResult last;
    std::string failure;
    for (;;) {
        while (PQisBusy(connection)) {
            if (!WaitForSocket(connection, false, deadline)) {
                *error = late;
                return nullptr;
            }
            if (!PQconsumeInput(connection)) {
                *error = Trimmed(PQerrorMessage(connection));
                return nullptr;
            }
        }
        ServerResult result(PQgetResult(connection));
        if (!result) break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && failure.empty()) {
            failure = Trimmed(PQresultErrorMessage(result.get()));
            if (failure.empty()) failure = "the history server refused a statement";
            if (sqlState)
                if (const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) *sqlState = state;
        }
        last = std::move(result);
    }
    if (!failure.empty()) {
        *error = failure;
        return nullptr;
    }
    return last;
}
