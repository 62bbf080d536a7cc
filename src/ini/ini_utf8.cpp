#include "ini/ini_utf8.h"

#include <cstring>

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

}  // namespace

std::size_t Utf8CharLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    // The second byte's range is narrower after some lead bytes: this rules out overlong forms,
    // surrogates and code points above U+10FFFF, as the well-formed sequences of UTF-8 require.
    unsigned char secondMin = 0x80, secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondMin = 0xA0;
        if (lead == 0xED) secondMax = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondMin = 0x90;
        if (lead == 0xF4) secondMax = 0x8F;
    } else {
        return 1;
    }
    if (text.size() < length) return 1;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < secondMin || second > secondMax) return 1;
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 1;
    }
    return length;
}

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // Walk whole characters from the start: a continuation byte alone cannot tell whether it
    // belongs to a well-formed sequence, only its lead byte can.
    std::size_t at = 0;
    while (at < limit) {
        const std::size_t length = Utf8CharLength(text.substr(at));
        if (at + length > limit) break;
        at += length;
    }
    return at;
}

void Utf8CopyBounded(std::string_view text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    const std::string_view cut = Utf8Cut(text, size - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
}

std::string_view Utf8Cut(std::string_view text, std::size_t maxBytes) {
    return text.substr(0, Utf8CutLength(text, maxBytes));
}

bool Utf8Valid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8CharLength(text.substr(at));
        if (length == 1 && static_cast<unsigned char>(text[at]) >= 0x80) return false;
        at += length;
    }
    return true;
}
