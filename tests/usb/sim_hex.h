// Byte strings for the simulated device's tests, typed as hex: the shared helpers under the
// names these tests use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"

inline std::vector<uint8_t> HexBytes(const std::string& text) { return Hex(text); }

inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> Zeros(std::size_t n) { return Repeat(n, 0); }
