// The segment upgrade: a segmented image goes to the device over its bus as framed blocks. The
// device type and the first table entry's flags choose one of three variants; nothing is read
// back, so success means the transfer position reached the end of the image.
#include <array>
#include <cstring>

#include "app/message_tables.h"
#include "link/device_link.h"
#include "upgrade/boot_frame.h"
#include "upgrade/bus_frame.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/segment_table.h"
#include "upgrade/transfer_panel.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/wire_templates.h"
#include "upgrade/operator_abort.h"
#include "upgrade/procedures.h"

namespace {

constexpr double COMMAND_PAUSE_SECONDS = 6.0;
constexpr double DATA_FRAME_DELAY_SECONDS = 0.1;
constexpr uint32_t BUS_PROGRESS_INTERVAL = 960;
constexpr uint32_t BOOT_PROGRESS_INTERVAL = 1024;
constexpr uint8_t APPLCODE_ADDRESS1 = 13;
constexpr uint8_t APPLCODE_ADDRESS2 = 255;
constexpr size_t BURST_LENGTH = 100;

bool FlagsSet(uint8_t flags, uint8_t mask) { return (flags & mask) == mask; }

size_t BuildSegmentCommandFrame(const SegmentDescriptor& segment, uint8_t command, uint8_t* frame) {
    if (command == CMD_APPLCODE) {
        std::array<uint8_t, 8> payload = ApplCodePayloadTemplate;
        payload[APPLCODE_PAYLOAD_ADDRESS1_INDEX] = segment.address1;
        payload[APPLCODE_PAYLOAD_ADDRESS2_INDEX] = segment.address2;
        return BuildBusCommandFrame(BUSCMD_APPLCODE, APPLCODE_ADDRESS1, APPLCODE_ADDRESS2, 0, 0,
                                    payload.data(), static_cast<uint8_t>(payload.size()), frame, 0);
    }
    return BuildBusCommandFrame(BUSCMD_REPROG, segment.address1, segment.address2, 0, 0,
                                UpgradeUnlockPattern.data(),
                                static_cast<uint8_t>(UpgradeUnlockPattern.size()), frame, 0);
}

// How far a variant got: the position the last started data phase reached, and whether any frame
// failed to go out on the way.
struct Sent {
    uint32_t position = 0;
    bool frameLost = false;
};

// Device type non-zero: each qualifying entry behind its own command frame, every frame behind a
// break. A failed send or an abort gives up the current segment only.
Sent SendSegments(const uint8_t* image, uint8_t command) {
    Sent sent;
    for (uint8_t entry = 0; entry < SEGMENT_COUNT; ++entry) {
        ReadSegmentDescriptor(image, entry);
        const SegmentDescriptor segment = currentDescriptor;
        if (!SegmentQualifies(image, IMAGE_CAPACITY, segment)) continue;

        uint8_t commandFrame[BUS_FRAME_MAX_SIZE];
        const size_t commandLength = BuildSegmentCommandFrame(segment, command, commandFrame);
        if (SendWithBreak(commandFrame, static_cast<uint32_t>(commandLength)) != 0) {
            sent.frameLost = true;
            continue;
        }
        upgradeState.phase.store(PHASE_PAUSE);
        const bool paused = PauseSeconds(COMMAND_PAUSE_SECONDS, true);
        upgradeState.phase.store(PHASE_SENDING);
        if (!paused) continue;
        AppendLog(Message(M012));

        // Qualifying segments lie inside the buffer, so the end cannot wrap.
        const uint32_t end = segment.offset + segment.length;
        uint8_t frame[BUS_DATA_FRAME_MAX_SIZE];
        for (sent.position = segment.offset; sent.position < end; sent.position += BUS_DATA_COUNT) {
            if (TakeAbortRequest()) break;
            const size_t length = BuildBusDataFrame(sent.position, image, frame, BUS_DATA_COUNT, 0);
            if (SendWithBreak(frame, static_cast<uint32_t>(length)) != 0) {
                sent.frameLost = true;
                break;
            }
            if (sent.position % BUS_PROGRESS_INTERVAL == 0) ShowProgress(sent.position);
            Delay(DATA_FRAME_DELAY_SECONDS);
        }
    }
    return sent;
}

// Device type 0, entry 0 flags bits 0 and 2: the burst, the ready-made reprogramming frame, then
// the whole image as bus frames each behind ten zero bytes.
uint32_t SendWholeImageAsBusFrames(const uint8_t* image, uint32_t imageLength) {
    std::array<uint8_t, BURST_LENGTH> burst{};
    std::memcpy(burst.data(), ZeroPreamble.data(), ZeroPreamble.size());
    if (SendBytes(burst.data(), static_cast<uint32_t>(burst.size())) != 0) return 0;

    std::array<uint8_t, 16> reprog = ReprogCommandFrame;
    reprog[REPROG_FRAME_ADDRESS1_INDEX] = currentDescriptor.address1;
    reprog[REPROG_FRAME_ADDRESS2_INDEX] = currentDescriptor.address2;
    if (SendBytes(reprog.data(), static_cast<uint32_t>(reprog.size())) != 0) return 0;

    upgradeState.phase.store(PHASE_PAUSE);
    PauseSeconds(COMMAND_PAUSE_SECONDS, false);
    upgradeState.phase.store(PHASE_SENDING);
    AppendLog(Message(M012));

    uint32_t position = 0;
    uint8_t frame[BUS_DATA_FRAME_MAX_SIZE];
    for (; position < imageLength; position += BUS_DATA_COUNT) {
        if (TakeAbortRequest()) break;
        const size_t length = BuildBusDataFrame(position, image, frame, BUS_DATA_COUNT, 1);
        if (SendBytes(frame, static_cast<uint32_t>(length)) != 0) break;
        if (position % BUS_PROGRESS_INTERVAL == 0) ShowProgress(position);
    }
    return position;
}

// Device type 0 otherwise: the whole image as boot frames tagged with the command code.
uint32_t SendWholeImageAsBootFrames(const uint8_t* image, uint32_t imageLength, uint8_t tag) {
    AppendLog(Message(M012));
    uint32_t position = 0;
    uint8_t frame[BOOT_FRAME_SIZE];
    for (; position < imageLength; position += BOOT_FRAME_DATA_LENGTH) {
        if (TakeAbortRequest()) break;
        BuildBootFrame(position, image + position, frame, tag);
        if (SendBytes(frame, BOOT_FRAME_SIZE) != 0) break;
        if (position % BOOT_PROGRESS_INTERVAL == 0) ShowProgress(position);
    }
    return position;
}

}  // namespace

