// Hex text and back. What is decoded comes from outside (a child process's events, a stored access
// code, a recorded trace): a text that is not all pairs of hex digits is told, and what came before
// the first bad pair is kept; nothing throws or reads past the text.
#include <gtest/gtest.h>

#include <string>

#include "text/hex_text.h"

namespace {

TEST(HexText, EveryByteGoesAndComesBack) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string hex = HexText(bytes);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
    std::string back;
    EXPECT_TRUE(BytesFromHex(hex, &back));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(HexText(nullptr, 4), "");
}

TEST(HexText, TextThatIsNotPairsOfHexDigitsKeepsWhatCameBefore) {
    struct Case {
        const char* name;
        std::string hex;
        bool whole;
        std::string bytes;
    };
    // clang-format off
    const Case cases[] = {
        {"empty", "", true, ""},
        {"either case", "aBcD", true, "\xab\xcd"},
        {"a last digit alone", "414", false, "A"},
        {"a letter past f", "41g2", false, "A"},
        {"a pair broken at its second digit", "4142z3", false, "AB"},
        {"a NUL inside", std::string("41\0" "42", 5), false, "A"},
        {"a prefix", "0x41", false, ""},
        {"spaces", "41 42", false, "A"},
        {"a byte past ASCII", "41\xc3\xa9", false, "A"},
        {"a sign", "-1", false, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "left over";
        EXPECT_EQ(BytesFromHex(c.hex, &bytes), c.whole);
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
