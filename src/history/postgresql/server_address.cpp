// A server's address as libpq reads it: refused when it holds a password, named without one.
#include <libpq-fe.h>

#include <map>
#include <memory>

#include "history/history_server.h"

namespace {

struct FreeOptions {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// The values the text sets, by keyword; false with libpq's reason when it cannot be read.
bool ParseServer(const std::string& server, std::map<std::string, std::string>* values, std::string* reason) {
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(server.c_str(), &message));
    if (!options) {
        // libpq quotes the part it could not read, which may be the password: only its words.
        std::string words = message ? message : "out of memory";
        PQfreemem(message);
        std::string kept;
        bool quoted = false;
        for (char c : words) {
            if (c == '"') {
                quoted = !quoted;
                if (quoted) kept += "...";
            } else if (!quoted && c != '\n') {
                kept += c;
            }
        }
        *reason = kept;
        return false;
    }
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (o->val && *o->val) (*values)[o->keyword] = o->val;
    return true;
}

}  // namespace

bool CheckHistoryServer(const std::string& server, std::string* error) {
    std::map<std::string, std::string> values;
    std::string reason;
    if (!ParseServer(server, &values, &reason)) {
        if (error) *error = "the history server's address cannot be read: " + reason;
        return false;
    }
    if (values.count("password")) {
        if (error)
            *error =
                "the history server's address holds a password, which would show wherever the address "
                "does; give the password through ~/.pgpass, PGPASSFILE, a service file or PGPASSWORD";
        return false;
    }
    return true;
}

std::string HistoryServerName(const std::string& server) {
    std::map<std::string, std::string> values;
    std::string reason;
    if (!ParseServer(server, &values, &reason)) return "(unreadable address)";
    if (values.count("service") && !values.count("host")) return "service " + values["service"];
    std::string name;
    if (values.count("user")) name += values["user"] + "@";
    name += values.count("host") ? values["host"] : values.count("hostaddr") ? values["hostaddr"] : "localhost";
    if (values.count("port")) name += ":" + values["port"];
    if (values.count("dbname")) name += "/" + values["dbname"];
    return name;
}
