// Which lines become sections and items, and what their values hold.
#include <string>

#include <gtest/gtest.h>

#include "ini_fixture.h"

namespace {

using namespace std::string_literals;

struct DialectCase {
    // Forms the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    // A std::string rather than a char pointer, because a file may hold NUL bytes, as in
    // NulEndsLine.
    std::string file;
    const char* section;
    const char* tag;
    // 1 for an item found, 0 for none, in which case value is empty.
    int result;
    std::string value;
};

// Instantiated with the prefix Values, so its suite is called Values/IniDialect and does not clash
// with the plain tests below, whose suite is the bare IniDialect.
class IniDialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(IniDialect, LooksUpWhatTheFileSays) {
    const DialectCase& c = GetParam();
    const IniPtr ini = ReadIniBytes(c.file);
    const IniLookup got = LookUpIni(ini.get(), c.section, c.tag);
    // Result and value are both needed: empty quotes give 1 with an empty value, while nothing but
    // blanks after the equals sign gives 0 with the same empty value.
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.value, c.value);
}

// LongLineCut has a line of 2 + 300 bytes, of which 255 are kept; M= takes two of them, leaving
// 253. In LongLineRestDoesNotBecomeALine, N=2 starts at byte 256 and goes with the dropped rest.
// NulEndsLine needs the s suffix, since a plain literal would end the string at its first NUL. A
// byte order mark keeps the first header from being recognised, so M=1 stands before any section
// and is lost. The two HeaderWithTrailingText cases share one file: B lands in IDS, and LINGUE
// does not exist.
INSTANTIATE_TEST_SUITE_P(
    Values, IniDialect,
    ::testing::Values(
        DialectCase{"SpacesAroundValueTrimmed", "[S]\nM = \t  Ready   \n", "S", "M", 1, "Ready"},
        DialectCase{"QuotesKeepInnerSpaces", "[S]\nM = \"  Ready  \"\n", "S", "M", 1, "  Ready  "},
        DialectCase{"QuotesKeepInnerQuotesAndEquals", "[S]\nM=\"a \"b\" = c\"", "S", "M", 1, "a \"b\" = c"},
        DialectCase{"EmptyQuotesGiveEmptyItem", "[S]\nM=\"\"\n", "S", "M", 1, ""},
        DialectCase{"OneQuoteIsKept", "[S]\nM=\"\n", "S", "M", 1, "\""},
        DialectCase{"QuoteOnOneSideIsKept", "[S]\nM=\"abc\n", "S", "M", 1, "\"abc"},
        DialectCase{"FirstEqualsSeparates", "[S]\nM005 = a = b\n", "S", "M005", 1, "a = b"},
        DialectCase{"SemicolonAfterValueIsValue", "[S]\nM005 = x ; note\n", "S", "M005", 1, "x ; note"},
        DialectCase{"NothingAfterEqualsGivesNoItem", "[S]\nM =   \n", "S", "M", 0, ""},
        DialectCase{"EqualsOnlyIsIgnored", "[S]\n=\nM=1\n", "S", "M", 1, "1"},
        DialectCase{"EmptyTagIsIgnored", "[S]\n = x\n", "S", "", 0, ""},
        DialectCase{"SemicolonLineIsComment", "[S]\n  ; M005 = x\n", "S", "; M005", 0, ""},
        DialectCase{"HashLineIsItem", "[S]\n# M005 = x\n", "S", "# M005", 1, "x"},
        DialectCase{"LineWithoutEqualsIgnored", "[S]\nM005 x\nM=1", "S", "M005 x", 0, ""},
        DialectCase{"ItemsBeforeFirstSectionLost", "M=1\n[S]\nN=2\n", "S", "M", 0, ""},
        DialectCase{"HeaderNameTrimmed", "[  messaggi \t]\nM=1\n", "MESSAGGI", "M", 1, "1"},
        DialectCase{"HeaderToLastBracket", "[a]b]\nM=1\n", "a]b", "M", 1, "1"},
        DialectCase{"HeaderWithTrailingSpace", "  [S]  \t\nM=1\n", "S", "M", 1, "1"},
        DialectCase{"HeaderWithTrailingTextIgnored", "[IDS]\nA=0\n[LINGUE] extra\nB=1\n", "IDS", "B", 1, "1"},
        DialectCase{"HeaderWithTrailingTextIsNoSection", "[IDS]\nA=0\n[LINGUE] extra\nB=1\n", "LINGUE", "B", 0, ""},
        DialectCase{"EmptyHeaderIgnored", "[S]\n[ ]\nM=1\n", "S", "M", 1, "1"},
        DialectCase{"UnclosedHeaderIsNoItem", "[S]\n[T=1\n", "S", "[T", 0, ""},
        DialectCase{"BracketsOnlyIgnored", "[S]\n[[[[\n]]]]\nM=1\n", "S", "M", 1, "1"},
        DialectCase{"NestedBracketsAreAName", "[[]]\nM=1\n", "[]", "M", 1, "1"},
        DialectCase{"ByteOrderMarkHidesFirstHeader", "\xEF\xBB\xBF[S]\nM=1\n[T]\nN=2\n", "S", "M", 0, ""},
        DialectCase{"ByteOrderMarkLaterSectionsFine", "\xEF\xBB\xBF[S]\nM=1\n[T]\nN=2\n", "T", "N", 1, "2"},
        DialectCase{"NulEndsLine", "[S]\0M=1\0N=a\0b\n"s, "S", "N", 1, "a"},
        DialectCase{"CrLfFile", "[S]\r\nM=1\r\nN=2\r\n", "S", "N", 1, "2"},
        DialectCase{"CrFile", "[S]\rM=1\rN=2\r", "S", "N", 1, "2"},
        DialectCase{"LfCrFile", "[S]\n\rM=1\n\rN=2", "S", "N", 1, "2"},
        DialectCase{"Utf8Kept", "[S]\nM=Caf\xC3\xA9 \xE2\x82\xAC\n", "S", "M", 1, "Caf\xC3\xA9 \xE2\x82\xAC"},
        DialectCase{"LongLineCut", "[S]\nM=" + std::string(300, 'v') + "\nN=2", "S", "M", 1, std::string(253, 'v')},
        DialectCase{"LongLineRestDoesNotBecomeALine", "[S]\nM=" + std::string(253, 'v') + "N=2\n", "S", "N", 0, ""},
        DialectCase{"DuplicateTagFirstWins", "[S]\nM=1\nm=2\n", "S", "M", 1, "1"},
        DialectCase{"DuplicateSectionFirstWins", "[S]\nM=1\n[s]\nM=2\n", "S", "M", 1, "1"},
        DialectCase{"WhitespaceInsideTagMustMatch", "[S]\nM  1=x\n", "S", "M 1", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniDialect, HugeLineDoesNotDisturbTheLinesAround) {
    // 1 << 20 is 1048576 bytes of x, far beyond the 255 kept of a line, yet the file stays below
    // the 4 MiB size limit.
    const std::string file = "[S]\nA=" + std::string(1 << 20, 'x') + "\r\nB=2\r\n";
    const IniPtr ini = ReadIniBytes(file);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "A").value, std::string(253, 'x'));
    // Found only if skipping the long line stops at its own CRLF, so that B starts a fresh line.
    EXPECT_EQ(LookUpIni(ini.get(), "S", "B").value, "2");
}

TEST(IniDialect, CrLfMessageFileAsShipped) {
    IniPtr ini(Ini_New(1));
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), ZAL_TEST_DATA_DIR "/ini/messages_crlf.ini"), 0);
    EXPECT_EQ(LookUpIni(ini.get(), "MESSAGGI", "M001").value, "Power the device up now");
    EXPECT_EQ(LookUpIni(ini.get(), "messaggi", "m002").value, "Upgrade done.\nRestart the device.");
    EXPECT_EQ(LookUpIni(ini.get(), "MESSAGGI", "M007").value, "The first half, and the second half.");
    // Tag 1 occurs in two sections with different values, so a lookup must not stray outside the
    // section asked for.
    EXPECT_EQ(LookUpIni(ini.get(), "LINGUE", "1").value, "English");
    EXPECT_EQ(LookUpIni(ini.get(), "IDS", "1").value, "en");
}

}  // namespace
