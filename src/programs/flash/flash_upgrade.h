// One upgrade from the terminal, through the same start-up, callbacks, worker, procedures and
// link as the window, on the headless engine.
#pragma once

#include <string>

struct FlashOptions {
    std::string file;
    bool applcode = false;
    bool yes = false;
};

// Exit status: 0 the upgrade succeeded, 1 it ran and failed, 2 it was not started (file not
// loaded, wrong access code, confirmation refused).
int RunFlashUpgrade(const FlashOptions& options);
// --info: prints what the image holds. 0, or 2 when the file cannot be loaded.
int RunFlashInfo(const std::string& file);
