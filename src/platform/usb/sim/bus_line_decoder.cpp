/*
 * Turns a stream of bytes, each kept with its baud rate, into records of frames, breaks, filler
 * and faults, and writes the data of accepted frames to simulated memories. Feed queues the bytes
 * and Process decodes them from head_ on, leaving an unfinished frame queued until more bytes, a
 * break or Finish settles it. Lead-in counts gather until a delimited frame takes them. Valid bus
 * frames also pass an erase check against the arrival time given to Feed.
 */
#include "platform/usb/sim/bus_line_decoder.h"

#include <cstdio>

namespace {

// Compact the pending bytes once this much has been decoded off their front.
constexpr std::size_t kCompactAfter = 4096;
// A host that waits exactly the erase time reads the same clock in another order; rounding in
// those sums is not an early frame.
constexpr double kClockRounding = 1e-6;

}  // namespace

void BusLineDecoder::Feed(const uint8_t* data, std::size_t size, uint32_t baud, double arrivedAt) {
    now_ = arrivedAt;
    for (std::size_t i = 0; i < size; ++i) {
        // The rate decides: a zero at 60000 baud is a break, while a zero at 115200 is queued,
        // since it may belong to a frame.
        if (data[i] == 0 && baud == kBreakBaud) {
            // Decode what came before the break first: only an unfinished frame is cut by it.
            Process();
            if (head_ < pending_.size()) {
                malformed_.push_back({"frame cut by a break", Take(pending_.size() - head_), pendingBaud_[head_]});
                Drop(pending_.size() - head_);
            }
            strayOpen_ = false;
            ++breaks_;
            ++leadIn_.breaks;
            continue;
        }
        pending_.push_back(data[i]);
        pendingBaud_.push_back(baud);
    }
    Process();
}

void BusLineDecoder::Finish() {
    Process();
    if (head_ < pending_.size()) {
        malformed_.push_back({"incomplete frame", Take(pending_.size() - head_), pendingBaud_[head_]});
        Drop(pending_.size() - head_);
    }
    strayOpen_ = false;
}

void BusLineDecoder::Process() {
    while (head_ < pending_.size()) {
        const uint8_t b = pending_[head_];
        const uint32_t baud = pendingBaud_[head_];
        if (b != kBusFrameStart && b != kBootFrameStart) {
            if (b == 0) {
                ++zeroFiller_;
                ++leadIn_.zeros;
                strayOpen_ = false;
            } else {
                AddStray(b, baud);
            }
            Drop(1);
            continue;
        }
        strayOpen_ = false;
        const uint8_t* at = pending_.data() + head_;
        const std::size_t size = pending_.size() - head_;
        if (b == kBusFrameStart) {
            BusFrameParse p = ParseBusFrame(at, size);
            // The bytes stay queued, and the frame is parsed again from its start byte on the next
            // call.
            if (p.result == FrameParse::kNeedMore) break;
            if (p.delimited) {
                LineBusFrame rec;
                rec.ok = p.result == FrameParse::kFrame;
                rec.reason = p.reason;
                rec.leadIn = leadIn_;
                rec.baud = baud;
                rec.raw = Take(p.consumed);
                rec.frame = std::move(p.frame);
                // Must run before the record is moved away, as it can clear ok and set the reason.
                // p.result stays kFrame, so a refused frame is not listed as malformed.
                if (rec.ok) TakeBusFrame(rec);
                busFrames_.push_back(std::move(rec));
                leadIn_ = {};
            }
            // A malformed frame that was delimited is recorded both in busFrames_ and here; one
            // that was not leaves leadIn_ to the next frame.
            if (p.result == FrameParse::kMalformed) malformed_.push_back({p.reason, Take(p.consumed), baud});
            Drop(p.consumed);
        } else {
            BootFrameParse p = ParseBootFrame(at, size);
            if (p.result == FrameParse::kNeedMore) break;
            if (p.delimited) {
                LineBootFrame rec;
                rec.ok = p.result == FrameParse::kFrame;
                rec.reason = p.reason;
                rec.leadIn = leadIn_;
                rec.baud = baud;
                rec.frame = p.frame;
                if (rec.ok) bootMemory_.Write(rec.frame.address, rec.frame.data.data(), rec.frame.data.size());
                bootFrames_.push_back(std::move(rec));
                leadIn_ = {};
            }
            if (p.result == FrameParse::kMalformed) malformed_.push_back({p.reason, Take(p.consumed), baud});
            Drop(p.consumed);
        }
    }
    // With 5000 bytes queued, nothing moves while head_ is 4095; at 4096 the remaining 904 shift
    // down. Both vectors are cut alike to keep each byte matched with its rate.
    if (head_ >= kCompactAfter || head_ == pending_.size()) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
        pendingBaud_.erase(pendingBaud_.begin(), pendingBaud_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void BusLineDecoder::TakeBusFrame(LineBusFrame& rec) {
    if (!rec.frame.isData) {
        erasing_ = eraseTime_ > 0;
        commandAt_ = now_;
        return;
    }
    const double since = now_ - commandAt_;
    // With a 2 s erase, data 1.5 s after the command is refused, and data at 1.9999995 s passes. A
    // refusal leaves erasing_ set and the wait still counted from the same command.
    if (erasing_ && since < eraseTime_ - kClockRounding) {
        char why[128];
        std::snprintf(why, sizeof why, "refused: came %.3f s after the command frame, within the %.3f s erase", since,
                      eraseTime_);
        rec.ok = false;
        rec.reason = why;
        return;
    }
    erasing_ = false;
    const uint16_t key = static_cast<uint16_t>(rec.frame.address1 << 8 | rec.frame.address2);
    memories_[key].Write(rec.frame.position, rec.frame.data.data(), rec.frame.data.size());
}

void BusLineDecoder::AddStray(uint8_t byte, uint32_t baud) {
    if (!strayOpen_) {
        malformed_.push_back({{}, {}, baud});
        strayOpen_ = true;
    }
    // The last entry is the open run, because strayOpen_ is cleared whenever another kind of entry
    // is added.
    LineMalformed& run = malformed_.back();
    run.bytes.push_back(byte);
    run.reason = std::to_string(run.bytes.size()) + " stray byte(s) outside any frame";
}

void BusLineDecoder::Drop(std::size_t count) { head_ += count; }

std::vector<uint8_t> BusLineDecoder::Take(std::size_t count) const {
    return {pending_.begin() + static_cast<std::ptrdiff_t>(head_),
            pending_.begin() + static_cast<std::ptrdiff_t>(head_ + count)};
}
