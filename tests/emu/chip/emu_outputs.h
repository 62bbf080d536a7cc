// What the emulated FT232R leaves behind for a test, whichever driver reached it (libftdi through
// the emulated USB device, or the stand-in FTD2XX.DLL): its report (EEPROM, line, what the target
// received) and its record of requests, and the EEPROM words the tests look at.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

// Word 10 holds the pin functions of CBUS0..3, a nibble each; word 63 the checksum.
constexpr size_t kEmuPinWord = 10;
constexpr size_t kEmuChecksumWord = 63;
constexpr uint16_t kEmuDirectPinWord = 0x1032;  // CBUS0 RXLED, CBUS1 TXLED, CBUS2 TXDEN, CBUS3 PWREN

// The report's hex texts as bytes; anything but a string is no bytes.
inline std::vector<uint8_t> EmuUnhex(const nlohmann::json& hex) {
    const std::string text = hex.is_string() ? hex.get<std::string>() : "";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The report's EEPROM image as little-endian words.
inline std::vector<uint16_t> EmuWords(const nlohmann::json& hex) {
    const auto bytes = EmuUnhex(hex);
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    return words;
}

// Reads the report (left a null value when the chip wrote none) and the record's lines.
inline void ReadEmuOutputs(const std::filesystem::path& reportFile, const std::filesystem::path& recordFile,
                           nlohmann::json& report, std::vector<nlohmann::json>& record) {
    const std::string reportText = ReadWholeFile(reportFile);
    if (!reportText.empty()) report = nlohmann::json::parse(reportText, nullptr, false);
    std::istringstream lines(ReadWholeFile(recordFile));
    for (std::string l; std::getline(lines, l);) record.push_back(nlohmann::json::parse(l, nullptr, false));
}
