// The transfer view: the one way a running upgrade tells the outside what happens. The worker and
// the procedures call it as their steps say; the panels are one implementation (app/panel_view),
// the terminal's output and the window's banner are others. Nothing learns what happened by
// reading a panel's controls.
//
// Every call comes on the worker's thread, in the order things happen. An implementation that
// shows them on another thread queues them there in the same order.
#pragma once

#include <cstdint>

#include "upgrade/transfer_outcome.h"
#include "upgrade/upgrade_state.h"

// The log lines the procedures write. The procedures name the fact; a view words it (the panels in
// the operator's language, from the message table), so no text is held in the core.
enum class TransferNote {
    PowerUpRequest,           // direct: the log starts with the request to power the device up
    DirectSucceeded,          // direct: the closing line of a good transfer
    DirectFailed,             // direct: the closing line of a failed one
    SegmentedHeading,         // segmented: the log starts afresh with this line
    DataPhaseStarting,        // segmented: the image bytes start going out (after the pause)
    SegmentsSent,             // segmented, device type non-zero: every qualifying segment went out
    WholeImageSent,           // segmented, device type 0: the whole image went out
    SegmentedFailed,          // segmented: the closing line of a failed transfer
    SegmentSkippedEmpty,      // entry `entry` has a length of 0 (but is not an all-zero, unused slot)
    SegmentSkippedOtherUnit,  // entry `entry` is addressed to bus unit `address`
    SegmentDamagedSum,        // entry `entry`: its bytes do not match its sum (`stored`, `computed`)
    SegmentOutsideImage,      // entry `entry` reaches past the image
    NoSegmentToSend,          // no entry qualifies: nothing was sent
    SegmentsEndBeforeImage,   // every segment went out whole, but they end at `reached`, before the
                              // image's end (`imageLength`)
    PinsLeftChanged,          // the close could not give the converter's pins their direct functions back
    PinsAwaitReplug,          // back in the EEPROM, but the port reset that applies them failed
    PinsUnconfirmed,          // the bus pins were written, but nothing confirmed the converter took them up
};

// What some notes carry; the others leave it as it is.
struct NoteFields {
    int entry = 0;
    int address = 0;
    uint16_t stored = 0;
    uint16_t computed = 0;
    uint32_t reached = 0;
    uint32_t imageLength = 0;
};

// What the worker knows when it picks up a command.
struct TransferStart {
    uint8_t command = 0;       // CMD_REPROG or CMD_APPLCODE
    bool direct = false;       // a ".zal" image by XMODEM, else segmented
    uint32_t imageLength = 0;  // bytes in the image being sent
};

class TransferView {
public:
    virtual ~TransferView() = default;

    // The worker has picked up a command; a procedure runs next.
    virtual void Started(const TransferStart& start) = 0;
    // The log starts afresh with the note's line.
    virtual void StartLog(TransferNote note) = 0;
    // A line added to the log.
    virtual void Note(TransferNote note, const NoteFields& fields) = 0;
    // Text the device sent (control bytes already left out), in pieces of at most 999 characters.
    virtual void Received(const char* text) = 0;
    // The progress display (and the converter's rate beside it, where shown) appears or goes; once
    // shown, a Progress event at position 0 sets it to its start.
    virtual void ShowTransferDisplay(bool shown) = 0;
    // After every frame or block that went out (acknowledged, for a direct image). position: the
    // image offset of that frame or block; total: the image's length; overall: image bytes sent so
    // far in this upgrade, to the byte (for a segmented image, over every segment). displayStep:
    // the position is one at which the panel's progress display is set (every tenth bus frame,
    // every sixteenth boot frame, every fifteenth block, counted from the image's start), which
    // keeps the traffic to the panel as low as it has always been; the other views follow every
    // event.
    virtual void Progress(uint32_t position, uint32_t total, uint32_t overall, bool displayStep) = 0;
    virtual void Phase(UpgradePhase phase) = 0;
    virtual void AbortUsable(bool usable) = 0;
    // false: the send buttons may not be pressed; true: the transfer gives them back, and the
    // view lets them be pressed as far as its own rules allow (an image must be loaded).
    virtual void SendButtonsUsable(bool usable) = 0;
    // The procedure has returned: closing texts, close and buttons are done.
    virtual void Ended(const TransferOutcome& outcome) = 0;
};
