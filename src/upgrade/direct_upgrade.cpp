// The direct upgrade: a ".zal" image goes to the device by XMODEM with a 16-bit CRC at 115200
// baud, one block in flight, each block acknowledged, then EOT and the device's closing output.
#include <string>

#include "link/device_link.h"
#include "platform/engine/engine.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/transfer_panel.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/operator_abort.h"
#include "upgrade/procedures.h"
#include "upgrade/xmodem_block.h"

namespace {

constexpr uint8_t REQUEST = 'C';
constexpr uint8_t ACK = 0x06;
constexpr uint8_t EOT = 0x04;
constexpr uint32_t DIRECT_BAUD = 115200;
constexpr float REQUEST_TIMEOUT = 60.0f;
constexpr float REPLY_TIMEOUT = 10.0f;
constexpr float DRAIN_TIMEOUT = 1.0f;
// A device that never falls silent must not keep the upgrade open for ever.
constexpr double DRAIN_LIMIT_SECONDS = 30.0;
constexpr int MAX_SENDINGS = 10;
constexpr uint32_t PROGRESS_INTERVAL = 960;

const std::string RULE(58, '-');

void SetResult(int failureClass) { SetUpgradeResult(failureClass); }
bool Succeeding() { return upgradeState.result.load() == 0; }

// Sends the image block by block; each block goes out again after any reply but ACK, at most ten
// times. Fails with class 5 when a reply cannot be read, with class 4 after ten sendings.
void SendBlocks(const uint8_t* image, uint32_t imageLength, uint8_t& reply) {
    uint8_t block[XMODEM_BLOCK_SIZE];
    uint8_t blockNumber = 1;
    for (uint32_t position = 0; position < imageLength; position += XMODEM_BLOCK_DATA_LENGTH) {
        BuildXmodemBlock(blockNumber, image + position, block);
        ++blockNumber;  // wraps from 255 to 0
        int sendings = 0;
        for (;;) {
            ++sendings;
            SendBytes(block, XMODEM_BLOCK_SIZE);  // a failed send shows in the reply read
            if (ReadReplyByte(&reply, REPLY_TIMEOUT) != 0) {
                SetResult(5);
                return;
            }
            if (reply == ACK || sendings == MAX_SENDINGS) break;
        }
        // The tenth sending fails the block even when it was acknowledged.
        if (sendings >= MAX_SENDINGS) {
            SetResult(4);
            return;
        }
        if (position % PROGRESS_INTERVAL == 0) ShowProgress(position);
    }
}

void EndTransmission(uint8_t& reply) {
    const uint8_t eot = EOT;
    // A failed send would leave the last block's ACK in reply and pass the test below.
    if (SendBytes(&eot, 1) != 0) {
        SetResult(6);
        return;
    }
    if (ReadReplyByte(&reply, REPLY_TIMEOUT) < 0) SetResult(6);
    if (reply != ACK) SetResult(4);
}

void DrainClosingOutput(uint8_t& reply) {
    const double deadline = Timer() + DRAIN_LIMIT_SECONDS;
    while (ReadReplyByteUntil(&reply, DRAIN_TIMEOUT, deadline) == 0 && Timer() < deadline) {
    }
}

}  // namespace

void RunDirectUpgrade() {
    const uint8_t* image = sendImage.bytes;
    const uint32_t imageLength = sendImage.length;
    uint8_t reply = 0;

    // 1, 2. Start, and ask the operator to power the device up.
    SetResult(0);
    SetAbortDimmed(false);
    SetSendButtonsDimmed(true);
    ResetLog(("Please Power Up the device. \n" + RULE + "\n").c_str());

    // 3, 4. Open in the direct configuration at 115200 baud.
    if (OpenDevice(DEVICE_MODE_DIRECT) < 0) SetResult(3);
    if (Succeeding()) {
        if (!StoreStatus(FT_SetBaudRate(deviceLink.handle, DIRECT_BAUD))) SetResult(2);
    }
    // 5. The progress display.
    if (Succeeding()) ShowTransferDisplay();

    // 6. A lone "C" within 60 s: no byte before it and none within 0.3 s after it.
    upgradeState.phase.store(PHASE_WAITING);
    if (Succeeding()) {
        if (ReadReplyByte(&reply, REQUEST_TIMEOUT) != 0) SetResult(4);
        if (reply != REQUEST) SetResult(4);
    }
    // 7. The blocks.
    upgradeState.phase.store(PHASE_SENDING);
    if (Succeeding()) SendBlocks(image, imageLength, reply);
    // 8. End of transmission.
    if (Succeeding()) EndTransmission(reply);

    // 9 to 11. Closing texts.
    HideTransferDisplay();
    if (Succeeding()) {
        upgradeState.phase.store(PHASE_DRAINING);
        DrainClosingOutput(reply);
        AppendLog(("\n" + RULE + "\nReprogramming ended correctly.\n").c_str());
    } else {
        AppendLog(("\n" + RULE + "\nReprogramming FAILED!\n").c_str());
    }

    // 12. Close and give the buttons back.
    CloseDevice();
    ReportPinsLeftChanged();
    EndTransfer();
}
