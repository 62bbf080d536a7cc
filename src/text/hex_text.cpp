/*
 * Converts bytes to hex text and back. HexText sizes its string once and fills it by index;
 * BytesFromHex takes each digit's value from HexDigitValue and appends byte by byte.
 */
#include "text/hex_text.h"

std::string HexText(const void* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    if (bytes == nullptr) return hex;
    const auto* p = static_cast<const unsigned char*>(bytes);
    hex.resize(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The high nibble comes first: 0x3F becomes "3" then "f".
        hex[2 * i] = kDigits[p[i] >> 4];
        hex[2 * i + 1] = kDigits[p[i] & 15];
    }
    return hex;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool BytesFromHex(std::string_view hex, std::string* bytes) {
    bytes->clear();
    bytes->reserve(hex.size() / 2);
    // The bound i + 1 keeps a lone last digit from being read as half a pair; the size test at the
    // end then reports it.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]), low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(static_cast<char>(high << 4 | low));
    }
    return hex.size() % 2 == 0;
}