void RunSegmentUpgrade() {
    const uint8_t* image = sendImage.bytes;
    const uint32_t imageLength = sendImage.length;
    const uint8_t command = upgradeState.command.load();

    // 1. Start.
    SetUpgradeResult(0);
    upgradeState.phase.store(PHASE_SENDING);
    SetAbortDimmed(false);

    // 2. Open the device in the bus configuration.
    if (OpenDevice(DEVICE_MODE_BUS) < 0) {
        SetUpgradeResult(3);
    } else {
        // 3. The progress display and the log.
        ShowTransferDisplay();
        ResetLog(Message(M000));

        // 4, 5. The variant, chosen by the device type and the first entry's flags.
        Sent sent;
        bool refused = false;
        ReadSegmentDescriptor(image, 0);
        const uint8_t firstFlags = currentDescriptor.flags;
        if (deviceLink.deviceType != 0) {
            // An image marked for the whole-image transfer cannot go segment by segment.
            refused = FlagsSet(firstFlags, SEGMENT_FLAG_UNSEGMENTED);
            if (!refused) sent = SendSegments(image, command);
        } else if (FlagsSet(firstFlags, SEGMENT_FLAG_UNSEGMENTED | SEGMENT_FLAG_WHOLE_AS_BUS_FRAMES)) {
            sent.position = SendWholeImageAsBusFrames(image, imageLength);
        } else {
            sent.position = SendWholeImageAsBootFrames(image, imageLength, command);
        }

        // 6. End check. Reaching the end of the image is not enough when a frame was lost on the
        // way: with overlapping entries an earlier segment can reach it while a later one failed.
        if (refused || sent.position < imageLength || sent.frameLost) SetUpgradeResult(3);
        else HideTransferDisplay();
        CloseDevice();
    }

    // 7. Closing steps.
    ProcessSystemEvents();
    HideTransferDisplay();
    EndTransfer();
    if (upgradeState.result.load() != 0)
        AppendLog("Transmission FAILED!");
    else
        AppendLog(Message(deviceLink.deviceType != 0 ? M006 : M007));
    ReportPinsLeftChanged();
}
