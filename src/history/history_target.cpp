#include "history/history_target.h"

#include <cctype>
#include <cstdlib>

#include "history/history_server.h"
#include "history/upgrade_history.h"

bool IsHistoryServer(const std::string& text) {
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) return true;
    // libpq's key=value form begins with a keyword and "=": no file name a station would use.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t keyword = i;
    while (i < text.size() && (std::islower(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    if (i == keyword) return false;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i < text.size() && text[i] == '=';
}

bool ChooseHistoryTarget(const std::string& option, const std::string& setting, const std::string& station,
                         HistoryTarget* target, std::string* error) {
    *target = HistoryTarget{};
    std::string chosen = option;
    if (chosen.empty())
        if (const char* fromEnvironment = std::getenv("ZAL_HISTORY")) chosen = fromEnvironment;
    if (chosen.empty()) chosen = setting;
    target->station = station.empty() ? HostName() : station;
    if (chosen == "off") return true;
    if (!IsHistoryServer(chosen)) {
        target->localPath = chosen.empty() ? DefaultHistoryPath() : chosen;
        return true;
    }
    if (!CheckHistoryServer(chosen, error)) return false;
    target->server = chosen;
    target->localPath = DefaultHistoryPath();
    return true;
}
