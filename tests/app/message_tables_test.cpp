// The language list and the message table: which file is read, which keys fill which rows, and
// what the texts we ship hold.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/shipped_languages.h"
#include "app/message_tables.h"

namespace {

class MessageTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zal_messages_XXXXXX";
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        folder = pattern;
        previousDirectory = std::filesystem::current_path();
        languageTable = {};
        messageTable = {};
    }
    void TearDown() override {
        std::filesystem::current_path(previousDirectory);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Makes the folder (or a folder inside it) the current directory.
    void EnterFolder(const std::string& sub = "") {
        std::filesystem::create_directories(folder + "/" + sub);
        std::filesystem::current_path(folder + "/" + sub);
    }

    std::string folder;
    std::filesystem::path previousDirectory;
};

// Rows that are not listed must be empty.
using Rows = std::map<int, std::string>;

Rows NonEmptyRows(const char* table, int rowCount, int rowWidth) {
    Rows rows;
    for (int k = 0; k < rowCount; ++k) {
        const char* row = table + static_cast<size_t>(k) * rowWidth;
        EXPECT_NE(std::memchr(row, 0, rowWidth), nullptr) << "row " << k << " is not terminated";
        if (row[0] != 0) rows[k] = std::string(row, strnlen(row, rowWidth));
    }
    return rows;
}

Rows MessageRows() { return NonEmptyRows(&messageTable.rows[0][0], kMessageRows, kMessageWidth); }

struct TableCase {
    const char* name;
    std::string file;
    int rowCount;
    int rowWidth;
    const char* section;
    const char* prefix;
    Rows rows;
};

class IniTable : public MessageTablesTest, public ::testing::WithParamInterface<TableCase> {};

// The table is filled whole: rows of missing keys are emptied, keys past the last row are
// ignored, values are cut to the row, and nothing is written past the table's end.
TEST_P(IniTable, FillsEachRowFromItsKey) {
    const TableCase& c = GetParam();
    const std::string path = WriteFile("table.ini", c.file);
    const size_t size = static_cast<size_t>(c.rowCount) * c.rowWidth;
    std::vector<char> buffer(size + 64, '\x55');  // leftovers inside, a guard behind

    EXPECT_EQ(LoadIniTable(path.c_str(), buffer.data(), c.rowCount, c.rowWidth, c.section, c.prefix), 0);
    EXPECT_EQ(NonEmptyRows(buffer.data(), c.rowCount, c.rowWidth), c.rows);
    for (int k = 0; k < c.rowCount; ++k) {
        const char* row = buffer.data() + static_cast<size_t>(k) * c.rowWidth;
        const size_t used = strnlen(row, c.rowWidth);
        for (size_t i = used; i < static_cast<size_t>(c.rowWidth); ++i)
            ASSERT_EQ(row[i], 0) << "row " << k << " byte " << i;
    }
    EXPECT_EQ(std::string(buffer.begin() + size, buffer.end()), std::string(64, '\x55'));
}

