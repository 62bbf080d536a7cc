// Values written over several " LineN" items come back as one.
#include <string>

#include <gtest/gtest.h>

#include "ini_fixture.h"

namespace {

struct JoinCase {
    const char* name;
    std::string items;  // the lines of section S
    const char* tag;
    int result;
    std::string value;
};

class IniMultiLine : public ::testing::TestWithParam<JoinCase> {};

TEST_P(IniMultiLine, JoinsRunsOfParts) {
    const JoinCase& c = GetParam();
    // Parts must join in file order whether or not items are sorted: M Line1, X Line7 and Y Line0
    // give abc both times.
    for (int sorting : {1, 0}) {
        const IniPtr ini = ReadIniBytes("[S]\n" + c.items, sorting);
        const IniLookup got = LookUpIni(ini.get(), "S", c.tag);
        EXPECT_EQ(got.result, c.result) << "sorting " << sorting;
        EXPECT_EQ(got.value, c.value) << "sorting " << sorting;
    }
}

// A part numbered one opens a run, and later parts join it whatever their number or base name,
// until an ordinary item or another part one. The number in HugeNumberIsNotOne does not fit in 64
// bits; if it were taken for one, it would start a new run and M would give a instead of ab. In
// EscapesInterpretedAfterJoin the first part ends in a backslash and the second begins with n, so
// the line feed appears only when escapes are decoded after joining.
INSTANTIATE_TEST_SUITE_P(
    Values, IniMultiLine,
    ::testing::Values(
        JoinCase{"QuotedPartsKeepTheirSpaces",
                 "M007 Line0001 = \"The first half, \"\nM007 Line0002 = \"and the second half.\"\n", "M007", 1,
                 "The first half, and the second half."},
        JoinCase{"PartsNoLongerThere", "M007 Line0001 = a\nM007 Line0002 = b\n", "M007 Line0001", 0, ""},
        JoinCase{"SinglePartOne", "M Line1 = only\n", "M", 1, "only"},
        JoinCase{"LaterNumbersAndBaseNamesDoNotMatter", "M Line1 = a\nX Line7 = b\nY Line0 = c\n", "M", 1, "abc"},
        JoinCase{"NextPartOneStartsANewRun", "M Line1 = a\nM Line2 = b\nN Line1 = c\n", "N", 1, "c"},
        JoinCase{"FirstRunEndsAtNextPartOne", "M Line1 = a\nM Line2 = b\nN Line1 = c\n", "M", 1, "ab"},
        JoinCase{"OrdinaryItemEndsARun", "M Line1 = a\nK = k\nM Line2 = b\n", "M", 1, "a"},
        JoinCase{"PartAfterOrdinaryItemStaysAlone", "M Line1 = a\nK = k\nM Line2 = b\n", "M Line2", 1, "b"},
        JoinCase{"NoPartOneNoJoin", "M Line2 = a\nM Line3 = b\n", "M", 0, ""},
        JoinCase{"LeadingZerosMakeOne", "M Line001 = a\nM Line002 = b\n", "M", 1, "ab"},
        JoinCase{"LowerCaseLineIsNoPart", "M line1 = a\n", "M line1", 1, "a"},
        JoinCase{"TwoSpacesBeforeLineStillAPart", "M  Line1 = a\n", "M", 1, "a"},
        JoinCase{"NoDigitsIsNoPart", "M Line = a\n", "M Line", 1, "a"},
        JoinCase{"TextAfterDigitsIsNoPart", "M Line1x = a\n", "M Line1x", 1, "a"},
        JoinCase{"HugeNumberIsNotOne", "M Line1 = a\nM Line99999999999999999999999 = b\n", "M", 1, "ab"},
        JoinCase{"EscapesInterpretedAfterJoin", "M Line1 = a\\\nM Line2 = nb\n", "M", 1, "a\nb"},
        JoinCase{"EmptyQuotedPart", "M Line1 = \"\"\nM Line2 = x\n", "M", 1, "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a header stands between the two parts. If the run carried over it, A would give ab and M
// Line2 would no longer be found under its full name in B.
TEST(IniMultiLine, RunsStayInsideTheirSection) {
    const IniPtr ini = ReadIniBytes("[A]\nM Line1 = a\n[B]\nM Line2 = b\n");
    EXPECT_EQ(LookUpIni(ini.get(), "A", "M").value, "a");
    EXPECT_EQ(LookUpIni(ini.get(), "B", "M Line2").value, "b");
}

}  // namespace
