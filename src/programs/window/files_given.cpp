#include "programs/window/files_given.h"

#include <cstring>
#include <string_view>

namespace {

// The options every Qt program takes with a value in the next argument (qt6options(7)); the
// -option=value forms carry theirs.
bool QtOptionWithValue(std::string_view option) {
    while (!option.empty() && option.front() == '-') option.remove_prefix(1);
    for (const char* name :
         {"style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "session", "display", "geometry", "qmljsdebugger"})
        if (option == name) return true;
    return false;
}

}  // namespace

std::vector<std::string> FilesGiven(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            files.emplace_back(argument);
        } else if (std::strchr(argument, '=') == nullptr && QtOptionWithValue(argument)) {
            ++i;
        }
    }
    return files;
}
