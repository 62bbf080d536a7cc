// The segment upgrade: a segmented image goes to the device over its bus as framed blocks. The
// device type and the first table entry's flags choose one of three variants; nothing is read
// back, so success means the transfer position reached the end of the image.
#include <algorithm>
#include <array>
#include <cstring>

#include "link/device_link.h"
#include "platform/engine/engine.h"
#include "upgrade/boot_frame.h"
#include "upgrade/bus_frame.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/operator_abort.h"
#include "upgrade/procedures.h"
#include "upgrade/segment_table.h"
#include "upgrade/transfer_steps.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/wire_templates.h"

namespace {

constexpr double kCommandPauseSeconds = 6.0;
constexpr double kDataFrameDelaySeconds = 0.1;
constexpr uint32_t kBusProgressInterval = 960;
constexpr uint32_t kBootProgressInterval = 1024;
constexpr uint8_t kApplcodeAddress1 = 13;
constexpr uint8_t kApplcodeAddress2 = 255;
constexpr size_t kBurstLength = 100;

bool FlagsSet(uint8_t flags, uint8_t mask) { return (flags & mask) == mask; }

// Whether the opened device takes a segmented image segment by segment; one without pin
// configuration takes it whole. The type stays known after the close.
bool TakesSegments() { return deviceLink.deviceType != kDeviceTypeNoPinConfiguration; }

size_t BuildSegmentCommandFrame(const SegmentDescriptor& segment, uint8_t command, uint8_t* frame) {
    if (command == CMD_APPLCODE) {
        std::array<uint8_t, 8> payload = ApplCodePayloadTemplate;
        payload[kApplcodePayloadAddress1Index] = segment.address1;
        payload[kApplcodePayloadAddress2Index] = segment.address2;
        return BuildBusCommandFrame(BUSCMD_APPLCODE, kApplcodeAddress1, kApplcodeAddress2, 0, 0, payload.data(),
                                    static_cast<uint8_t>(payload.size()), frame, BusPreamble::None);
    }
    return BuildBusCommandFrame(BUSCMD_REPROG, segment.address1, segment.address2, 0, 0, UpgradeUnlockPattern.data(),
                                static_cast<uint8_t>(UpgradeUnlockPattern.size()), frame, BusPreamble::None);
}

// How far a variant got: the position the last started data phase reached, the furthest position
// a whole data phase reached and the furthest end of the segments it sent, the image bytes sent
// over all its data phases, whether any frame failed to go out on the way, and whether the
// operator stopped it.
struct Sent {
    uint32_t position = 0;
    uint32_t furthest = 0;
    uint32_t segmentsEnd = 0;
    uint32_t bytes = 0;
    bool frameLost = false;
    bool aborted = false;

