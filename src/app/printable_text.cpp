/*
 * Copies text byte by byte, writing control bytes as visible escapes.
 */
#include "app/printable_text.h"

#include <cstdio>

namespace {

std::string Escape(std::string_view text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so UTF-8 bytes from 0x80 up pass the 0x20 test even where char is signed.
    for (unsigned char c : text) {
        if ((c >= 0x20 && c != 0x7F) || (keepLines && (c == '\n' || c == '\t'))) {
            out += static_cast<char>(c);
        } else {
            // Holds four characters and the terminator: 0x1B becomes \x1B.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::string PrintableText(std::string_view text) { return Escape(text, false); }

std::string PrintableLines(std::string_view text) { return Escape(text, true); }
