// The simulated converter chip and the target device behind it: a backend that serves the sixteen
// driver operations without hardware, for demonstrations and tests.
//
// The chip keeps what a real FT232R keeps (attached devices, EEPROM, bit mode, line settings,
// time-outs, the receive queue). The target listens on the line: at 115200 baud with bit mode off
// it is an XMODEM-CRC receiver that asks for the transfer and answers each block; otherwise it
// decodes breaks, bus frames and boot frames into its memories.
//
// Time is the process clock (ClockNow): the target's answers are queued with the clock time at
// which they reach the chip, and FT_GetStatus/FT_Read see only the bytes that have arrived by
// then. Nothing runs in the background; what the target would have sent by now is worked out when
// the host next calls.
//
// Every operation and every inspection method may be called from any thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/sim/bus_line_decoder.h"
#include "platform/usb/sim/sim_scenario.h"
#include "platform/usb/sim/xmodem_receiver.h"
#include "platform/usb/usb_driver.h"

// The rate at which the target runs its XMODEM receiver.
constexpr uint32_t kSimXmodemBaud = 115200;
// The rate the chip starts at when opened.
constexpr uint32_t kSimDefaultBaud = 9600;
// The target repeats its transfer request this often until the first block comes.
constexpr double kSimRequestRepeat = 3.0;
// The FT232R's transmit buffer: a write returns once no more than this is left to go out.
constexpr uint32_t kTxBufferBytes = 256;

// What the chip holds; a copy for inspection.
struct SimChipState {
    bool open = false;
    int openedIndex = -1;  // device index of the last successful FT_Open
    uint32_t opens = 0;
    uint32_t closes = 0;
    uint32_t type = FT_DEVICE_232R;
    // EEPROM
    std::array<uint8_t, 4> pins{2, 3, 0, 1};
    std::string serial;
    std::string manufacturer = "FTDI";
    std::string manufacturerId = "FT";
    std::string description = "FT232R USB UART";
    uint32_t programs = 0;  // successful FT_EE_Program calls
    // Port
    uint32_t resets = 0;
    uint32_t purges = 0;
    uint32_t lastPurgeMask = 0;
    uint32_t readTimeoutMs = 0;
    uint32_t writeTimeoutMs = 0;
    uint8_t bitMask = 0;
    uint8_t bitMode = FT_BITMODE_RESET;
    uint32_t baud = kSimDefaultBaud;
    uint8_t dataBits = FT_BITS_8;
    uint8_t stopBits = 0;  // one stop bit
    uint8_t parity = FT_PARITY_NONE;
    uint16_t flow = FT_FLOW_NONE;
    uint8_t xon = 0;
    uint8_t xoff = 0;
};

// One write as it went out on the line.
struct SimLineChunk {
    double t = 0;  // clock time of the write
    uint32_t baud = 0;
    uint8_t bitMode = 0;
    std::vector<uint8_t> bytes;
};

// The target's XMODEM receiver: the latest session (a session starts each time the open chip
// enters 115200 baud with bit mode off).
struct SimXmodemState {
    uint32_t sessions = 0;
    bool active = false;        // the line is in XMODEM mode now
    uint32_t requestsSent = 0;  // transfer requests sent in the latest session
    std::vector<uint8_t> file;  // 128 bytes per accepted block
    uint32_t blocksAccepted = 0;
    uint32_t naks = 0;
    uint32_t duplicates = 0;
    bool eotSeen = false;
    std::vector<uint32_t> sendings;  // per block, counted from block 1
    std::vector<XmodemEvent> events;
};

class SimDevice final : public UsbBackend {
public:
    explicit SimDevice(SimScenario scenario);
    ~SimDevice() override;

    FT_STATUS CreateDeviceInfoList(uint32_t* deviceCount) override;
    FT_STATUS GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) override;
    FT_STATUS Open(int deviceIndex, FT_HANDLE* handle) override;
    FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override;
    FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
    FT_STATUS EE_Read(FT_HANDLE handle, FtProgramData* data) override;
    FT_STATUS EE_Program(FT_HANDLE handle, FtProgramData* data) override;
    FT_STATUS ResetPort(FT_HANDLE handle) override;
    FT_STATUS SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) override;
    FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) override;
    FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) override;
    FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override;
    // Returns at once when bytes have arrived; otherwise waits up to 1 ms (real time) for the
    // first one, waking when it is due or injected.
    FT_STATUS GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) override;
    // Delivers at most count bytes, and only bytes that have arrived; never waits.
    FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) override;
    // Accepts at most WriteLimit bytes. With LineTiming the bytes take their time on the line
    // (11 bits each at the current rate) after those still in the chip's transmit buffer, and the
    // call returns once no more than the buffer's 256 bytes are left to go out.
    FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override;
    // From the scenario's device count and the chip's EEPROM; no call is counted or failed.
    DevicePresence Presence() override;
    FT_STATUS Close(FT_HANDLE handle) override;

    // --- Inspection: copies taken under the lock ---
    SimScenario Scenario() const;
    SimChipState Chip() const;
    // Calls of an operation so far, failed ones included.
    uint64_t CallCount(SimOp op) const;
    std::array<uint64_t, kSimOpCount> CallCounts() const;
    std::vector<SimLineChunk> Line() const;
    // Every byte written, in order, whatever the rate.
    std::vector<uint8_t> LineBytes() const;
    SimXmodemState Xmodem() const;
    std::vector<LineBusFrame> BusFrames() const;
    std::vector<LineBootFrame> BootFrames() const;
    std::vector<LineMalformed> Malformed() const;
    uint32_t Breaks() const;
    uint64_t ZeroFiller() const;
    std::map<uint16_t, ByteImage> Memories() const;
    // The memory of destination (address1, address2); empty when nothing was written there.
    ByteImage Memory(uint8_t address1, uint8_t address2) const;
    ByteImage BootMemory() const;
    // Units of the shift served so far (see SimScenario::units), and whether the cable of the one
    // being served is pulled now.
    uint64_t UnitsServed() const;
    bool Pulled() const;
    // Bytes in the chip's receive queue: arrived and not yet read, and still on their way.
    std::size_t RxArrived() const;
    std::size_t RxInFlight() const;

    // --- Test hooks ---
    // Queues bytes from the target that reach the chip delaySeconds (clock time) after the later
    // of now and the arrival of the last byte already on its way; so successive calls make a reply
    // with gaps. With LineTiming, each byte also takes its time on the line.
    void InjectReply(const std::vector<uint8_t>& bytes, double delaySeconds);

