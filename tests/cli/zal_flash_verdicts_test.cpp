// Never a false verdict from zal-flash: an image that is damaged, empty or named by a path that does
// not fit sends nothing and says why; entries left out by rule are named in the log. What the device
// got is read from the driver trace (the frames written), not from what the program says.
#include <nlohmann/json.hpp>

#include "cli/zal_flash_fixture.h"
#include "history/upgrade_history.h"
#include "support/shipped_languages.h"

namespace {

class ZalFlashVerdicts : public ZalFlashTest {
protected:
    // The sample two-segment image with `change` applied, written to the test's folder.
    std::string Sample(const std::string& name, const std::function<void(std::vector<uint8_t>&)>& change) {
        const std::string text = ReadWholeFile(std::string(ZAL_BIN_DIR) + "/samples/sample-segmented.chy");
        std::vector<uint8_t> image(text.begin(), text.end());
        change(image);
        return Write(name, image);
    }
    static uint32_t Le32(const std::vector<uint8_t>& image, size_t at) {
        return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
    }
    // Frames written to the line: the trace's FT_Write calls that carried bytes, the breaks' zero
    // bytes left out.
    static size_t FramesWritten(const std::string& trace) {
        size_t frames = 0;
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);)
            if (line.find("\"op\":\"FT_Write\"") != std::string::npos &&
                line.find("\"data\":\"00\"") == std::string::npos)
                ++frames;
        return frames;
    }
};

TEST_F(ZalFlashVerdicts, WhatWentOutDecidesTheVerdict) {
    struct Case {
        const char* name;
        std::function<std::string()> image;
        int status;
        std::string said;          // in the log (stdout) or on standard error
        bool framesSent;           // whether any frame reached the line
        bool infoRefuses = false;  // --info says it cannot be read, for the same reason
    };
    [[maybe_unused]] const std::string longFolder = std::string(60, 'f') + "/" + std::string(60, 'g') + "/" +
                                                    std::string(60, 'h') + "/" + std::string(60, 'i') + "/";
    const Case cases[] = {
        {"the sample as it is", [this] { return Sample("good.chy", [](auto&) {}); }, 0,
         "Upgrade completed successfully", true},
        {"a byte flipped inside segment 0",
         [this] {
             return Sample("flipped.chy", [](std::vector<uint8_t>& image) { image[Le32(image, 288) + 600] ^= 0x40; });
         },
         1, "Segment 0 is damaged: its bytes do not match its sum", false},
        {"entry 0 addressed to another unit",
         [this] { return Sample("address.chy", [](std::vector<uint8_t>& image) { image[288 + 11] = 14; }); }, 0,
         "Segment 0 skipped: it is addressed to bus unit 14, not 13.", true},
        {"an empty .zal", [this] { return Write("empty.zal", {}); }, 2, "the file is empty", false},
        {"an empty .chy", [this] { return Write("empty.chy", {}); }, 2, "the file is empty", false},
        {"a file one byte over 16 MiB",
         [this] {
             const std::string path = Write("huge.zal", {1, 2, 3});
             fs::resize_file(path, 16777216 + 1);
             return path;
         },
         2, "larger than 16 MiB", false, true},
#ifndef _WIN32  // a Windows folder this deep could not even be removed again
        {"a path of more than 260 characters",
         [this, longFolder] {
             fs::create_directories(dir_ / longFolder);
             return Write(longFolder + "image-with-a-long-name.zal", {1, 2, 3});
         },
         2, "longer than 260 characters", false},
#endif
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = c.image();
        const std::string trace = (dir_ / "trace.jsonl").string();
        fs::remove(trace);
        const FlashRun r = Flash("--device sim --trace '" + trace + "' '" + image + "'");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        EXPECT_EQ(FramesWritten(ReadWholeFile(trace)) > 0, c.framesSent);
        if (c.status != 0) {
            EXPECT_EQ(r.err.find(": upgraded"), std::string::npos) << r.err;
        }
        if (c.infoRefuses) {
            const FlashRun info = Flash("--info '" + image + "'");
            EXPECT_EQ(info.status, 2) << info.out;
            EXPECT_NE(info.err.find(c.said), std::string::npos) << info.err;
        }
    }
}

// The image's facts reported for a run are those of the file loaded: never an empty digest or a
// length of 0 beside a verdict.
TEST_F(ZalFlashVerdicts, TheResultCarriesTheImagesFacts) {
    const FlashRun r = Flash("--device sim --json samples/sample-direct.zal");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("\"event\":\"result\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"sha256\":\"\"", at), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"length\":0", at), std::string::npos) << r.out;
}

// A converter whose port cannot be cycled gets a USB reset for its bus pins, after which nothing
// confirms they switched: the summary, the exit status, `--json` and the history all say failed,
// and why, unless the site's settings say its converters take new pins at a reset.
TEST_F(ZalFlashVerdicts, ABusPinChangeThatCouldNotBeConfirmedIsNoCleanUpgrade) {
    const std::string device = Scenario("PortCycle = 0\n");
    const std::string image = std::string(" '") + ZAL_BIN_DIR + "/samples/sample-segmented.chy'";
    // zal-flash reads settings.ini beside itself: a copy with the site's word for its converters.
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    std::vector<std::string> files = LanguageFiles();
    files.push_back("zal-flash" ZAL_EXE_SUFFIX);
    for (const std::string& name : files)
        fs::copy_file(fs::path(ZAL_BIN_DIR) / name, site / name, fs::copy_options::overwrite_existing);
    std::ofstream(site / "settings.ini") << "[SETTINGS]\nPinsTakeEffect = reset\n";
    const std::string history = (dir_ / "history.sqlite").string();

    const struct {
        const char* name;
        std::string bin;
        bool confirmed;
    } cases[] = {{"no word from the site", ZAL_BIN_DIR, false}, {"PinsTakeEffect = reset", site.string(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlashRun r = FlashFrom(c.bin, "--json " + device + image, "ZAL_HISTORY='" + history + "'");
        EXPECT_EQ(r.status, c.confirmed ? 0 : 1) << r.err;
        EXPECT_NE(r.err.find(c.confirmed ? ": upgraded" : ": FAILED"), std::string::npos) << r.err;
        nlohmann::json result;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            auto event = nlohmann::json::parse(line, nullptr, false);
            if (event.is_object() && event.value("event", "") == "result") result = event;
        }
        ASSERT_TRUE(result.is_object()) << r.out;
        EXPECT_EQ(result.value("status", ""), c.confirmed ? "ok" : "failed");
        const std::string reason = result.value("reason", "");
        EXPECT_EQ(reason.find("the pin change was not confirmed") != std::string::npos, !c.confirmed) << reason;
        if (!c.confirmed) {
            EXPECT_NE(reason.find("cycle the converter by hand"), std::string::npos) << reason;
            EXPECT_NE(r.err.find("the pin change was not confirmed"), std::string::npos) << r.err;
        }
        std::vector<UpgradeRecord> rows;
        std::string error;
        ASSERT_TRUE(ReadLastUpgradeRecords(history, 1, &rows, &error)) << error;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, c.confirmed ? "ok" : "failed");
        EXPECT_EQ(rows[0].log.find(Row(M067).substr(1, 40)) != std::string::npos, !c.confirmed) << rows[0].log;
    }
}

}  // namespace
