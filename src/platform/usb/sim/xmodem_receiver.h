// The receiving end of an XMODEM-CRC transfer, as the target device's boot loader runs it. Pure:
// feed the bytes the host sent, get back the bytes the receiver answers.
//
// A block is SOH, number, 255 - number, 128 data bytes and the CRC-16/XMODEM of the data (high
// byte first). The expected block is stored and acknowledged; the block before it, sent again
// because an ACK was lost, is acknowledged without storing; anything else is answered NAK. EOT is
// acknowledged and followed by the banner text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kXmodemSoh = 0x01;
constexpr uint8_t kXmodemEot = 0x04;
constexpr uint8_t kXmodemAck = 0x06;
constexpr uint8_t kXmodemNak = 0x15;
constexpr std::size_t kXmodemBlockSize = 133;
constexpr std::size_t kXmodemDataSize = 128;

struct XmodemReceiverConfig {
    // Answer NAK to the first nakCount sendings of block nakBlock (counted from 1), valid or not.
    uint32_t nakBlock = 0;
    uint32_t nakCount = 0;
    std::string banner = "Upgrade OK\r\n";
    // Answer NAK to every block, as a unit whose memory cannot be written.
    bool nakEvery = false;
};

struct XmodemEvent {
    enum Kind { kAccepted, kDuplicate, kNak, kEot };
    Kind kind = kAccepted;
    uint32_t block = 0;  // the block (counted from 1) this sending was taken for; 0 for EOT
    uint8_t number = 0;  // the block number byte as sent
    std::string reason;  // why NAK
};

class XmodemReceiver {
public:
    explicit XmodemReceiver(XmodemReceiverConfig config = {});

    // Takes bytes from the host (a block may come in several pieces) and returns the answer.
    std::vector<uint8_t> Feed(const uint8_t* data, std::size_t size);

    // Something of a transfer has arrived: a block's first byte or EOT.
    bool Started() const { return started_; }
    const std::vector<uint8_t>& File() const { return file_; }
    uint32_t BlocksAccepted() const { return accepted_; }
    uint32_t Naks() const { return naks_; }
    uint32_t Duplicates() const { return duplicates_; }
    bool EotSeen() const { return eotSeen_; }
    // Sendings per block: element k counts the sendings taken for block k + 1.
    const std::vector<uint32_t>& Sendings() const { return sendings_; }
    const std::vector<XmodemEvent>& Events() const { return events_; }
    uint64_t StrayBytes() const { return stray_; }

private:
    void TakeBlock(std::vector<uint8_t>& answer);
    void CountSending(uint32_t block);

    XmodemReceiverConfig config_;
    std::vector<uint8_t> block_;  // the block being received
    std::vector<uint8_t> file_;
    std::vector<uint32_t> sendings_;
    std::vector<XmodemEvent> events_;
    uint32_t accepted_ = 0;
    uint32_t naks_ = 0;
    uint32_t duplicates_ = 0;
    uint64_t stray_ = 0;
    bool started_ = false;
    bool eotSeen_ = false;
};

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit first.
uint16_t XmodemCrc16(const uint8_t* data, std::size_t size);
