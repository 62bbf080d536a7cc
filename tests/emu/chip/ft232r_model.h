// The emulated converter chip: what an FT232R (or an FT232BM, FT-X, FT232H standing in for a
// refused chip) answers on USB, written from the FT232R datasheet and FTDI's documented vendor
// requests, with the simulated target listening on its TX line. Free of umockdev and libusb: the
// usbfs handler feeds it control and bulk transfers.
//
// Time is real (steady clock, seconds since the model was made): bytes take their time on the
// line at the rate the divisor gives, and the target's answers arrive when they would.
//
// When the CBUS functions take effect: the chip reads its EEPROM when it enumerates after being
// attached (power-up, a replug, a port cycle). A USB reset does not read it again: FTDI's D2XX
// guide offers FT_CyclePort, "the same as disconnecting then reconnecting", to make the chip read
// reprogrammed EEPROM contents, and libftdi's ftdi_eeprom manual tells users to unplug and
// replug for new values to be read. Whether every chip holds to that only a real one can tell,
// so a scenario can have it read the EEPROM at a USB reset as well (PinsAtReset). The USB
// strings come from the EEPROM too, read at the same moment; a blank or corrupt one gives the
// chip's built-in strings and no serial number.
//
// Not thread-safe: the caller holds its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "emu_scenario.h"
#include "platform/usb/sim/bus_line_decoder.h"
#include "platform/usb/sim/xmodem_receiver.h"

constexpr size_t kEmuEepromWords = 128;  // what a read may address (the FT232R's factory area too)
constexpr size_t kEmuUserEepromWords = 64;
constexpr int kEmuPacketSize = 64;

// One piece of what the chip put on its TX line.
struct EmuLineChunk {
    double t = 0;
    uint32_t baud = 0;  // the rate the divisor gives, rounded
    bool breakOn = false;
    bool cbusIo = false;   // every pin the upgrade drives was in I/O mode, under CBUS bit-bang
    uint8_t cbusBits = 0;  // the bit-bang byte (direction high nibble, values low nibble)
    uint8_t latencyMs = 0;
    uint16_t dataSetting = 0;  // SET_DATA's wValue: bits, parity, stop bits, break
    std::vector<uint8_t> bytes;
};

struct EmuControlResult {
    bool stall = false;
    std::vector<uint8_t> data;  // IN data
};

class Ft232rModel {
public:
    explicit Ft232rModel(const EmuScenario& scenario);

    double Now() const;
    const EmuScenario& Scenario() const { return scenario_; }

    // --- USB ---
    std::vector<uint8_t> DeviceDescriptor() const;
    std::vector<uint8_t> ConfigDescriptor() const;
    // setup: the 8 setup bytes; out: the OUT data stage.
    EmuControlResult Control(const uint8_t* setup, const std::vector<uint8_t>& out);
    // Takes bytes for the TX line; returns the time at which the transfer completes (what is
    // left fits the chip's transmit buffer).
    double BulkOut(const uint8_t* data, size_t size);
    // How many bytes of a bulk OUT transfer the chip takes now: whole 64-byte packets while its
    // transmit buffer has room for them (a shorter last packet when it fits).
    size_t OutRoom(size_t remaining) const;
    // An IN transfer of room bytes submitted at `since`: true with the packets (each led by the
    // two modem status bytes) once data has arrived or the latency timer has run out.
    bool BulkIn(size_t room, double since, std::vector<uint8_t>* packets);
    // Whether BulkIn would answer now, without taking anything.
    bool BulkInDue(double since);
    // The chip enumerates after being attached: EEPROM read, CBUS functions taken from it.
    void Enumerate();
    // A USB bus reset: the UART and the bit mode back to their power-up state.
    void BusReset();
    // What the host's USB reset of the device does: a bus reset, and for a PinsAtReset chip an
    // EEPROM read as at enumeration.
    void UsbReset();
    // The same chip plugged in again: its EEPROM as it was left.
    // The same chip plugged in again: its EEPROM as it was left, and the same target behind it.
    void TakeOver(Ft232rModel& previous);
    // The same chip with the EEPROM a previous run left (a stand-in kept across processes).
    void RestoreEeprom(const std::array<uint16_t, kEmuEepromWords>& words);

    // --- what happened ---
    // Counted over every plug-in of the chip, as the Unplug fault is (which fires once).
    uint64_t OutBytes() const { return outBytes_; }
    bool UnplugFired() const { return unplugFired_; }
    void SetUnplugFired() { unplugFired_ = true; }
    const std::vector<EmuLineChunk>& Line() const { return line_; }
    const std::array<uint16_t, kEmuEepromWords>& Eeprom() const { return eeprom_; }
    const std::vector<uint16_t>& EepromWordsWritten() const { return eepromWrites_; }
    std::array<uint8_t, 4> ActiveCbusFunctions() const { return activeCbus_; }
    uint8_t LatencyTimer() const { return latency_; }
    // The latest XMODEM session, running or ended; null when there was none.
    const XmodemReceiver* Xmodem() const { return xmodem_ ? xmodem_.get() : finishedXmodem_.get(); }
    uint32_t XmodemSessions() const { return xmodemSessions_; }
    BusLineDecoder& Bus() { return bus_; }
    bool Transmitting() const;  // the transmitter is not empty

private:
    std::vector<uint8_t> StringDescriptor(uint8_t index, uint16_t language) const;
    uint16_t ModemStatus() const;
    bool CbusIo() const;
    // The line changed (rate, bit mode, frame): the target may start or end its XMODEM receiver.
    void LineChanged();
    uint32_t NominalTargetRate() const;
    void DeliverToTarget(const uint8_t* data, size_t size, double arrivesAt);
    void QueueAnswer(const std::vector<uint8_t>& bytes, double at);
    void AdvanceTarget(double now);
    double ByteTime() const;

    EmuScenario scenario_;
    double start_ = 0;
    std::array<uint16_t, kEmuEepromWords> eeprom_{};
    std::vector<uint16_t> eepromWrites_;
    std::array<uint8_t, 4> activeCbus_{};
    std::string manufacturer_ = "FTDI";
    std::string product_ = "FT232R USB UART";
    // The string descriptors as the chip read them at enumeration, by index (1..3); empty: none.
    std::array<std::vector<uint8_t>, 4> strings_;
    bool staleSent_ = false;

    // UART and pins
    double baud_ = 9600;
    uint16_t dataSetting_ = 8;  // SET_DATA's wValue
    uint8_t latency_ = 16;
    uint8_t bitMask_ = 0;
    uint8_t bitMode_ = 0;
    std::vector<uint32_t> vendorRequests_ = std::vector<uint32_t>(256);

    // TX line
    double txBusyUntil_ = 0;
    uint64_t outBytes_ = 0;
    bool unplugFired_ = false;
    std::vector<EmuLineChunk> line_;
    // RX: bytes from the target with the time each reaches the chip
    std::deque<std::pair<uint8_t, double>> rx_;
    double lastRxAt_ = 0;

    // target
    std::unique_ptr<XmodemReceiver> xmodem_;          // while the line is in XMODEM mode
    std::unique_ptr<XmodemReceiver> finishedXmodem_;  // the last session once it ended
    uint32_t xmodemSessions_ = 0;
    double firstRequestAt_ = 0;
    uint32_t requestsSent_ = 0;
    BusLineDecoder bus_;
};

// FTDI's EEPROM checksum (start 0xAAAA; per word: xor, rotate left by one) over words 0..count-2.
uint16_t EmuEepromChecksum(const uint16_t* words, size_t count);