private:
    struct RxByte {
        uint8_t byte;
        double at;
    };
    struct Session {
        bool active = false;
        double firstRequestAt = 0;
        uint32_t requestsSent = 0;
        double startedAt = 0;
        // With Units: the unit (counted over the shift) it serves; none when no unit comes any more.
        bool hasUnit = false;
        uint64_t unit = 0;
        uint64_t pulledAfter = 0;  // image bytes after which the cable is pulled (0: never)
    };

    // Counts the call and tells whether a Fail rule makes it fail, or a pulled cable.
    bool CountAndFail(SimOp op);

    // --- Units of a shift (sim_units.cpp) ---
    bool HasUnits() const { return !scenario_.units.empty(); }
    // Unit k counted over the shift (the list repeated when Repeat is set), and the clock time it
    // arrives; infinity when no unit k comes.
    const SimUnit& UnitAt(uint64_t k) const;
    double UnitArrival(uint64_t k) const;
    // Reads how many units were served, from UnitsState; false with the failure reason set.
    bool LoadUnitsServed();
    // Notes that the units before `count` are served, in UnitsState too, before anything of the
    // next one happens.
    void ServeUnitsBefore(uint64_t count);
    // The XMODEM session serves unit k from now: its request, receiver and cable.
    void StartUnit(uint64_t k);
    // What the target would ask for now: a transfer request is due to go out at some time.
    bool RequestPending() const;
    // The target hears nothing and answers nothing (Silent, a silent unit, no unit present).
    bool TargetMute() const;
    // A segmented upgrade's unit is the next one as soon as the host speaks to it.
    void TakeBusUnit();
    // After bytes went to the unit: pulls the cable once its count of image bytes is reached.
    void CheckPulled(uint64_t busBytes);
    // Takes the scenario file's lock for as long as the device is open, so that a second program
    // (or a second device made from the same file) is refused. false with the failure reason set.
    bool ClaimScenario();
    void ReleaseScenario();
    bool ValidHandle(FT_HANDLE handle) const;
    double ByteTime() const;
    bool XmodemMode() const;
    // Works out what the target has sent by `now` (transfer requests).
    void AdvanceTarget(double now);
    // Call around a change of open state, bit mode or rate: starts or ends an XMODEM session.
    void AfterLineChange(bool wasXmodem, double now);
    // The target hears bytes from the host, the last of them at arrivedAt, and answers.
    void DeliverToTarget(const uint8_t* bytes, std::size_t size, double arrivedAt);
    void QueueFromTarget(const uint8_t* bytes, std::size_t size, double sendTime);
    std::size_t ArrivedLocked(double now) const;
    double NextDue(double now) const;
    void ResetLine();
    // Waits until every byte written has left the chip, as before a change of rate or bit mode.
    void DrainTransmitter();

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    const SimScenario scenario_;
    SimChipState chip_;
    uintptr_t handle_ = 0;
    uintptr_t nextHandle_ = 0x5100;
    std::array<uint64_t, kSimOpCount> calls_{};
    std::deque<RxByte> rx_;
    double lastQueuedAt_ = 0;
    double txBusyUntil_ = 0;  // clock time the last byte written leaves the chip
    std::vector<SimLineChunk> line_;
    Session session_;
    uint32_t sessions_ = 0;
    std::unique_ptr<XmodemReceiver> xmodem_;
    BusLineDecoder bus_;
    int scenarioLock_ = -1;  // the scenario file, locked, while the device is open
    // Units
    double shiftStart_ = 0;  // clock time of the shift's start
    uint64_t served_ = 0;
    bool pulled_ = false;
    bool pulledSaid_ = false;
    uint64_t pulledAfterBytes_ = 0;  // the pulled unit's count, for the reason
    bool busUnitTaken_ = false;      // this open's segmented unit
    uint64_t busUnit_ = 0;
    uint64_t busBytes_ = 0;
};

// The simulated device installed as the current backend, or null.
SimDevice* SimCurrentDevice();
// A simulated device set up by a scenario built in code (tests).
std::unique_ptr<SimDevice> MakeSimDevice(const SimScenario& scenario);
