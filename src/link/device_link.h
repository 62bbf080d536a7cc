// The one connection to the USB converter, owned by the upgrade worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/usb/usb_driver.h"

// The link's own record. Written by the upgrade worker's thread only (OpenDevice, the sends and
// reads, CloseDevice); a front end reads it only once the worker has ended the upgrade.
struct DeviceLink {
    FT_HANDLE handle;                   // 0 while no device is open
    FT_STATUS lastStatus;               // status of the most recent driver call; non-zero stops sends and reads
    uint32_t deviceType;                // type code of the first enumerated device; kept after CloseDevice.
                                        // kDeviceTypeNoPinConfiguration: pins and bit mode are never touched,
                                        // and a segmented image goes to it whole, not segment by segment
    FtProgramData eeprom;               // shared by OpenDevice and CloseDevice
    bool pinsLeftChanged;               // the last close could not give the pins their direct functions back
    bool pinsAwaitReplug;               // the last close put the direct functions back in the EEPROM, but the
                                        // port reset that applies them failed: they apply when it is replugged
    bool busPinsStored;                 // the EEPROM may hold the bus configuration: read so, or written (a
                                        // write that failed half way included) since the open
    bool openFailed;                    // the last OpenDevice found no device, or could not open the one it found
    bool pinsUnconfirmed;               // the open wrote the bus configuration, but its port reset could not make
                                        // sure the chip took it up: the frames may have gone out on unswitched pins
    std::string pinsUnconfirmedReason;  // why, and what to do, as the backend said it
    DriverFailure failure;              // why the last driver call that failed since the open failed (or why
                                        // the open found no device), as the backend that served it said it
    char serialNumber[16];              // of the first enumerated device, as the list gave it; kept after close
};

extern DeviceLink deviceLink;

// Takes the current backend's word on why its last call failed into deviceLink.failure.
void KeepDriverFailure();

// Keeps a driver call's status as the link's last status (a failure there stops later sends and
// reads), and with a failure the backend's reason for it, and tells whether the call succeeded.
// Every driver call of the link goes through it.
inline bool StoreStatus(FT_STATUS status) {
    deviceLink.lastStatus = status;
    if (status != FT_OK) KeepDriverFailure();
    return status == FT_OK;
}

constexpr int kDeviceModeBus = 0;
constexpr int kDeviceModeDirect = 1;

// What an open came to. Each value carries the integer code the link has always been described by.
// A caller takes NotFound and Failed alike, as a device that is not available; deviceLink.openFailed
// tells them apart from a device that was opened and then failed.
enum class OpenResult : int {
    Opened = 0,     // the device is open and configured for the mode
    Failed = -1,    // opening the first device failed (nothing to close), or a later step failed and
                    // the device has been closed again
    NotFound = -2,  // building, allocating or reading the device list failed, or it listed no device
};

// What a close came to. Callers need not look: the handle is gone either way.
enum class CloseResult : int {
    Closed = 0,        // the driver closed the handle
    NotOpen = -1,      // no device was open: nothing was called
    DriverFailed = 1,  // the driver's close failed; as an integer code, its non-zero status, which
                       // stays in deviceLink.lastStatus. The handle is dropped all the same
};

// What a send came to.
enum class SendResult : int {
    Sent = 0,      // every byte was accepted by the driver
    Failed = -1,   // a status query, a baud rate change or a write failed, or a write accepted no
                   // byte; the failing call's status stays in deviceLink.lastStatus (0 for a write
                   // that accepted nothing without a failing status)
    NotTried = 1,  // nothing was sent: an earlier driver call of the link had already failed
};

// Opens the first device listed and gives it the mode's configuration (kDeviceModeBus or
// kDeviceModeDirect). Sets no baud rate: the sends and the direct upgrade do.
OpenResult OpenDevice(int mode);
// Gives a configured chip its direct pins back, then closes the handle. Failures on the way are
// recorded in deviceLink and do not stop the close.
CloseResult CloseDevice();
// 1 while deviceLink holds a handle, else 0.
int IsDeviceOpen();

// Writes the buffer at the current baud rate.
SendResult SendBytes(const uint8_t* buffer, uint32_t count);
// Holds the line low (a zero byte at 60000 baud), then writes the buffer at 250000 baud, the rate it
// leaves set.
SendResult SendWithBreak(const uint8_t* buffer, uint32_t count);

constexpr uint32_t kReceiveBufferSize = 16777216;

// Who a reply read reports to while it waits: the text the device sends, and whether the operator
// asked to stop. The link knows nothing of who is listening.
class ReplyListener {
public:
    virtual ~ReplyListener() = default;
    // The received text, control bytes left out, in pieces of at most 999 characters.
    virtual void ReplyText(const char* text) = 0;
    // Looked at once per poll. true: the operator asked to stop, and the request counts as honoured.
    virtual bool TakeAbortRequest() = 0;
    // Whether the operator asked to stop, the request left pending: a reply already coming in is
    // finished with what has come, and the request is honoured at the procedure's next step.
    virtual bool AbortRequested() = 0;
};

// What a reply read came to.
enum class ReplyRead {
    OneByte,       // exactly one byte came: the device's control answer, stored in reply
    SeveralBytes,  // more than one came (text, or a control byte with more behind it); the first
                   // is stored in reply
    LinkDown,      // nothing was tried: an earlier driver call of the link had already failed
    DriverFailed,  // a status or read call failed during the wait
    TimedOut,      // nothing within the time-out (counted from the last byte waiting)
    Aborted,       // the listener took the operator's abort request, before anything came
};

// Waits for the device's answer and collects it until the device falls quiet (0.3 s without a new
// byte) or a lone ACK came; the text goes to the listener, the first byte to reply. reply is left
// as it was unless something came. An abort request ends the wait at once: with Aborted when
// nothing has come, else with what has come, the request left pending for the caller's next step.
ReplyRead ReadReplyByte(uint8_t* reply, float timeoutSeconds, ReplyListener& listener);
// As ReadReplyByte, but a reply still coming in at `deadline` (engine clock) is cut there, and
// nothing received by then is a time-out.
ReplyRead ReadReplyByteUntil(uint8_t* reply, float timeoutSeconds, double deadline, ReplyListener& listener);
// Hands the length bytes of text to the listener less NUL and the control bytes the device frames
// its answers with.
void LogReceived(const char* text, size_t length, ReplyListener& listener);
