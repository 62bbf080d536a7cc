/*
 * Plays the chip and the target wired to it against a clock: vendor requests change the line
 * settings, bulk data goes to an XMODEM receiver or a bus decoder, and answers wait in a queue
 * stamped with the time each byte lands. Nothing runs in the background, so vendor requests and
 * bulk transfers first call AdvanceTarget to bring the target up to the present. Changes of rate,
 * framing or bit mode end in LineChanged, which opens and closes XMODEM sessions. EEPROM contents
 * act on pins and strings only when Enumerate reads them. The model takes no lock itself;
 * EmuUsbDevice::WithModel holds one around its call.
 */
#include "ft232r_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ft232r_baud.h"

namespace {

// Vendor requests (bRequest), as FTDI documents them for its USB UARTs.
constexpr uint8_t kReset = 0x00;
constexpr uint16_t kResetSio = 0;
constexpr uint16_t kPurgeFromHost = 1;
constexpr uint16_t kPurgeToHost = 2;
constexpr uint8_t kSetBaudRate = 0x03;
constexpr uint8_t kSetData = 0x04;
constexpr uint8_t kPollModemStatus = 0x05;
constexpr uint8_t kSetLatencyTimer = 0x09;
constexpr uint8_t kGetLatencyTimer = 0x0A;
constexpr uint8_t kSetBitMode = 0x0B;
constexpr uint8_t kReadPins = 0x0C;
constexpr uint8_t kReadEeprom = 0x90;
constexpr uint8_t kWriteEeprom = 0x91;
constexpr uint8_t kEraseEeprom = 0x92;
// 0x01, 0x02, 0x06 and 0x07 have no case in Control, so they succeed without data or effect; a
// code that is not listed stalls.
constexpr uint8_t kKnownVendorRequests[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                            0x09, 0x0A, 0x0B, 0x0C, 0x90, 0x91, 0x92};

constexpr uint8_t kBitModeCbus = 0x20;
// The pin function that the EEPROM must assign before bit mode can drive a CBUS pin; CbusIo checks
// it.
constexpr uint8_t kCbusIoMode = 10;
// The FT232R's transmit buffer.
constexpr double kTxBufferBytes = 128;
// A UART receiver takes a byte when the rates differ by less than this.
constexpr double kRateTolerance = 0.03;
// The rates the target listens at: the break, XMODEM, bus frames, and the chip's power-up rate
// at which a type-0 converter, whose rate nobody sets, sends its boot frames.
constexpr uint32_t kTargetRates[] = {9600, kBreakBaud, 115200, 250000};
// Seconds between two of the target's requests while no transfer has started.
constexpr double kRequestRepeat = 3.0;
// The functions a blank or corrupt EEPROM leaves on CBUS0..3 (datasheet defaults).
constexpr std::array<uint8_t, 4> kDefaultCbus = {3, 2, 0, 1};

struct ChipIds {
    uint16_t productId;
    uint16_t release;
    const char* product;
};

ChipIds IdsOf(EmuChip chip) {
    switch (chip) {
    case EmuChip::kBM: return {0x6001, 0x0400, "USB <-> Serial"};
    case EmuChip::kX: return {0x6015, 0x1000, "FT230X Basic UART"};
    case EmuChip::kH: return {0x6014, 0x0900, "Single RS232-HS"};
    case EmuChip::kR: break;
    }
    return {0x6001, 0x0600, "FT232R USB UART"};
}

// Writes a string descriptor at *at, its pointer and length at pointerByte, and moves *at past it.
// Only the low byte of each UTF-16 unit is written, so the image must be zeroed beforehand. Four
// characters at 0x18 give pointer 0x98, length 10 and a next offset of 0x22.
void PutString(std::array<uint16_t, kEmuEepromWords>* words, size_t* at, const std::string& text, size_t pointerByte) {
    auto* bytes = reinterpret_cast<uint8_t*>(words->data());  // little-endian host
    const size_t length = 2 + 2 * text.size();
    bytes[pointerByte] = static_cast<uint8_t>(*at | 0x80);
    bytes[pointerByte + 1] = static_cast<uint8_t>(length);
    bytes[*at] = static_cast<uint8_t>(length);
    bytes[*at + 1] = 0x03;
    for (size_t i = 0; i < text.size(); ++i) bytes[*at + 2 + 2 * i] = static_cast<uint8_t>(text[i]);
    *at += length;
}

}  // namespace

