// The simulated target's frame decoders against known-good frames and corrupted
// copies of them.
#include <gtest/gtest.h>

#include "platform/usb/sim/boot_frame_decoder.h"
#include "platform/usb/sim/bus_frame_decoder.h"
#include "platform/usb/sim/bus_line_decoder.h"
#include "sim_hex.h"

namespace {

// Checks two parsers that judge one frame at the start of a buffer, and the line decoder that
// takes a stream in pieces and keeps frames, breaks, malformed bytes and memory images. A parse
// gives a frame, a request for more bytes, or a malformed result with a reason and the number of
// bytes consumed. The constants here are the good frames, from which many of the corrupted copies
// and streams below are built. The line tests also pass a rate, which tells a break from filler,
// and the erase test a clock time.
const std::vector<uint8_t> kReprogAbc = HexBytes("33 54 45 C2 0D 01 02 00 00 32 61 62 63 03 5B");
// The byte before the payload is the command as an ASCII hex digit: CA carries command 10, hence
// 41, the letter A. The last byte is the low byte of the sum from the first parameter through the
// closing 03: 41 + 61 + 62 + 63 + 03 = 16A, kept as 6A.
const std::vector<uint8_t> kApplAbc = HexBytes("33 54 45 CA 0D FF 02 00 00 41 61 62 63 03 6A");
// Payload bytes 02 and 03 are preceded by a DLE, 10, as are 05 and 10 in the next frame. The added
// bytes count in the sum: 162 without the three of them, 192 with them, kept as 92.
const std::vector<uint8_t> kData10203 = HexBytes("33 54 45 C0 0D 01 02 00 00 30 10 03 10 02 10 03 01 61 62 63 03 92");
// The sum is exactly 100 hex, so the check byte is 00, a zero that belongs to the frame and is not
// filler.
const std::vector<uint8_t> kData140 = HexBytes("33 54 45 C0 0D 01 02 00 00 30 40 01 04 00 10 02 10 10 41 10 05 03 00");
// Eight bytes of header, tag, address and length come before 64 data bytes, which puts the check
// byte at index 72 and the closing 33 at 73. The sum runs from the tag through the data: 25 + 01 +
// 40 + 61 + 62 + 63 = 18C, kept as 8C.
const std::vector<uint8_t> kBoot100 =
    Cat(Cat(HexBytes("55 AA 55 25 00 01 00 40 61 62 63"), Zeros(61)), HexBytes("8C 33"));

TEST(BusFrameDecoder, AcceptsTheWorkedExamples) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t command, address1, address2, param1, param2;
        std::vector<uint8_t> payload;
    };
    // In the parameter case the address bytes 03 and 10 stand without a DLE, and the check byte is
    // 5E, 3 above the first frame's 5B, because parameters 1 and 2 are summed.
    const Case cases[] = {
        {"reprogramming command", kReprogAbc, 2, 0x0D, 0x01, 0, 0, Text("abc")},
        {"application-code command", kApplAbc, 10, 0x0D, 0xFF, 0, 0, Text("abc")},
        {"data, stuffed position and count", kData10203, 0, 0x0D, 0x01, 0, 0, HexBytes("03 02 03 01 61 62 63")},
        {"data, stuffed data, sum wraps", kData140, 0, 0x0D, 0x01, 0, 0, HexBytes("40 01 04 00 02 10 41 05")},
        {"parameters in the sum, address bytes never stuffed", HexBytes("33 54 45 C2 03 10 02 01 02 32 61 62 63 03 5E"),
         2, 0x03, 0x10, 1, 2, Text("abc")},
        {"empty payload", HexBytes("33 54 45 C7 0D 01 02 00 00 37 03 3A"), 7, 0x0D, 0x01, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BusFrameParse p = ParseBusFrame(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(p.result, FrameParse::kFrame) << p.reason;
        EXPECT_EQ(p.consumed, c.bytes.size());
        EXPECT_EQ(p.frame.command, c.command);
        EXPECT_EQ(p.frame.address1, c.address1);
        EXPECT_EQ(p.frame.address2, c.address2);
        EXPECT_EQ(p.frame.param1, c.param1);
        EXPECT_EQ(p.frame.param2, c.param2);
        EXPECT_EQ(p.frame.payload, c.payload);
        // Every proper prefix is a valid beginning, not yet a frame.
        for (std::size_t n = 1; n < c.bytes.size(); ++n) {
            // An early malformed verdict would make a line that delivers single bytes throw away
            // good frames.
            ASSERT_EQ(ParseBusFrame(c.bytes.data(), n).result, FrameParse::kNeedMore) << "prefix " << n;
        }
    }
}

// The position is split around the count: payload bytes 40 01 04 00 are its low and middle bytes,
// the count 4, then its high byte, giving 140.
TEST(BusFrameDecoder, DecodesTheDataPayloadFields) {
    const BusFrameParse a = ParseBusFrame(kData10203.data(), kData10203.size());
    ASSERT_TRUE(a.frame.isData);
    EXPECT_EQ(a.frame.position, 0x10203u);
    EXPECT_EQ(a.frame.count, 3);
    EXPECT_EQ(a.frame.data, Text("abc"));

    const BusFrameParse b = ParseBusFrame(kData140.data(), kData140.size());
    ASSERT_TRUE(b.frame.isData);
    EXPECT_EQ(b.frame.position, 0x140u);
    EXPECT_EQ(b.frame.data, HexBytes("02 10 41 05"));
}

TEST(BusFrameDecoder, RejectsCorruptedFrames) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;  // a word the reason must contain
    };
    // The wrong hex digit comes with a matching sum, 5C, and so does the count of 4 over three
    // data bytes, 9E, so the sum cannot be what rejects them. The bare 03 in the position ends the
    // payload at once: the sum is then 30 + 03 = 33, and the following 10 does not match.
    const Case cases[] = {
        {"wrong checksum", HexBytes("33 54 45 C2 0D 01 02 00 00 32 61 62 63 03 5C"), "checksum"},
        {"DLE missing before a position byte 03",
         HexBytes("33 54 45 C0 0D 01 02 00 00 30 03 10 02 10 03 01 61 62 63 03 92"), "checksum"},
        {"DLE missing before a data byte 10",
         HexBytes("33 54 45 C0 0D 01 02 00 00 30 40 01 04 00 10 02 10 41 10 05 03 00"), "DLE"},
        {"DLE missing before a data byte 02",
         HexBytes("33 54 45 C0 0D 01 02 00 00 30 40 01 04 00 02 10 10 41 10 05 03 00"), "unstuffed"},
        {"hex digit not the command's", HexBytes("33 54 45 C2 0D 01 02 00 00 33 61 62 63 03 5C"), "hex digit"},
        {"count larger than the data", HexBytes("33 54 45 C0 0D 01 02 00 00 30 40 01 04 00 61 62 63 03 9E"),
         "announces"},
        {"header not 3TE", HexBytes("33 54 46 C2 0D 01 02 00 00 32 61 62 63 03 5B"), "header"},
        {"no STX", HexBytes("33 54 45 C2 0D 01 00 00 00 32 61 62 63 03 5B"), "STX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BusFrameParse p = ParseBusFrame(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(p.result, FrameParse::kMalformed);
        // Checking the reason as well keeps a frame rejected for some other cause from passing.
        EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
        // With nothing consumed, a caller that skips the bad part and parses again would never
        // advance.
        EXPECT_GE(p.consumed, 1u);
        EXPECT_LE(p.consumed, c.bytes.size());
    }
}

