// Files of arbitrary bytes: every line that fits no rule is skipped, nothing crashes or overruns,
// and whatever is found comes back cut on character boundaries.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ini/ini_utf8.h"
#include "ini_fixture.h"

namespace {

// Bytes the reader reacts to, weighted towards what makes lines, names and escapes.
std::string RandomIniBytes(std::mt19937& random, std::size_t length) {
    // clang-format off
    static const std::string kPieces[] = {
        "[", "]", "=", ";", "\"", "\\", "\\x", "\\x4", "\\xC3", " ", "\t", "\r", "\n",
        std::string(1, '\0'), "\xC3", "\xA9", "\xE2\x82", "\xAC", "\xF0", "\xFF", "S", "M",
        "m", " Line1", " Line2", " Line0", "0", "1", "[S]\n", "M=", "\"\"", "\xEF\xBB\xBF",
    };
    // clang-format on
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> longRun(0, 200);
    std::string bytes;
    while (bytes.size() < length) {
        if (longRun(random) == 0) {
            bytes.append(300, "ab=\xC3\xA9"[random() % 5]);
        } else {
            bytes += kPieces[pick(random)];
        }
    }
    return bytes;
}

TEST(IniMalformed, RandomFilesReadSafely) {
    std::mt19937 random(20240611);
    const char* sections[] = {"S", "s", "[S", "S]", ""};
    const char* tags[] = {"M", "m", "M Line1", "M Line2", "=", ""};
    for (int round = 0; round < 300; ++round) {
        const std::string file = RandomIniBytes(random, 64 + static_cast<std::size_t>(round) * 8);
        for (int sorting : {1, 0}) {
            const IniPtr ini = ReadIniBytes(file, sorting);
            for (const char* section : sections) {
                for (const char* tag : tags) {
                    const IniLookup full = LookUpIni(ini.get(), section, tag, 4096);
                    ASSERT_TRUE(full.result == 0 || full.result == 1) << full.result;
                    for (std::size_t size : {1u, 2u, 3u, 7u}) {
                        const IniLookup cut = LookUpIni(ini.get(), section, tag, size);
                        ASSERT_EQ(cut.result, full.result);
                        ASSERT_LT(cut.value.size(), size);
                        ASSERT_EQ(full.value.substr(0, cut.value.size()), cut.value);
                        // Cut where the full value would be cut, unless it is shorter anyway.
                        if (full.value.size() >= size - 1) {
                            EXPECT_EQ(cut.value.size(), Utf8CutLength(full.value, size - 1));
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
