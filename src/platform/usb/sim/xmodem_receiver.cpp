/*
 * Turns the host's raw byte stream into an uploaded file plus the answers a boot loader would
 * give. Feed gathers bytes in block_ until a frame is complete, then TakeBlock judges it, stores
 * or refuses the payload and clears block_ for the next one. All state lives in the object, so a
 * frame may be cut anywhere between calls.
 */
#include "platform/usb/sim/xmodem_receiver.h"

#include <cstdio>

// Works bit by bit without a table: each byte enters at the top of the register and is shifted out
// through the polynomial. Empty input gives 0.
uint16_t XmodemCrc16(const uint8_t* data, std::size_t size) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

XmodemReceiver::XmodemReceiver(XmodemReceiverConfig config) : config_(std::move(config)) {
    block_.reserve(kXmodemBlockSize);
}

std::vector<uint8_t> XmodemReceiver::Feed(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> answer;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        // Inside a frame every byte is data, so a payload byte of 0x01 or 0x04 neither starts a
        // block nor ends the transfer.
        if (!block_.empty()) {
            block_.push_back(b);
            if (block_.size() == kXmodemBlockSize) TakeBlock(answer);
        } else if (b == kXmodemSoh) {
            started_ = true;
            block_.push_back(b);
        } else if (b == kXmodemEot) {
            started_ = true;
            answer.push_back(kXmodemAck);
            events_.push_back({XmodemEvent::kEot, 0, 0, {}});
            // Only the first EOT brings the banner; a repeated one gets a bare ACK.
            if (!eotSeen_) answer.insert(answer.end(), config_.banner.begin(), config_.banner.end());
            eotSeen_ = true;
        } else {
            // Line noise between blocks: a receiver waits for the next SOH.
            ++stray_;
        }
    }
    return answer;
}

// block must be at least 1, since it is used as block - 1.
void XmodemReceiver::CountSending(uint32_t block) {
    if (sendings_.size() < block) sendings_.resize(block, 0);
    ++sendings_[block - 1];
}

void XmodemReceiver::TakeBlock(std::vector<uint8_t>& answer) {
    const uint8_t number = block_[1];
    const uint8_t complement = block_[2];
    const uint8_t* payload = block_.data() + 3;
    const uint16_t sent = static_cast<uint16_t>(block_[131] << 8 | block_[132]);
    // Block numbers wrap at one byte: after 255 accepted blocks the next is expected as 0, after
    // 256 as 1.
    const uint8_t expected = static_cast<uint8_t>(accepted_ + 1);
    const uint8_t previous = static_cast<uint8_t>(accepted_);

    XmodemEvent ev;
    ev.number = number;
    ev.block = accepted_ + 1;
    if (static_cast<uint8_t>(number + complement) != 0xFF) {
        ev.kind = XmodemEvent::kNak;
        ev.reason = "block number and complement do not match";
    } else if (XmodemCrc16(payload, kXmodemDataSize) != sent) {
        ev.kind = XmodemEvent::kNak;
        ev.reason = "wrong CRC";
    } else if (number == previous && accepted_ > 0) {
        // Before the first accepted block previous is 0, so without the accepted_ > 0 test a block
        // numbered 0 would pass as a repeat.
        ev.kind = XmodemEvent::kDuplicate;
        ev.block = accepted_;
    } else if (number != expected) {
        ev.kind = XmodemEvent::kNak;
        char text[64];
        std::snprintf(text, sizeof text, "block number %u, expected %u", number, expected);
        ev.reason = text;
    } else {
        ev.kind = XmodemEvent::kAccepted;
    }
    // Counted before the deliberate refusal below, so this sending is included: nakCount 2 refuses
    // sendings 1 and 2 and lets the third through.
    CountSending(ev.block);
    if (ev.kind == XmodemEvent::kAccepted &&
        (config_.nakEvery || (ev.block == config_.nakBlock && sendings_[ev.block - 1] <= config_.nakCount))) {
        ev.kind = XmodemEvent::kNak;
        ev.reason = "refused on purpose";
    }

    switch (ev.kind) {
    case XmodemEvent::kAccepted:
        file_.insert(file_.end(), payload, payload + kXmodemDataSize);
        ++accepted_;
        answer.push_back(kXmodemAck);
        break;
    case XmodemEvent::kDuplicate:
        ++duplicates_;
        answer.push_back(kXmodemAck);
        break;
    default:
        ++naks_;
        answer.push_back(kXmodemNak);
        break;
    }
    events_.push_back(std::move(ev));
    // payload points into block_, so this must stay after the copy into file_.
    block_.clear();
}
