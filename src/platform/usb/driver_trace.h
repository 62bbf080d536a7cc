// The driver trace: while a trace file is set (UsbSetTrace), every driver call is written as one
// JSON object per line, in call order:
//   {"op":"FT_Write","status":0,"t":1.25,"asked":3,"written":3,"data":"616263"}
// with `t` in clock seconds since the trace started. A run of identical FT_GetStatus calls (same
// status, same rx) becomes one line with "repeat" set to its length, written when another call
// comes, the trace is flushed or switched off, or the run has lasted a second (a longer run goes
// on in a new line).
//
// Every other line is in the file when its call returns, so the trace of a program that crashed
// or was killed is complete up to its last call. A write that fails (a full disk) is reported on
// standard error, once, and ends the trace. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/usb/usb_driver.h"

// True while a trace file is set; a cheap test before the recording calls below.
bool UsbTraceOn();
// Writes out everything recorded so far, a pending run of status calls included.
void UsbTraceFlush();

// One recording call per operation, made after the operation with the status it returned and the
// values its arguments held afterwards.
void UsbTraceCreateDeviceInfoList(FT_STATUS status, uint32_t count);
// type: entry 0's type code, or null when there is no entry 0.
void UsbTraceGetDeviceInfoList(FT_STATUS status, uint32_t count, const uint32_t* type);
void UsbTraceOpen(FT_STATUS status, int index);
void UsbTracePurge(FT_STATUS status, uint32_t mask);
void UsbTraceSetTimeouts(FT_STATUS status, uint32_t readMs, uint32_t writeMs);
// op: "FT_EE_Read" or "FT_EE_Program"; serial: the record's serial number text, may be null.
void UsbTraceEeprom(const char* op, FT_STATUS status, const uint8_t pins[4], const char* serial);
// way: how new pin functions were made to take effect (UsbBackend::NoteResetWay); empty: not said.
void UsbTraceResetPort(FT_STATUS status, const std::string& way);
void UsbTraceSetBitMode(FT_STATUS status, uint8_t mask, uint8_t mode);
void UsbTraceSetDataCharacteristics(FT_STATUS status, uint8_t bits, uint8_t stop, uint8_t parity);
void UsbTraceSetFlowControl(FT_STATUS status, uint16_t flow, uint8_t xon, uint8_t xoff);
void UsbTraceSetBaudRate(FT_STATUS status, uint32_t baud);
void UsbTraceGetStatus(FT_STATUS status, uint32_t rx);
void UsbTraceRead(FT_STATUS status, uint32_t asked, const void* data, uint32_t got);
void UsbTraceWrite(FT_STATUS status, uint32_t asked, uint32_t written, const void* data);
void UsbTraceClose(FT_STATUS status);
