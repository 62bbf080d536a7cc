/*
 * Events are built as ordered objects, so "event" stays the first key, then turned into one line
 * each and handed to standard output. Plain events and progress take separate writers there.
 */
#include "programs/flash/json_events.h"

#include <cmath>

#include "ini/ini_utf8.h"
#include "programs/flash/standard_output.h"
#include "text/hex_text.h"
#include "upgrade/transfer_outcome.h"

JsonEvent NewJsonEvent(const char* event) {
    JsonEvent e;
    e["event"] = event;
    return e;
}

void PutJsonText(JsonEvent& event, const std::string& key, const std::string& text) {
    // Stored raw even when invalid; the bad bytes are replaced only when EventLine dumps the
    // event.
    event[key] = text;
    if (Utf8Valid(text)) return;
    event[key + "_hex"] = HexText(text);
}

namespace {

std::string EventLine(const JsonEvent& event) {
    // Indent -1 keeps the object on one line; the replace handler stops dump from throwing on
    // invalid UTF-8.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

void EmitJsonEvent(const JsonEvent& event) { WriteStandardOutput(EventLine(event)); }

void EmitJsonProgress(const JsonEvent& event, const std::string& key) {
    WriteStandardOutputProgress(EventLine(event), key);
}

JsonEvent NewResultEvent(const ResultFacts& facts) {
    JsonEvent event = NewJsonEvent("result");
    event["status"] = facts.status;
    event["class"] = facts.failureClass;
    event["class_name"] = FailureClassName(facts.failureClass);
    // To the millisecond: 12.34567 becomes 12.346.
    event["seconds"] = std::round(facts.seconds * 1000.0) / 1000.0;
    event["device"] = facts.device;
    event["converter"] = facts.converter;
    if (!facts.reason.empty()) PutJsonText(event, "reason", facts.reason);
    return event;
}
