// What a looked-up value turns into in the caller's buffer: escapes interpreted, cut to the buffer
// without splitting a UTF-8 character.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ini/ini_file.h"
#include "ini/ini_utf8.h"
#include "ini_fixture.h"

namespace {

using namespace std::string_literals;

struct EscapeCase {
    const char* written;
    std::string result;
};

TEST(IniValue, EscapesAreInterpretedLeftToRight) {
    const EscapeCase cases[] = {
        {"a\\nb", "a\nb"},
        {"\\r\\t", "\r\t"},
        {"\\x41\\x6a\\x6A", "Ajj"},
        {"\\x00z", "\0z"s},
        {"\\xff", "\xFF"},
        {"\\x4", "x4"},    // one hex digit: the x and the digit stay
        {"\\xZ1", "xZ1"},  // no hex digit
        {"\\x4G", "x4G"},
        {"\\x", "x"},
        {"\\\\n", "\\n"},  // a doubled backslash, then a plain n
        {"\\\"q\\\"", "\"q\""},
        {"\\q\\;", "q;"},
        {"end\\", "end"},  // a lone backslash at the end is dropped
        {"\\\\", "\\"},
        {"\\\xC3\xA9", "\xC3\xA9"},  // backslash before a two-byte character keeps it whole
        {"", ""},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(IniInterpretEscapes(c.written), c.result) << c.written;
}

TEST(IniValue, EscapesApplyToQuotedAndUnquotedValues) {
    const IniPtr ini = ReadIniBytes("[S]\nA = \\x41\\n\nB = \" \\x41\\t\"\n");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "A").value, "A\n");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "B").value, " A\t");
}

struct CutCase {
    std::size_t bufferSize;
    std::string expected;
};

TEST(IniValue, CutToTheBufferOnWholeCharacters) {
    // h, e-acute (2 bytes), euro sign (3 bytes), G clef (4 bytes), z
    const std::string value = "h\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ez";
    const IniPtr ini = ReadIniBytes("[S]\nM=" + value + "\n");
    const CutCase cases[] = {
        {1, ""},
        {2, "h"},
        {3, "h"},
        {4, "h\xC3\xA9"},
        {5, "h\xC3\xA9"},
        {6, "h\xC3\xA9"},
        {7, "h\xC3\xA9\xE2\x82\xAC"},
        {10, "h\xC3\xA9\xE2\x82\xAC"},
        {11, "h\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        {12, value},
        {100, value},
    };
    for (const CutCase& c : cases) {
        const IniLookup got = LookUpIni(ini.get(), "S", "M", c.bufferSize);
        EXPECT_EQ(got.result, 1) << "buffer " << c.bufferSize;
        EXPECT_EQ(got.value, c.expected) << "buffer " << c.bufferSize;
    }
}

TEST(IniValue, CutCountsInvalidBytesOneByOne) {
    // A lead byte whose sequence is broken is no character start to protect.
    const IniPtr ini = ReadIniBytes("[S]\nM=ab\xE2z\xC3\n");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M", 4).value, "ab\xE2");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M", 6).value, "ab\xE2z\xC3");
}

TEST(IniValue, CutAppliesToTheEscapedResult) {
    // \xC3\xA9 makes one two-byte character; a cut must not keep only its first byte.
    const IniPtr ini = ReadIniBytes("[S]\nM=a\\xC3\\xA9\n");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M", 3).value, "a");
    EXPECT_EQ(LookUpIni(ini.get(), "S", "M", 4).value, "a\xC3\xA9");
}

// Three parts of about 240 bytes each make a value longer than a 600-byte message buffer.
std::string ThreePartFile(const std::string& part) {
    return "[MESSAGGI]\nM009 Line1 = \"" + part + "\"\nM009 Line2 = \"" + part + "\"\nM009 Line3 = \"" + part + "\"\n";
}

TEST(IniValue, LongJoinedValueCutTo599Bytes) {
    const std::string part(240, 'a');
    const IniPtr ini = ReadIniBytes(ThreePartFile(part));
    const IniLookup got = LookUpIni(ini.get(), "MESSAGGI", "M009", 600);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.value, std::string(599, 'a'));
}

TEST(IniValue, LongJoinedUtf8ValueCutBeforeASplitCharacter) {
    std::string part;
    for (int i = 0; i < 120; ++i) part += "\xC3\xA9";  // 240 bytes of two-byte characters
    const IniPtr ini = ReadIniBytes(ThreePartFile(part));
    const IniLookup got = LookUpIni(ini.get(), "MESSAGGI", "M009", 600);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.value, (part + part + part).substr(0, 598));
}

TEST(IniValue, MissingItemLeavesTheBufferEmpty) {
    const IniPtr ini = ReadIniBytes("[S]\nM=1\n");
    const std::pair<const char*, const char*> missing[] = {{"T", "M"}, {"S", "N"}};
    for (const auto& [section, tag] : missing) {
        std::vector<char> buffer(8, 'x');
        const int result = Ini_GetStringIntoBuffer(ini.get(), section, tag, buffer.data(), buffer.size());
        EXPECT_EQ(result, 0) << section << "/" << tag;
        EXPECT_EQ(buffer[0], '\0') << section << "/" << tag;
    }
}

TEST(IniValue, NoBufferReceivesNothingButTheItemIsFound) {
    const IniPtr ini = ReadIniBytes("[S]\nM=1\n");
    char untouched = 'u';
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "M", &untouched, 0), 1);
    EXPECT_EQ(untouched, 'u');
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "M", nullptr, 16), 1);
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "N", nullptr, 16), 0);
}

TEST(IniValue, Utf8CutLengthNeverEndsInsideACharacter) {
    const std::string text = "\xF0\x9D\x84\x9E\xC3\xA9";
    const std::size_t expected[] = {0, 0, 0, 0, 4, 4, 6, 6};
    for (std::size_t limit = 0; limit < std::size(expected); ++limit) {
        EXPECT_EQ(Utf8CutLength(text, limit), expected[limit]) << "limit " << limit;
    }
}

}  // namespace
