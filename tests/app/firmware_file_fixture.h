// A fixture for loading firmware files: a headless engine that also records the file popup's
// arguments, a temporary folder for the files, recognisable M004/M005/M008/M080/M081 texts, and an image
// buffer that starts each test empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/headless_engine.h"

struct FileSelectCall {
    std::string defaultDirectory;
    std::string defaultFileSpec;
    std::string fileTypeList;
    std::string title;
    int buttonLabel;
    int restrictDirectory;
    int restrictExtension;
    int allowCancel;
    int allowMakeDirectory;
};

class RecordingEngine : public HeadlessEngine {
public:
    std::vector<FileSelectCall> fileSelectCalls;
    int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                        const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                        int allowCancel, int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) override;
};

// Texts put into the message table, so that a popup shows which row it came from.
inline constexpr const char* kTitleM004 = "title M004";
inline constexpr const char* kTextM005 = "text M005";
inline constexpr const char* kTextM008 = "text M008";
inline constexpr const char* kTextM080 = "text M080";  // larger than the image buffer
inline constexpr const char* kTextM081 = "text M081";  // a path too long to keep

class FirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes to name (a path relative to the test's folder, parents created); returns the
    // full path.
    std::string WriteFile(std::string_view name, std::string_view bytes);
    // A file of size bytes, all zero except the given bytes at their offsets; cheap for 16 MiB.
    std::string WriteSparseFile(std::string_view name, uint64_t size,
                                const std::vector<std::pair<uint64_t, uint8_t>>& bytes);
    std::string PathOf(std::string_view name) const;
    // The message popups shown so far, as "title / text".
    std::vector<std::string> MessagePopups() const;

    RecordingEngine engine;
    size_t popupsAtStart = 0;  // popups of the set-up, not the test's
    std::string folder;
};

// Bytes of the image buffer at and beyond from that are not zero (the spare tail included).
size_t NonZeroBytesFrom(uint32_t from);
