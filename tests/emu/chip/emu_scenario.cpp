/*
 * Turns the DEVICE section of an INI file into the settings of the emulated converter. The loader
 * first has the simulated target's settings read from the same file, then looks up its own keys
 * and passes each one found to the function that applies a single key. That function checks the
 * value, stores it, and hands keys it does not know to the target's own parser. Both return false
 * with a text in *error when something is refused.
 */
#include "emu_scenario.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "ini/ini_reader.h"

namespace {

const char* const kEmuKeys[] = {"Serial",  "Chip",        "Location",    "Unplug",       "Replug", "Stall", "Eeprom",
                                "TxStuck", "PortDisable", "PinsAtReset", "SerialString", "Stale",  "Other"};
constexpr std::size_t kValueBuffer = 16384;

// Base 0 lets the prefix choose: "16" and "0x10" both give 16, while "010" is octal and gives 8.
// Text left over after the digits is refused, and *out is then untouched.
bool Number(const std::string& text, uint64_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0') return false;
    *out = v;
    return true;
}

}  // namespace

bool ApplyEmuScenarioKey(const std::string& key, const std::string& value, EmuScenario* sc, std::string* error) {
    const auto bad = [&] {
        *error = "bad value for " + key + ": " + value;
        return false;
    };
    uint64_t n = 0;
    if (key == "Chip") {
        if (value == "R")
            sc->chip = EmuChip::kR;
        else if (value == "BM")
            sc->chip = EmuChip::kBM;
        else if (value == "X")
            sc->chip = EmuChip::kX;
        else if (value == "H")
            sc->chip = EmuChip::kH;
        else
            return bad();
    } else if (key == "Location") {
        const auto dash = value.find('-');
        uint64_t bus = 0;
        uint64_t address = 0;
        // The missing dash is tested first, because npos + 1 wraps to 0 and the whole text would
        // be parsed as the address. "3-7" gives bus 3, address 7.
        if (dash == std::string::npos || !Number(value.substr(0, dash), &bus) ||
            !Number(value.substr(dash + 1), &address) || bus < 1 || bus > 255 || address < 1 || address > 127) {
            return bad();
        }
        sc->bus = static_cast<uint32_t>(bus);
        sc->address = static_cast<uint32_t>(address);
    } else if (key == "Unplug") {
        // Zero is refused because the field uses 0 for "never".
        if (!Number(value, &n) || n == 0) return bad();
        sc->unplugAfterOutBytes = n;
    } else if (key == "Replug") {
        if (!Number(value, &n) || n > 1) return bad();
        sc->replug = n == 1;
    } else if (key == "Stall") {
        const auto colon = value.find(':');
        uint64_t request = 0;
        uint64_t nth = 1;
        // Without a colon, substr(0, npos) is the whole text and nth stays 1; "0x10:2" gives
        // request 16, second occurrence.
        if (!Number(value.substr(0, colon), &request) || request > 255 ||
            (colon != std::string::npos && (!Number(value.substr(colon + 1), &nth) || nth == 0))) {
            return bad();
        }
        sc->stallRequest = static_cast<int>(request);
        sc->stallNth = static_cast<uint32_t>(nth);
    } else if (key == "Eeprom") {
        if (value == "blank")
            sc->blankEeprom = true;
        else if (value == "sticky")
            sc->stickyEeprom = true;
        else
            return bad();
    } else if (key == "TxStuck") {
        if (!Number(value, &n) || n > 1) return bad();
        sc->txStuck = n == 1;
    } else if (key == "PortDisable") {
        if (value == "writable")
            sc->portDisable = EmuPortDisable::kWritable;
        else if (value == "missing")
            sc->portDisable = EmuPortDisable::kMissing;
        else if (value == "readonly")
            sc->portDisable = EmuPortDisable::kReadOnly;
        else
            return bad();
    } else if (key == "PinsAtReset") {
        if (!Number(value, &n) || n > 1) return bad();
        sc->pinsAtReset = n == 1;
    } else if (key == "SerialString") {
        if (value == "empty")
            sc->serialString = EmuSerialString::kEmpty;
        else if (value == "damaged")
            sc->serialString = EmuSerialString::kDamaged;
        else
            return bad();
    } else if (key == "Stale") {
        sc->stale.clear();
        for (size_t i = 0; i + 1 < value.size(); i += 2) {
            if (!Number("0x" + value.substr(i, 2), &n)) return bad();
            sc->stale.push_back(static_cast<uint8_t>(n));
        }
        // The loop leaves an odd last digit unread, so "0a1" stores 10 and is refused only here,
        // with sc->stale already changed.
        if (value.empty() || value.size() % 2 != 0) return bad();
    } else if (key == "Other") {
        sc->other = true;
        sc->otherSerial = value == "-" ? "" : value;
    } else if (key == "Serial" && value == "-") {
        sc->target.serial.clear();
    } else {
        if (!ApplySimScenarioKey(key, value, &sc->target, error)) return false;
        // Only type BM touches the chip; another type leaves it as it was.
        if (key == "Type" && sc->target.type == FT_DEVICE_BM) sc->chip = EmuChip::kBM;
    }
    return true;
}

bool LoadEmuScenario(const std::string& path, EmuScenario* scenario, std::string* error) {
    // Filled in a local copy, so a failure at any key leaves the caller's scenario unchanged.
    EmuScenario sc;
    if (!LoadSimScenario(path, &sc.target, error)) return false;
    // Must come before the key loop, so that an explicit Chip wins: Type=0 with Chip=X ends as X.
    if (sc.target.type == FT_DEVICE_BM) sc.chip = EmuChip::kBM;
    std::unique_ptr<IniFile, void (*)(IniHandle)> ini(Ini_New(1), Ini_Dispose);
    if (!ini || Ini_ReadFromFile(ini.get(), path.c_str()) < 0) {
        *error = "cannot read the scenario file " + path;
        return false;
    }
    std::vector<char> buffer(kValueBuffer);
    for (const char* key : kEmuKeys) {
        // A key that is not found keeps its default.
        if (Ini_GetStringIntoBuffer(ini.get(), "DEVICE", key, buffer.data(), buffer.size()) != 1) continue;
        if (!ApplyEmuScenarioKey(key, buffer.data(), &sc, error)) {
            *error = path + ": " + *error;
            return false;
        }
    }
    *scenario = std::move(sc);
    return true;
}
