// A driver trace read back for replay: each traced driver call with what the utility asked of it
// (the inputs a replayed run must repeat) and what the device answered (handed back in replay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/usb/usb_driver.h"

// The sixteen operations in the order of the driver interface.
// clang-format off
enum class TracedOp {
    kCreateDeviceInfoList, kGetDeviceInfoList, kOpen, kPurge, kSetTimeouts, kEE_Read, kEE_Program, kResetPort,
    kSetBitMode, kSetDataCharacteristics, kSetFlowControl, kSetBaudRate, kGetStatus, kRead, kWrite, kClose,
};
// clang-format on

const char* TracedOpName(TracedOp op);

struct RecordedCall {
    TracedOp op = TracedOp::kClose;
    FT_STATUS status = FT_OK;
    std::size_t line = 0;  // in the trace file, from 1
    // The fields the call was made with, under the trace's names and as the trace writes them
    // (FT_Write: asked, and the hex of the bytes the device accepted).
    nlohmann::ordered_json inputs = nlohmann::ordered_json::object();
    // What the device answered.
    uint32_t count = 0;    // FT_CreateDeviceInfoList, FT_GetDeviceInfoList
    bool hasType = false;  // FT_GetDeviceInfoList: entry 0 was there
    uint32_t type = 0;
    uint8_t pins[4] = {0, 0, 0, 0};  // FT_EE_Read
    std::string serial;              // FT_EE_Read
    uint32_t rx = 0;                 // FT_GetStatus
    uint64_t repeat = 1;             // FT_GetStatus: identical polls folded into this line
    std::vector<uint8_t> data;       // FT_Read: the bytes delivered
    uint32_t written = 0;            // FT_Write
};

// The largest trace read: far beyond the trace of the largest image's upgrade, and never an
// endless file read to its end.
constexpr std::size_t kMaxTraceBytes = 128u * 1024 * 1024;
// What one line of a trace may hold and say. A trace comes from anywhere: no number or length in
// it decides how much memory a replay takes beyond what a real driver could have answered.
// A line: far beyond the longest one a traced upgrade writes (a write goes in pieces of 1 KiB).
constexpr std::size_t kMaxTraceLineBytes = 1024u * 1024;
// Devices attached: a USB host controller addresses at most 127, and a machine has a few of them.
constexpr uint32_t kMaxTracedDevices = 1024;
// Bytes waiting, asked for, read or written in one call: the link's receive buffer, the most it
// ever asks for at once.
constexpr uint32_t kMaxTracedBytes = 16u * 1024 * 1024;
// An EEPROM's serial number: the FT232R's string area holds far fewer characters.
constexpr std::size_t kMaxTracedSerial = 63;
// Identical status polls folded into one line: more than an upgrade's longest wait makes.
constexpr uint64_t kMaxTracedRepeat = 1000000000;
// Driver calls in one trace: the upgrade of the largest image (16 MiB) makes about 600 000.
constexpr std::size_t kMaxTracedCalls = 1000000;

// Reads a trace file: only a regular file of at most kMaxTraceBytes, never waited on. Lines that
// are not driver calls (no "op", or an op that is none of the sixteen) are passed over; a line that
// is not a JSON object, is longer than kMaxTraceLineBytes, or a call without the fields of its
// operation or with a value beyond the bounds above, refuses the whole file. false with *error
// saying why (naming the line at fault).
bool ReadRecordedTrace(const std::string& path, std::vector<RecordedCall>* calls, std::string* error);

// Parses one line of a trace. false with *error when it is not a call of the trace's format;
// *isCall false (and true returned) for a line that is no driver call.
bool ParseRecordedCall(const std::string& text, std::size_t line, RecordedCall* call, bool* isCall, std::string* error);
