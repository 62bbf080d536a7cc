// The text of a count that programs share in a small file (RaiseCountInFile), the same on every
// system: decimal digits, perhaps followed by a line end or spaces; an empty file holds 0.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

// text: what was read, got bytes of a buffer of capacity bytes. False when the text is anything
// else, or fills the whole buffer (no count of ours is that long, so the file is not ours).
inline bool ParseStoredCount(const char* text, std::size_t got, std::size_t capacity, uint64_t* number) {
    if (got >= capacity) return false;
    std::size_t length = got;
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    *number = 0;
    if (length == 0) return true;
    const auto [end, ec] = std::from_chars(text, text + length, *number);
    return ec == std::errc() && end == text + length;
}
