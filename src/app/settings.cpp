#include "app/settings.h"

#include <cctype>
#include <cstring>

#include "ini/ini_reader.h"
#include "platform/engine/engine.h"
#include "platform/os/file_access.h"
#include "platform/os/system_settings.h"
#include "platform/usb/usb_driver.h"

Settings settings = {"", "ftdi", "", "", false};

namespace {

void SetDefaults() {
    std::memset(&settings, 0, sizeof settings);
    std::strcpy(settings.device, DEFAULT_DEVICE);
    UsbSetPinsTakeEffectAtReset(false);
}

// "reset" in any case, spaces around it allowed by the reader.
bool IsReset(const char* value) {
    const char* word = "reset";
    for (; *value && *word; ++value, ++word) {
        if (std::tolower(static_cast<unsigned char>(*value)) != *word) return false;
    }
    return *value == 0 && *word == 0;
}

}  // namespace

int LoadSettingsFrom(const char* path) {
    SetDefaults();
    IniHandle ini = Ini_New(0);
    if (!ini) return -1;
    // A file that cannot be read in full is not trusted at all: half a file could hold a Device
    // line without the access code that belongs with it.
    if (Ini_ReadFromFile(ini, path) != 0) {
        Ini_Dispose(ini);
        return -1;
    }
    // No code, no service mode: a line left out must never fall back to some built-in code.
    Ini_GetStringIntoBuffer(ini, SETTINGS_SECTION, "ServiceAccessCode", settings.serviceAccessCode,
                            sizeof settings.serviceAccessCode);
    char device[sizeof settings.device] = "";
    if (Ini_GetStringIntoBuffer(ini, SETTINGS_SECTION, "Device", device, sizeof device) == 1 && device[0])
        std::memcpy(settings.device, device, sizeof device);
    Ini_GetStringIntoBuffer(ini, SETTINGS_SECTION, "History", settings.history, sizeof settings.history);
    Ini_GetStringIntoBuffer(ini, SETTINGS_SECTION, "Station", settings.station, sizeof settings.station);
    char pinsTakeEffect[16] = "";
    if (Ini_GetStringIntoBuffer(ini, SETTINGS_SECTION, "PinsTakeEffect", pinsTakeEffect, sizeof pinsTakeEffect) == 1)
        settings.pinsTakeEffectAtReset = IsReset(pinsTakeEffect);
    UsbSetPinsTakeEffectAtReset(settings.pinsTakeEffectAtReset);
    Ini_Dispose(ini);
    return 0;
}

int LoadSettingsPreferring(const char* systemPath, const char* programPath) {
    // The administrator's file, once there, is the only one: one that cannot be read, or a folder
    // that hides it, leaves the defaults rather than the program directory's file, whose access
    // code it may have replaced.
    if (systemPath && SomethingIsAt(systemPath)) return LoadSettingsFrom(systemPath);
    if (!programPath) {
        SetDefaults();
        return -1;
    }
    return LoadSettingsFrom(programPath);
}

int LoadSettings() {
    char directory[MAX_PATHNAME_LEN], path[MAX_PATHNAME_LEN];
    const bool found = GetProjectDir(directory) >= 0 && MakePathname(directory, SETTINGS_FILE, path) >= 0;
    return LoadSettingsPreferring(SystemSettingsPath(), found ? path : nullptr);
}