// XORs in each word and rotates left by one, skipping the last word because that is where the
// result is stored. A single word 0x4000 gives 0xAAAA ^ 0x4000 = 0xEAAA, rotated to 0xD555.
uint16_t EmuEepromChecksum(const uint16_t* words, size_t count) {
    uint16_t sum = 0xAAAA;
    for (size_t i = 0; i + 1 < count; ++i) {
        sum ^= words[i];
        sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
    }
    return sum;
}

Ft232rModel::Ft232rModel(const EmuScenario& scenario) : scenario_(scenario) {
    start_ = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    product_ = IdsOf(scenario.chip).product;
    // A factory-like image: the layout of an FT232R as it leaves FTDI, our strings and pins.
    eeprom_.fill(0);
    auto* bytes = reinterpret_cast<uint8_t*>(eeprom_.data());
    // Little-endian words, the same for every chip type; DeviceDescriptor takes its ids from IdsOf
    // instead. Byte 0x0A starts as 0x08, the serial number's enable bit.
    const uint8_t header[] = {0x00, 0x40, 0x03, 0x04, 0x01, 0x60, 0x00, 0x06, 0xA0, 0x2D, 0x08, 0x00};
    std::copy(std::begin(header), std::end(header), bytes);
    const std::array<uint8_t, 4>& pins = scenario.target.pins;
    // Two pins share a byte, the lower-numbered one in the low nibble: pins {3, 2, 0, 1} become
    // 0x23 and 0x10. Enumerate splits them the same way.
    bytes[0x14] = static_cast<uint8_t>(pins[0] | pins[1] << 4);
    bytes[0x15] = static_cast<uint8_t>(pins[2] | pins[3] << 4);
    bytes[0x16] = 0x05;  // CBUS4: SLEEP#
    size_t at = 0x18;
    PutString(&eeprom_, &at, manufacturer_, 0x0E);
    PutString(&eeprom_, &at, product_, 0x10);
    if (scenario.target.serial.empty()) {
        // With the enable bit off, Enumerate leaves string 3 empty and the device descriptor
        // reports no serial number.
        bytes[0x0A] &= static_cast<uint8_t>(~0x08);
    } else {
        const size_t serialAt = at;
        // The kEmpty case still writes a two-byte descriptor and keeps the enable bit, so the
        // device announces a serial number that has no characters.
        PutString(&eeprom_, &at, scenario.serialString == EmuSerialString::kEmpty ? "" : scenario.target.serial, 0x12);
        if (scenario.serialString == EmuSerialString::kDamaged) bytes[serialAt + 1] = 0x00;  // not a string descriptor
    }
    // Has to follow every write to the user words, the damaged serial included: the image must
    // pass the check in Enumerate for that damage to reach the host.
    eeprom_[kEmuUserEepromWords - 1] = EmuEepromChecksum(eeprom_.data(), kEmuUserEepromWords);
    // The factory area beyond the user words reads as erased.
    for (size_t w = kEmuUserEepromWords; w < kEmuEepromWords; ++w) eeprom_[w] = 0xFFFF;
    // A blank image fails the check: 0xAAAA ^ 0xFFFF = 0x5555 rotates back to 0xAAAA, so the sum
    // never becomes the stored 0xFFFF and Enumerate uses the defaults.
    if (scenario.blankEeprom) eeprom_.fill(0xFFFF);
    Enumerate();
}

// Seconds since this model was built, on a monotonic clock. All queue and transmit times use this
// scale, so they mean nothing to another model.
double Ft232rModel::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - start_;
}