    // A frame of `count` image bytes at the position went out; the view follows every one, the
    // panel's display at its own steps.
    void FrameSent(uint32_t count, uint32_t end, uint32_t imageLength, uint32_t displayInterval, TransferView& view) {
        bytes += std::min(count, end - position);
        view.Progress(position, imageLength, bytes, position % displayInterval == 0);
    }
    // A data phase went out whole, up to the end of its bytes.
    void PhaseSent(uint32_t end) {
        furthest = std::max(furthest, position);
        segmentsEnd = std::max(segmentsEnd, end);
    }
};

bool AllZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The whole table is looked at before the first frame goes out. An entry addressed to this bus
// whose bytes do not match its sum (or that reaches past the end of the image: bytes the file does
// not have) means a damaged image: sending the rest would leave the device with half a firmware, so
// nothing is sent. Entries left out by rule (empty, another unit's address) are named, so the
// operator can tell a partial image from a whole one; a slot that is all zeros is simply unused.
// Returns the number of entries to send, or -1 when the image must not be sent.
int CheckSegmentTable(const uint8_t* image, uint32_t imageLength, TransferView& view) {
    int qualifying = 0;
    for (uint8_t entry = 0; entry < kSegmentCount; ++entry) {
        const uint8_t* raw = image + kImageSegmentTableOffset + kSegmentDescriptorSize * entry;
        const SegmentDescriptor segment = DecodeSegmentDescriptor(raw);
        const SegmentCheck check = CheckSegment(image, kImageCapacity, imageLength, segment);
        NoteFields fields;
        fields.entry = entry;
        switch (check.verdict) {
        case SegmentVerdict::Qualifies: ++qualifying; break;
        case SegmentVerdict::Empty:
            if (!AllZero(raw, kSegmentDescriptorSize)) view.Note(TransferNote::SegmentSkippedEmpty, fields);
            break;
        case SegmentVerdict::NotBusAddress13:
            fields.address = segment.address1;
            view.Note(TransferNote::SegmentSkippedOtherUnit, fields);
            break;
        case SegmentVerdict::OutsideBuffer:
        case SegmentVerdict::PastImageEnd: view.Note(TransferNote::SegmentOutsideImage, fields); return -1;
        case SegmentVerdict::SumMismatch:
            fields.stored = segment.sum;
            fields.computed = check.computedSum;
            view.Note(TransferNote::SegmentDamagedSum, fields);
            return -1;
        }
    }
    if (qualifying == 0) view.Note(TransferNote::NoSegmentToSend, {});
    return qualifying;
}

// A device that takes segments: each qualifying entry behind its own command frame, every frame behind a
// break. A failed send gives up the current segment only; an abort gives up the whole upgrade, since
// sending the later segments would end in a device that holds part of each image.
Sent SendSegments(const uint8_t* image, uint32_t imageLength, uint8_t command, TransferView& view) {
    Sent sent;
    for (uint8_t entry = 0; entry < kSegmentCount; ++entry) {
        ReadSegmentDescriptor(image, entry);
        const SegmentDescriptor segment = currentDescriptor;
        if (!SegmentQualifies(image, kImageCapacity, imageLength, segment)) continue;

        uint8_t commandFrame[kBusFrameMaxSize];
        const size_t commandLength = BuildSegmentCommandFrame(segment, command, commandFrame);
        if (SendWithBreak(commandFrame, static_cast<uint32_t>(commandLength)) != SendResult::Sent) {
            sent.frameLost = true;
            continue;
        }
        EnterPhase(view, PHASE_PAUSE);
        const bool paused = PauseSeconds(kCommandPauseSeconds, PauseAbort::Honoured);
        EnterPhase(view, PHASE_SENDING);
        if (!paused) {
            sent.aborted = true;
            return sent;
        }
        view.Note(TransferNote::DataPhaseStarting, {});

        // Qualifying segments lie inside the image, so the end cannot wrap.
        const uint32_t end = segment.offset + segment.length;
        uint8_t frame[kBusDataFrameMaxSize];
        bool whole = true;
        for (sent.position = segment.offset; sent.position < end; sent.position += kBusDataCount) {
            if (TakeAbortRequest()) {
                sent.aborted = true;
                return sent;
            }
            const size_t length =
                BuildBusDataFrame(segment, sent.position, image, frame, kBusDataCount, BusPreamble::None);
            if (SendWithBreak(frame, static_cast<uint32_t>(length)) != SendResult::Sent) {
                sent.frameLost = true;
                whole = false;
                break;
            }
            sent.FrameSent(kBusDataCount, end, imageLength, kBusProgressInterval, view);
            Delay(kDataFrameDelaySeconds);
        }
        if (whole) sent.PhaseSent(end);
    }
    return sent;
}

// A device without pin configuration, entry 0 flags bits 0 and 2: the burst, the ready-made reprogramming frame, then
// the whole image as bus frames each behind ten zero bytes, all addressed as entry 0.
Sent SendWholeImageAsBusFrames(const uint8_t* image, uint32_t imageLength, const SegmentDescriptor& first,
                               TransferView& view) {
    Sent sent;
    std::array<uint8_t, kBurstLength> burst{};
    std::memcpy(burst.data(), ZeroPreamble.data(), ZeroPreamble.size());
    if (SendBytes(burst.data(), static_cast<uint32_t>(burst.size())) != SendResult::Sent) return sent;

    std::array<uint8_t, 16> reprog = ReprogCommandFrame;
    reprog[kReprogFrameAddress1Index] = first.address1;
    reprog[kReprogFrameAddress2Index] = first.address2;
    if (SendBytes(reprog.data(), static_cast<uint32_t>(reprog.size())) != SendResult::Sent) return sent;

    EnterPhase(view, PHASE_PAUSE);
    PauseSeconds(kCommandPauseSeconds, PauseAbort::LeftPending);
    EnterPhase(view, PHASE_SENDING);
    view.Note(TransferNote::DataPhaseStarting, {});

    uint8_t frame[kBusDataFrameMaxSize];
    for (; sent.position < imageLength; sent.position += kBusDataCount) {
        if (TakeAbortRequest()) break;
        const size_t length =
            BuildBusDataFrame(first, sent.position, image, frame, kBusDataCount, BusPreamble::TenZeros);
        if (SendBytes(frame, static_cast<uint32_t>(length)) != SendResult::Sent) break;
        sent.FrameSent(kBusDataCount, imageLength, imageLength, kBusProgressInterval, view);
    }
    sent.furthest = sent.position;
    return sent;
}

// A device without pin configuration otherwise: the whole image as boot frames tagged with the
// command code.
Sent SendWholeImageAsBootFrames(const uint8_t* image, uint32_t imageLength, uint8_t tag, TransferView& view) {
    view.Note(TransferNote::DataPhaseStarting, {});
    Sent sent;
    uint8_t frame[kBootFrameSize];
    for (; sent.position < imageLength; sent.position += kBootFrameDataLength) {
        if (TakeAbortRequest()) break;
        BuildBootFrame(sent.position, image + sent.position, frame, tag);
        if (SendBytes(frame, kBootFrameSize) != SendResult::Sent) break;
        sent.FrameSent(kBootFrameDataLength, imageLength, imageLength, kBootProgressInterval, view);
    }
    sent.furthest = sent.position;
    return sent;
}

}  // namespace

