#include <gtest/gtest.h>

#ifdef ZAL_HAVE_FTDI

#include <set>
#include <string>

#include "platform/usb/ftdi/ft232r_eeprom.h"

namespace {

// A FT232R image as the vendor's tool leaves it: "FTDI", "FT232R USB UART", serial "A6008isP",
// pins TXLED, RXLED, TXDEN, PWREN, SLEEP, the three bytes the tool puts after the strings, and
// one byte of user data near the end of the string area.
class Ft232rImageTest : public ::testing::Test {
protected:
    static constexpr size_t kUserByteAt = 0x70;
    static constexpr uint8_t kUserByte = 0x5A;

    void SetUp() override {
        image_.fill(0);
        const uint8_t header[] = {0x00, 0x40, 0x03, 0x04, 0x01, 0x60, 0x00, 0x06, 0xA0, 0x2D, 0x08, 0x00,
                                  0x00, 0x02, 0x98, 0x0A, 0xA2, 0x20, 0xC2, 0x12, 0x23, 0x10, 0x05, 0x00};
        std::copy(std::begin(header), std::end(header), image_.begin());
        size_t at = 0x18;
        for (const std::string& text : {std::string("FTDI"), std::string("FT232R USB UART"), std::string("A6008isP")}) {
            image_[at++] = static_cast<uint8_t>(2 + 2 * text.size());
            image_[at++] = 0x03;
            for (char c : text) {
                image_[at++] = static_cast<uint8_t>(c);
                image_[at++] = 0;
            }
        }
        pnpAt_ = at;  // 0x54
        image_[at++] = 0x02;
        image_[at++] = 0x03;
        image_[at++] = 0x01;
        image_[kUserByteAt] = kUserByte;
        FtdiEepromStoreChecksum(image_.data(), image_.size());
    }

    std::set<size_t> ChangedBytes(const Ft232rEepromImage& after) const {
        std::set<size_t> changed;
        for (size_t i = 0; i < image_.size(); ++i) {
            if (after[i] != image_[i]) changed.insert(i);
        }
        return changed;
    }

