// station.ini: the station's fixtures, each a converter and the image its units get, and where the
// station records and shows them. Checked whole at start: nothing runs with a fixture that cannot
// work.
//
//   [STATION]
//   History = FILE | postgresql://...     (default: as zal-flash: ZAL_HISTORY, then the default file)
//   Station = NAME                        (default: the host name)
//   Listen  = ADDRESS:PORT                (the live page; default 127.0.0.1:8080)
//   [FIXTURE n]                           (n = 1 .. 8)
//   Name   = TEXT                         (default: "Fixture n")
//   Device = DEVICE STRING
//   Image  = FILE
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr int kMaxFixtures = 8;
constexpr const char* kDefaultListen = "127.0.0.1:8080";

struct FixtureConfig {
    int number = 0;
    std::string name;
    std::string device;
    std::string image;  // the path as given
    // Learned by CheckStationConfig:
    std::string imagePath;  // made absolute (the children may run elsewhere)
    std::string imageName;  // the file name alone
    bool direct = false;    // a ".zal" image: the unit asks for it
    uint32_t imageLength = 0;
    std::string imageSha256;
    std::string converter;  // the converter's serial number, when the device says it
};

struct StationConfig {
    std::string history;  // empty: as zal-flash chooses (ZAL_HISTORY, then the default)
    bool noHistory = false;
    std::string station;
    std::string listen = kDefaultListen;
    std::vector<FixtureConfig> fixtures;  // in the order of their numbers
};

// What the command line sets over the file: the [STATION] keys, and per fixture number its Name,
// Device and Image.
struct StationOverrides {
    std::string history, station, listen;
    std::map<int, std::string> names, devices, images;
};

// Reads path (empty: no file, everything from the overrides) and applies the overrides. false with
// every problem found, one a line, in *problems (a missing file, a section [FIXTURE 9], a fixture
// without Device or Image).
bool ReadStationConfig(const std::string& path, const StationOverrides& overrides, StationConfig* config,
                       std::vector<std::string>* problems);
// Loads every image (its facts into the fixture) and looks at every device without opening it:
// false with every problem found when an image cannot be loaded, a device string is not valid or
// selects nothing, or two fixtures would share a converter.
bool CheckStationConfig(StationConfig* config, std::vector<std::string>* problems);
// "N=VALUE" as given to --name, --device, --image; false when N is not a fixture number.
bool ParseFixtureAssignment(const std::string& text, int* number, std::string* value);
