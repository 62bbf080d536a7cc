#include "ini/ini_line_kind.h"

// Every byte searched for here ("[", "]", "=", ";", '"', whitespace) is ASCII, and no byte of a
// multi-byte UTF-8 character is ASCII, so plain byte scans never split or misread a character.

bool IniIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view IniTrim(std::string_view text)
{
    while (!text.empty() && IniIsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IniIsSpace(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

// "[" name "]" with only whitespace after the last "]".
IniLine ClassifyHeader(std::string_view line)
{
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) return {};
    if (!IniTrim(line.substr(close + 1)).empty()) return {};
    const std::string_view name = IniTrim(line.substr(1, close - 1));
    if (name.empty()) return {};
    return {IniLineKind::Header, name, {}};
}

IniLine ClassifyItem(std::string_view line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view tag = IniTrim(line.substr(0, equals));
    std::string_view value = IniTrim(line.substr(equals + 1));
    if (tag.empty() || value.empty()) return {};
    // Quotes let a value keep leading and trailing spaces; "" is an item with an empty value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return {IniLineKind::Item, tag, value};
}

}  // namespace

IniLine IniClassifyLine(std::string_view line)
{
    while (!line.empty() && IniIsSpace(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') return {};
    if (line.front() == '[') return ClassifyHeader(line);
    return ClassifyItem(line);
}