std::vector<uint8_t> Ft232rModel::DeviceDescriptor() const {
    const ChipIds ids = IdsOf(scenario_.chip);
    const uint8_t serialIndex = strings_[3].empty() ? 0 : 3;
    // clang-format off
    return {18,   0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 8,
            0x03, 0x04, static_cast<uint8_t>(ids.productId & 0xFF), static_cast<uint8_t>(ids.productId >> 8),
            static_cast<uint8_t>(ids.release & 0xFF), static_cast<uint8_t>(ids.release >> 8),
            1,    2,    serialIndex, 1};
    // clang-format on
}

// The total length 32 is 9 + 9 + 7 + 7 and has to be kept in step with the entries.
std::vector<uint8_t> Ft232rModel::ConfigDescriptor() const {
    // clang-format off
    return {9, 0x02, 32, 0, 1, 1, 0, 0xA0, 45,                // configuration: 1 interface, 90 mA
            9, 0x04, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2,            // interface 0: vendor class
            7, 0x05, 0x81, 0x02, kEmuPacketSize, 0, 0,        // bulk IN
            7, 0x05, 0x02, 0x02, kEmuPacketSize, 0, 0};       // bulk OUT
    // clang-format on
}

// An empty result, from an unknown index or a string the EEPROM does not supply, makes Control
// stall the request.
std::vector<uint8_t> Ft232rModel::StringDescriptor(uint8_t index, uint16_t /*language*/) const {
    if (index == 0) return {4, 0x03, 0x09, 0x04};  // US English
    if (index > 3) return {};
    return strings_[index];
}

// Decodes the 8-byte setup packet, whose 16-bit fields are little-endian. Of the standard requests
// only reading a descriptor returns data; the others succeed and do nothing.
EmuControlResult Ft232rModel::Control(const uint8_t* setup, const std::vector<uint8_t>& out) {
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    const uint16_t index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    const uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    (void)out;
    EmuControlResult r;
    if ((requestType & 0x60) == 0x00) {  // standard
        if (request == 0x06 && (requestType & 0x80) != 0) {
            const uint8_t type = static_cast<uint8_t>(value >> 8);
            if (type == 1)
                r.data = DeviceDescriptor();
            else if (type == 2)
                r.data = ConfigDescriptor();
            else if (type == 3)
                r.data = StringDescriptor(static_cast<uint8_t>(value & 0xFF), index);
            if (r.data.empty()) r.stall = true;
            // A host may ask for less than the whole, such as the first 9 bytes of the
            // configuration to learn its total length.
            if (r.data.size() > length) r.data.resize(length);
        }
        return r;
    }
    if ((requestType & 0x60) != 0x40 || std::find(std::begin(kKnownVendorRequests), std::end(kKnownVendorRequests),
                                                  request) == std::end(kKnownVendorRequests)) {
        r.stall = true;
        return r;
    }
    // Counts from 1 for each request code, before the fault test, so the stalled request itself is
    // counted. It returns before the switch and changes no setting.
    const uint32_t nth = ++vendorRequests_[request];
    if (scenario_.stallRequest == request && scenario_.stallNth == nth) {
        r.stall = true;
        return r;
    }
    const double now = Now();
    // Runs before the switch so that requests already due are queued at the byte time of the old
    // settings, and so that a purge also drops them.
    AdvanceTarget(now);
    switch (request) {
    case kReset:
        // Named from the chip's side: 1 empties what the host sent and the line has not yet taken,
        // 2 what came in from the line for the host (libftdi's ftdi_tcoflush and ftdi_tciflush).
        if (value == kResetSio || value == kPurgeFromHost) txBusyUntil_ = std::min(txBusyUntil_, now);
        if (value == kResetSio || value == kPurgeToHost) rx_.clear();
        // Comes after the clear, or the stale bytes would be wiped by the very reset that releases
        // them. staleSent_ limits this to one time, and TakeOver carries it across plug-ins.
        if (value == kResetSio && !staleSent_ && !scenario_.stale.empty()) {
            staleSent_ = true;
            QueueAnswer(scenario_.stale, now);
        }
        break;
    case kSetBaudRate: {
        const double baud = Ft232rBaudFromDivisor(value, index);
        // A divisor the chip cannot run stalls and leaves the previous rate in force, so baud_
        // stays above zero for the divisions by it.
        if (baud <= 0) {
            r.stall = true;
            break;
        }
        baud_ = baud;
        LineChanged();
        break;
    }
    case kSetData: {
        // Only the change from off to on counts as a break; repeating the request with bit 14
        // still set adds no second one.
        const bool wasBreak = (dataSetting_ & 0x4000) != 0;
        dataSetting_ = value;
        // The break holds the line low: the target sees one, however long it lasts.
        if (!wasBreak && (value & 0x4000) != 0) {
            const uint8_t zero = 0;
            bus_.Feed(&zero, 1, kBreakBaud);
            line_.push_back(
                {now, static_cast<uint32_t>(std::lround(baud_)), true, CbusIo(), bitMask_, latency_, value, {}});
        }
        LineChanged();
        break;
    }
    case kPollModemStatus: {
        const uint16_t status = ModemStatus();
        r.data = {static_cast<uint8_t>(status & 0xFF), static_cast<uint8_t>(status >> 8)};
        break;
    }
    case kSetLatencyTimer: latency_ = static_cast<uint8_t>(value & 0xFF); break;
    case kGetLatencyTimer: r.data = {latency_}; break;
    // The high byte is the mode; in the mask the high nibble selects outputs and the low nibble
    // their levels. 0x20F1 makes all four CBUS pins outputs with only CBUS0 high.
    case kSetBitMode:
        bitMask_ = static_cast<uint8_t>(value & 0xFF);
        bitMode_ = static_cast<uint8_t>(value >> 8);
        LineChanged();
        break;
    case kReadPins: r.data = {static_cast<uint8_t>(bitMode_ == kBitModeCbus ? bitMask_ & 0x0F : 0)}; break;
    case kReadEeprom: {
        const uint16_t word = index < kEmuEepromWords ? eeprom_[index] : 0xFFFF;
        r.data = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
        break;
    }
    case kWriteEeprom:
        // Writes beyond the user words are ignored without an error. With stickyEeprom the attempt
        // is still recorded but the word keeps its old value, so only reading back reveals it.
        if (index < kEmuUserEepromWords) {
            eepromWrites_.push_back(index);
            if (!scenario_.stickyEeprom) eeprom_[index] = value;
        }
        break;
    case kEraseEeprom:
        // The factory words stay, and the pins and strings in use do not change until the next
        // Enumerate.
        for (size_t w = 0; w < kEmuUserEepromWords; ++w) eeprom_[w] = 0xFFFF;
        break;
    default: break;
    }
    if (r.data.size() > length) r.data.resize(length);
    return r;
}