    Ft232rEepromImage image_{};
    size_t pnpAt_ = 0;
};

// --- checksum ---------------------------------------------------------------------------------

TEST(FtdiEepromChecksum, MatchesValuesWorkedOutByHand) {
    struct Case {
        uint8_t fill;
        uint8_t firstByte;
        uint16_t checksum;
    };
    // 0xAAAA rotated 63 times is 0x5555; 0xAAAB rotated once is 0x5557, 62 more times (14 mod
    // 16) 0xD555; xor with 0xFFFF and a rotation bring 0xAAAA back on each word.
    const Case cases[] = {{0x00, 0x00, 0x5555}, {0x00, 0x01, 0xD555}, {0xFF, 0xFF, 0xAAAA}};
    for (const Case& c : cases) {
        Ft232rEepromImage image;
        image.fill(c.fill);
        image[0] = c.firstByte;
        EXPECT_EQ(FtdiEepromChecksum(image.data(), image.size()), c.checksum);
    }
}

TEST_F(Ft232rImageTest, ChecksumCoversEveryByteButItsOwnWord) {
    ASSERT_TRUE(FtdiEepromChecksumMatches(image_.data(), image_.size()));
    for (size_t i = 0; i < kFt232rEepromSize; ++i) {
        Ft232rEepromImage changed = image_;
        changed[i] ^= 0x01;
        EXPECT_EQ(
            FtdiEepromChecksum(changed.data(), changed.size()) != FtdiEepromChecksum(image_.data(), image_.size()),
            i < kFt232rEepromSize - 2)
            << "byte 0x" << std::hex << i;
    }
    Ft232rEepromImage blank;
    blank.fill(0xFF);  // an erased EEPROM
    EXPECT_FALSE(FtdiEepromChecksumMatches(blank.data(), blank.size()));
}

// --- pin function codes -----------------------------------------------------------------------

TEST(FtdiCbusCode, AcceptsZeroToTwelveOnly) {
    for (int code = 0; code <= 255; ++code) {
        EXPECT_EQ(IsValidCbusFunctionCode(static_cast<uint8_t>(code)), code <= 12) << code;
    }
}

TEST_F(Ft232rImageTest, ReadsThePinCodesFromTheirNibbles) {
    EXPECT_EQ(Ft232rCbusFunctions(image_), (std::array<uint8_t, 4>{3, 2, 0, 1}));
    image_[0x14] = 0xA2;
    image_[0x15] = 0xC7;
    EXPECT_EQ(Ft232rCbusFunctions(image_), (std::array<uint8_t, 4>{2, 10, 7, 12}));
}

TEST_F(Ft232rImageTest, PatchesThePinNibblesAndKeepsCbus4) {
    struct Case {
        std::array<uint8_t, 4> codes;
        uint8_t byte14;
        uint8_t byte15;
    };
    const Case cases[] = {{{10, 10, 10, 10}, 0xAA, 0xAA}, {{2, 3, 0, 1}, 0x32, 0x10}, {{12, 0, 0, 12}, 0x0C, 0xC0}};
    for (const Case& c : cases) {
        Ft232rEepromImage image = image_;
        ASSERT_TRUE(PatchFt232rCbusFunctions(&image, c.codes));
        EXPECT_EQ(image[0x14], c.byte14);
        EXPECT_EQ(image[0x15], c.byte15);
        EXPECT_EQ(image[0x16], 0x05);
        EXPECT_EQ(Ft232rCbusFunctions(image), c.codes);
    }
}

TEST_F(Ft232rImageTest, RefusesCodesOutOfRangeWithoutTouchingTheImage) {
    for (uint8_t bad : {13, 15, 16, 255}) {
        Ft232rEepromImage image = image_;
        EXPECT_FALSE(PatchFt232rCbusFunctions(&image, {10, 10, bad, 10}));
        EXPECT_EQ(image, image_);
        EXPECT_EQ(PatchFt232rImage(&image, {bad, 10, 10, 10}, nullptr), Ft232rPatchResult::kInvalidCode);
        EXPECT_EQ(image, image_);
    }
}

// --- the whole change -------------------------------------------------------------------------

TEST_F(Ft232rImageTest, APinChangeTouchesOnlyThePinBytesAndTheChecksum) {
    Ft232rEepromImage image = image_;
    const Ft232rStrings same = ReadFt232rStrings(image_);
    ASSERT_EQ(PatchFt232rImage(&image, {10, 10, 10, 10}, &same), Ft232rPatchResult::kOk);
    EXPECT_EQ(ChangedBytes(image), (std::set<size_t>{0x14, 0x15, 0x7E, 0x7F}));
    EXPECT_TRUE(FtdiEepromChecksumMatches(image.data(), image.size()));
}

TEST_F(Ft232rImageTest, NoChangeLeavesTheImageAsItWasEvenWithABadChecksum) {
    image_[0x7E] ^= 0xFF;  // whatever the chip holds, an unchanged image is not rewritten
    Ft232rEepromImage image = image_;
    const Ft232rStrings same = ReadFt232rStrings(image_);
    ASSERT_EQ(PatchFt232rImage(&image, {3, 2, 0, 1}, &same), Ft232rPatchResult::kOk);
    EXPECT_EQ(image, image_);
}

// --- strings ----------------------------------------------------------------------------------

TEST_F(Ft232rImageTest, ReadsTheThreeStrings) {
    const Ft232rStrings strings = ReadFt232rStrings(image_);
    EXPECT_EQ(strings.manufacturer, "FTDI");
    EXPECT_EQ(strings.description, "FT232R USB UART");
    EXPECT_EQ(strings.serialNumber, "A6008isP");
}

TEST_F(Ft232rImageTest, ReadsOddCharactersAndCutsADescriptorAtTheAreaEnd) {
    image_[0x1A + 2] = 0xAC;  // the second character of "FTDI" becomes U+20AC
    image_[0x1A + 3] = 0x20;
    image_[0x12] = 0x80 | 0x78;  // a serial number descriptor claiming 18 bytes from 0x78
    image_[0x78] = 0x12;
    image_[0x79] = 0x03;
    for (size_t at = 0x7A; at < 0x7E; at += 2) image_[at] = 'Z';
    const Ft232rStrings strings = ReadFt232rStrings(image_);
    EXPECT_EQ(strings.manufacturer, "F?DI");
    EXPECT_EQ(strings.serialNumber, "ZZ");
}

TEST_F(Ft232rImageTest, ANewSerialNumberIsLaidOutWithWhatFollowedTheStrings) {
    Ft232rEepromImage image = image_;
    Ft232rStrings strings = ReadFt232rStrings(image_);
    strings.serialNumber = "ZS1";
    ASSERT_EQ(PatchFt232rImage(&image, {3, 2, 0, 1}, &strings), Ft232rPatchResult::kOk);
    EXPECT_EQ(ReadFt232rStrings(image).serialNumber, "ZS1");
    EXPECT_EQ(ReadFt232rStrings(image).description, "FT232R USB UART");
    EXPECT_EQ(image[0x12], 0x80 | 0x42);
    EXPECT_EQ(image[0x13], 8);
    // What followed the old serial number (the tool's three bytes up to the user byte) now
    // follows the new one, ten bytes earlier; the rest of the area is zero.
    const size_t shift = 18 - 8;
    for (size_t at = pnpAt_; at <= kUserByteAt; ++at) EXPECT_EQ(image[at - shift], image_[at]) << at;
    for (size_t at = kUserByteAt - shift + 1; at < kFt232rStringAreaEnd; ++at) EXPECT_EQ(image[at], 0) << at;
    // Outside the string area only the serial number length and the checksum changed.
    for (size_t at : ChangedBytes(image)) {
        EXPECT_TRUE(at == 0x13 || at >= kFt232rStringAreaStart) << at;
    }
    EXPECT_TRUE(FtdiEepromChecksumMatches(image.data(), image.size()));
}

TEST_F(Ft232rImageTest, StringsMustFitBeforeTheChecksum) {
    // 102 bytes of string area: "FTDI" takes 10, "A6008isP" 18, what follows them up to the
    // user byte 29, which leaves 45: room for a description of 21 characters.
    struct Case {
        size_t descriptionLength;
        Ft232rPatchResult result;
    };
    const Case cases[] = {
        {21, Ft232rPatchResult::kOk}, {22, Ft232rPatchResult::kNoRoom}, {60, Ft232rPatchResult::kNoRoom}};
    for (const Case& c : cases) {
        Ft232rEepromImage image = image_;
        Ft232rStrings strings = ReadFt232rStrings(image_);
        strings.description = std::string(c.descriptionLength, 'd');
        EXPECT_EQ(PatchFt232rImage(&image, {10, 10, 10, 10}, &strings), c.result) << c.descriptionLength;
        if (c.result == Ft232rPatchResult::kOk) {
            EXPECT_EQ(ReadFt232rStrings(image).description, strings.description);
            const size_t userByteAt =
                kFt232rStringAreaStart + 10 + (2 + 2 * c.descriptionLength) + 18 + (kUserByteAt - pnpAt_);
            EXPECT_EQ(image[userByteAt], kUserByte);
        } else {
            EXPECT_EQ(image, image_);
        }
    }
}

TEST_F(Ft232rImageTest, AnAbsentSerialNumberStaysAbsentWhenLeftEmpty) {
    image_[0x12] = 0;
    image_[0x13] = 0;
    Ft232rEepromImage image = image_;
    Ft232rStrings strings = ReadFt232rStrings(image_);
    ASSERT_EQ(strings.serialNumber, "");
    strings.manufacturer = "ZAL";
    ASSERT_EQ(PatchFt232rImage(&image, {3, 2, 0, 1}, &strings), Ft232rPatchResult::kOk);
    EXPECT_EQ(image[0x13], 0);
    EXPECT_EQ(ReadFt232rStrings(image).manufacturer, "ZAL");
    EXPECT_EQ(ReadFt232rStrings(image).serialNumber, "");
}

}  // namespace

#endif
