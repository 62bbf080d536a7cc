/*
 * Gives firmware-loading tests a private engine, folder and message table, and an image buffer
 * emptied by loading a zero-length file. Set-up installs the engine first, because that load is
 * refused with a popup the engine must catch. The popup count taken afterwards marks where a
 * test's own popups begin. The engine, message table and image are shared with the code under
 * test, so each set-up puts them back to a known state.
 */
#include "support/files.h"
#include "firmware_file_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/firmware_file.h"
#include "app/message_tables.h"
#include "upgrade/firmware_image.h"

int RecordingEngine::FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                                     const char* fileTypeList, const char* title, int buttonLabel,
                                     int restrictDirectory, int restrictExtension, int allowCancel,
                                     int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) {
    // A null argument is kept as "<null>", since a std::string cannot be built from a null
    // pointer; a test can thus tell null from "".
    fileSelectCalls.push_back({defaultDirectory ? defaultDirectory : "<null>",
                               defaultFileSpec ? defaultFileSpec : "<null>", fileTypeList ? fileTypeList : "<null>",
                               title ? title : "<null>", buttonLabel, restrictDirectory, restrictExtension, allowCancel,
                               allowMakeDirectory});
    return HeadlessEngine::FileSelectPopup(defaultDirectory, defaultFileSpec, fileTypeList, title, buttonLabel,
                                           restrictDirectory, restrictExtension, allowCancel, allowMakeDirectory,
                                           pathName);
}

void FirmwareFileTest::SetUp() {
    SetEngine(&engine);
    engine.Init(0, nullptr);
    std::string pattern = ::testing::TempDir() + "zal_firmware_XXXXXX";
    ASSERT_NE(MakeTempFolder(pattern), nullptr);
    folder = pattern;

    // The table outlives a single test, so old rows are wiped before the five known texts go in.
    messageTable = {};
    std::strcpy(messageTable.rows[4], kTitleM004);
    std::strcpy(messageTable.rows[5], kTextM005);
    std::strcpy(messageTable.rows[8], kTextM008);
    std::strcpy(messageTable.rows[80], kTextM080);
    std::strcpy(messageTable.rows[81], kTextM081);

    // An empty file (refused, as no image) leaves the whole buffer zero, whatever earlier tests
    // loaded; its popup is not one of the test's.
    ASSERT_EQ(LoadFirmwareFile(WriteFile("start.chy", "").c_str()), FirmwareChoice::NotLoaded);
    popupsAtStart = engine.Popups().size();
    ASSERT_TRUE(MessagePopups().empty());
}

void FirmwareFileTest::TearDown() {
    // Detached here because the engine is a member of the fixture and is destroyed with it.
    SetEngine(nullptr);
    // With an error code, a folder that cannot be removed does not throw out of the tear-down.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string FirmwareFileTest::PathOf(std::string_view name) const { return folder + "/" + std::string(name); }

std::string FirmwareFileTest::WriteFile(std::string_view name, std::string_view bytes) {
    const std::string path = PathOf(name);
    // Lets a name such as "x.zal/y.chy" create its folder "x.zal" first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
}

std::string FirmwareFileTest::WriteSparseFile(std::string_view name, uint64_t size,
                                              const std::vector<std::pair<uint64_t, uint8_t>>& bytes) {
    const std::string path = WriteFile(name, "");
    std::filesystem::resize_file(path, size);
    // Opening with both in and out keeps the resized file; out alone would truncate it to nothing.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [offset, value] : bytes) {
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(static_cast<char>(value));
    }
    EXPECT_TRUE(file.good()) << path;
    return path;
}

std::vector<std::string> FirmwareFileTest::MessagePopups() const {
    std::vector<std::string> shown;
    const auto popups = engine.Popups();
    // With one set-up popup, reading starts at index 1.
    for (size_t i = popupsAtStart; i < popups.size(); ++i)
        if (popups[i].kind == "message") shown.push_back(popups[i].title + " / " + popups[i].text);
    return shown;
}

size_t NonZeroBytesFrom(uint32_t from) {
    // from must not exceed the buffer's size, or begin would pass end and the count would run
    // outside the array.
    const uint8_t* begin = firmwareImage.bytes + from;
    const uint8_t* end = firmwareImage.bytes + sizeof firmwareImage.bytes;
    return static_cast<size_t>(std::count_if(begin, end, [](uint8_t b) { return b != 0; }));
}