// Seconds one byte occupies the line: start bit, data, parity and stop bits over the rate. 8 data
// bits, no parity and 1 stop bit at 9600 baud take 10 / 9600 s, about 1.04 ms.
double Ft232rModel::ByteTime() const {
    const int bits = (dataSetting_ & 0xFF) == 7 ? 7 : 8;
    const int parity = ((dataSetting_ >> 8) & 7) != 0 ? 1 : 0;
    const int stopCode = (dataSetting_ >> 11) & 3;
    const double stop = stopCode == 0 ? 1.0 : stopCode == 1 ? 1.5 : 2.0;
    return (1 + bits + parity + stop) / baud_;
}

bool Ft232rModel::Transmitting() const { return scenario_.txStuck || Now() < txBusyUntil_; }

// The low byte goes to the host first, so an idle line reads 0x31, 0x60. Both the poll request and
// every bulk IN packet use this order.
uint16_t Ft232rModel::ModemStatus() const {
    // Modem status byte: CTS and DSR asserted, bit 0 as the chip sets it. Line status byte:
    // transmit holding register and transmitter empty.
    const uint8_t modem = 0x31;
    const uint8_t lineStatus = Transmitting() ? 0x00 : 0x60;
    return static_cast<uint16_t>(modem | lineStatus << 8);
}

// True only in CBUS mode with at least one output selected, and only if each selected pin has the
// I/O function in the configuration read at the last Enumerate. One output with another function
// makes the whole result false.
bool Ft232rModel::CbusIo() const {
    const uint8_t outputs = bitMask_ >> 4;
    if (bitMode_ != kBitModeCbus || outputs == 0) return false;
    for (int pin = 0; pin < 4; ++pin) {
        if ((outputs >> pin & 1) != 0 && activeCbus_[static_cast<size_t>(pin)] != kCbusIoMode) return false;
    }
    return true;
}