uint32_t RunSegmentUpgrade(TransferView& view) {
    const uint8_t* image = sendImage.bytes;
    const uint32_t imageLength = sendImage.length;
    const uint8_t command = upgradeState.command.load();
    Sent sent;

    // 1. Start.
    SetUpgradeResult(FailureClass::None);
    EnterPhase(view, PHASE_SENDING);
    view.AbortUsable(true);

    // 2. Open the device in the bus configuration.
    if (OpenDevice(kDeviceModeBus) != OpenResult::Opened) {
        SetUpgradeResult(FailureClass::NotDelivered);
    } else {
        // 3. The progress display and the log, the log started afresh before the display is set
        // to 0.
        view.ShowTransferDisplay(true);
        view.StartLog(TransferNote::SegmentedHeading);
        view.Progress(0, imageLength, 0, true);

        // 4, 5. The variant, chosen by the device type and the first entry's flags.
        bool refused = false;
        ReadSegmentDescriptor(image, 0);
        const SegmentDescriptor first = currentDescriptor;
        if (TakesSegments()) {
            // An image marked for the whole-image transfer cannot go segment by segment.
            refused =
                FlagsSet(first.flags, kSegmentFlagUnsegmented) || CheckSegmentTable(image, imageLength, view) <= 0;
            if (!refused) sent = SendSegments(image, imageLength, command, view);
        } else if (FlagsSet(first.flags, kSegmentFlagUnsegmented | kSegmentFlagWholeAsBusFrames)) {
            sent = SendWholeImageAsBusFrames(image, imageLength, first, view);
        } else {
            sent = SendWholeImageAsBootFrames(image, imageLength, command, view);
        }

        // 6. End check: the segments sent covered the image to its end, in whatever order the
        // table lists them. Reaching the end is not enough when a frame was lost on the way: with
        // overlapping entries one segment can reach it while another failed.
        const bool failed = refused || sent.aborted || sent.frameLost;
        if (!failed && sent.furthest < imageLength && TakesSegments()) {
            NoteFields fields;
            fields.reached = sent.segmentsEnd;
            fields.imageLength = imageLength;
            view.Note(TransferNote::SegmentsEndBeforeImage, fields);
        }
        if (failed || sent.furthest < imageLength)
            SetUpgradeResult(FailureClass::NotDelivered);
        else
            view.ShowTransferDisplay(false);
        CloseDevice();
    }

    // 7. Closing steps.
    ProcessSystemEvents();
    view.ShowTransferDisplay(false);
    EndTransfer(view);
    if (upgradeState.result.load() != 0)
        view.Note(TransferNote::SegmentedFailed, {});
    else
        view.Note(TakesSegments() ? TransferNote::SegmentsSent : TransferNote::WholeImageSent, {});
    ReportPinsLeftChanged(view);
    return sent.bytes;
}
