// Byte-string helpers for writing expected wire bytes the way a protocol listing shows them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

// "33 54 45" -> {0x33, 0x54, 0x45}
inline Bytes Hex(std::string_view text) {
    // Spaces are skipped wherever they stand, so "3354" and "33 54" give the same bytes. A single
    // digit left at the end is dropped: "33 5" gives only 0x33.
    Bytes bytes;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.c_str(), nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

// The parentheses matter: braces would make a list of the two values.
inline Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// No terminating zero is added.
inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }
