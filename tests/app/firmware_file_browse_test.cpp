// Browse...: the file popup, what a choice, a cancelled choice and a failed load do to the main
// panel and the loaded image.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/firmware_file.h"
#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "firmware_file_fixture.h"
#include "upgrade/firmware_image.h"

namespace {

const std::string kM005Popup = std::string(kTitleM004) + " / " + kTextM005;
const std::string kM008Popup = std::string(kTitleM004) + " / " + kTextM008;

// A segmented image whose comment area holds text, then a zero.
std::string SegmentedImage(const std::string& comment) {
    std::string bytes(600, '\x5a');
    std::memcpy(bytes.data() + 256, comment.c_str(), comment.size() + 1);
    return bytes;
}

class Browse : public FirmwareFileTest {
protected:
    void SetUp() override {
        FirmwareFileTest::SetUp();
        RegisterAppPanelResource();
        relPanelHandle = LoadPanel(0, PANEL_RESOURCE_FILE, RELPANEL);
        ASSERT_GT(relPanelHandle, 0);
    }
    void TearDown() override {
        relPanelHandle = 0;
        FirmwareFileTest::TearDown();
    }

    // Presses Browse...; the popup answers result with path in its buffer.
    void PressBrowse(int result, const std::string& path) {
        engine.onFileSelect = [result, path](const std::string&, const std::string&, std::string& out) {
            out = path;
            return result;
        };
        engine.Commit(relPanelHandle, SFOGLIAY);
        engine.RunPosted();
    }

    std::string Text(int control) const { return engine.Control(relPanelHandle, control).text; }
    bool SendButtonsDimmed() const {
        const int reprog = engine.Control(relPanelHandle, REPROG).dimmed;
        EXPECT_EQ(engine.Control(relPanelHandle, APPLCODE).dimmed, reprog);
        return reprog != 0;
    }
};

TEST_F(Browse, AsksForAnExistingChyOrZalFileWithTheOpenBufferPopup) {
    PressBrowse(VAL_NO_FILE_SELECTED, "");
    ASSERT_EQ(engine.fileSelectCalls.size(), 1u);
    const FileSelectCall& call = engine.fileSelectCalls[0];
    EXPECT_EQ(call.defaultDirectory, "");
    EXPECT_EQ(call.defaultFileSpec, "");
    EXPECT_EQ(call.fileTypeList, "*.chy; *.zal");
    EXPECT_EQ(call.title, "Open Buffer");
    EXPECT_EQ(call.buttonLabel, VAL_LOAD_BUTTON);
    EXPECT_EQ(call.restrictDirectory, 0);
    EXPECT_EQ(call.restrictExtension, 0);
    EXPECT_EQ(call.allowCancel, 1);
    EXPECT_EQ(call.allowMakeDirectory, 1);
}

TEST_F(Browse, LoadedSegmentedImageShowsItsPathAndCommentAndOffersSending) {
    ASSERT_TRUE(SendButtonsDimmed());
    const std::string path = WriteFile("boiler.chy", SegmentedImage("Boiler board v1.2"));
    PressBrowse(VAL_EXISTING_FILE_SELECTED, path);

    EXPECT_EQ(firmwareImage.loaded, 1);
    EXPECT_EQ(firmwareImage.kind, kImageKindSegmented);
    EXPECT_EQ(Text(TEXTFILEY), path);
    EXPECT_EQ(Text(COMMENT), "Boiler board v1.2");
    EXPECT_FALSE(SendButtonsDimmed());
    EXPECT_TRUE(MessagePopups().empty());
}

TEST_F(Browse, DirectImageShowsNoComment) {
    PressBrowse(VAL_EXISTING_FILE_SELECTED, WriteFile("boiler.chy", SegmentedImage("Boiler")));
    ASSERT_EQ(Text(COMMENT), "Boiler");

    // Text at offset 256 of a direct image is payload, not a comment.
    const std::string path = WriteFile("boiler.zal", SegmentedImage("not a comment"));
    PressBrowse(VAL_EXISTING_FILE_SELECTED, path);
    EXPECT_EQ(firmwareImage.kind, kImageKindDirect);
    EXPECT_EQ(Text(TEXTFILEY), path);
    EXPECT_EQ(Text(COMMENT), "");
    EXPECT_FALSE(SendButtonsDimmed());
}

struct NoChoiceCase {
    const char* name;
    int result;
};

class BrowseWithoutChoice : public Browse, public ::testing::WithParamInterface<NoChoiceCase> {};

// Whatever the popup reports short of an existing file, even with a path in its buffer, the image
// loaded before stays loaded and can still be sent.
TEST_P(BrowseWithoutChoice, KeepsTheLoadedImageAndShowsM008) {
    const std::string path = WriteFile("boiler.chy", SegmentedImage("Boiler"));
    PressBrowse(VAL_EXISTING_FILE_SELECTED, path);
    const std::string other = WriteFile("other.zal", "other image");

    PressBrowse(GetParam().result, other);

    EXPECT_EQ(MessagePopups(), std::vector<std::string>{kM008Popup});
    EXPECT_EQ(firmwareImage.loaded, 1);
    EXPECT_EQ(firmwareImage.length, 600u);
    EXPECT_EQ(firmwareImage.kind, kImageKindSegmented);
    EXPECT_STREQ(firmwareImage.path, path.c_str());
    EXPECT_EQ(std::memcmp(firmwareImage.bytes, SegmentedImage("Boiler").data(), 600), 0);
    EXPECT_EQ(Text(TEXTFILEY), path);
    EXPECT_EQ(Text(COMMENT), "Boiler");
    EXPECT_FALSE(SendButtonsDimmed());
}

INSTANTIATE_TEST_SUITE_P(FirmwareFile, BrowseWithoutChoice,
                         ::testing::Values(NoChoiceCase{"Cancelled", VAL_NO_FILE_SELECTED},
                                           NoChoiceCase{"NewFileName", VAL_NEW_FILE_SELECTED},
                                           NoChoiceCase{"PopupError", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be loaded dims the send buttons; the panel keeps showing the last image's
// path and comment, and the next good file offers sending again.
TEST_F(Browse, FailedLoadDimsTheSendButtonsAndKeepsThePanelTexts) {
    const std::string path = WriteFile("boiler.chy", SegmentedImage("Boiler"));
    PressBrowse(VAL_EXISTING_FILE_SELECTED, path);

    PressBrowse(VAL_EXISTING_FILE_SELECTED, PathOf("vanished.chy"));
    EXPECT_EQ(MessagePopups(), std::vector<std::string>{kM005Popup});
    EXPECT_EQ(firmwareImage.loaded, 0);
    EXPECT_TRUE(SendButtonsDimmed());
    EXPECT_EQ(Text(TEXTFILEY), path);
    EXPECT_EQ(Text(COMMENT), "Boiler");

    const std::string good = WriteFile("good.zal", "abc");
    PressBrowse(VAL_EXISTING_FILE_SELECTED, good);
    EXPECT_EQ(firmwareImage.loaded, 1);
    EXPECT_FALSE(SendButtonsDimmed());
    EXPECT_EQ(Text(TEXTFILEY), good);
}

TEST_F(Browse, IgnoresEventsOtherThanCommit) {
    engine.onFileSelect = [](const std::string&, const std::string&, std::string&) { return 0; };
    EXPECT_EQ(SfogliaY(relPanelHandle, SFOGLIAY, EVENT_CLOSE, nullptr, 0, 0), 0);
    EXPECT_TRUE(engine.fileSelectCalls.empty());
}

}  // namespace
