// How the simulated device behaves: read from a scenario file (section DEVICE of an INI file in
// our dialect; every key optional) or filled in by a test.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/usb/usb_driver.h"

// The sixteen driver operations, in the order of the interface.
enum class SimOp : int {
    kCreateDeviceInfoList,
    kGetDeviceInfoList,
    kOpen,
    kPurge,
    kSetTimeouts,
    kEeRead,
    kEeProgram,
    kResetPort,
    kSetBitMode,
    kSetDataCharacteristics,
    kSetFlowControl,
    kSetBaudRate,
    kGetStatus,
    kRead,
    kWrite,
    kClose,
};
constexpr int kSimOpCount = 16;

// "FT_Write" for SimOp::kWrite, and so on.
const char* SimOpName(SimOp op);
// Finds an operation by name, with or without "FT_", in any letter case. false when unknown.
bool SimOpFromName(const std::string& name, SimOp* op);

// The nth call (counted from 1 over the device's life) of op returns FT_IO_ERROR.
struct SimFailRule {
    SimOp op = SimOp::kWrite;
    uint32_t nth = 1;
};

// One unit that arrives at the fixture during a shift (key Units).
enum class SimUnitFault {
    kNone,    // a good unit
    kSilent,  // never asks for a transfer
    kNak,     // answers NAK to every block
    kPulled,  // the converter's cable is pulled after pulledAfter image bytes
};
struct SimUnit {
    double at = 0;  // seconds after the shift's start at which it is put in and powered
    SimUnitFault fault = SimUnitFault::kNone;
    uint64_t pulledAfter = 0;  // kPulled: image bytes (0: the default below)
};
// A pulled unit without N pulls after about half the shipped sample image of its kind: the
// device cannot know an image's length before its end.
constexpr uint64_t kSimPulledDirectDefault = 8192;
constexpr uint64_t kSimPulledSegmentedDefault = 1024;

struct SimScenario {
    uint32_t count = 1;                       // Count: devices attached
    uint32_t type = FT_DEVICE_232R;           // Type: device type code
    std::array<uint8_t, 4> pins{2, 3, 0, 1};  // Pins: pin function codes in the EEPROM
    std::string serial = "ZS000001";          // Serial
    double requestDelay = 0.5;                // RequestDelay: seconds after 115200 baud is set
    std::string request = "C";                // Request
    uint32_t nakBlock = 0;                    // NakBlock N:K (0: none)
    uint32_t nakCount = 0;
    std::string banner = "Upgrade OK\r\n";  // Banner
    bool silent = false;                    // Silent
    std::vector<SimFailRule> fail;          // Fail: "OP", "OP:N", several separated by commas
    uint32_t writeLimit = 0;                // WriteLimit (0: no limit)
    bool lineTiming = false;                // LineTiming
    // EraseTime: seconds the target erases after each command frame on its bus; a data frame that
    // comes sooner is refused, as a real device loses it. The host's pause is 6 s.
    double eraseTime = 6.0;
    // Baud: the rate the chip has when opened, which a device of type 0 keeps since nothing sets
    // one on its path (a real chip powers up at 9600).
    uint32_t baud = 9600;
    // Units: the units of a shift, in order of arrival; empty: the device behaves as one unit that
    // is always there.
    std::vector<SimUnit> units;
    // Repeat: seconds after which the list starts again (0: after the last unit none comes).
    double repeat = 0;
    // UnitsState: the file that keeps how many units were served, for successive programs (a path
    // relative to the scenario file's folder); empty: kept in the device's memory.
    std::string unitsState;
    // The clock time (ClockNow) of the shift's start: from ZAL_SIM_SHIFT_START (Unix time) when
    // the scenario is read, else the moment it was read; NaN: the moment the device is made.
    double shiftStart = std::numeric_limits<double>::quiet_NaN();
    // PortCycle: 0: the port cannot be cycled (as for a user the udev rule leaves out), so its port
    // reset is a USB reset only and a pin change stays unconfirmed, unless the site's settings say
    // its converters take new pins at a reset.
    bool portCycle = true;
    // The scenario file read; empty for a scenario built in code. The device it describes is one
    // device for every program that names it, so one program at a time may have it open.
    std::string path;
};

// The longest serial number the simulated EEPROM holds.
constexpr std::size_t kSimMaxSerial = 63;
// The most devices a scenario may attach.
constexpr uint32_t kSimMaxDevices = 16;

// The most units a list may hold.
constexpr std::size_t kSimMaxUnits = 10000;

// The shift's start as a clock time (see SimScenario::shiftStart): from ZAL_SIM_SHIFT_START, or
// now when it is not set. false with *error when it is set to something that is not a time.
bool SimShiftStartFromEnvironment(double* clockTime, std::string* error);

// Reads a scenario file. false with *error naming the file, or the key and the value at fault.
bool LoadSimScenario(const std::string& path, SimScenario* scenario, std::string* error);
// Applies one key's value (as the INI reader returns it) to the scenario. false with *error when
// the value is not valid for the key; unknown keys are not an error.
bool ApplySimScenarioKey(const std::string& key, const std::string& value, SimScenario* scenario, std::string* error);
