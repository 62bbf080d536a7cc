// The one connection to the USB converter, owned by the upgrade worker.
#pragma once

#include <cstdint>

#include "platform/usb/usb_driver.h"

struct DeviceLink {
    FT_HANDLE handle;       // 0 while no device is open
    FT_STATUS lastStatus;   // status of the most recent driver call; non-zero stops sends and reads
    uint32_t deviceType;    // type code of the first enumerated device; kept after CloseDevice
    FtProgramData eeprom;   // shared by OpenDevice and CloseDevice
    bool pinsLeftChanged;   // the last close could not give the pins their direct functions back
    bool pinsAwaitReplug;   // the last close put the direct functions back in the EEPROM, but the
                            // port reset that applies them failed: they apply when it is replugged
    bool busPinsStored;     // the EEPROM may hold the bus configuration: read so, or written (a
                            // write that failed half way included) since the open
    bool openFailed;        // the last OpenDevice found no device, or could not open the one it found
    char serialNumber[16];  // of the first enumerated device, as the list gave it; kept after close
};

extern DeviceLink deviceLink;

// Keeps a driver call's status as the link's last status (a failure there stops later sends and
// reads) and tells whether the call succeeded. Every driver call of the link goes through it.
inline bool StoreStatus(FT_STATUS status) {
    deviceLink.lastStatus = status;
    return status == FT_OK;
}

constexpr int DEVICE_MODE_BUS = 0;
constexpr int DEVICE_MODE_DIRECT = 1;

int OpenDevice(int mode);
int CloseDevice();
int IsDeviceOpen();

int SendBytes(const uint8_t* buffer, uint32_t count);
int SendWithBreak(const uint8_t* buffer, uint32_t count);

constexpr uint32_t RECEIVE_BUFFER_SIZE = 16777216;
int ReadReplyByte(uint8_t* reply, float timeoutSeconds);
// As ReadReplyByte, but a reply still coming in at `deadline` (engine clock) is cut there, and
// nothing received by then is a time-out.
int ReadReplyByteUntil(uint8_t* reply, float timeoutSeconds, double deadline);
void LogReceived(const char* text);
