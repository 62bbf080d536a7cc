// The verdict table both windows are held to (Qt on Linux, Win32 under Wine): a simulated device
// scenario, and what the banner, the log and the device line say when the upgrade has ended.
#pragma once

#include "app/message_tables.h"
#include "programs/window/window_face.h"

struct WindowVerdictCase {
    const char* name;
    const char* scenario;  // the simulated device's keys
    bool pressAbort;       // Abort pressed as soon as it is usable
    BannerTone tone;
    MessageRow reason;        // M035 for success
    const char* logEnd;       // the log's own closing text, unchanged
    const char* deviceState;  // what the device line says afterwards
};

inline constexpr WindowVerdictCase kWindowVerdictCases[] = {
    {"success", "", false, BannerTone::Success, M035, "Reprogramming ended correctly.", "ready"},
    {"never asked", "Silent = 1", false, BannerTone::Failure, M039, "Reprogramming FAILED!", "ready"},
    {"block refused ten times", "NakBlock = 2:10", false, BannerTone::Failure, M041, "Reprogramming FAILED!", "ready"},
    {"aborted", "Silent = 1", true, BannerTone::Failure, M043, "Reprogramming FAILED!", "ready"},
    {"open fails", "Fail = FT_Open", false, BannerTone::Failure, M037, "Reprogramming FAILED!", "could not be opened"},
};
