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

// The rows the program shows, by their keys in the message files.
enum MessageRow : int {
    M000 = 0,   // the log's first text once the device is open for a segment upgrade
    M004 = 4,   // title of the firmware file popups
    M005 = 5,   // the firmware file could not be loaded
    M006 = 6,   // segment upgrade ended (device with EEPROM configuration)
    M007 = 7,   // segment upgrade ended (device of type 0)
    M008 = 8,   // no file was chosen
    M012 = 12,  // the image data goes out
    M014 = 14,  // confirmation of the application-code change
    M015 = 15,  // its title
    M020 = 20,  // the converter's pins could not be put back
    M021 = 21,  // the service mode is not set up
};

// Message row Mk; the empty text for a row out of range.
const char* Message(int row);
