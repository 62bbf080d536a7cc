// The texts the operator reads: the language list ("lang.ini" beside the program) and the
// message table of the active language ("mess_" + id + ".ini" in the current directory, else
// beside the program).
#pragma once

constexpr int MESSAGE_ROWS = 100;
constexpr int MESSAGE_WIDTH = 600;
constexpr int LANGUAGE_ROWS = 50;
constexpr int LANGUAGE_NAME_WIDTH = 80;
constexpr int LANGUAGE_ID_WIDTH = 5;

struct MessageTable {
    char rows[MESSAGE_ROWS][MESSAGE_WIDTH];  // row k is message Mk
};
struct LanguageTable {
    char names[LANGUAGE_ROWS][LANGUAGE_NAME_WIDTH];
    char ids[LANGUAGE_ROWS][LANGUAGE_ID_WIDTH];  // row 0 is the active language
};

extern MessageTable messageTable;
extern LanguageTable languageTable;

int LoadIniTable(const char* path, char* table, int rowCount, int rowWidth, const char* section,
                 const char* keyPrefix);
void LoadLanguageTable();
void LoadMessageTable();

// Message row Mk; the empty text for a row out of range.
const char* Message(int row);
