// What the window front end adds around the panels: the device line, the banner with the phase and
// the verdict, the rate and time left beside the progress bar, the question before closing during
// an upgrade, keyboard access, a named file filter, and a firmware file given on the command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QtEngine;

struct WindowAdditionsSetup {
    std::string device;                                     // the device string in use
    std::function<void(const std::string&)> deviceChosen;  // after Change... selected another
    std::vector<std::string> filesGiven;                    // on the command line: the first is loaded
};

// Installs the additions on the engine; they are built on the main panel once the loop has started.
// A firmware file named on the command line is then loaded as Browse... would load it.
void InstallWindowAdditions(QtEngine& engine, WindowAdditionsSetup setup);
