#include "ini/ini_escapes.h"

#include "text/hex_text.h"

// A backslash is ASCII and never a byte of a multi-byte UTF-8 character; the character after a
// backslash is copied byte by byte, which keeps a multi-byte character whole.
std::string IniInterpretEscapes(std::string_view value)
{
    std::string result;
    result.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c != '\\') {
            result.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 == value.size()) break;
        const char escaped = value[i + 1];
        i += 2;
        switch (escaped) {
            case 'n': result.push_back('\n'); break;
            case 'r': result.push_back('\r'); break;
            case 't': result.push_back('\t'); break;
            case 'x': {
                const int high = i < value.size() ? HexDigitValue(value[i]) : -1;
                const int low = i + 1 < value.size() ? HexDigitValue(value[i + 1]) : -1;
                if (high >= 0 && low >= 0) {
                    result.push_back(static_cast<char>(high * 16 + low));
                    i += 2;
                } else {
                    result.push_back('x');
                }
                break;
            }
            default: result.push_back(escaped); break;
        }
    }
    return result;
}
