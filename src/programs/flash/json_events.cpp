#include "programs/flash/json_events.h"

#include "ini/ini_utf8.h"
#include "programs/flash/standard_output.h"
#include "text/hex_text.h"

JsonEvent NewJsonEvent(const char* event) {
    JsonEvent e;
    e["event"] = event;
    return e;
}

void PutJsonText(JsonEvent& event, const std::string& key, const std::string& text) {
    event[key] = text;
    if (Utf8Valid(text)) return;
    event[key + "_hex"] = HexText(text);
}

void EmitJsonEvent(const JsonEvent& event) {
    WriteStandardOutput(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}
