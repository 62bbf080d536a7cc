// Where lines end and how long they may be.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ini/ini_file.h"
#include "ini/ini_reader.h"

namespace {

using Lines = std::vector<std::string>;

Lines SplitAtOnce(const std::string& bytes) {
    IniLineSplitter splitter;
    Lines lines;
    IniLines_Feed(splitter, bytes.data(), bytes.size(), lines);
    IniLines_Finish(splitter, lines);
    return lines;
}

// The file arrives in chunks; a terminator pair or a long line may straddle two of them.
Lines SplitByteByByte(const std::string& bytes) {
    IniLineSplitter splitter;
    Lines lines;
    for (char byte : bytes) IniLines_Feed(splitter, &byte, 1, lines);
    IniLines_Finish(splitter, lines);
    return lines;
}

struct TerminatorCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

class LineTerminators : public ::testing::TestWithParam<TerminatorCase> {};

TEST_P(LineTerminators, SplitTheSameWholeOrInPieces) {
    const TerminatorCase& c = GetParam();
    EXPECT_EQ(SplitAtOnce(c.bytes), c.lines);
    EXPECT_EQ(SplitByteByByte(c.bytes), c.lines);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Ini, LineTerminators,
    ::testing::Values(TerminatorCase{"Lf", "a\nb\n", {"a", "b"}}, TerminatorCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                      TerminatorCase{"Cr", "a\rb\r", {"a", "b"}}, TerminatorCase{"LfCr", "a\n\rb\n\r", {"a", "b"}},
                      TerminatorCase{"LfLfGivesEmptyLine", "a\n\nb", {"a", "", "b"}},
                      TerminatorCase{"CrCrGivesEmptyLine", "a\r\rb", {"a", "", "b"}},
                      TerminatorCase{"CrLfCrLfGivesTwoLines", "a\r\n\r\nb", {"a", "", "b"}},
                      TerminatorCase{"LfCrLfPairsOnlyOnce", "a\n\r\nb", {"a", "", "b"}},
                      TerminatorCase{"Nul", "a\0b\0"s, {"a", "b"}},
                      TerminatorCase{"NulPairsWithNothing", "a\0\nb\r\0c"s, {"a", "", "b", "", "c"}},
                      TerminatorCase{"LastLineWithoutTerminator", "a\nb", {"a", "b"}},
                      TerminatorCase{"LeadingTerminator", "\na", {"", "a"}}, TerminatorCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniLines, LongLineKeepsItsFirst255BytesAndDropsTheRest) {
    const std::string kept(kIniMaxLineLength, 'k');
    const std::string bytes = kept + std::string(45, 'd') + "\r\nnext";
    const Lines expected{kept, "next"};
    EXPECT_EQ(SplitAtOnce(bytes), expected);
    EXPECT_EQ(SplitByteByByte(bytes), expected);
}

TEST(IniLines, CutNeverSplitsAUtf8Character) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    struct Case {
        std::size_t asciiBefore;  // ASCII bytes before the euro sign
        std::size_t keptBytes;
    };
    // The euro sign ends at byte 255, or would end at byte 256 or 257 of the line.
    for (const Case& c : {Case{252, 255}, Case{253, 253}, Case{254, 254}}) {
        const std::string line = std::string(c.asciiBefore, 'a') + euro + std::string(10, 'z');
        const Lines lines = SplitAtOnce(line + "\n");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], line.substr(0, c.keptBytes)) << "ASCII before: " << c.asciiBefore;
    }
}

TEST(IniLines, InvalidUtf8CountsByteByByteAtTheCut) {
    // A lead byte with no continuation is a character of its own and is kept at byte 255.
    const std::string line = std::string(254, 'a') + "\xE2" + "zz";
    EXPECT_EQ(SplitAtOnce(line), Lines{line.substr(0, 255)});
}

}  // namespace
