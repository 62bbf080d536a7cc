// The history's row, column by column: the local file's table and the server's hold the same
// columns but for a few of their own, and each column keeps one field of UpgradeRecord. Every
// statement on either table (making it, bringing an older file up, appending rows, reading them
// back) is written from this one list, so a column is added or changed in one place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "history/upgrade_history.h"

// What a column holds, which decides how its value is bound and read back.
enum class HistoryValue {
    RowNumber,  // a number the database gives each row; never written by us
    Text,       // a name or a word; the server's text takes UTF-8 only
    Bytes,      // whatever bytes the station had (a path, the device's text): bytea on the server
    Integer,
    Time,  // UTC, ISO 8601 text in the file; timestamptz on the server, so a line can compare them
    Uuid,  // text in the file; uuid on the server
};

// The record's field a column keeps; none for a column the database fills itself.
using HistoryField =
    std::variant<std::monostate, std::string UpgradeRecord::*, int64_t UpgradeRecord::*, int UpgradeRecord::*>;

struct HistoryColumn {
    const char* name;
    HistoryValue value;
    HistoryField field;
    // Its declaration in the file's table, and the file's schema version that added it; null: the
    // file has no such column.
    const char* fileType;
    int fileVersion;
    // Its declaration in the server's table, and its place there (the server's table was laid out
    // anew, the row's name first); null: the server has no such column.
    const char* serverType;
    int serverPlace;
    // The server's schema version that added it. A column added later is added by a migration that
    // only ever adds: it takes NULL or has a default, so a station that does not know it (and
    // names the columns it writes) still writes rows.
    int serverVersion = 1;
};

// Every column, in the order of the file's table.
std::span<const HistoryColumn> HistoryColumns();
// The column of that name; null when there is none.
const HistoryColumn* FindHistoryColumn(std::string_view name);

// Whether the column keeps a field of the record, and whether that field is a number.
bool KeepsField(const HistoryColumn& column);
bool IsNumber(const HistoryColumn& column);
// The field of a column that keeps text (every value but RowNumber and Integer).
const std::string& FieldText(const UpgradeRecord& record, const HistoryColumn& column);
std::string& FieldText(UpgradeRecord& record, const HistoryColumn& column);
// The field of a column that keeps a number.
int64_t FieldNumber(const UpgradeRecord& record, const HistoryColumn& column);
void SetFieldNumber(UpgradeRecord& record, const HistoryColumn& column, int64_t value);
