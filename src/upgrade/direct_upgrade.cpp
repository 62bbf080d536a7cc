// The direct upgrade: a ".zal" image goes to the device by XMODEM with a 16-bit CRC at 115200
// baud, one block in flight, each block acknowledged, then EOT and the device's closing output.
#include <algorithm>

#include "link/device_link.h"
#include "platform/engine/engine.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/operator_abort.h"
#include "upgrade/procedures.h"
#include "upgrade/transfer_steps.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/xmodem_block.h"

namespace {

constexpr uint8_t REQUEST = 'C';
constexpr uint8_t ACK = 0x06;
constexpr uint8_t EOT = 0x04;
constexpr uint32_t kDirectBaud = 115200;
constexpr float kReplyTimeout = 10.0f;
constexpr float kDrainTimeout = 1.0f;
// A device that never falls silent must not keep the upgrade open for ever.
constexpr double kDrainLimitSeconds = 30.0;
constexpr int kMaxSendings = 10;
constexpr uint32_t kProgressInterval = 960;

void SetResult(FailureClass failureClass) { SetUpgradeResult(failureClass); }
bool Succeeding() { return upgradeState.result.load() == 0; }

// Anything but an answer: a time-out, an abort, a driver failure, or a link already down (a write
// that failed before it), where reply still holds what an earlier answer left in it.
bool ReadFailed(ReplyRead read) { return read != ReplyRead::OneByte && read != ReplyRead::SeveralBytes; }

// Sends the image block by block; each block goes out again after any reply but ACK, at most ten
// times. Fails with NoReply when a reply cannot be read, with Refused after ten sendings. Returns
// the image bytes acknowledged.
uint32_t SendBlocks(const uint8_t* image, uint32_t imageLength, uint8_t& reply, TransferView& view) {
    ViewReplies replies(view);
    uint8_t block[kXmodemBlockSize];
    uint8_t blockNumber = 1;
    for (uint32_t position = 0; position < imageLength; position += kXmodemBlockDataLength) {
        BuildXmodemBlock(blockNumber, image + position, block);
        ++blockNumber;  // wraps from 255 to 0
        int sendings = 0;
        for (;;) {
            // An abort that came with the last reply (read first, so the verdict can trust it)
            // stops the transfer before the next block goes out.
            if (TakeAbortRequest()) {
                SetResult(FailureClass::NoReply);
                return position;
            }
            ++sendings;
            SendBytes(block, kXmodemBlockSize);  // a failed send shows in the reply read
            if (ReadReplyByte(&reply, kReplyTimeout, replies) != ReplyRead::OneByte) {
                SetResult(FailureClass::NoReply);
                return position;
            }
            if (reply == ACK || sendings == kMaxSendings) break;
        }
        // The tenth sending fails the block even when it was acknowledged.
        if (sendings >= kMaxSendings) {
            SetResult(FailureClass::Refused);
            return position;
        }
        const uint32_t acknowledged = std::min(position + static_cast<uint32_t>(kXmodemBlockDataLength), imageLength);
        view.Progress(position, imageLength, acknowledged, position % kProgressInterval == 0);
    }
    return imageLength;
}

void EndTransmission(uint8_t& reply, TransferView& view) {
    const uint8_t eot = EOT;
    // A failed send would leave the last block's ACK in reply and pass the test below.
    if (TakeAbortRequest() || SendBytes(&eot, 1) != SendResult::Sent) {
        SetResult(FailureClass::NoEndReply);
        return;
    }
    ViewReplies replies(view);
    if (ReadFailed(ReadReplyByte(&reply, kReplyTimeout, replies))) SetResult(FailureClass::NoEndReply);
    if (reply != ACK) SetResult(FailureClass::Refused);
}

// The device's closing output goes to the log for as long as it comes one answer at a time.
void DrainClosingOutput(uint8_t& reply, TransferView& view) {
    ViewReplies replies(view);
    const double deadline = Timer() + kDrainLimitSeconds;
    while (ReadReplyByteUntil(&reply, kDrainTimeout, deadline, replies) == ReplyRead::OneByte && Timer() < deadline) {
    }
}

}  // namespace

float directRequestTimeout = 60.0f;

uint32_t RunDirectUpgrade(TransferView& view) {
    const uint8_t* image = sendImage.bytes;
    const uint32_t imageLength = sendImage.length;
    uint8_t reply = 0;
    uint32_t sent = 0;

    // 1, 2. Start, and ask the operator to power the device up.
    SetResult(FailureClass::None);
    view.AbortUsable(true);
    view.SendButtonsUsable(false);
    view.StartLog(TransferNote::PowerUpRequest);

    // 3, 4. Open in the direct configuration at 115200 baud.
    if (OpenDevice(kDeviceModeDirect) != OpenResult::Opened) SetResult(FailureClass::NotDelivered);
    if (Succeeding()) {
        if (!StoreStatus(FT_SetBaudRate(deviceLink.handle, kDirectBaud))) SetResult(FailureClass::RateRefused);
    }
    // 5. The progress display.
    if (Succeeding()) {
        view.ShowTransferDisplay(true);
        view.Progress(0, imageLength, 0, true);
    }

    // 6. A lone "C" within 60 s: no byte before it and none within 0.3 s after it.
    if (Succeeding()) {
        EnterPhase(view, PHASE_WAITING);
        ViewReplies replies(view);
        if (ReadReplyByte(&reply, directRequestTimeout, replies) != ReplyRead::OneByte)
            SetResult(FailureClass::Refused);
        if (reply != REQUEST) SetResult(FailureClass::Refused);
    }
    // 7. The blocks.
    if (Succeeding()) {
        EnterPhase(view, PHASE_SENDING);
        sent = SendBlocks(image, imageLength, reply, view);
    }
    // 8. End of transmission.
    if (Succeeding()) EndTransmission(reply, view);

    // 9 to 11. Closing texts.
    view.ShowTransferDisplay(false);
    if (Succeeding()) {
        EnterPhase(view, PHASE_DRAINING);
        DrainClosingOutput(reply, view);
        view.Note(TransferNote::DirectSucceeded, {});
    } else {
        view.Note(TransferNote::DirectFailed, {});
    }
    // A reply read leaves an abort that came while the reply was arriving for the next step; when
    // the run ended there, it is this run's, never the next one's.
    TakeAbortRequest();

    // 12. Close and give the buttons back.
    CloseDevice();
    ReportPinsLeftChanged(view);
    EndTransfer(view);
    return std::min(sent, imageLength);
}
