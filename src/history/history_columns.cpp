#include "history/history_columns.h"

#include <cstdlib>

namespace {

using R = UpgradeRecord;
using enum HistoryValue;

constexpr const char* kFileKey = "INTEGER PRIMARY KEY AUTOINCREMENT";
constexpr const char* kServerKey = "bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";

// The file's columns added after version 1 (what a server needs, the fixture) come last, so a file brought up
// from version 1 by ALTER TABLE ... ADD COLUMN has the very layout of a file made new; their
// declarations are ones ALTER TABLE accepts (a UNIQUE column is a separate index). The server's
// image path and log are bytea: a path or a device's text need not be UTF-8, which text refuses.
constexpr HistoryColumn kColumns[] = {
    // name          value      field             in the file                 since  on the server place
    {"id", RowNumber, &R::id, kFileKey, 1, kServerKey, 0},
    {"started_at", Time, &R::startedAt, "TEXT NOT NULL", 1, "timestamptz NOT NULL", 3},
    {"ended_at", Time, &R::endedAt, "TEXT NOT NULL", 1, "timestamptz NOT NULL", 4},
    {"program", Text, &R::program, "TEXT NOT NULL", 1, "text NOT NULL", 5},
    {"version", Text, &R::version, "TEXT NOT NULL", 1, "text NOT NULL", 6},
    {"host", Text, &R::host, "TEXT NOT NULL", 1, "text NOT NULL", 7},
    {"user", Text, &R::user, "TEXT NOT NULL", 1, "text NOT NULL", 8},
    {"device", Text, &R::device, "TEXT NOT NULL", 1, "text NOT NULL", 9},
    {"converter", Text, &R::converter, "TEXT NOT NULL", 1, "text NOT NULL", 10},
    {"image_path", Bytes, &R::imagePath, "TEXT NOT NULL", 1, "bytea NOT NULL", 11},
    {"image_sha256", Text, &R::imageSha256, "TEXT NOT NULL", 1, "text NOT NULL", 12},
    {"image_kind", Text, &R::imageKind, "TEXT NOT NULL", 1, "text NOT NULL", 13},
    {"image_length", Integer, &R::imageLength, "INTEGER NOT NULL", 1, "bigint NOT NULL", 14},
    {"command", Text, &R::command, "TEXT NOT NULL", 1, "text NOT NULL", 15},
    {"status", Text, &R::status, "TEXT NOT NULL", 1, "text NOT NULL", 16},
    {"class", Integer, &R::failureClass, "INTEGER NOT NULL", 1, "integer NOT NULL", 17},
    {"log", Bytes, &R::log, "TEXT NOT NULL", 1, "bytea NOT NULL", 18},
    {"upgrade_id", Uuid, &R::upgradeId, "TEXT", 2, "uuid NOT NULL UNIQUE", 1},
    {"station", Text, &R::station, "TEXT NOT NULL DEFAULT ''", 2, "text NOT NULL", 2},
    // When the spool's row went to the server, and when the server took it.
    {"sent_at", Time, {}, "TEXT", 2, nullptr, 0},
    {"received_at", Time, {}, nullptr, 0, "timestamptz NOT NULL DEFAULT now()", 19},
    // The station's fixture the unit sat in; empty for the window and zal-flash. On the server
    // since its version 2 (the one number after the place).
    {"fixture", Text, &R::fixture, "TEXT NOT NULL DEFAULT ''", 3, "text NOT NULL DEFAULT ''", 20, 2},
};

// A number column keeps a number field, any other a text field.
constexpr bool FieldsFitValues() {
    for (const HistoryColumn& c : kColumns) {
        if (std::holds_alternative<std::monostate>(c.field)) continue;
        const bool number = c.value == RowNumber || c.value == Integer;
        if (number == std::holds_alternative<std::string UpgradeRecord::*>(c.field)) return false;
    }
    return true;
}
static_assert(FieldsFitValues(), "a column's value and its field disagree");

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::span<const HistoryColumn> HistoryColumns() { return kColumns; }

const HistoryColumn* FindHistoryColumn(std::string_view name) {
    for (const HistoryColumn& c : kColumns) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

bool KeepsField(const HistoryColumn& column) { return !std::holds_alternative<std::monostate>(column.field); }

bool IsNumber(const HistoryColumn& column) { return column.value == RowNumber || column.value == Integer; }

const std::string& FieldText(const UpgradeRecord& record, const HistoryColumn& column) {
    return record.*std::get<std::string UpgradeRecord::*>(column.field);
}

std::string& FieldText(UpgradeRecord& record, const HistoryColumn& column) {
    return record.*std::get<std::string UpgradeRecord::*>(column.field);
}

int64_t FieldNumber(const UpgradeRecord& record, const HistoryColumn& column) {
    return std::visit(Overloaded{[&](int64_t UpgradeRecord::*f) -> int64_t { return record.*f; },
                                 [&](int UpgradeRecord::*f) -> int64_t { return record.*f; },
                                 [](const auto&) -> int64_t { std::abort(); }},
                      column.field);
}

void SetFieldNumber(UpgradeRecord& record, const HistoryColumn& column, int64_t value) {
    std::visit(Overloaded{[&](int64_t UpgradeRecord::*f) { record.*f = value; },
                          [&](int UpgradeRecord::*f) { record.*f = static_cast<int>(value); },
                          [](const auto&) { std::abort(); }},
               column.field);
}
