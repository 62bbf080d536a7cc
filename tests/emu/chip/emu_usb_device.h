// The emulated converter on umockdev's testbed: its sysfs entry (what libusb enumerates) and an
// ioctl handler on its device node that stands in for the kernel's usbfs, answering libusb's
// URBs from the chip model.
//
// libusb submits every transfer as a URB (SUBMITURB) and collects finished ones with
// REAPURBNDELAY; a URB is kept with its buffer until the model has an answer for it, and a reap
// then points the caller at it (umockdev writes status, length and data back into the program).
// The handler runs on umockdev's worker thread; the inspection methods may be called from any
// thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emu_scenario.h"
#include "ft232r_model.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
struct EmuHandler;

class EmuUsbDevice {
public:
    // Adds the device to the testbed (not yet plugged in: call Plug).
    EmuUsbDevice(UMockdevTestbed* testbed, const EmuScenario& scenario);
    ~EmuUsbDevice();
    EmuUsbDevice(const EmuUsbDevice&) = delete;
    EmuUsbDevice& operator=(const EmuUsbDevice&) = delete;

    void Plug();
    // Pulls the cable: every pending URB fails, every later request but a reap with ENODEV; the
    // device leaves the bus. The node keeps answering so, as the kernel's does, until the
    // program closes it.
    void Unplug();
    // The handler saw the Unplug byte count reached: the host pulls the cable (on its own
    // thread, since the testbed is not the handler's to change).
    bool UnplugDue() { return unplugRequested_.exchange(false); }
    // Wakes the programs waiting for a URB to finish when one has (see the node's pipe below).
    void WakeIfDue();
    // The hub port's "disable" attribute (what a program writes to cycle the port), in the
    // testbed's file system; it outlives the device.
    std::string PortDisableFile() const { return portDisableFile_; }

    // --- inspection ---
    template <typename F>
    auto WithModel(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(*model_);
    }
    bool DriverAttached() const { return driverAttached_.load(); }
    bool Plugged() const { return plugged_; }
    uint32_t Address() const { return address_; }

    // --- used by the handler ---
    // The device node is a pipe that we keep full while no URB can be reaped: libusb sleeps in
    // poll() until its node is writable, which a plain file always is (libusb would then spin on
    // empty reaps). Drained when a URB is ready, filled again when a reap finds nothing. Under
    // mutex_.
    void FillPipe();
    void DrainPipe();
    bool AnyUrbDue();
    int pipeFd_ = -1;
    bool pipeFull_ = false;
    std::mutex mutex_;
    std::unique_ptr<Ft232rModel> model_;
    std::atomic<bool> driverAttached_{true};
    std::atomic<bool> unplugRequested_{false};
    std::atomic<int> clients_{0};       // connections open on the device node
    bool gone_ = false;                 // under mutex_: the cable is out
    bool pulling_ = false;              // under mutex_: the Unplug count was reached, the cable goes
    const void* claimOwner_ = nullptr;  // under mutex_: the connection holding interface 0

private:
    std::string DevNode() const;
    UMockdevTestbed* testbed_;
    EmuScenario scenario_;
    uint32_t address_;
    std::string syspath_;
    std::string nodeFile_;
    std::string portDisableFile_;
    EmuHandler* handler_ = nullptr;
    bool plugged_ = false;
};
