#include "history_server/postgres_server.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// initdb and pg_ctl of the newest PostgreSQL installed (Debian keeps them off the PATH).
std::string ServerTools() {
    std::string newest;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && bin.string() > newest) newest = bin.string();
    }
    return newest;
}

}  // namespace

PostgresServer::PostgresServer() : bin_(ServerTools()) {
    std::string pattern = (fs::temp_directory_path() / "zal-pg-XXXXXX").string();
    if (MakeTempFolder(pattern)) base_ = pattern;
}

PostgresServer::~PostgresServer() {
    if (running_) Stop();
    if (!base_.empty()) fs::remove_all(base_);
}

std::string PostgresServer::Run(const std::string& command) const {
    // As root, the tools run as nobody, who owns the folder.
    const std::string as = geteuid() == 0 ? "runuser -u nobody -- " : "";
    const std::string log = base_ + "/tool.log";
    const std::string line = "cd '" + base_ + "' && " + as + command + " > '" + log + "' 2>&1";
    if (std::system(line.c_str()) == 0) return "";
    return "`" + command + "` failed: " + ReadWholeFile(log) + ReadWholeFile(base_ + "/server.log");
}

std::string PostgresServer::Create() {
    if (bin_.empty()) return "no initdb under /usr/lib/postgresql/*/bin (Debian: postgresql)";
    if (base_.empty()) return "no temporary folder";
    fs::create_directories(base_ + "/socket");
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) return "no user nobody to run the server as";
        for (const std::string& path : {base_, base_ + "/socket"})
            if (chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "cannot give " + path + " to nobody";
    }
    std::string why = Run(bin_ + "/initdb -D data -U zal -A trust -E UTF8 --no-locale --no-sync");
    if (!why.empty()) return why;
    // Only the socket in the folder: nothing listens on the network.
    std::ofstream(base_ + "/data/postgresql.conf", std::ios::app)
        << "listen_addresses = ''\nunix_socket_directories = '" << base_ << "/socket'\nfsync = off\n"
        << "full_page_writes = off\nshared_buffers = 16MB\nmax_connections = 20\n";
    if (!(why = Start()).empty()) return why;
    return Run(bin_ + "/psql -h '" + base_ + "/socket' -U zal -d postgres -q -c 'CREATE DATABASE line'");
}

std::string PostgresServer::Start() {
    const std::string why = Run(bin_ + "/pg_ctl -D data -l server.log -w -t 60 start");
    running_ = why.empty();
    return why;
}

std::string PostgresServer::Stop() {
    const std::string why = Run(bin_ + "/pg_ctl -D data -m immediate -w -t 60 stop");
    if (why.empty()) running_ = false;
    return why;
}

std::string PostgresServer::Uri() const { return "postgresql:///line?host=" + base_ + "/socket&user=zal"; }

std::vector<std::vector<std::string>> PostgresServer::Query(const std::string& sql, std::string* error) const {
    std::vector<std::vector<std::string>> rows;
    const std::string address = "host=" + base_ + "/socket user=zal dbname=line connect_timeout=10";
    std::unique_ptr<PGconn, void (*)(PGconn*)> connection(PQconnectdb(address.c_str()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        *error = std::string("cannot connect to the test's server: ") + PQerrorMessage(connection.get());
        return rows;
    }
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(connection.get(), sql.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        *error = sql + ": " + PQresultErrorMessage(result.get());
        return rows;
    }
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        rows.emplace_back();
        for (int c = 0; c < PQnfields(result.get()); ++c)
            rows.back().push_back(PQgetisnull(result.get(), r, c) ? "<null>" : PQgetvalue(result.get(), r, c));
    }
    error->clear();
    return rows;
}
