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
