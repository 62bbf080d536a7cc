// A PostgreSQL server of the test's own: a new cluster in a temporary folder (initdb), reached
// only through a Unix socket in that folder, run by pg_ctl as an unprivileged user (the server
// refuses to run as root, and CI runs as root), and stopped and removed when the test ends,
// whatever its outcome.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes the cluster; "" on success, else what failed with the tools' own words.
    std::string Create();
    // Starts or stops the server, waiting for it (pg_ctl -w, bounded by its own time-out). "" or why not.
    std::string Start();
    std::string Stop();

    // A libpq URI for the database "line" as the superuser "zal", through the socket.
    std::string Uri() const;
    std::string Folder() const { return base_; }

    // The rows of a query run on the server by plain libpq, every value as text (bytea in hex: \x...),
    // NULL as "<null>". An assertion-friendly failure text in *error.
    std::vector<std::vector<std::string>> Query(const std::string& sql, std::string* error) const;

private:
    std::string Run(const std::string& command) const;
    std::string base_;
    std::string bin_;
    bool running_ = false;
};
