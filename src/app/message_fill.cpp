/*
 * Copies the text in one pass, swapping known places for their values.
 */
#include "app/message_fill.h"

std::string FillMessage(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string filled;
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '{') {
            for (const auto& [name, value] : values) {
                // The brace check keeps name a from matching {ab}.
                if (text.compare(at + 1, name.size(), name) == 0 && at + 1 + name.size() < text.size() &&
                    text[at + 1 + name.size()] == '}') {
                    // The value is not scanned again, so braces inside it stay as text.
                    filled += value;
                    at += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) filled += text[at++];
    }
    return filled;
}
