// The texts the operator reads: the language list ("lang.ini" beside the program) and the
// message table of the active language ("mess_" + id + ".ini" in the current directory, else
// beside the program).
#pragma once

constexpr int kMessageRows = 100;
constexpr int kMessageWidth = 600;
constexpr int kLanguageRows = 50;
constexpr int kLanguageNameWidth = 80;
constexpr int kLanguageIdWidth = 5;

struct MessageTable {
    char rows[kMessageRows][kMessageWidth];  // row k is message Mk
};
struct LanguageTable {
    char names[kLanguageRows][kLanguageNameWidth];
    char ids[kLanguageRows][kLanguageIdWidth];  // row 0 is the active language
};

extern MessageTable messageTable;
extern LanguageTable languageTable;

int LoadIniTable(const char* path, char* table, int rowCount, int rowWidth, const char* section, const char* keyPrefix);
void LoadLanguageTable();
void LoadMessageTable();

// The rows the program shows, by their keys in the message files.
// clang-format off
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
    // The window's device line (caption, serial number, states, Change... and its popup).
    M022 = 22, M023 = 23, M024 = 24, M025 = 25, M026 = 26, M027 = 27, M028 = 28, M029 = 29, M030 = 30,
    M031 = 31, M032 = 32, M033 = 33, M034 = 34,
    // The verdict above the log: success, failure, and each failure's reason.
    M035 = 35, M036 = 36, M037 = 37, M038 = 38, M039 = 39, M040 = 40, M041 = 41, M042 = 42, M043 = 43,
    M044 = 44, M045 = 45,
    // The banner before and during an upgrade, and the rate and time left.
    M046 = 46, M047 = 47, M048 = 48, M049 = 49, M050 = 50, M051 = 51, M052 = 52,
    // Closing during an upgrade: the question, its title, and the banner after yes.
    M053 = 53, M054 = 54, M055 = 55,
    M056 = 56,  // the firmware files' name in the file popup
    // A segmented image's table, as the upgrade finds it before the first frame: an entry left out
    // and why (empty, another unit's address), a damaged entry and why (sum, past the buffer), and
    // an image with nothing for this device.
    M057 = 57, M058 = 58, M059 = 59, M060 = 60, M061 = 61, M062 = 62, M063 = 63,
    M064 = 64,  // the service access code setting is malformed
    M065 = 65,  // the pins are back in the EEPROM, but the port reset that applies them failed
    M066 = 66,  // its verdict reason
    M067 = 67,  // the bus pins were written, but nothing confirmed the converter took them up
    M068 = 68,  // its verdict reason
    M070 = 70,  // the segments sent end before the image does
    // A firmware file refused at load: larger than the image buffer, a path too long to keep.
    M080 = 80, M081 = 81,
    M082 = 82,  // the idle banner with an image loaded
    // The upgrade history could not be written: the popup's title and text.
    M083 = 83, M084 = 84,
};
// clang-format on

// Message row Mk; the empty text for a row out of range.
const char* Message(int row);
