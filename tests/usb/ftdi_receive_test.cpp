#include <gtest/gtest.h>

#ifdef ZAL_HAVE_FTDI

#include <chrono>
#include <thread>
#include <vector>

#include "platform/usb/ftdi/ftdi_protocol.h"

namespace {

using namespace std::chrono_literals;

// --- the chip's packets -----------------------------------------------------------------------

TEST(FtdiPacket, StripsTheTwoStatusBytesOfEveryPacket) {
    struct Case {
        size_t length;
        size_t packetSize;
        std::vector<size_t> kept;  // offsets into the transfer that are received bytes
    };
    auto range = [](size_t from, size_t to) {
        std::vector<size_t> v;
        for (size_t i = from; i < to; ++i) v.push_back(i);
        return v;
    };
    std::vector<size_t> twoPackets = range(2, 64);
    for (size_t i : range(66, 74)) twoPackets.push_back(i);
    std::vector<size_t> fullPackets = range(2, 64);
    for (size_t i : range(66, 128)) fullPackets.push_back(i);
    const Case cases[] = {
        {0, 64, {}},             // nothing came
        {2, 64, {}},             // status only: the latency timer ran out with nothing to send
        {5, 64, {2, 3, 4}},      // a short reply (an ACK and two more)
        {64, 64, range(2, 64)},  // one full packet
        {74, 64, twoPackets},    // a full packet and a short one
        {128, 64, fullPackets},  // two full packets
        {66, 64, range(2, 64)},  // a trailing packet of status bytes only
        {12, 8, {2, 3, 4, 5, 6, 7, 10, 11}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> transfer(c.length);
        for (size_t i = 0; i < c.length; ++i) transfer[i] = static_cast<uint8_t>(i);
        std::vector<uint8_t> out(c.length + 1, 0xEE);
        const size_t n = StripModemStatus(transfer.data(), transfer.size(), c.packetSize, out.data());
        ASSERT_EQ(n, c.kept.size()) << "length " << c.length;
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(c.kept[i]));
        EXPECT_EQ(out[n], 0xEE) << "wrote past the received bytes";
    }
}

// --- the receive queue ------------------------------------------------------------------------

class FtdiReceiveQueueTest : public ::testing::Test {
protected:
    void Push(std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> v(bytes);
        queue_.Push(v.data(), v.size(), queue_.Generation());
    }
    static std::optional<FtdiReceiveQueue::Clock::time_point> In(std::chrono::milliseconds ms) {
        return FtdiReceiveQueue::Clock::now() + ms;
    }
    FtdiReceiveQueue queue_;
};

TEST_F(FtdiReceiveQueueTest, CountsWhatWaitsAndNeverDeliversMoreThanAsked) {
    uint32_t waiting = 99;
    ASSERT_EQ(queue_.Available(1ms, &waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);
    Push({1, 2, 3, 4, 5});
    ASSERT_EQ(queue_.Available(1ms, &waiting), FT_OK);
    EXPECT_EQ(waiting, 5u);
    uint8_t out[8] = {};
    size_t taken = 0;
    ASSERT_EQ(queue_.Take(out, 2, In(0ms), &taken), FT_OK);
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0) << "more than asked was written";
    ASSERT_EQ(queue_.Take(out, 8, In(10ms), &taken), FT_OK);  // fewer than asked by the deadline
    EXPECT_EQ(taken, 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
}

TEST_F(FtdiReceiveQueueTest, AWaitingPollerWakesWhenBytesArrive) {
    std::thread reader([this] {
        std::this_thread::sleep_for(20ms);
        Push({0x06});
    });
    // Polling as the device link does: each call may wait up to 1 ms when nothing is there.
    uint32_t waiting = 0;
    for (int polls = 0; waiting == 0 && polls < 100000; ++polls) ASSERT_EQ(queue_.Available(1ms, &waiting), FT_OK);
    reader.join();
    EXPECT_EQ(waiting, 1u);
    // A read without a deadline waits for all it asked for.
    std::thread later([this] {
        std::this_thread::sleep_for(20ms);
        Push({7, 8});
    });
    uint8_t out[3] = {};
    size_t taken = 0;
    ASSERT_EQ(queue_.Take(out, 3, std::nullopt, &taken), FT_OK);
    later.join();
    EXPECT_EQ(taken, 3u);
    EXPECT_EQ(out[2], 8);
}

TEST_F(FtdiReceiveQueueTest, ClearDropsBytesThatWereOnTheirWay) {
    Push({1, 2, 3});
    const uint64_t before = queue_.Generation();  // the reader asked the chip before the purge
    queue_.Clear();
    const uint8_t late[] = {4, 5};
    queue_.Push(late, sizeof late, before);
    uint32_t waiting = 99;
    ASSERT_EQ(queue_.Available(1ms, &waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);
    Push({6});
    ASSERT_EQ(queue_.Available(1ms, &waiting), FT_OK);
    EXPECT_EQ(waiting, 1u);
}

TEST_F(FtdiReceiveQueueTest, AFailedReaderWakesWaitersAfterTheLastBytes) {
    Push({9});
    std::thread reader([this] {
        std::this_thread::sleep_for(20ms);
        queue_.Fail(FT_IO_ERROR);
    });
    uint8_t out[4] = {};
    size_t taken = 0;
    EXPECT_EQ(queue_.Take(out, 4, std::nullopt, &taken), FT_OK);  // would wait forever otherwise
    reader.join();
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(queue_.Take(out, 4, std::nullopt, &taken), FT_IO_ERROR);
    uint32_t waiting = 0;
    EXPECT_EQ(queue_.Available(1ms, &waiting), FT_IO_ERROR);
    queue_.Reset();
    EXPECT_EQ(queue_.Available(1ms, &waiting), FT_OK);
}

}  // namespace

#endif
