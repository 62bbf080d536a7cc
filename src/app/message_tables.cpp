#include "app/message_tables.h"

#include <cstdio>
#include <cstring>

#include "ini/ini_reader.h"
#include "platform/engine/engine.h"

MessageTable messageTable;
LanguageTable languageTable;

int LoadIniTable(const char* path, char* table, int rowCount, int rowWidth, const char* section,
                 const char* keyPrefix) {
    if (rowCount <= 0 || rowWidth <= 0) return -1;
    std::memset(table, 0, static_cast<size_t>(rowCount) * static_cast<size_t>(rowWidth));

    IniHandle ini = Ini_New(1);
    if (ini == nullptr) return -1;
    if (Ini_ReadFromFile(ini, path) < 0) {
        Ini_Dispose(ini);
        return -1;
    }
    for (int row = 0; row < rowCount; ++row) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%03d", keyPrefix, row);
        // A missing key leaves the row empty; the reader cuts a long value to the row on a whole
        // character.
        Ini_GetStringIntoBuffer(ini, section, key, table + static_cast<size_t>(row) * rowWidth,
                                static_cast<size_t>(rowWidth));
    }
    Ini_Dispose(ini);
    return 0;
}

void LoadLanguageTable() {
    // The language list travels with the program, so it is looked for beside it.
    char directory[MAX_PATHNAME_LEN] = "";
    char path[MAX_PATHNAME_LEN] = "";
    if (GetProjectDir(directory) == 0) MakePathname(directory, "lang.ini", path);
    LoadIniTable(path, &languageTable.names[0][0], kLanguageRows, kLanguageNameWidth, "LINGUE", "L");
    LoadIniTable(path, &languageTable.ids[0][0], kLanguageRows, kLanguageIdWidth, "IDS", "L");
}

void LoadMessageTable() {
    // A bare name, looked for in the current directory first as the system does; then beside the
    // program, so that an installed program started from any directory still speaks. An empty
    // identifier gives mess_.ini.
    char name[32];
    std::snprintf(name, sizeof name, "mess_%.*s.ini", kLanguageIdWidth - 1, languageTable.ids[0]);
    char* rows = &messageTable.rows[0][0];
    if (LoadIniTable(name, rows, kMessageRows, kMessageWidth, "MESSAGGI", "M") == 0) return;
    char directory[MAX_PATHNAME_LEN] = "";
    char path[MAX_PATHNAME_LEN] = "";
    if (GetProjectDir(directory) == 0 && MakePathname(directory, name, path) == 0)
        LoadIniTable(path, rows, kMessageRows, kMessageWidth, "MESSAGGI", "M");
}

const char* Message(int row) {
    if (row < 0 || row >= kMessageRows) return "";
    return messageTable.rows[row];
}
