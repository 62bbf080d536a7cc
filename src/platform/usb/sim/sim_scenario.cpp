/*
 * Turns the text of a scenario file into a checked SimScenario. LoadSimScenario looks up the known
 * keys in section DEVICE and passes each value found to ApplySimScenarioKey, which parses it with
 * the small helpers at the top and words the error. Checks that involve several keys, the state
 * file's path and the shift's start follow once the keys are in, and the caller's scenario is
 * replaced only when everything has passed. The operation names used by the Fail key are
 * translated here in both directions.
 */
#include "platform/usb/sim/sim_scenario.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <chrono>
#include <filesystem>

#include "ini/ini_reader.h"
#include "platform/engine/clock.h"

namespace {

// clang-format off
constexpr const char* kOpNames[kSimOpCount] = {
    "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList", "FT_Open",        "FT_Purge",
    "FT_SetTimeouts",          "FT_EE_Read",           "FT_EE_Program",  "FT_ResetPort",
    "FT_SetBitMode",           "FT_SetDataCharacteristics", "FT_SetFlowControl", "FT_SetBaudRate",
    "FT_GetStatus",            "FT_Read",              "FT_Write",       "FT_Close",
};
// clang-format on

const char* const kKeys[] = {"Count",    "Type",      "Pins",   "Serial", "RequestDelay", "Request",
                             "NakBlock", "Banner",    "Silent", "Fail",   "WriteLimit",   "LineTiming",
                             "Baud",     "EraseTime", "Units",  "Repeat", "UnitsState",   "PortCycle"};

// Room for the longest value a key may hold (a banner joined from several lines).
constexpr std::size_t kValueBuffer = 16384;

// The casts to unsigned char matter: isspace is undefined for a negative char. Text made of blanks
// only leaves b equal to e and gives an empty string.
std::string Trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decimal digits only: from_chars takes no sign and no 0x here, and a value above 4294967295 is an
// error. *out is left alone on failure, so a default set by the caller survives.
bool ParseUint(const std::string& text, uint32_t* out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Comparing end with the end of the text refuses trailing characters, as in "12x".
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    *out = v;
    return true;
}

// Returns at least one part, even for empty text, so callers may read parts[0] unchecked. Empty
// parts are kept: "2,,6" gives three, the middle one empty.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        parts.push_back(Trim(text.substr(from, at == std::string::npos ? std::string::npos : at - from)));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

bool ParseSeconds(const std::string& text, double* out) {
    const std::string t = Trim(text);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The test for empty text is needed because strtod would stop at its end with 0 and pass as a
    // valid time. isfinite refuses "inf", "nan" and values too large for a double.
    if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(v) || v < 0) return false;
    *out = v;
    return true;
}

bool ParseFlag(const std::string& text, bool* out) {
    uint32_t v = 0;
    if (!ParseUint(text, &v) || v > 1) return false;
    *out = v == 1;
    return true;
}

