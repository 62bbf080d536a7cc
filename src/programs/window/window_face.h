// What a window engine shows of the additions around the panels: the banner, the rate beside the
// progress display, the device line and its Change... button. What they say and when is decided
// once, on top of this (transfer_watch.h); the Qt and the Win32 window each implement only how it
// looks. Every method but Post runs on the window's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

enum class BannerTone { Neutral, Working, Success, Failure };

// The device line in parts, so a window can set the device and its state apart (bold).
struct DeviceLineText {
    std::string label;         // "Device"
    std::string device;        // the device string in use
    std::string converter;     // may be empty
    std::string serialNumber;  // "serial number FIX0042", or empty
    std::string state;         // "ready", "not found", ...
    std::string reason;        // a second line, or empty
};

// "Device: sim · simulated FT232R · serial number FIX0042 — ready", then the reason on a line of
// its own: the line as the operator reads it.
std::string DeviceLinePlainText(const DeviceLineText& line);

class WindowFace {
public:
    virtual ~WindowFace() = default;
    virtual void ShowBanner(BannerTone tone, const std::string& text) = 0;
    virtual void ShowPace(const std::string& text) = 0;  // empty: nothing beside the bar
    virtual void ShowDeviceLine(const DeviceLineText& line) = 0;
    virtual void SetChangeUsable(bool usable) = 0;
    // "Change...": the attached devices to pick from; nothing when the operator cancelled.
    virtual std::optional<std::string> ChooseDevice(const std::string& current) = 0;
    // Any thread: runs work on the window's thread, after the control operations made before it
    // on the calling thread (the engine queues those the same way).
    virtual void Post(std::function<void()> work) = 0;
};
