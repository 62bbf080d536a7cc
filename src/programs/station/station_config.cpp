/*
 * Builds the station's configuration in two steps. ReadStationConfig merges the INI file with the
 * overrides and checks that the settings are complete; CheckStationConfig then loads each image
 * and probes each device, filling in the fields that depend on them. Both add their findings to
 * one list of problems and go on where they can, so the operator sees them together. The second
 * step works on the fixtures that the first one put into the configuration.
 */
#include "programs/station/station_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "app/firmware_file.h"
#include "app/printable_text.h"
#include "history/upgrade_history.h"
#include "ini/ini_reader.h"
#include "platform/usb/usb_driver.h"
#include "programs/station/listen_address.h"
#include "upgrade/firmware_image.h"

namespace {

std::string Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Value(IniHandle ini, const std::string& section, const char* key) {
    std::string buffer(4096, '\0');
    // A result other than 1 reads as empty, so callers cannot tell a missing key from an empty
    // one.
    if (Ini_GetStringIntoBuffer(ini, section.c_str(), key, buffer.data(), buffer.size()) != 1) return "";
    // The buffer is cut at the first NUL; otherwise its unused zero bytes would stay part of the
    // string.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return Trim(buffer);
}

// The section names that speak of fixtures, as written in the file: the INI reader finds sections
// by name, so one it would never be asked for ([FIXTURE 9], [FIXTURE two]) is found here and refused.
std::vector<std::string> FixtureSectionNames(const std::string& path) {
    std::vector<std::string> names;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened as binary, so the trim also removes the carriage return of a Windows
        // line ending.
        line = Trim(line);
        if (line.size() < 2 || line.front() != '[') continue;
        const size_t end = line.find(']');
        if (end == std::string::npos) continue;
        const std::string name = Trim(line.substr(1, end - 1));
        // Only the start of the name is compared, in any case: [fixture two] and [FIXTURES] are
        // returned too, for the caller to refuse by their number.
        if (Upper(name).rfind("FIXTURE", 0) == 0) names.push_back(name);
    }
    return names;
}

// Two digits at most keep atoi in range. "02" is accepted as 2, while "0", "+2" and "2a" are
// refused. The number may have been written even when the result is false.
bool FixtureNumber(const std::string& text, int* number) {
    if (text.empty() || text.size() > 2) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *number = std::atoi(text.c_str());
    return *number >= 1 && *number <= kMaxFixtures;
}

std::string FixtureLabel(const FixtureConfig& f) { return "fixture " + std::to_string(f.number); }

// Both separators count on every platform, so a path written the Windows way is shortened too.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two device strings that reach the same converter: the same text, the same port file, the same
// scenario file, or the same FTDI serial number as the converters report it.
std::string ConverterKey(const FixtureConfig& f) {
    std::string device = f.device;
    const size_t colon = device.find(':');
    const std::string kind = colon == std::string::npos ? device : device.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : device.substr(colon + 1);
    if ((kind == "serial" || kind == "sim") && !rest.empty()) {
        // Two spellings or a symbolic link of one file come out as the same path. The file need
        // not exist; on an error the text is compared as written.
        std::error_code ec;
        const auto canonical = std::filesystem::weakly_canonical(rest, ec);
        if (!ec) rest = canonical.string();
        return kind + ":" + rest;
    }
    // The serial number comes from the probe, so f.converter must be set before this is called.
    // Without one, only equal device strings match.
    if (kind == "ftdi" && !f.converter.empty()) return "ftdi:" + f.converter;
    return device;
}

}  // namespace

// Splits at the first equals sign, so the value may contain more: "2 = a=b" gives 2 and "a=b". An
// empty value is accepted here.
bool ParseFixtureAssignment(const std::string& text, int* number, std::string* value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    if (!FixtureNumber(Trim(text.substr(0, equals)), number)) return false;
    *value = Trim(text.substr(equals + 1));
    return true;
}

