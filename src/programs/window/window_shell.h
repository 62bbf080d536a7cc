// The window program on one engine: the Qt window on Linux, the Win32 window on Windows. The
// program (zal_upgrade_program.h) is written once and asks the shell for what differs.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Engine;

struct WindowAdditionsSetup {
    std::string device;                                    // the device string in use
    std::function<void(const std::string&)> deviceChosen;  // after Change... selected another
    std::vector<std::string> filesGiven;                   // on the command line: the first is loaded
};

class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual Engine& WindowEngine() = 0;
    // Installs the additions; they are built on the main panel once the loop has started, and a
    // firmware file named on the command line is then loaded as Browse... would load it.
    virtual void InstallAdditions(WindowAdditionsSetup setup) = 0;
};