TEST(BusFrameDecoder, GivesUpOnAPayloadWithoutEnd) {
    std::vector<uint8_t> bytes = HexBytes("33 54 45 C2 0D 01 02 00 00 32");
    // One byte more than the largest payload, with no 03 among them. Without this limit a lost
    // closing byte would keep the parser asking for more.
    bytes.resize(bytes.size() + kBusMaxPayload + 1, 0x41);
    const BusFrameParse p = ParseBusFrame(bytes.data(), bytes.size());
    EXPECT_EQ(p.result, FrameParse::kMalformed);
    EXPECT_NE(p.reason.find("ETX"), std::string::npos);
}

TEST(BootFrameDecoder, AcceptsTheWorkedExample) {
    ASSERT_EQ(kBoot100.size(), kBootFrameSize);
    const BootFrameParse p = ParseBootFrame(kBoot100.data(), kBoot100.size());
    ASSERT_EQ(p.result, FrameParse::kFrame) << p.reason;
    EXPECT_EQ(p.consumed, kBootFrameSize);
    EXPECT_EQ(p.frame.tag, 0x25);
    EXPECT_EQ(p.frame.address, 0x100u);
    EXPECT_EQ(p.frame.data[0], 'a');
    EXPECT_EQ(p.frame.data[2], 'c');
    EXPECT_EQ(p.frame.data[63], 0);
    EXPECT_EQ(ParseBootFrame(kBoot100.data(), kBootFrameSize - 1).result, FrameParse::kNeedMore);
}

