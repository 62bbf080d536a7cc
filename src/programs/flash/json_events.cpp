#include "programs/flash/json_events.h"

#include "ini/ini_utf8.h"
#include <cmath>

#include "programs/flash/standard_output.h"
#include "upgrade/transfer_outcome.h"

JsonEvent NewJsonEvent(const char* event) {
    JsonEvent e;
    e["event"] = event;
    return e;
}

void PutJsonText(JsonEvent& event, const std::string& key, const std::string& text) {
    event[key] = text;
    if (Utf8Valid(text)) return;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    event[key + "_hex"] = hex;
}

void EmitJsonEvent(const JsonEvent& event) {
    WriteStandardOutput(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

JsonEvent NewResultEvent(const ResultFacts& facts) {
    JsonEvent event = NewJsonEvent("result");
    event["status"] = facts.status;
    event["class"] = facts.failureClass;
    event["class_name"] = FailureClassName(facts.failureClass);
    event["seconds"] = std::round(facts.seconds * 1000.0) / 1000.0;
    event["device"] = facts.device;
    event["converter"] = facts.converter;
    if (!facts.reason.empty()) PutJsonText(event, "reason", facts.reason);
    return event;
}
