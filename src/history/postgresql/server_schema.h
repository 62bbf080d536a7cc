// The server's tables: made when absent, left alone (and said) when a newer program made them.
#pragma once

#include <string>

#include "history/postgresql/server_connection.h"

// Makes the tables when they are absent; false with *error when they cannot be made or carry a
// newer version than this program's.
bool PrepareServerSchema(PGconn* connection, Deadline deadline, std::string* error);
