/*
 * Puts the board's snapshots into JSON and into words for a reader. FixtureJson and UnitJson hold
 * the field names, and the array functions and the event message are all built from them, so the
 * API and the event stream cannot drift apart. The live page's script reads these names and the
 * state words, so a renamed field must be changed there too. Finished JSON leaves through Dump.
 */
#include "programs/station/page/page_api.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "history/upgrade_history.h"

namespace {

// Devices and files may hand us any bytes: invalid UTF-8 is replaced, never a reason to fail.
std::string Dump(const nlohmann::json& value) {
    // The indent of -1 keeps the output on one line, with line breaks inside strings escaped; the
    // false leaves valid UTF-8 as it is.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Rate(double bytesPerSecond) {
    if (bytesPerSecond >= 1e6) return Fixed(bytesPerSecond / 1e6, 1) + " MB/s";
    if (bytesPerSecond >= 1e3) return Fixed(bytesPerSecond / 1e3, 1) + " kB/s";
    return Fixed(bytesPerSecond, 0) + " B/s";
}

std::string Duration(double seconds) {
    // Rounding comes before the choice of unit, so 59.6 becomes 60 and reads "1 min 0 s", never
    // "60 s". From an hour on the seconds are dropped: 3725 reads "1 h 2 min".
    long whole = std::lround(seconds);
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

nlohmann::json UnitJson(const UnitSummary& unit) {
    // A start of 0 means no time is known: the text is then empty and the epoch 0, which the
    // page's clock shows as nothing. Seconds keep one decimal, 12.34 becoming 12.3.
    return {{"upgrade_id", unit.upgradeId},
            {"fixture", unit.fixture},
            {"fixture_name", unit.fixtureName},
            {"device", unit.device},
            {"converter", unit.converter},
            {"started_at", unit.startedAt ? UtcIso8601(unit.startedAt) : std::string()},
            {"started_at_epoch", static_cast<int64_t>(unit.startedAt)},
            {"seconds", std::round(unit.seconds * 10) / 10},
            {"status", unit.status},
            {"class", unit.failureClass},
            {"class_name", unit.className},
            {"reason", unit.reason}};
}

nlohmann::json FixtureJson(const FixtureSnapshot& f) {
    // Negative figures stand for "not known" and become null, as does the last unit before the
    // first verdict; the script tests for these nulls. The state is the fixed word that the script
    // compares, and state_text is the one it shows.
    nlohmann::json j = {
        {"number", f.number},
        {"name", f.name},
        {"device", f.device},
        {"converter", f.converter},
        {"image", f.imageName},
        {"image_kind", f.imageKind},
        {"image_length", f.imageLength},
        {"state", FixtureActivityName(f.activity)},
        {"state_text", FixtureStateText(f)},
        {"bytes", f.bytes},
        {"total", f.total},
        {"rate", std::round(f.rate)},
        {"seconds_left", f.secondsLeft < 0 ? nlohmann::json() : nlohmann::json(std::round(f.secondsLeft))},
        {"ok_today", f.okToday},
        {"failed_today", f.failedToday},
        {"first_pass_yield", f.firstPassYield < 0 ? nlohmann::json() : nlohmann::json(f.firstPassYield)},
        {"last", f.hasVerdict ? UnitJson(f.last) : nlohmann::json()}};
    return j;
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    // Bytes of multi-byte characters pass unchanged.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\0': break;  // a NUL has no place in a page
        default: out += c;
        }
    }
    return out;
}

std::string FixtureStateText(const FixtureSnapshot& f) {
    switch (f.activity) {
    case FixtureActivity::WaitingForUnit: return "waiting for a unit";
    case FixtureActivity::WaitingForStart: return "waiting for Start";
    case FixtureActivity::Paused: return "paused";
    case FixtureActivity::Connecting: return "connecting";
    case FixtureActivity::Sending: {
        // The share is computed in 64 bits, so the multiplication by 100 has room, and is rounded
        // down: 4399 of 10000 bytes reads 43 %. A rate of 0 and a negative time left are not
        // mentioned.
        std::string text = "sending";
        // A zero-length image has no share to tell.
        if (f.total > 0) text += " " + std::to_string(static_cast<unsigned>(uint64_t{f.bytes} * 100 / f.total)) + " %";
        if (f.rate > 0) text += " at " + Rate(f.rate);
        if (f.secondsLeft >= 0) text += ", about " + Duration(f.secondsLeft) + " left";
        return text;
    }
    case FixtureActivity::Pause: return "pause after a segment command";
    case FixtureActivity::Draining: return "reading the device's closing messages";
    case FixtureActivity::Stopped: return "stopped";
    }
    return "unknown";
}

// Any other word counts as a failure, so a new status shows red until it is named here. The
// script's verdictClass follows the same rule.
bool IsFailedStatus(const std::string& status) { return !status.empty() && status != "ok" && status != "running"; }

std::string FixturesJson(const std::vector<FixtureSnapshot>& fixtures) {
    // Starting from an explicit array makes an empty list read [] and not null.
    nlohmann::json array = nlohmann::json::array();
    for (const FixtureSnapshot& f : fixtures) array.push_back(FixtureJson(f));
    return Dump(array);
}

std::string UnitsJson(const std::vector<UnitSummary>& units) {
    nlohmann::json array = nlohmann::json::array();
    for (const UnitSummary& u : units) array.push_back(UnitJson(u));
    return Dump(array);
}

std::string StationEventJson(const std::string& instance, uint64_t sequence,
                             const std::vector<FixtureSnapshot>& fixtures, const std::vector<UnitSummary>& units) {
    nlohmann::json fixtureArray = nlohmann::json::array(), unitArray = nlohmann::json::array();
    for (const FixtureSnapshot& f : fixtures) fixtureArray.push_back(FixtureJson(f));
    for (const UnitSummary& u : units) unitArray.push_back(UnitJson(u));
    // Pairs that each begin with a string are what makes the library build an object here and not
    // an array.
    return Dump({{"instance", instance}, {"sequence", sequence}, {"fixtures", fixtureArray}, {"units", unitArray}});
}
