// How the emulated converter behaves: the simulated device's scenario keys that apply to a real
// chip (Pins, Serial, RequestDelay, Request, NakBlock, Banner, Silent, Type, Count) plus those
// only a USB device has. Section DEVICE of an INI file in our dialect; every key optional.
//
//   Chip       R (FT232R, the default), BM (FT232BM; also Type=0), X (an FT-X chip), H (FT232H)
//   Location   BUS-ADDRESS on the emulated USB bus, e.g. 3-7 (default 1-2)
//   Serial     the USB serial number; - : the chip has none
//   Unplug     the cable is pulled once this many bytes have gone out through bulk OUT
//   Replug     1: after the cable is pulled a converter is plugged in again (a new address)
//   Stall      R or R:N: the N-th (default first) vendor request R (decimal or 0x..) stalls
//   (Unplug and Stall count over every plug-in of the converter: a port cycle or a replug does
//   not start them again, so they reach past the pin rewrite of a bus upgrade.)
//   Eeprom     blank (every word 0xFFFF, checksum invalid) or sticky (written words read back
//              as before)
//   TxStuck    1: the transmitter never reports empty
//   PortDisable  the hub port's "disable" attribute: writable (default), missing (an older
//              kernel), readonly (this user may not write it; a directory, so root cannot either)
//   PinsAtReset  1: the chip reads its EEPROM again at a USB reset too, not only when it
//              enumerates after being attached
//   SerialString empty or damaged (not a string descriptor): the serial number string in the
//              EEPROM as a failed write has been seen to leave it
//   Other      SERIAL (- : none): a second FT232R with that serial number, on the next bus, that
//              the program must leave alone
//   Stale      hex bytes the target sends as the program opens the converter (they arrive just
//              after the open's reset, before the upgrade's purge)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/sim/sim_scenario.h"

enum class EmuChip { kR, kBM, kX, kH };
enum class EmuPortDisable { kWritable, kMissing, kReadOnly };
enum class EmuSerialString { kIntact, kEmpty, kDamaged };

struct EmuScenario {
    SimScenario target;  // the 3.4 keys
    EmuChip chip = EmuChip::kR;
    uint32_t bus = 1;
    uint32_t address = 2;
    uint64_t unplugAfterOutBytes = 0;  // 0: never
    bool replug = false;
    int stallRequest = -1;  // -1: none
    uint32_t stallNth = 1;
    bool blankEeprom = false;
    bool stickyEeprom = false;
    bool txStuck = false;
    EmuPortDisable portDisable = EmuPortDisable::kWritable;
    bool pinsAtReset = false;
    EmuSerialString serialString = EmuSerialString::kIntact;
    std::vector<uint8_t> stale;
    bool other = false;
    std::string otherSerial;
};

// false with *error naming the file, or the key and the value at fault.
bool LoadEmuScenario(const std::string& path, EmuScenario* scenario, std::string* error);
bool ApplyEmuScenarioKey(const std::string& key, const std::string& value, EmuScenario* scenario, std::string* error);