// Returns the listed rate that the target would accept the present setting as, or 0 for none. A
// divisor of 26 gives 115384.6 baud, 0.16 % off, and counts as 115200.
uint32_t Ft232rModel::NominalTargetRate() const {
    // The target's receiver runs 8 data bits without parity.
    if ((dataSetting_ & 0xFF) != 8 || ((dataSetting_ >> 8) & 7) != 0) return 0;
    for (uint32_t rate : kTargetRates) {
        if (std::fabs(baud_ / rate - 1.0) < kRateTolerance) return rate;
    }
    return 0;
}

// Call after changing the rate, framing or bit mode. A session exists exactly while the line runs
// at 115200 without break and with bit mode off; a change that keeps those conditions leaves the
// running session alone.
void Ft232rModel::LineChanged() {
    const bool xmodemMode = bitMode_ == 0 && NominalTargetRate() == 115200 && (dataSetting_ & 0x4000) == 0;
    const bool wasXmodem = xmodem_ != nullptr;
    if (wasXmodem && !xmodemMode) {
        // Must come before the move, since AdvanceTarget does nothing once xmodem_ is null.
        AdvanceTarget(Now());
        finishedXmodem_ = std::move(xmodem_);
    } else if (!wasXmodem && xmodemMode) {
        XmodemReceiverConfig config;
        config.nakBlock = scenario_.target.nakBlock;
        config.nakCount = scenario_.target.nakCount;
        config.banner = scenario_.target.banner;
        xmodem_ = std::make_unique<XmodemReceiver>(config);
        // AdvanceTarget computes its schedule from this time and the counter, so both restart with
        // each session.
        firstRequestAt_ = Now() + scenario_.target.requestDelay;
        requestsSent_ = 0;
        ++xmodemSessions_;
    }
}

// Each byte lands one byte time after the later of `at` and the byte before it. Arrival times in
// rx_ therefore never decrease, and the bulk IN methods can stop counting at the first one still
// in the future.
void Ft232rModel::QueueAnswer(const std::vector<uint8_t>& bytes, double at) {
    const double byteTime = ByteTime();
    for (uint8_t b : bytes) {
        lastRxAt_ = std::max(at, lastRxAt_) + byteTime;
        rx_.emplace_back(b, lastRxAt_);
    }
}

// Queues every request that has fallen due since the last call, each at its scheduled time rather
// than at `now`. If the first call comes 7 s after firstRequestAt_, three are queued, for 0, 3 and
// 6 s. They stop once the receiver has started.
void Ft232rModel::AdvanceTarget(double now) {
    const SimScenario& t = scenario_.target;
    if (!xmodem_ || t.silent || t.request.empty() || xmodem_->Started()) return;
    for (;;) {
        const double at = firstRequestAt_ + kRequestRepeat * requestsSent_;
        if (at > now) return;
        QueueAnswer(std::vector<uint8_t>(t.request.begin(), t.request.end()), at);
        ++requestsSent_;
    }
}

void Ft232rModel::DeliverToTarget(const uint8_t* data, size_t size, double arrivesAt) {
    if (xmodem_) {
        // A silent target still takes the data in, so the session advances; only its answers are
        // withheld.
        const std::vector<uint8_t> answer = xmodem_->Feed(data, size);
        if (!scenario_.target.silent) QueueAnswer(answer, arrivesAt);
        return;
    }
    const uint32_t nominal = NominalTargetRate();
    if (nominal != 0) {
        bus_.Feed(data, size, nominal);
        return;
    }
    // A receiver at another rate samples the wrong bits: what it takes is not what was sent.
    std::vector<uint8_t> garbage(data, data + size);
    // XOR and a rotation by 3 map each byte to a distinct one, so the same data gives the same
    // garbage in every run: 0x00 becomes 0x2D.
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(((b ^ 0xA5) << 3) | ((b ^ 0xA5) >> 5));
    bus_.Feed(garbage.data(), garbage.size(), static_cast<uint32_t>(std::lround(baud_)));
}

