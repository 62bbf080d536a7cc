// Loading a firmware file into the image buffer: what is read, what a failed load leaves behind,
// and how the file name decides the image kind.
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/firmware_file.h"
#include "firmware_file_fixture.h"
#include "upgrade/firmware_image.h"

namespace {

const std::string kM005Popup = std::string(kTitleM004) + " / " + kTextM005;

struct KindCase {
    const char* name;
    const char* file;  // relative to the test's folder
    int kind;
};

class ImageKind : public FirmwareFileTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ImageKind, ComesFromTheFileNameAlone) {
    const KindCase& c = GetParam();
    const std::string path = WriteFile(c.file, "\x01\x02");
    firmwareImage.kind = 1 - c.kind;  // so a kind left unchanged shows
    ASSERT_EQ(LoadFirmwareFile(path.c_str()), FirmwareChoice::Loaded);
    EXPECT_EQ(firmwareImage.kind, c.kind);
    EXPECT_STREQ(firmwareImage.path, path.c_str());
}

INSTANTIATE_TEST_SUITE_P(FirmwareFile, ImageKind,
                         ::testing::Values(KindCase{"UpperCaseZal", "FIRMWARE.ZAL", kImageKindDirect},
                                           KindCase{"MixedCaseZal", "Image.ZaL", kImageKindDirect},
                                           KindCase{"Chy", "image.chy", kImageKindSegmented},
                                           KindCase{"OtherExtension", "image.bin", kImageKindSegmented},
                                           KindCase{"ZalFollowedByAnotherExtension", "image.zal.bak",
                                                    kImageKindSegmented},
                                           KindCase{"ZalWithoutDot", "imagezal", kImageKindSegmented},
                                           KindCase{"ChyInFolderNamedZal", "x.zal/y.chy", kImageKindSegmented},
                                           KindCase{"ZalInFolderNamedZal", "x.zal/y.zal", kImageKindDirect},
                                           KindCase{"NothingButZal", ".zal", kImageKindDirect}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareFileTest, ReadsTheWholeFileFromItsFirstByte) {
    std::string content(1000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 1);
    const std::string path = WriteFile("image.chy", content);

    ASSERT_EQ(LoadFirmwareFile(path.c_str()), FirmwareChoice::Loaded);
    EXPECT_EQ(firmwareImage.loaded, 1);
    ASSERT_EQ(firmwareImage.length, content.size());
    EXPECT_EQ(std::memcmp(firmwareImage.bytes, content.data(), content.size()), 0);
    EXPECT_TRUE(MessagePopups().empty());
}

// A last frame or block reaches beyond the image's length: it must carry zeros there, never the
// tail of the file loaded before.
TEST_F(FirmwareFileTest, ShorterFileLeavesOnlyZerosBeyondItsLength) {
    ASSERT_EQ(LoadFirmwareFile(WriteFile("long.chy", std::string(1000, '\xff')).c_str()), FirmwareChoice::Loaded);
    ASSERT_EQ(LoadFirmwareFile(WriteFile("short.chy", "0123456789").c_str()), FirmwareChoice::Loaded);
    EXPECT_EQ(firmwareImage.length, 10u);
    EXPECT_EQ(std::memcmp(firmwareImage.bytes, "0123456789", 10), 0);
    EXPECT_EQ(NonZeroBytesFrom(10), 0u);
}

// What fits the image is loaded whole; what does not is refused with the reason, never cut: an
// empty file, a file larger than 16 MiB (marks at the first byte, the last byte that fits and
// the first that does not), a path longer than the image keeps.
struct FitCase {
    const char* name;
    uint64_t size;      // of the file
    size_t pathLength;  // of its whole path; 0: a short one
    bool loaded;
    const char* reason;  // part of the reason kept when refused
    const char* popup;   // the text under M004 when refused
};

class WhatFitsTheImage : public FirmwareFileTest, public ::testing::WithParamInterface<FitCase> {
protected:
    // A name under the test's folder whose whole path is length characters long: folders of a
    // size every file system takes, then a file name taking the rest.
    std::string NameOfPathLength(size_t length) const {
        std::string name;
        while (length - PathOf(name).size() > 120) name += std::string(99, 'd') + "/";
        return name + std::string(length - PathOf(name).size() - 4, 'f') + ".chy";
    }
};

TEST_P(WhatFitsTheImage, LoadsWholeOrIsRefusedWithTheReason) {
    const FitCase& c = GetParam();
    ASSERT_EQ(LoadFirmwareFile(WriteFile("previous.zal", "previous image").c_str()), FirmwareChoice::Loaded);
    const size_t popupsBefore = MessagePopups().size();

    std::vector<std::pair<uint64_t, uint8_t>> marks;
    if (c.size > 0) marks.push_back({0, 0x11});
    if (c.size >= kImageCapacity) marks.push_back({kImageCapacity - 1, 0x22});
    if (c.size > kImageCapacity) marks.push_back({kImageCapacity, 0x33});
    const std::string name = c.pathLength ? NameOfPathLength(c.pathLength) : "big.chy";
    const std::string path = WriteSparseFile(name, c.size, marks);
    if (c.pathLength) {
        ASSERT_EQ(path.size(), c.pathLength) << path;
    }

    EXPECT_EQ(LoadFirmwareFile(path.c_str()), c.loaded ? FirmwareChoice::Loaded : FirmwareChoice::NotLoaded);
    EXPECT_EQ(firmwareImage.loaded, c.loaded ? 1 : 0);
    std::vector<std::string> popups = MessagePopups();
    popups.erase(popups.begin(), popups.begin() + static_cast<std::ptrdiff_t>(popupsBefore));
    if (c.loaded) {
        EXPECT_EQ(firmwareImage.length, c.size);
        EXPECT_STREQ(firmwareImage.path, path.c_str()) << "the path is kept whole";
        EXPECT_EQ(firmwareImage.bytes[0], 0x11);
        if (c.size == kImageCapacity) {
            EXPECT_EQ(firmwareImage.bytes[kImageCapacity - 1], 0x22);
            EXPECT_EQ(NonZeroBytesFrom(1), 1u);  // only the last byte's mark; the spare tail stays zero
        }
        EXPECT_TRUE(popups.empty());
        EXPECT_TRUE(FirmwareFileFailureReason().empty());
    } else {
        EXPECT_EQ(firmwareImage.length, 0u);
        EXPECT_EQ(NonZeroBytesFrom(0), 0u) << "nothing of the refused file, nor of the one before, is kept";
        EXPECT_NE(FirmwareFileFailureReason().find(c.reason), std::string::npos) << FirmwareFileFailureReason();
        EXPECT_EQ(popups, std::vector<std::string>{std::string(kTitleM004) + " / " + c.popup});
    }

    // Even after a full buffer, a short file leaves nothing of it behind.
    ASSERT_EQ(LoadFirmwareFile(WriteFile("small.chy", "x").c_str()), FirmwareChoice::Loaded);
    EXPECT_EQ(NonZeroBytesFrom(1), 0u);
}

const FitCase kFitCases[] = {
    {"Empty", 0, 0, false, "the file is empty", kTextM005},
    {"Exactly16MiB", kImageCapacity, 0, true, "", ""},
    {"OneByteOver16MiB", kImageCapacity + 1ull, 0, false, "larger than 16 MiB", kTextM080},
    {"Path259", 1000, 259, true, "", ""},
#ifndef _WIN32  // Windows itself opens no path of 260 characters or more without its long-path mode
    {"Path260", 1000, 260, true, "", ""},
    {"Path261", 1000, 261, false, "longer than 260 characters", kTextM081},
#endif
};

INSTANTIATE_TEST_SUITE_P(FirmwareFile, WhatFitsTheImage, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Failure {
    Missing,
    Directory,
    Fifo,
    Device,
    ReadOnly,
    NoAccess,
    ReadError,
    EmptyDirect,
    EmptySegmented,
    WrittenElsewhere
};

struct FailureCase {
    const char* name;
    Failure failure;
};

class LoadFailure : public FirmwareFileTest, public ::testing::WithParamInterface<FailureCase> {
protected:
#ifdef _WIN32
    void TearDown() override {
        if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
        FirmwareFileTest::TearDown();
    }
    HANDLE writer_ = INVALID_HANDLE_VALUE;  // another program's handle, open for writing
#endif
    // The path that makes the load fail; empty after GTEST_SKIP.
    std::string FailingPath(Failure failure) {
        switch (failure) {
        case Failure::Missing: return PathOf("missing.chy");
        case Failure::Directory: std::filesystem::create_directories(PathOf("folder.chy")); return PathOf("folder.chy");
        case Failure::Fifo:
            // Reading a FIFO nobody writes would block the window for ever.
#ifndef _WIN32
            EXPECT_EQ(mkfifo(PathOf("pipe.chy").c_str(), 0644), 0);
#endif
            return PathOf("pipe.chy");
        case Failure::Device: return "/dev/null";  // opens and reads as an empty file, but it is no file
        case Failure::ReadOnly:
        case Failure::NoAccess: {
            const std::string path = WriteFile("locked.chy", "data");
            namespace fs = std::filesystem;
            std::error_code error;
            fs::permissions(path,
                            failure == Failure::ReadOnly
                                ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                : fs::perms::owner_write,
                            error);
            EXPECT_FALSE(error) << error.message();
            // Root opens any file for writing and reading whatever its mode bits say (so does Wine
            // run by root, whatever the read-only attribute says).
            if (failure == Failure::ReadOnly ? std::ofstream(path, std::ios::app).is_open()
                                             : std::ifstream(path).is_open())
                return {};
            return path;
        }
        // An empty file is no image: "sending" it would succeed with nothing sent.
        case Failure::EmptyDirect: return WriteFile("empty.zal", "");
        case Failure::EmptySegmented: return WriteFile("empty.chy", "");
        case Failure::WrittenElsewhere: {
            // Another program has the file open for writing, as an editor or a copy in progress
            // would: the load must not read what it is changing.
            const std::string path = WriteFile("busy.chy", "data");
#ifdef _WIN32
            writer_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(writer_, INVALID_HANDLE_VALUE);
#endif
            return path;
        }
        case Failure::ReadError:
            // A regular file that opens for reading and writing and whose first read fails: the
            // memory of this process at address 0.
            return "/proc/self/mem";
        }
        return {};
    }
};

// Whatever stops the load, the image is no longer loaded and M005 says so once. A cut-off load
// keeps no bytes of the file loaded before it.
TEST_P(LoadFailure, LeavesNothingLoadedAndShowsM005Once) {
    const std::string previous = WriteFile("previous.zal", "previous image");
    ASSERT_EQ(LoadFirmwareFile(previous.c_str()), FirmwareChoice::Loaded);

    const std::string path = FailingPath(GetParam().failure);
    if (path.empty()) GTEST_SKIP() << "the mode bits do not bind this process (root): nothing to refuse";

    EXPECT_EQ(LoadFirmwareFile(path.c_str()), FirmwareChoice::NotLoaded);
    EXPECT_EQ(firmwareImage.loaded, 0);
    EXPECT_EQ(firmwareImage.length, 0u);
    EXPECT_EQ(NonZeroBytesFrom(0), 0u);
    EXPECT_STREQ(firmwareImage.path, path.c_str());
    EXPECT_EQ(MessagePopups(), std::vector<std::string>{kM005Popup});
    EXPECT_FALSE(FirmwareFileFailureReason().empty()) << "the reason is kept for zal-flash to tell";
}

const FailureCase kFailures[] = {
    {"MissingFile", Failure::Missing},
    {"Directory", Failure::Directory},
    {"ReadOnlyFile", Failure::ReadOnly},
    {"EmptyDirectImage", Failure::EmptyDirect},
    {"EmptySegmentedImage", Failure::EmptySegmented},
#ifdef _WIN32  // only Windows has share modes that keep writers out
    {"OpenForWritingByAnotherProgram", Failure::WrittenElsewhere},
#endif
#ifndef _WIN32  // FIFOs, devices in the file system, write-only files and /proc are POSIX's own
    {"Fifo", Failure::Fifo},
    {"CharacterDevice", Failure::Device},
    {"UnreadableFile", Failure::NoAccess},
    {"ReadError", Failure::ReadError},
#endif
};

INSTANTIATE_TEST_SUITE_P(FirmwareFile, LoadFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareFileTest, LaterLoadSucceedsAfterAFailedOne) {
    ASSERT_EQ(LoadFirmwareFile(PathOf("missing.zal").c_str()), FirmwareChoice::NotLoaded);
    const std::string path = WriteFile("good.zal", "abc");
    ASSERT_EQ(LoadFirmwareFile(path.c_str()), FirmwareChoice::Loaded);
    EXPECT_EQ(firmwareImage.loaded, 1);
    EXPECT_EQ(firmwareImage.length, 3u);
    EXPECT_EQ(firmwareImage.kind, kImageKindDirect);
}

}  // namespace
