/*
 * Finds the user's data folder and name, the computer's name and UTC time through the environment,
 * the password database and system calls.
 */
#include "platform/os/user_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

std::string UserDataDirectory() {
    namespace fs = std::filesystem;
    // A relative value would depend on the working directory, so it is passed over for the home
    // folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home) return "";
    return (fs::path(home) / ".local" / "share").string();
}

std::string ComputerName() {
    char name[256] = "";
    // The last byte stays zero, so a name cut short still ends.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string RunningUserName() {
    const passwd* entry = getpwuid(geteuid());
    if (entry && entry->pw_name) return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

bool UtcCalendarTime(std::time_t when, std::tm* utc) { return gmtime_r(&when, utc) != nullptr; }
