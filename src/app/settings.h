// The program's settings: "settings.ini", section SETTINGS; the system's own (SystemSettingsPath,
// /etc/zal-upgrade on Linux) when it exists, else the one in the program's directory.
//   ServiceAccessCode  the service access code as a salted hash (see access_code.h)
//   Device             which device to use, a device string (see platform/usb/usb_driver.h)
//   History            where upgrades are recorded: a history file, off, or a PostgreSQL server
//                      (see history/history_target.h)
//   Station            this station's name in a history shared by a line (default: the host name)
//   PinsTakeEffect     reset: this site's converters take new pin functions at a USB reset, so a
//                      pin change applied by one is not left unconfirmed where the port cannot be
//                      cycled; anything else, or none: only a port cycle (a re-enumeration) counts
#pragma once

constexpr const char* SETTINGS_FILE = "settings.ini";
constexpr const char* SETTINGS_SECTION = "SETTINGS";
constexpr const char* DEFAULT_DEVICE = "ftdi";

struct Settings {
    char serviceAccessCode[256];  // empty or absent: the service mode can never be unlocked
    char device[256];
    char history[1024];          // empty: not set
    char station[256];           // empty: not set
    bool pinsTakeEffectAtReset;  // PinsTakeEffect = reset; also handed to the USB layer
};

// Defaults until LoadSettings has run: no access code, device "ftdi". A file without a
// ServiceAccessCode line keeps the service mode locked: there is no built-in code to fall back on.
extern Settings settings;

// Reads the system's settings file when there is one, else "settings.ini" from the program's
// directory, into settings. 0 when it was read; -1 when it cannot be read, and then settings holds
// the defaults (no access code, device "ftdi").
int LoadSettings();
// The same with systemPath in place of the system's file (null: none) and programPath in place of
// the one in the program's directory (null when that cannot be found).
int LoadSettingsPreferring(const char* systemPath, const char* programPath);
// The same for a settings file at path.
int LoadSettingsFrom(const char* path);
