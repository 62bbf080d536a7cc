// Where upgrades are recorded: the station's own SQLite history, and for a line of stations a
// PostgreSQL server that many stations share. The local history is always written first and is
// the spool for the server: a row goes to the server afterwards, and waits there while it is away.
//
// The target is named, first found wins, by --history, ZAL_HISTORY, or History in settings.ini:
//   FILE                         an SQLite history file
//   off                          no history at all
//   postgresql://...             a libpq connection URI (postgres:// too); the local history is then
//   service=NAME, host=... ...   the default file, or libpq's key=value form
// Passwords come only through libpq's own means (~/.pgpass, PGPASSFILE, a service file,
// PGPASSWORD): a target that holds one is refused, and its text is never repeated.
#pragma once

#include <string>

struct HistoryTarget {
    std::string localPath;  // the station's SQLite history; "" records nothing
    std::string server;     // libpq connection text; "" when there is no server
    std::string station;    // this station's name on the server
};

// Whether text names a PostgreSQL server rather than a file.
bool IsHistoryServer(const std::string& text);

// The target from option (--history; "" when not given), else ZAL_HISTORY, else setting (History
// in settings.ini), else the default file; station is the Station setting ("" for the host name).
// false with *error for a server that cannot be used: one with a password in it, text libpq cannot
// read, or a build without PostgreSQL.
bool ChooseHistoryTarget(const std::string& option, const std::string& setting, const std::string& station,
                         HistoryTarget* target, std::string* error);
