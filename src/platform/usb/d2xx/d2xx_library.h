// FTDI's D2XX driver library (FTD2XX.DLL), installed on the operator's machine with FTDI's
// Windows driver package and loaded at run time from the system directory only; we never ship it.
// The prototypes are ours, written from FTDI's published "D2XX Programmer's Guide": every
// function is WINAPI (__stdcall), returns an FT_STATUS (a DWORD, 0 FT_OK) and takes the
// library's handle first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/usb/usb_driver.h"

// One entry of FT_GetDeviceInfoList, as the guide lays out FT_DEVICE_LIST_INFO_NODE.
struct D2xxListNode {
    DWORD flags;  // bit 0: opened by a process; bit 1: high-speed
    DWORD type;   // device type code (5: FT232R)
    DWORD id;     // vendor id << 16 | product id
    DWORD locationId;
    char serialNumber[16];
    char description[64];
    void* handle;
};
constexpr DWORD kD2xxFlagOpened = 1;

// FT_OpenEx's ways to name a device.
constexpr DWORD kD2xxOpenBySerialNumber = 1;
constexpr DWORD kD2xxOpenByLocation = 4;
// FT_SetEventNotification: an event is set when a character arrives.
constexpr DWORD kD2xxEventRxChar = 1;
// FT_GetModemStatus: the line status byte (second byte) bit that says the transmitter is empty.
constexpr DWORD kD2xxLineStatusTransmitterEmpty = 0x40 << 8;

// The FT_STATUS codes the guide documents beyond those usb_driver.h names.
enum : FT_STATUS {
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_DEVICE_LIST_NOT_READY = 19,
};

// The name of a status ("FT_DEVICE_NOT_FOUND"), or "status N" for one the guide does not list.
std::string D2xxStatusName(FT_STATUS status);

using D2xxHandle = void*;

// The functions the d2xx backend uses, resolved from the loaded library.
struct D2xxLibrary {
    FT_STATUS(WINAPI* CreateDeviceInfoList)(DWORD* count);
    FT_STATUS(WINAPI* GetDeviceInfoList)(D2xxListNode* list, DWORD* count);
    FT_STATUS(WINAPI* OpenEx)(void* arg, DWORD flags, D2xxHandle* handle);
    FT_STATUS(WINAPI* Close)(D2xxHandle handle);
    FT_STATUS(WINAPI* Read)(D2xxHandle handle, void* buffer, DWORD count, DWORD* got);
    FT_STATUS(WINAPI* Write)(D2xxHandle handle, void* buffer, DWORD count, DWORD* written);
    FT_STATUS(WINAPI* SetBaudRate)(D2xxHandle handle, DWORD baud);
    FT_STATUS(WINAPI* SetDataCharacteristics)(D2xxHandle handle, UCHAR bits, UCHAR stop, UCHAR parity);
    FT_STATUS(WINAPI* SetFlowControl)(D2xxHandle handle, USHORT flow, UCHAR xon, UCHAR xoff);
    FT_STATUS(WINAPI* SetTimeouts)(D2xxHandle handle, DWORD readMs, DWORD writeMs);
    FT_STATUS(WINAPI* SetLatencyTimer)(D2xxHandle handle, UCHAR ms);
    FT_STATUS(WINAPI* GetStatus)(D2xxHandle handle, DWORD* rx, DWORD* tx, DWORD* event);
    FT_STATUS(WINAPI* GetModemStatus)(D2xxHandle handle, DWORD* status);
    FT_STATUS(WINAPI* SetEventNotification)(D2xxHandle handle, DWORD mask, void* event);
    FT_STATUS(WINAPI* Purge)(D2xxHandle handle, DWORD mask);
    FT_STATUS(WINAPI* ResetPort)(D2xxHandle handle);
    FT_STATUS(WINAPI* CyclePort)(D2xxHandle handle);
    FT_STATUS(WINAPI* SetBitMode)(D2xxHandle handle, UCHAR mask, UCHAR mode);
    FT_STATUS(WINAPI* ReadEE)(D2xxHandle handle, DWORD wordOffset, WORD* value);
    FT_STATUS(WINAPI* WriteEE)(D2xxHandle handle, DWORD wordOffset, WORD value);
};

// The library, loaded once per process; null with *reason set (which file or function is missing
// and which driver package to install) when it cannot be used.
const D2xxLibrary* D2xxLoad(std::string* reason);
