/*
 * Splits the type list at semicolons into distinct trimmed patterns, then builds the filters in
 * the order the popup offers them. For example "*.chy; *.zal; *.chy" without a name or restriction
 * gives "*.chy *.zal", "*.chy", "*.zal" and "All files (*)".
 */
#include "platform/engine/file_type_filters.h"

#include <algorithm>

namespace {

const std::string kEveryFile = "*";

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Joined(const std::vector<std::string>& patterns) {
    std::string text;
    for (const std::string& p : patterns) text += (text.empty() ? "" : " ") + p;
    return text;
}

}  // namespace

std::vector<FileTypeFilter> FileTypeFilters(const char* typeList, bool restrictToList, const std::string& name) {
    std::vector<std::string> patterns;
    const std::string list = typeList ? typeList : "";
    for (size_t start = 0; start <= list.size();) {
        // After the last ';' find returns npos, which min cuts to the list's length; start then
        // passes the end and the loop stops. An empty list yields one empty pattern, dropped
        // below.
        const size_t end = std::min(list.find(';', start), list.size());
        std::string pattern = Trimmed(list.substr(start, end - start));
        if (pattern == "*.*") pattern = kEveryFile;
        if (!pattern.empty() && std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
            patterns.push_back(pattern);
        start = end + 1;
    }
    std::vector<FileTypeFilter> filters;
    if (!name.empty() && !patterns.empty()) {
        filters.push_back({name + " (" + Joined(patterns) + ")", patterns});
        // A single pattern gets no filter of its own, as the named one already covers it.
        if (patterns.size() > 1)
            for (const std::string& p : patterns) filters.push_back({p, {p}});
    } else {
        if (patterns.size() > 1) filters.push_back({Joined(patterns), patterns});
        for (const std::string& p : patterns) filters.push_back({p, {p}});
    }
    if (!restrictToList && std::find(patterns.begin(), patterns.end(), kEveryFile) == patterns.end())
        filters.push_back({"All files (*)", {kEveryFile}});
    // Reached when the list is empty but restricted: the popup still gets one filter.
    if (filters.empty()) filters.push_back({kEveryFile, {kEveryFile}});
    return filters;
}
