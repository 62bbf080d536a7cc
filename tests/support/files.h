// Files and terminals for tests that run programs or play a device.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// The whole file, "" when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes a new folder from pattern, whose trailing XXXXXX become random letters (as mkdtemp does,
// on every system); pattern then holds its path. Its characters, or null when none could be made.
inline char* MakeTempFolder(std::string& pattern) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) return nullptr;
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) pattern[i] = kLetters[random() % 36];
        std::error_code error;
        if (std::filesystem::create_directory(pattern, error)) return pattern.data();
        if (error) return nullptr;
    }
    return nullptr;
}