// Hands the data over at once but times the answer for when the last byte has left the line.
// Returns the time at which only a transmit buffer's worth is left to send, which may be in the
// past. On an idle line at 9600 baud, 256 bytes need 266.7 ms, so the result is 133.3 ms from now.
double Ft232rModel::BulkOut(const uint8_t* data, size_t size) {
    const double now = Now();
    AdvanceTarget(now);
    line_.push_back({now, static_cast<uint32_t>(std::lround(baud_)), (dataSetting_ & 0x4000) != 0, CbusIo(), bitMask_,
                     latency_, dataSetting_, std::vector<uint8_t>(data, data + size)});
    outBytes_ += size;
    const double byteTime = ByteTime();
    // New data queues behind what is still being sent. The line time is also spent during a break,
    // although nothing is delivered then.
    const double start = std::max(now, txBusyUntil_);
    txBusyUntil_ = start + static_cast<double>(size) * byteTime;
    // While the break holds the line low the bytes never reach the target.
    if ((dataSetting_ & 0x4000) == 0) DeliverToTarget(data, size, txBusyUntil_);
    return txBusyUntil_ - kTxBufferBytes * byteTime;
}

// `since` is when the wait began, on the scale of Now. Two bytes of each packet carry status, so a
// full one holds kEmuPacketSize - 2 data bytes. Once the latency has passed the result is true
// even with no data, which gives a status-only packet.
bool Ft232rModel::BulkInDue(double since) {
    const double now = Now();
    AdvanceTarget(now);
    size_t arrived = 0;
    while (arrived < rx_.size() && rx_[arrived].second <= now) ++arrived;
    // The chip sends a packet when it has a full one, or when the latency timer runs out.
    return arrived >= kEmuPacketSize - 2 || now - since >= latency_ / 1000.0;
}

// Fills *packets with one transfer of at most `room` bytes, or returns false and leaves it
// untouched when nothing is due.
bool Ft232rModel::BulkIn(size_t room, double since, std::vector<uint8_t>* packets) {
    if (room < 2 || !BulkInDue(since)) return false;
    const double now = Now();
    size_t arrived = 0;
    while (arrived < rx_.size() && rx_[arrived].second <= now) ++arrived;
    const size_t perPacket = kEmuPacketSize - 2;
    packets->clear();
    const uint16_t status = ModemStatus();
    size_t taken = 0;
    // Every packet begins with its own status pair, so a reader has to strip two bytes per packet,
    // not per transfer. With 64-byte packets and enough room, 100 waiting bytes become 2 + 62 and
    // 2 + 38. Going on needs room for the pair and one data byte, which also keeps the unsigned
    // subtraction from wrapping.
    for (;;) {
        packets->push_back(static_cast<uint8_t>(status & 0xFF));
        packets->push_back(static_cast<uint8_t>(status >> 8));
        const size_t n = std::min({perPacket, arrived - taken, room - packets->size()});
        for (size_t i = 0; i < n; ++i) packets->push_back(rx_[taken + i].first);
        taken += n;
        // A short packet ends the transfer.
        if (n < perPacket || taken == arrived || room - packets->size() < 3) break;
    }
    // Bytes that did not fit, or have not arrived yet, stay for the next transfer.
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(taken));
    return true;
}