TEST(BootFrameDecoder, RejectsCorruptedFrames) {
    struct Case {
        const char* name;
        std::size_t at;
        uint8_t value;
        const char* reason;
    };
    // Each case replaces one byte of the good frame. A tag of 29 raises the sum to 190, so the
    // check byte would have to be 90; a sum that began after the tag would miss the change.
    const Case cases[] = {
        {"wrong checksum", 72, 0x8D, "checksum"}, {"checksum left out of the tag", 3, 0x29, "checksum"},
        {"wrong closing byte", 73, 0x34, "ends"}, {"wrong length byte", 7, 0x41, "length"},
        {"wrong header", 1, 0xAB, "header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = kBoot100;
        bytes[c.at] = c.value;
        const BootFrameParse p = ParseBootFrame(bytes.data(), bytes.size());
        ASSERT_EQ(p.result, FrameParse::kMalformed);
        EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
    }
}

// The line as the target hears it: breaks, filler and frames in any pieces.
class BusLine : public ::testing::Test {
protected:
    void Feed(const std::vector<uint8_t>& bytes, uint32_t baud) { line.Feed(bytes.data(), bytes.size(), baud); }
    BusLineDecoder line;
};

TEST_F(BusLine, FrameBehindABreakFillsTheMemoryOfItsAddress) {
    // The rate decides what a zero means: at kBreakBaud it is a break.
    Feed({0x00}, kBreakBaud);
    Feed(kData10203, 250000);
    Feed({0x00}, kBreakBaud);
    Feed(kData140, 250000);

    ASSERT_EQ(line.BusFrames().size(), 2u);
    for (const LineBusFrame& f : line.BusFrames()) {
        EXPECT_TRUE(f.ok) << f.reason;
        EXPECT_TRUE(f.leadIn.AfterBreak());
        // The break byte itself is not counted as a filler zero.
        EXPECT_EQ(f.leadIn.zeros, 0u);
        EXPECT_EQ(f.baud, 250000u);
    }
    EXPECT_EQ(line.Breaks(), 2u);
    EXPECT_TRUE(line.Malformed().empty());
    // Images are keyed by both address bytes, so the two frames fill one memory, the later one
    // below the earlier.
    const ByteImage& memory = line.Memories().at(0x0D01);
    // The image must reach the end of the highest data written, 10203 + 3.
    ASSERT_GE(memory.bytes.size(), 0x10206u);
    EXPECT_EQ(memory.bytes[0x10203], 'a');
    EXPECT_EQ(memory.bytes[0x10205], 'c');
    EXPECT_EQ(memory.bytes[0x140], 0x02);
    EXPECT_EQ(memory.bytes[0x143], 0x05);
    EXPECT_EQ(memory.bytes[0x144], 0xFF);  // never written
    // Counts the 3 and 4 data bytes, not the gap between them.
    EXPECT_EQ(memory.bytesWritten, 7u);
}

TEST_F(BusLine, ZeroPreambleIsFillerNotABreak) {
    Feed(Cat(Zeros(10), kReprogAbc), 9600);
    ASSERT_EQ(line.BusFrames().size(), 1u);
    const LineBusFrame& f = line.BusFrames()[0];
    EXPECT_TRUE(f.ok);
    EXPECT_FALSE(f.leadIn.AfterBreak());
    EXPECT_EQ(f.leadIn.zeros, 10u);
    EXPECT_EQ(line.Breaks(), 0u);
    EXPECT_EQ(f.raw, kReprogAbc);
}

TEST_F(BusLine, FrameInPiecesIsDecodedOnce) {
    // The first 22 calls end inside the frame, so the decoder has to keep its bytes across calls
    // and report once, on the last.
    for (uint8_t b : kData140) Feed({b}, 250000);
    ASSERT_EQ(line.BusFrames().size(), 1u);
    EXPECT_TRUE(line.BusFrames()[0].ok);
}

TEST_F(BusLine, BreakCutsAFrameShortAndTheNextFrameStillCounts) {
    // Twelve bytes stop inside the payload, after 40 01. The break must end this piece, or the
    // next frame would be read as its continuation.
    Feed(std::vector<uint8_t>(kData140.begin(), kData140.begin() + 12), 250000);
    Feed({0x00}, kBreakBaud);
    Feed(kData10203, 250000);
    ASSERT_EQ(line.Malformed().size(), 1u);
    EXPECT_NE(line.Malformed()[0].reason.find("break"), std::string::npos);
    ASSERT_EQ(line.BusFrames().size(), 1u);
    EXPECT_TRUE(line.BusFrames()[0].ok);
    EXPECT_EQ(line.BusFrames()[0].frame.position, 0x10203u);
}

TEST_F(BusLine, ResynchronisesAfterGarbageAndBadFrames) {
    std::vector<uint8_t> bad = kReprogAbc;
    bad.back() = 0x00;  // wrong checksum
    // Stray bytes, a lone "3" just before a real frame, a frame with a wrong sum, then good frames.
    Feed(Cat(Cat(Cat(HexBytes("41 42 33"), kReprogAbc), bad), Cat(kBoot100, kApplAbc)), 250000);

    std::vector<bool> ok;
    for (const LineBusFrame& f : line.BusFrames()) ok.push_back(f.ok);
    // The frame with the wrong sum is listed here with ok false and again among the malformed
    // bytes.
    EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(line.BootFrames().size(), 1u);
    EXPECT_TRUE(line.BootFrames()[0].ok);
    ASSERT_EQ(line.Malformed().size(), 3u);  // the strays, the lone "3", the wrong sum
    EXPECT_EQ(line.Malformed()[0].bytes, HexBytes("41 42"));
    // A 33 can open a frame, so it is reported apart from the strays. Decoding starts again at the
    // very next byte, which saves the real frame.
    EXPECT_EQ(line.Malformed()[1].bytes, HexBytes("33"));
    EXPECT_NE(line.Malformed()[2].reason.find("checksum"), std::string::npos);
    // The 64 data bytes start at 100 and end before 140; the space below them is filled with FF.
    EXPECT_EQ(line.BootMemory().bytes.size(), 0x140u);
    EXPECT_EQ(line.BootMemory().bytes[0x100], 'a');
    EXPECT_EQ(line.BootMemory().bytes[0xFF], 0xFF);
}

TEST_F(BusLine, InvalidFramesWriteNoMemory) {
    std::vector<uint8_t> badBoot = kBoot100;
    // One flipped bit turns 8C into 8D, and further down 92 into 93. Both frames are otherwise
    // whole, so only the sum keeps them out of memory.
    badBoot[72] ^= 1;
    std::vector<uint8_t> badData(kData10203.begin(), kData10203.end() - 1);
    badData.push_back(kData10203.back() ^ 1);
    Feed(Cat(badBoot, badData), 250000);
    EXPECT_TRUE(line.Memories().empty());
    EXPECT_TRUE(line.BootMemory().bytes.empty());
    EXPECT_EQ(line.Malformed().size(), 2u);
}

TEST_F(BusLine, DataDuringTheEraseAfterACommandIsRefusedAndStoredNowhere) {
    struct Case {
        const char* name;
        double dataAt;  // clock time of the data frame; the command frame came at 10
        bool taken;
    };
    // The erase lasts 6 seconds from 10, so 15.9 is still inside it and 16.0 is not.
    const Case cases[] = {
        {"at once", 10.0, false},
        {"a moment before the erase ends", 15.9, false},
        {"as the erase ends", 16.0, true},
        {"later", 30.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, because memories and a running erase would carry over.
        BusLineDecoder target;
        target.SetEraseTime(6.0);
        target.Feed(kReprogAbc.data(), kReprogAbc.size(), 250000, 10.0);
        target.Feed(kData10203.data(), kData10203.size(), 250000, c.dataAt);
        // A refused frame is still recorded, with ok false.
        ASSERT_EQ(target.BusFrames().size(), 2u);
        const LineBusFrame& data = target.BusFrames()[1];
        EXPECT_EQ(data.ok, c.taken) << data.reason;
        EXPECT_EQ(target.Memories().count(0x0D01), c.taken ? 1u : 0u);
        EXPECT_EQ(data.reason.find("erase") != std::string::npos, !c.taken) << data.reason;
    }
    // Each command starts the erase again; without a command before it, data is taken at once.
    BusLineDecoder target;
    target.SetEraseTime(6.0);
    target.Feed(kData140.data(), kData140.size(), 250000, 1.0);
    // This command blocks data until 8, so the frame at 9 is taken; the one at 9.5 blocks until
    // 15.5, so the frame at 10 is refused.
    target.Feed(kApplAbc.data(), kApplAbc.size(), 250000, 2.0);
    target.Feed(kData10203.data(), kData10203.size(), 250000, 9.0);
    target.Feed(kReprogAbc.data(), kReprogAbc.size(), 250000, 9.5);
    target.Feed(kData140.data(), kData140.size(), 250000, 10.0);
    ASSERT_EQ(target.BusFrames().size(), 5u);
    EXPECT_TRUE(target.BusFrames()[0].ok);
    EXPECT_TRUE(target.BusFrames()[2].ok);
    EXPECT_FALSE(target.BusFrames()[4].ok);
}

TEST_F(BusLine, FinishReportsAnIncompleteFrame) {
    Feed(std::vector<uint8_t>(kBoot100.begin(), kBoot100.begin() + 40), 9600);
    EXPECT_TRUE(line.Malformed().empty());
    // The 40 bytes are a valid beginning of a 74-byte frame; only the end of the stream makes them
    // an error.
    line.Finish();
    ASSERT_EQ(line.Malformed().size(), 1u);
    EXPECT_EQ(line.Malformed()[0].bytes.size(), 40u);
}

}  // namespace
