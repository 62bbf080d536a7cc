// Bytes as hex digits and back: in trace files, JSON events, the history and stored access codes.
// Text read back comes from outside (a file, another process), so decoding never fails by throwing
// or reading past the text: it says how far the text was hex.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Two lower-case hex digits a byte; "" for null bytes.
std::string HexText(const void* bytes, size_t length);
inline std::string HexText(std::string_view bytes) { return HexText(bytes.data(), bytes.size()); }

// 0 to 15 for a hex digit of either case, -1 for anything else.
int HexDigitValue(char c);

// The bytes of pairs of hex digits (either case) into *bytes, up to the first pair that is not
// hex or a last digit without its pair. true when the whole text was pairs of hex digits; false
// leaves *bytes holding what came before. Throws nothing but std::bad_alloc.
bool BytesFromHex(std::string_view hex, std::string* bytes);