bool ReadStationConfig(const std::string& path, const StationOverrides& overrides, StationConfig* config,
                       std::vector<std::string>* problems) {
    // Keyed by number, so the fixtures come out in ascending order whatever their order in the
    // file.
    std::map<int, FixtureConfig> fixtures;
    if (!path.empty()) {
        std::unique_ptr<IniFile, void (*)(IniFile*)> ini(Ini_New(0), Ini_Dispose);
        const int read = Ini_ReadFromFile(ini.get(), path.c_str());
        if (read != 0) {
            const char* why = Ini_LastOpenFailure();
            problems->push_back("cannot read the station configuration " + PrintableText(path) +
                                (why && *why ? std::string(": ") + why : std::string()));
            // An unreadable file ends the reading here, before the overrides are applied; going on
            // would add problems that only follow from this one.
            return false;
        }
        config->history = Value(ini.get(), "STATION", "History");
        config->station = Value(ini.get(), "STATION", "Station");
        const std::string listen = Value(ini.get(), "STATION", "Listen");
        // An absent Listen leaves the value the configuration came with, unlike History and
        // Station, which become empty.
        if (!listen.empty()) config->listen = listen;
        std::set<int> seen;
        for (const std::string& section : FixtureSectionNames(path)) {
            int number = 0;
            // Skips the 7 characters of "FIXTURE": "FIXTURE 2" and "FIXTURE2" both give 2.
            if (!FixtureNumber(Trim(section.substr(7)), &number)) {
                problems->push_back("[" + PrintableText(section) +
                                    "]: a fixture section is [FIXTURE n] with n from 1 to " +
                                    std::to_string(kMaxFixtures));
                continue;
            }
            // Compared by number and not by text, so [FIXTURE 2] and [FIXTURE 02] clash. The first
            // one is kept.
            if (!seen.insert(number).second) {
                problems->push_back("[FIXTURE " + std::to_string(number) + "] is given twice");
                continue;
            }
            FixtureConfig f;
            f.number = number;
            f.name = Value(ini.get(), section, "Name");
            f.device = Value(ini.get(), section, "Device");
            f.image = Value(ini.get(), section, "Image");
            // An image named relative to the configuration is found beside it, wherever the station starts.
            if (!f.image.empty() && !std::filesystem::path(f.image).has_root_directory()) {
                const auto dir = std::filesystem::path(path).parent_path();
                if (!dir.empty()) f.image = (dir / f.image).string();
            }
            fixtures[number] = f;
        }
    }
    // An empty override means not given, so it cannot blank a setting from the file.
    if (!overrides.history.empty()) config->history = overrides.history;
    if (!overrides.station.empty()) config->station = overrides.station;
    if (!overrides.listen.empty()) config->listen = overrides.listen;
    // Indexing creates a fixture that the file lacks, so a station can be set up from overrides
    // alone. An image given here is not placed beside the configuration file: a relative one stays
    // relative to the working directory.
    for (auto& [n, v] : overrides.names) fixtures[n].name = v;
    for (auto& [n, v] : overrides.devices) fixtures[n].device = v;
    for (auto& [n, v] : overrides.images) fixtures[n].image = v;
    // Refused now, with the other problems, rather than when the page starts.
    {
        ListenAddress listen;
        std::string error;
        if (!ParseListenAddress(config->listen, &listen, &error)) problems->push_back(error);
    }
    // Comes after the overrides, so "off" works from either source.
    if (config->history == "off") {
        config->history.clear();
        config->noHistory = true;
    }
    config->fixtures.clear();
    for (auto& [n, f] : fixtures) {
        // A fixture created by an override has no number of its own yet; the key supplies it.
        f.number = n;
        if (f.name.empty()) f.name = "Fixture " + std::to_string(n);
        if (f.device.empty()) problems->push_back(FixtureLabel(f) + " has no Device");
        if (f.image.empty()) problems->push_back(FixtureLabel(f) + " has no Image");
        config->fixtures.push_back(f);
    }
    // Said only when nothing else was found: a mistyped section already has its own message.
    if (config->fixtures.empty() && problems->empty())
        problems->push_back("no fixture is configured: give a [FIXTURE n] section with Name, Device and Image");
    return problems->empty();
}

bool CheckStationConfig(StationConfig* config, std::vector<std::string>* problems) {
    // One buffer of the largest image size serves all fixtures in turn; only the length and the
    // hash are kept from it.
    std::vector<uint8_t> bytes(kImageCapacity);
    std::map<std::string, int> converters;
    for (FixtureConfig& f : config->fixtures) {
        const std::string label = FixtureLabel(f);
        uint32_t length = 0;
        // A bad image does not end the fixture's checks: its device is still probed below, so both
        // faults show in one run.
        if (!ReadFirmwareFileOnly(f.image.c_str(), bytes.data(), length)) {
            problems->push_back(label + ": the image " + PrintableText(f.image) +
                                " cannot be loaded: " + PrintableText(FirmwareFileFailureReason()));
        } else if (length == 0) {
            problems->push_back(label + ": the image " + PrintableText(f.image) + " is empty");
        } else {
            // Made absolute for the children; a path from the root of the current drive (Windows) is
            // left as it is.
            std::error_code ec;
            const std::filesystem::path given(f.image);
            const auto absolute = given.has_root_directory() ? given : std::filesystem::absolute(given, ec);
            // For a path with a root directory ec is never set and the path is used as given; if
            // making it absolute fails, the configured text is kept.
            f.imagePath = ec ? f.image : absolute.string();
            f.imageName = BaseName(f.image);
            f.direct = FirmwareKindOfPath(f.image.c_str()) == kImageKindDirect;
            f.imageLength = length;
            f.imageSha256 = Sha256Hex(bytes.data(), length);
        }
        std::string error;
        // The probe below takes no argument and looks at the device selected here, so the two
        // calls must stay together in this order.
        if (UsbSelectDevice(f.device, &error) != 0) {
            problems->push_back(label + ": " + PrintableText(error));
            continue;
        }
        const DevicePresence presence = ProbeSelectedDevice();
        if (presence.state == DevicePresenceState::NotFound || presence.state == DevicePresenceState::Unsupported) {
            problems->push_back(label + ": the device " + PrintableText(f.device) + " selects nothing" +
                                (presence.reason.empty() ? std::string() : ": " + PrintableText(presence.reason)));
            continue;
        }
        // Not allowed to open it yet is no reason to refuse: the udev rule may come, and each unit's
        // upgrade says why it could not open the converter.
        f.converter = presence.serialNumber;
        const std::string key = ConverterKey(f);
        // emplace keeps the first fixture for a key. If fixtures 1, 2 and 3 share a converter, 2
        // and 3 are each reported against 1.
        if (auto [it, added] = converters.emplace(key, f.number); !added) {
            problems->push_back(label + " and fixture " + std::to_string(it->second) + " use the same converter (" +
                                PrintableText(f.device) + ")");
        }
    }
    return problems->empty();
}