// One entry of Units: T, T:silent, T:nak, T:pulled or T:pulled@N.
bool ParseUnit(const std::string& text, SimUnit* unit) {
    const std::size_t colon = text.find(':');
    // Without a colon substr takes the whole text, so a plain "6" is parsed as the time of a good
    // unit.
    if (!ParseSeconds(text.substr(0, colon), &unit->at)) return false;
    if (colon == std::string::npos) return true;
    const std::string fault = Lower(Trim(text.substr(colon + 1)));
    if (fault == "silent")
        unit->fault = SimUnitFault::kSilent;
    else if (fault == "nak")
        unit->fault = SimUnitFault::kNak;
    else if (fault == "pulled")
        unit->fault = SimUnitFault::kPulled;
    else if (fault.rfind("pulled@", 0) == 0) {
        uint32_t n = 0;
        // The 7 skips "pulled@", so "pulled@2048" leaves "2048". A zero is refused because
        // pulledAfter = 0 already stands for the default.
        if (!ParseUint(fault.substr(7), &n) || n == 0) return false;
        unit->fault = SimUnitFault::kPulled;
        unit->pulledAfter = n;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool SimShiftStartFromEnvironment(double* clockTime, std::string* error) {
    // The result is set to now before the variable is looked at, so unset and empty both mean that
    // the shift starts now. With a start 100 s ago and a clock scale of 10, the result is now -
    // 1000.
    const double now = ClockNow();
    *clockTime = now;
    const char* text = std::getenv("ZAL_SIM_SHIFT_START");
    if (text == nullptr || *text == '\0') return true;
    double start = 0;
    if (!ParseSeconds(text, &start)) {
        *error = std::string("ZAL_SIM_SHIFT_START = \"") + text + "\": expected a Unix time in seconds";
        return false;
    }
    // The shift has run this long in real time, which is this long on the process's clock.
    const double unixNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    *clockTime = now - (unixNow - start) * ClockScale();
    return true;
}

// Indexes by the enumerator's value, so kOpNames must stay in the order of SimOp.
const char* SimOpName(SimOp op) { return kOpNames[static_cast<int>(op)]; }

bool SimOpFromName(const std::string& name, SimOp* op) {
    std::string want = Lower(Trim(name));
    // Adding the missing prefix lets "write", "Write" and "FT_Write" all reach the same table
    // entry.
    if (want.rfind("ft_", 0) != 0) want = "ft_" + want;
    for (int i = 0; i < kSimOpCount; ++i) {
        if (Lower(kOpNames[i]) == want) {
            *op = static_cast<SimOp>(i);
            return true;
        }
    }
    return false;
}

// A refused value may already be stored in *sc, as several branches parse straight into it.
// LoadSimScenario works on a local scenario that it drops on false.
bool ApplySimScenarioKey(const std::string& key, const std::string& value, SimScenario* sc, std::string* error) {
    const std::string k = Lower(key);
    auto bad = [&](const std::string& expected) {
        *error = "scenario key " + key + " = \"" + value + "\": " + expected;
        return false;
    };
    if (k == "count") {
        if (!ParseUint(value, &sc->count) || sc->count > kSimMaxDevices) {
            return bad("expected a number of devices from 0 to " + std::to_string(kSimMaxDevices));
        }
    } else if (k == "type") {
        if (!ParseUint(value, &sc->type)) return bad("expected a device type code");
    } else if (k == "pins") {
        const auto parts = Split(value, ',');
        if (parts.size() != 4) return bad("expected four pin function codes, e.g. 2,3,0,1");
        for (std::size_t i = 0; i < 4; ++i) {
            uint32_t v = 0;
            // The bound keeps the cast below from wrapping: 256 would become pin code 0.
            if (!ParseUint(parts[i], &v) || v > 255) return bad("expected four pin function codes, e.g. 2,3,0,1");
            sc->pins[i] = static_cast<uint8_t>(v);
        }
    } else if (k == "serial") {
        if (value.size() > kSimMaxSerial) {
            return bad("a serial number of at most " + std::to_string(kSimMaxSerial) + " characters");
        }
        sc->serial = value;
    } else if (k == "requestdelay") {
        if (!ParseSeconds(value, &sc->requestDelay)) return bad("expected seconds, 0 or more");
    } else if (k == "erasetime") {
        if (!ParseSeconds(value, &sc->eraseTime)) return bad("expected seconds, 0 or more");
    } else if (k == "request") {
        // Taken as it is, blanks included. With an empty request AdvanceTarget returns early and
        // the target never asks for a transfer.
        sc->request = value;
    } else if (k == "nakblock") {
        const auto parts = Split(value, ':');
        uint32_t n = 0;
        uint32_t times = 1;
        // "5" refuses block 5 once, since times starts at 1, and "5:3" refuses it three times.
        // Block 0 is not accepted because nakBlock = 0 means none.
        if (parts.size() > 2 || !ParseUint(parts[0], &n) || n == 0 ||
            (parts.size() == 2 && !ParseUint(parts[1], &times))) {
            return bad("expected N:K, block N (from 1) refused K times");
        }
        sc->nakBlock = n;
        sc->nakCount = times;
    } else if (k == "banner") {
        sc->banner = value;
    } else if (k == "silent") {
        if (!ParseFlag(value, &sc->silent)) return bad("expected 0 or 1");
    } else if (k == "fail") {
        // Collected apart, so a bad entry leaves the earlier rules in place. "Write, Read:3" fails
        // the first write and the third read. An empty value is an error, because its single empty
        // entry names no operation.
        std::vector<SimFailRule> rules;
        for (const std::string& entry : Split(value, ',')) {
            const auto parts = Split(entry, ':');
            SimFailRule rule;
            if (parts.size() > 2 || !SimOpFromName(parts[0], &rule.op)) {
                return bad("expected OPERATION or OPERATION:N with a driver operation such as FT_Write");
            }
            if (parts.size() == 2 && (!ParseUint(parts[1], &rule.nth) || rule.nth == 0)) {
                return bad("expected OPERATION:N with N counted from 1");
            }
            rules.push_back(rule);
        }
        sc->fail = std::move(rules);
    } else if (k == "writelimit") {
        if (!ParseUint(value, &sc->writeLimit)) return bad("expected a number of bytes (0: no limit)");
    } else if (k == "linetiming") {
        if (!ParseFlag(value, &sc->lineTiming)) return bad("expected 0 or 1");
    } else if (k == "units") {
        std::vector<SimUnit> units;
        double last = 0;
        for (const std::string& entry : Split(value, ',')) {
            // An empty value means no units, yet Split still returns one empty part for it. An
            // empty entry inside a list goes on to ParseUnit and is refused.
            if (entry.empty() && units.empty() && Trim(value).empty()) break;
            SimUnit unit;
            if (!ParseUnit(entry, &unit)) {
                return bad(
                    "expected T[:FAULT] separated by commas, T seconds after the shift's start and FAULT "
                    "one of silent, nak, pulled, pulled@N, e.g. 2, 6:nak, 10:silent, 14:pulled@2048");
            }
            // Equal times pass; only a step back is refused. The Repeat check in LoadSimScenario
            // relies on this order when it takes front and back as the first and last arrival.
            if (unit.at < last) return bad("expected the units in order of arrival");
            last = unit.at;
            units.push_back(unit);
        }
        if (units.size() > kSimMaxUnits) return bad("at most " + std::to_string(kSimMaxUnits) + " units");
        sc->units = std::move(units);
    } else if (k == "repeat") {
        if (!ParseSeconds(value, &sc->repeat)) return bad("expected seconds, 0 or more");
    } else if (k == "unitsstate") {
        sc->unitsState = Trim(value);
    } else if (k == "baud") {
        if (!ParseUint(value, &sc->baud) || sc->baud == 0) return bad("expected a rate in baud");
    } else if (k == "portcycle") {
        if (!ParseFlag(value, &sc->portCycle)) return bad("expected 0 or 1");
    }
    // A key that matches no branch also ends here and leaves the scenario unchanged.
    return true;
}

bool LoadSimScenario(const std::string& path, SimScenario* scenario, std::string* error) {
    // The deleter frees the reader on every return below.
    std::unique_ptr<IniFile, void (*)(IniHandle)> ini(Ini_New(1), Ini_Dispose);
    if (!ini) {
        *error = "no memory to read the scenario file " + path;
        return false;
    }
    if (Ini_ReadFromFile(ini.get(), path.c_str()) < 0) {
        const std::string why = Ini_LastOpenFailure();
        *error = "cannot read the scenario file " + path + (why.empty() ? "" : ": " + why);
        return false;
    }
    SimScenario sc;
    sc.path = path;
    std::vector<char> buffer(kValueBuffer);
    // Only keys listed in kKeys are looked up, so a new key needs an entry there as well as a
    // branch in ApplySimScenarioKey. A key that is not found keeps its default.
    for (const char* key : kKeys) {
        if (Ini_GetStringIntoBuffer(ini.get(), "DEVICE", key, buffer.data(), buffer.size()) != 1) continue;
        std::string why;
        if (!ApplySimScenarioKey(key, buffer.data(), &sc, &why)) {
            *error = path + ": " + why;
            return false;
        }
    }
    // Checked after the loop because it needs both keys. Units at 2, 6 and 14 span 12 s: with
    // Repeat = 12 the first unit would come again at 14, together with the last one, so the period
    // must be longer than 12.
    if (!sc.units.empty() && sc.repeat > 0 && sc.repeat <= sc.units.back().at - sc.units.front().at) {
        *error = path + ": scenario key Repeat = " + std::to_string(sc.repeat) +
                 ": expected a period longer than the list of Units takes";
        return false;
    }
    // Beside the scenario, wherever the program was started from.
    if (!sc.unitsState.empty() && std::filesystem::path(sc.unitsState).is_relative())
        sc.unitsState = (std::filesystem::path(path).parent_path() / sc.unitsState).string();
    std::string why;
    // Replaces the NaN default, so a scenario read from a file has its start fixed at loading and
    // not when the device is made.
    if (!SimShiftStartFromEnvironment(&sc.shiftStart, &why)) {
        *error = path + ": " + why;
        return false;
    }
    *scenario = std::move(sc);
    return true;
}