// Does what the chip does at power-up: checks the EEPROM, takes pins and strings from it or from
// the defaults, then resets the line.
void Ft232rModel::Enumerate() {
    const bool valid = EmuEepromChecksum(eeprom_.data(), kEmuUserEepromWords) == eeprom_[kEmuUserEepromWords - 1];
    const auto* bytes = reinterpret_cast<const uint8_t*>(eeprom_.data());
    strings_ = {};
    if (valid) {
        activeCbus_ = {static_cast<uint8_t>(bytes[0x14] & 0x0F), static_cast<uint8_t>(bytes[0x14] >> 4),
                       static_cast<uint8_t>(bytes[0x15] & 0x0F), static_cast<uint8_t>(bytes[0x15] >> 4)};
        // Each string as the EEPROM holds it (pointer and length at 0x0E, 0x10, 0x12), damaged or
        // not; the serial number only when its enable bit is set.
        for (uint8_t index = 1; index <= 3; ++index) {
            const size_t offset = bytes[0x0C + 2 * index] & 0x7F;
            const size_t length = bytes[0x0D + 2 * index];
            // An entry that is empty or runs past the user area is skipped, and its string stays
            // empty.
            if (length == 0 || offset + length > kEmuUserEepromWords * 2) continue;
            strings_[index].assign(bytes + offset, bytes + offset + length);
        }
        if ((bytes[0x0A] & 0x08) == 0) strings_[3].clear();
    } else {
        activeCbus_ = kDefaultCbus;
        // Stops at 2: without a valid EEPROM there is no serial number.
        for (uint8_t index = 1; index <= 2; ++index) {
            const std::string text = index == 1 ? manufacturer_ : product_;
            strings_[index] = {static_cast<uint8_t>(2 + 2 * text.size()), 0x03};
            for (char c : text) {
                strings_[index].push_back(static_cast<uint8_t>(c));
                strings_[index].push_back(0);
            }
        }
    }
    BusReset();
}

// Without pinsAtReset a reset does not reread the EEPROM, so rewritten pins and strings wait for a
// new plug-in.
void Ft232rModel::UsbReset() {
    if (scenario_.pinsAtReset)
        Enumerate();
    else
        BusReset();
}

// How many of the remaining bytes the transmit buffer can take now, in whole packets; 0 means
// wait. With 64-byte packets and 50 bytes held, 78 are free and one packet fits. A final short
// packet is let in when it fits by itself: 30 bytes into 40 free.
size_t Ft232rModel::OutRoom(size_t remaining) const {
    const double byteTime = ByteTime();
    const double held = std::max(0.0, txBusyUntil_ - Now()) / byteTime;
    const double free = kTxBufferBytes - held;
    const size_t packets = free > 0 ? static_cast<size_t>(free / kEmuPacketSize) : 0;
    const size_t n = std::min(packets * kEmuPacketSize, remaining);
    const bool lastPacketFits =
        remaining < static_cast<size_t>(kEmuPacketSize) && free >= static_cast<double>(remaining);
    if (n == 0 && lastPacketFits) return remaining;
    return n;
}

// Restores the power-up settings: 9600 baud, 8 data bits without parity or break, 16 ms latency,
// bit mode off. LineChanged comes last because it judges the new values, and it ends an open
// XMODEM session.
void Ft232rModel::BusReset() {
    baud_ = 9600;
    dataSetting_ = 8;
    latency_ = 16;
    bitMask_ = 0;
    bitMode_ = 0;
    rx_.clear();
    LineChanged();
}

// Lets a newly built model continue from the one before the plug-in, which loses its sessions and
// bus decoder. Queue and transmit times are left behind because the two clocks start at different
// moments.
void Ft232rModel::TakeOver(Ft232rModel& previous) {
    eeprom_ = previous.eeprom_;
    // The fault counts run on across plug-ins, so a fault set for the data phase is not used up
    // (or started over) by the port cycle that comes before it.
    vendorRequests_ = previous.vendorRequests_;
    outBytes_ = previous.outBytes_;
    staleSent_ = previous.staleSent_;
    unplugFired_ = previous.unplugFired_;
    xmodem_ = std::move(previous.xmodem_);
    finishedXmodem_ = std::move(previous.finishedXmodem_);
    if (xmodem_) finishedXmodem_ = std::move(xmodem_);  // a new session starts at the next 115200
    xmodemSessions_ = previous.xmodemSessions_;
    bus_ = std::move(previous.bus_);
    // Last, since it reads the EEPROM copied above.
    Enumerate();
}

// Replaces the whole image, factory words included, and applies it at once, without adding to
// eepromWrites_.
void Ft232rModel::RestoreEeprom(const std::array<uint16_t, kEmuEepromWords>& words) {
    eeprom_ = words;
    Enumerate();
}
