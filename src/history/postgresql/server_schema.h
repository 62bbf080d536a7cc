// The server's tables, moved from version to version by migrations that only ever add, so that an
// older station keeps writing to a newer schema and a newer station brings an older one up.
#pragma once

#include <set>
#include <string>

#include "history/postgresql/server_connection.h"

// Brings the tables up to this program's version: made when absent, each later version's
// migration applied in turn. A server already at a newer version is used as it is when it has
// every column this program writes. false with *error when the tables cannot be made or moved
// (a role that may not change them: the administrator must), or when a newer schema lacks a
// column this program writes.
bool PrepareServerSchema(PGconn* connection, Deadline deadline, std::string* error);

// The names of the columns of the server's table upgrades; empty when it has none. false with *error.
bool ServerColumns(PGconn* connection, Deadline deadline, std::set<std::string>* columns, std::string* error);
