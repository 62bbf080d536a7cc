// Byte strings for the simulated device's tests, typed as hex.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// "33 54 45" -> {0x33, 0x54, 0x45}; spaces are ignored.
inline std::vector<uint8_t> HexBytes(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<uint8_t>(std::strtoul(digits.c_str(), nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> Zeros(std::size_t n) { return std::vector<uint8_t>(n, 0); }

inline std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }
