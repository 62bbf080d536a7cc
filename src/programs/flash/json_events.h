// --json: one JSON object a line on standard output for every event of a run, so a script never
// parses the log. Texts the device sent may hold any byte: a text that is not valid UTF-8 is
// carried as `KEY` with the invalid bytes replaced and, exactly, as `KEY_hex`.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using JsonEvent = nlohmann::ordered_json;

JsonEvent NewJsonEvent(const char* event);
// Sets event[key] to text, adding key + "_hex" with every byte when text is not valid UTF-8.
void PutJsonText(JsonEvent& event, const std::string& key, const std::string& text);
// Writes the event as one line (never throws).
void EmitJsonEvent(const JsonEvent& event);
// A progress event: a reader that is behind gets the newest of `key` (a device) only.
void EmitJsonProgress(const JsonEvent& event, const std::string& key);

// The one `result` event of a device: status ("ok", "failed", "no-device", "not-sent"), the failure
// class with its name, the seconds, the device string, the converter's serial number and, when
// something below the upgrade failed, why. The caller may add more (the image).
struct ResultFacts {
    std::string status;
    int failureClass = 0;
    double seconds = 0;
    std::string device;
    std::string converter;
    std::string reason;
};
JsonEvent NewResultEvent(const ResultFacts& facts);
