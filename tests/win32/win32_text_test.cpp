// Text crossing into the Win32 controls: the device's bytes reach the log whole however the reads
// cut them, and labels keep their access key and their ampersands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_text.h"

namespace {

// Only the joined output is compared, so a case does not fix which call yields a character cut
// between two reads. In "two CRs then LF" the first CR ends a line alone and the second pairs with
// the LF, giving two line ends.
TEST(LogTextDecoder, JoinsWhatTheReadsCutAndEndsEveryLineAsAnEditControlDoes) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::wstring shown;
    } cases[] = {
        {"plain", {"Upgrade OK"}, L"Upgrade OK"},
        {"CR LF, LF, lone CR", {"a\r\nb\nc\rd"}, L"a\r\nb\r\nc\r\nd"},
        {"CR LF cut between reads", {"a\r", "\nb"}, L"a\r\nb"},
        {"two CRs then LF", {"a\r\r\nb"}, L"a\r\n\r\nb"},
        {"euro sign cut after its first byte", {"\xE2", "\x82\xAC"}, L"\u20AC"},
        {"euro sign cut after its second byte", {"x\xE2\x82", "\xAC"}, L"x\u20AC"},
        {"invalid byte",
         {"a\xFF"
          "b"},
         L"a\uFFFDb"},
        {"NUL from the device", {std::string("a\0b", 3)}, L"ab"},
    };
    for (const auto& c : cases) {
        // A new decoder for each case, since it carries state from one Decode to the next.
        LogTextDecoder decoder;
        std::wstring shown;
        for (const std::string& piece : c.pieces) shown += decoder.Decode(piece);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(LogTextDecoder, ResetForgetsAHalfCharacterAndAHalfLineEnd) {
    LogTextDecoder decoder;
    decoder.Decode("\xE2\x82");
    decoder.Decode("\r");
    decoder.Reset();
    // The LF counts as a line end of its own, not as the second half of the earlier CR, and no
    // U+FFFD is left from the cut euro sign.
    EXPECT_EQ(decoder.Decode("\nok"), L"\r\nok");
}

// Only the first double underscore marks the access key; a later one stays as text. A literal
// ampersand is doubled for the control, which would otherwise take it as the key's prefix.
TEST(Win32Labels, KeepTheAccessKeyAndTheAmpersands) {
    const struct {
        const char* label;
        std::wstring withKey;
        std::wstring plain;
    } cases[] = {
        {"__OK", L"&OK", L"OK"},
        {"CHANGE APPLICATION CODE & REPROGRAM", L"CHANGE APPLICATION CODE && REPROGRAM",
         L"CHANGE APPLICATION CODE & REPROGRAM"},
        {"Save __As __Now", L"Save &As __Now", L"Save As __Now"},
        {"", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MnemonicLabel(c.label), c.withKey) << c.label;
        EXPECT_EQ(PlainLabelText(c.label), c.plain) << c.label;
    }
    // Only the CR LF pair shrinks to LF; a lone CR stays.
    EXPECT_EQ(WithPlainLineEnds("a\r\nb\rc\n"), "a\nb\rc\n");
}

}  // namespace
