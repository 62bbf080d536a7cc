// The languages the build ships (ZAL_LANGUAGES), and the files they put beside the programs.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> ShippedLanguages() {
    std::istringstream words(ZAL_LANGUAGES);
    std::vector<std::string> languages;
    for (std::string id; words >> id;) languages.push_back(id);
    return languages;
}

// The message file of each shipped language.
inline std::vector<std::string> ShippedMessageFiles() {
    std::vector<std::string> files;
    for (const std::string& id : ShippedLanguages()) files.push_back("mess_" + id + ".ini");
    return files;
}

// lang.ini and the message files: what a program reads beside itself besides settings.ini.
inline std::vector<std::string> LanguageFiles() {
    std::vector<std::string> files{"lang.ini"};
    for (const std::string& file : ShippedMessageFiles()) files.push_back(file);
    return files;
}
