// Finding sections and items by name: case and surrounding whitespace do not matter, order does not
// matter, with and without sorting.
#include <string>

#include <gtest/gtest.h>

#include "ini_fixture.h"

namespace {

struct NameCase {
    const char* section;
    const char* tag;
    int result;
    const char* value;
};

TEST(IniLookup, NamesMatchIgnoringCaseAndSurroundingWhitespace) {
    const std::string file =
        "[ messaggi ]\n  m012\t= twelve\nM 13 = thirteen\n"
        "[Caf\xC3\xA9]\nK=accented\n";
    const NameCase cases[] = {
        {"MESSAGGI", "M012", 1, "twelve"},
        {"  Messaggi\t", " m012 ", 1, "twelve"},
        {"messaggi", "m 13", 1, "thirteen"},
        {"messaggi", "M13", 0, ""},
        {"messaggi", "M  13", 0, ""},
        {"MESSAGG", "M012", 0, ""},
        {"MESSAGGIO", "M012", 0, ""},
        {"messaggi", "M01", 0, ""},
        {"caf\xC3\xA9", "k", 1, "accented"},
        // Only ASCII letters fold: the upper-case E with acute accent is another name.
        {"CAF\xC3\x89", "K", 0, ""},
    };
    for (int sorting : {1, 0}) {
        const IniPtr ini = ReadIniBytes(file, sorting);
        for (const NameCase& c : cases) {
            const IniLookup got = LookUpIni(ini.get(), c.section, c.tag);
            EXPECT_EQ(got.result, c.result) << c.section << "/" << c.tag << " sorting " << sorting;
            EXPECT_EQ(got.value, c.value) << c.section << "/" << c.tag << " sorting " << sorting;
        }
    }
}

// Names in an order that sorting must change, with case mixed so that a case-sensitive order
// would put them elsewhere; every one must be found by bisection.
TEST(IniLookup, EveryNameFoundInALargeShuffledFile) {
    std::string file;
    const int kSections = 37, kItems = 53;
    for (int s = 0; s < kSections; ++s) {
        const int section = (s * 17) % kSections;
        file += section % 2 ? "[sec_" : "[SEC_";
        file += std::to_string(section) + "]\n";
        for (int i = 0; i < kItems; ++i) {
            const int item = (i * 29) % kItems;
            file += item % 3 ? "k" : "K";
            file += std::to_string(item) + " = " + std::to_string(section) + "/" + std::to_string(item) + "\n";
        }
    }
    for (int sorting : {1, 0}) {
        const IniPtr ini = ReadIniBytes(file, sorting);
        for (int s = 0; s < kSections; ++s) {
            std::string section = "Sec_";
            section += std::to_string(s);
            for (int i = 0; i < kItems; ++i) {
                std::string tag = "k";
                tag += std::to_string(i);
                const IniLookup got = LookUpIni(ini.get(), section.c_str(), tag.c_str());
                ASSERT_EQ(got.result, 1) << section << "/" << tag << " sorting " << sorting;
                ASSERT_EQ(got.value, std::to_string(s) + "/" + std::to_string(i));
            }
            EXPECT_EQ(LookUpIni(ini.get(), section.c_str(), "k999").result, 0);
        }
        EXPECT_EQ(LookUpIni(ini.get(), "SEC_999", "k1").result, 0);
    }
}

TEST(IniLookup, UnsortedTakesTheFirstInFileOrder) {
    // Sorted, "b" would come first among the equal names only if the sort were unstable; unsorted
    // the first written wins without any sort at all.
    const IniPtr ini = ReadIniBytes("[S]\nZ=1\nk=first\nA=2\nK=second\n", 0);
    EXPECT_EQ(LookUpIni(ini.get(), "S", "K").value, "first");
}

TEST(IniLookup, SecondReadAddsSections) {
    IniPtr ini(Ini_New(1));
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), WriteIniFixture("one.ini", "[B]\nX=1\n").c_str()), 0);
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), WriteIniFixture("two.ini", "[A]\nY=2\n").c_str()), 0);
    EXPECT_EQ(LookUpIni(ini.get(), "A", "Y").value, "2");
    EXPECT_EQ(LookUpIni(ini.get(), "B", "X").value, "1");
}

TEST(IniLookup, NullNamesAreNeverFound) {
    const IniPtr ini = ReadIniBytes("[S]\nM=1\n");
    EXPECT_EQ(LookUpIni(ini.get(), nullptr, "M").result, 0);
    EXPECT_EQ(LookUpIni(ini.get(), "S", nullptr).result, 0);
}

}  // namespace