INSTANTIATE_TEST_SUITE_P(
    MessageTables, IniTable,
    // clang-format off
    ::testing::Values(
        TableCase{"OnlyM004Present", "[MESSAGGI]\nM004 = File choice\n", kMessageRows, kMessageWidth,
                  "MESSAGGI", "M", {{4, "File choice"}}},
        TableCase{"KeysBeyondTheRowsIgnored",
                  "[MESSAGGI]\nM000 = first\nM099 = last\nM100 = beyond\nM7 = short key\n",
                  kMessageRows, kMessageWidth, "MESSAGGI", "M", {{0, "first"}, {99, "last"}}},
        TableCase{"LanguageKeysBeyondTheRowsIgnored", "[LINGUE]\nL049 = Last\nL050 = Beyond\n",
                  kLanguageRows, kLanguageNameWidth, "LINGUE", "L", {{49, "Last"}}},
        TableCase{"OnlyTheNamedSection",
                  "[LINGUE]\nL000 = Italiano\n[IDS]\nL000 = it\n[MESSAGGI]\nL001 = xx\n",
                  kLanguageRows, kLanguageIdWidth, "IDS", "L", {{0, "it"}}},
        // "ab" then the three bytes of the euro sign: four bytes fit, but not the whole sign.
        TableCase{"ValuesCutToTheRowOnWholeCharacters",
                  "[IDS]\nL000 = english\nL001 = ab\xe2\x82\xac\nL002 = \"it\\n\"\n",
                  kLanguageRows, kLanguageIdWidth, "IDS", "L",
                  {{0, "engl"}, {1, "ab"}, {2, "it\n"}}},
        TableCase{"LongMessageKeepsRowWidthMinusOne",
                  "[MESSAGGI]\nM001 Line1 = \"" + std::string(200, 'a') + "\"\nM001 Line2 = \"" +
                      std::string(200, 'b') + "\"\nM001 Line3 = \"" + std::string(200, 'c') + "\"\n",
                  kMessageRows, kMessageWidth, "MESSAGGI", "M",
                  {{1, std::string(200, 'a') + std::string(200, 'b') + std::string(199, 'c')}}}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTablesTest, MissingFileEmptiesTheTableAndFails) {
    std::vector<char> buffer(kMessageRows * kMessageWidth, '\x55');
    EXPECT_EQ(LoadIniTable((folder + "/none.ini").c_str(), buffer.data(), kMessageRows, kMessageWidth, "MESSAGGI", "M"),
              -1);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
}

struct MessageFileCase {
    const char* name;
    const char* id;  // identifier of the active language
    const char* file;
};

class MessageFile : public MessageTablesTest, public ::testing::WithParamInterface<MessageFileCase> {};

// The active language's identifier names the message file, found in the current directory.
TEST_P(MessageFile, IsNamedByTheActiveLanguage) {
    for (const char* name : {"mess_it.ini", "mess_en.ini", "mess_.ini", "mess_engl.ini"})
        WriteFile(name, std::string("[MESSAGGI]\nM001 = from ") + name + "\n");
    EnterFolder();
    std::strcpy(languageTable.ids[0], GetParam().id);
    std::strcpy(languageTable.ids[1], "en");  // only row 0 counts

    LoadMessageTable();
    EXPECT_EQ(MessageRows(), (Rows{{1, std::string("from ") + GetParam().file}}));
}

INSTANTIATE_TEST_SUITE_P(MessageTables, MessageFile,
                         ::testing::Values(MessageFileCase{"Italian", "it", "mess_it.ini"},
                                           MessageFileCase{"FourCharacters", "engl", "mess_engl.ini"},
                                           MessageFileCase{"NoLanguage", "", "mess_.ini"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The language list cuts "english" to four characters, so mess_engl.ini is the file read.
TEST_F(MessageTablesTest, LongLanguageIdentifierIsCutBeforeItNamesTheFile) {
    const std::string lang = WriteFile("lang.ini", "[LINGUE]\nL000 = English\n[IDS]\nL000 = english\n");
    WriteFile("mess_engl.ini", "[MESSAGGI]\nM004 = cut\n");
    WriteFile("mess_english.ini", "[MESSAGGI]\nM004 = whole\n");
    EnterFolder();
    LoadIniTable(lang.c_str(), &languageTable.ids[0][0], kLanguageRows, kLanguageIdWidth, "IDS", "L");

    LoadMessageTable();
    EXPECT_STREQ(languageTable.ids[0], "engl");
    EXPECT_STREQ(Message(4), "cut");
}

struct LookupCase {
    const char* name;
    bool inCurrentDirectory;  // a mess_en.ini of our own there
    const char* expectedM004;
};

class MessageFileLookup : public MessageTablesTest, public ::testing::WithParamInterface<LookupCase> {};

// The current directory's message file wins; without one the program's own (the build puts
// mess_en.ini beside the test program, as the install does beside zal-flash) still speaks.
TEST_P(MessageFileLookup, CurrentDirectoryFirstThenBesideTheProgram) {
    if (GetParam().inCurrentDirectory) WriteFile("elsewhere/mess_en.ini", "[MESSAGGI]\nM004 = ours\n");
    EnterFolder("elsewhere");
    std::strcpy(languageTable.ids[0], "en");
    LoadMessageTable();
    EXPECT_EQ(std::string(Message(4)), GetParam().expectedM004);
}

INSTANTIATE_TEST_SUITE_P(MessageTables, MessageFileLookup,
                         ::testing::Values(LookupCase{"CurrentDirectory", true, "ours"},
                                           LookupCase{"BesideTheProgram", false, "Firmware File"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTablesTest, NoMessageFileAnywhereLeavesEveryRowEmpty) {
    EnterFolder("elsewhere");
    std::strcpy(languageTable.ids[0], "zz");
    std::strcpy(messageTable.rows[4], "stale");
    LoadMessageTable();
    EXPECT_TRUE(MessageRows().empty());
}

// lang.ini is read from the program's folder whatever the current directory: here the copy the
// build puts beside the test program.
TEST_F(MessageTablesTest, LanguageListIsReadBesideTheProgram) {
    WriteFile("lang.ini", "[LINGUE]\nL000 = Wrong\n[IDS]\nL000 = xx\n");
    EnterFolder();
    LoadLanguageTable();
    EXPECT_EQ(NonEmptyRows(&languageTable.names[0][0], kLanguageRows, kLanguageNameWidth),
              (Rows{{0, "English"}, {1, "Italiano"}}));
    EXPECT_EQ(NonEmptyRows(&languageTable.ids[0][0], kLanguageRows, kLanguageIdWidth), (Rows{{0, "en"}, {1, "it"}}));
}

TEST_F(MessageTablesTest, MessageOutsideTheTableIsEmpty) {
    std::strcpy(messageTable.rows[0], "first");
    std::strcpy(messageTable.rows[99], "last");
    EXPECT_STREQ(Message(0), "first");
    EXPECT_STREQ(Message(99), "last");
    EXPECT_STREQ(Message(-1), "");
    EXPECT_STREQ(Message(100), "");
}

// The texts we ship: every row the program shows is there and whole. Log texts end their line;
// popup texts are single paragraphs ending in their own punctuation, so a line the reader had to
// cut would show.
class ShippedMessages : public MessageTablesTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShippedMessages, HoldEveryTextTheProgramShows) {
    const std::string path = std::string(ZAL_SOURCE_DIR) + "/data/" + GetParam();
    ASSERT_EQ(LoadIniTable(path.c_str(), &messageTable.rows[0][0], kMessageRows, kMessageWidth, "MESSAGGI", "M"), 0);
    for (int row : {0, 6, 7, 12}) {
        const std::string text = Message(row);
        ASSERT_GT(text.size(), 1u) << "M0" << row;
        EXPECT_EQ(text.back(), '\n') << "M0" << row;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "M0" << row;
    }
    for (int row : {4, 5, 8, 14, 15}) {
        const std::string text = Message(row);
        ASSERT_FALSE(text.empty()) << "M0" << row;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "M0" << row;
    }
    for (int row : {5, 8, 14}) {
        const char last = std::string(Message(row)).back();
        EXPECT_TRUE(last == '.' || last == '?') << "M0" << row;
    }
}

INSTANTIATE_TEST_SUITE_P(MessageTables, ShippedMessages, ::testing::ValuesIn(ShippedMessageFiles()),
                         [](const auto& info) { return info.param.substr(5, info.param.size() - 9); });

// Every shipped language says every text, with the same places filled in: a key missing in one
// file shows as an empty text there, and a place missing or misspelt shows its braces or drops the
// figure, both silently.
TEST_F(MessageTablesTest, ShippedMessageFilesHaveTheSameKeysAndPlaces) {
    using Places = std::multiset<std::string>;
    auto placesOf = [](const std::string& text) {
        Places places;
        for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
            const size_t close = text.find('}', open);
            if (close == std::string::npos) break;
            places.insert(text.substr(open, close - open + 1));
        }
        return places;
    };
    auto key = [](int row) {
        char name[8];
        std::snprintf(name, sizeof name, "M%03d", row);
        return std::string(name);
    };
    std::map<int, Places> reference;
    std::string referenceFile;
    for (const std::string& file : ShippedMessageFiles()) {
        const std::string path = std::string(ZAL_SOURCE_DIR) + "/data/" + file;
        messageTable = {};
        ASSERT_EQ(LoadIniTable(path.c_str(), &messageTable.rows[0][0], kMessageRows, kMessageWidth, "MESSAGGI", "M"), 0)
            << file;
        std::map<int, Places> keys;
        for (const auto& [row, text] : NonEmptyRows(&messageTable.rows[0][0], kMessageRows, kMessageWidth))
            keys[row] = placesOf(text);
        if (referenceFile.empty()) {
            reference = keys;
            referenceFile = file;
            continue;
        }
        for (const auto& [row, places] : reference) {
            const auto found = keys.find(row);
            if (found == keys.end()) {
                ADD_FAILURE() << file << " has no " << key(row) << " (" << referenceFile << " has it)";
                continue;
            }
            EXPECT_EQ(found->second, places) << key(row) << " of " << file << " against " << referenceFile;
        }
        for (const auto& [row, places] : keys)
            EXPECT_TRUE(reference.count(row)) << file << " has " << key(row) << ", " << referenceFile << " does not";
    }
}

// The operator's list of languages is the one the build ships, English first, each with its
// message file.
TEST_F(MessageTablesTest, ShippedLanguagesHaveMessageFiles) {
    const std::string data = std::string(ZAL_SOURCE_DIR) + "/data/";
    ASSERT_EQ(LoadIniTable((data + "lang.ini").c_str(), &languageTable.ids[0][0], kLanguageRows, kLanguageIdWidth,
                           "IDS", "L"),
              0);
    ASSERT_STREQ(languageTable.ids[0], "en");
    std::vector<std::string> listed;
    for (const auto& [row, id] : NonEmptyRows(&languageTable.ids[0][0], kLanguageRows, kLanguageIdWidth)) {
        listed.push_back(id);
        EXPECT_TRUE(std::filesystem::exists(data + "mess_" + id + ".ini")) << id;
    }
    EXPECT_EQ(listed, ShippedLanguages());
}

}  // namespace
