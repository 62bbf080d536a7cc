// The replay backend: a recorded driver trace plays the device. Each driver call the utility makes
// must be the next recorded one (the same operation with the same inputs: index, mask, rates,
// time-outs, pins, the bytes written, ...) and is answered with what the device answered then. The
// first call that departs from the recording fails, and is named on standard error beside the
// recorded one; every call after it fails too, so the run ends as a failed one.
//
// Time is not replayed: each call is answered at once. How many status polls a wait takes is a
// matter of time, not of behaviour, so a run of polls is matched loosely: a run cut short by
// another call passes over what is left of it, and polls beyond a recorded run's end get that run's
// answer again (waiting up to 1 ms, like a driver polled for bytes that do not come) until the
// utility's own time-out, which it keeps by its own clock, ends the wait as it ended in the
// recording.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "ini/ini_utf8.h"
#include "platform/os/file_access.h"
#include "platform/usb/backends.h"
#include "platform/usb/replay/recorded_trace.h"
#include "text/hex_text.h"

namespace {

using Json = nlohmann::ordered_json;

// What every call returns from the departure on: a driver failure.
constexpr FT_STATUS kDeparted = FT_OTHER_ERROR;
// The most bytes of data a message shows.
constexpr std::size_t kShownBytes = 16;
// A serial number written back keeps at most 15 characters; the record holds room for 16 bytes.
constexpr std::size_t kSerialRoom = 16;
constexpr uint16_t kFtdiVendor = 0x0403;
constexpr uint16_t kFt232rProduct = 0x6001;

// A text as the trace holds it: bytes that are not UTF-8 written as the replacement character.
Json AsTraced(const std::string& text) {
    return Json::parse(Json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// "FT_SetBaudRate(baud 9600)"; long data is shown from byte `from` on, cut.
std::string Describe(TracedOp op, const Json& inputs, std::size_t from = 0) {
    std::string text = std::string(TracedOpName(op)) + "(";
    bool first = true;
    for (const auto& [key, value] : inputs.items()) {
        if (!first) text += ", ";
        first = false;
        text += key + " ";
        if (key != "data") {
            text += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            continue;
        }
        const std::string& hex = value.get_ref<const std::string&>();
        if (hex.size() <= 2 * kShownBytes) {
            text += hex;
            continue;
        }
        const std::size_t at = std::min(from, hex.size() / 2);
        text += std::to_string(hex.size() / 2) + " bytes, " + (at > 0 ? "from byte " + std::to_string(at) + " " : "") +
                hex.substr(2 * at, 2 * kShownBytes) + (2 * (at + kShownBytes) < hex.size() ? "..." : "");
    }
    return text + ")";
}

// The byte at which two calls' data first differ; 0 when they do not.
std::size_t DataDifference(const Json& recorded, const Json& made) {
    if (!recorded.contains("data") || !made.contains("data")) return 0;
    const std::string& a = recorded["data"].get_ref<const std::string&>();
    const std::string& b = made["data"].get_ref<const std::string&>();
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at / 2;
}

class ReplayDevice final : public UsbBackend {
public:
    ReplayDevice(std::string path, std::vector<RecordedCall> calls)
        : program_(ProgramShortName()), path_(std::move(path)), calls_(std::move(calls)) {
        for (const RecordedCall& call : calls_) {
            if (call.op == TracedOp::kEE_Read && call.status == FT_OK) {
                serial_ = call.serial;
                break;
            }
        }
    }

    ~ReplayDevice() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (departed_) return;
        SkipRestOfPollRun();
        std::size_t left = 0;
        const RecordedCall* next = nullptr;
        for (std::size_t i = cursor_; i < calls_.size(); ++i) {
            if (calls_[i].op == TracedOp::kGetStatus) continue;
            if (next == nullptr) next = &calls_[i];
            ++left;
        }
        // The verdict is already given; the operator still hears that the run stopped short.
        if (next != nullptr)
            std::fprintf(stderr,
                         "%s: replay of %s: the run ended before the recording did: %zu recorded calls "
                         "were not made, the first %s at line %zu\n",
                         program_.c_str(), path_.c_str(), left, Describe(next->op, next->inputs).c_str(), next->line);
    }

    FT_STATUS CreateDeviceInfoList(uint32_t* deviceCount) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const RecordedCall* call = Match(TracedOp::kCreateDeviceInfoList, Json::object());
        if (deviceCount != nullptr) *deviceCount = call != nullptr ? call->count : 0;
        return Status(call);
    }

    FT_STATUS GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const RecordedCall* call = Match(TracedOp::kGetDeviceInfoList, Json::object());
        if (call == nullptr || deviceCount == nullptr) {
            if (deviceCount != nullptr) *deviceCount = 0;
            return Status(call);
        }
        // The trace keeps entry 0's type only; the serial number is the one its EEPROM reads.
        const uint32_t room = list != nullptr ? *deviceCount : 0;
        for (uint32_t i = 0; i < room && i < call->count; ++i) {
            FtDeviceListEntry& entry = list[i];
            entry = FtDeviceListEntry{};
            entry.type = i == 0 && call->hasType ? call->type : FT_DEVICE_UNKNOWN;
            entry.id = static_cast<uint32_t>(kFtdiVendor) << 16 | kFt232rProduct;
            if (i == 0) Utf8CopyBounded(serial_, entry.serialNumber, sizeof entry.serialNumber);
            Utf8CopyBounded("replayed trace", entry.description, sizeof entry.description);
        }
        *deviceCount = call->count;
        return call->status;
    }

    FT_STATUS Open(int deviceIndex, FT_HANDLE* handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const RecordedCall* call = Match(TracedOp::kOpen, Json{{"index", deviceIndex}});
        if (handle != nullptr)
            *handle = call != nullptr && call->status == FT_OK ? static_cast<FT_HANDLE>(this) : nullptr;
        return Status(call);
    }

    FT_STATUS Purge(FT_HANDLE, uint32_t mask) override { return Simple(TracedOp::kPurge, Json{{"mask", mask}}); }

    FT_STATUS SetTimeouts(FT_HANDLE, uint32_t readMs, uint32_t writeMs) override {
        return Simple(TracedOp::kSetTimeouts, Json{{"read", readMs}, {"write", writeMs}});
    }

    FT_STATUS EE_Read(FT_HANDLE, FtProgramData* data) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const RecordedCall* call = Match(TracedOp::kEE_Read, Json::object());
        if (call == nullptr || call->status != FT_OK || data == nullptr) return Status(call);
        data->vendorId = kFtdiVendor;
        data->productId = kFt232rProduct;
        // The trace keeps only the pins and the serial number; the other texts read empty.
        for (char* text : {data->manufacturer, data->manufacturerId, data->description})
            if (text != nullptr) text[0] = 0;
        if (data->serialNumber != nullptr) {
            const std::size_t n = std::min(call->serial.size(), kSerialRoom - 1);
            std::memcpy(data->serialNumber, call->serial.data(), n);
            data->serialNumber[n] = 0;
        }
        data->cbus0 = call->pins[0];
        data->cbus1 = call->pins[1];
        data->cbus2 = call->pins[2];
        data->cbus3 = call->pins[3];
        return FT_OK;
    }

    FT_STATUS EE_Program(FT_HANDLE, FtProgramData* data) override {
        Json inputs = Json::object();
        if (data != nullptr) {
            inputs["pins"] = Json::array({data->cbus0, data->cbus1, data->cbus2, data->cbus3});
            inputs["serial"] =
                AsTraced(data->serialNumber != nullptr ? std::string(data->serialNumber) : std::string());
        }
        return Simple(TracedOp::kEE_Program, inputs);
    }

    FT_STATUS ResetPort(FT_HANDLE) override { return Simple(TracedOp::kResetPort, Json::object()); }

    FT_STATUS SetBitMode(FT_HANDLE, uint8_t mask, uint8_t mode) override {
        return Simple(TracedOp::kSetBitMode, Json{{"mask", mask}, {"mode", mode}});
    }

    FT_STATUS SetDataCharacteristics(FT_HANDLE, uint8_t bits, uint8_t stop, uint8_t parity) override {
        return Simple(TracedOp::kSetDataCharacteristics, Json{{"bits", bits}, {"stop", stop}, {"parity", parity}});
    }

    FT_STATUS SetFlowControl(FT_HANDLE, uint16_t flow, uint8_t xon, uint8_t xoff) override {
        return Simple(TracedOp::kSetFlowControl, Json{{"flow", flow}, {"xon", xon}, {"xoff", xoff}});
    }

    FT_STATUS SetBaudRate(FT_HANDLE, uint32_t baud) override {
        return Simple(TracedOp::kSetBaudRate, Json{{"baud", baud}});
    }

    FT_STATUS GetStatus(FT_HANDLE, uint32_t* rx, uint32_t* tx, uint32_t* event) override {
        if (tx != nullptr) *tx = 0;
        if (event != nullptr) *event = 0;
        bool extraPoll = false;
        const RecordedCall* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call = NextPoll(&extraPoll);
            if (rx != nullptr) *rx = call != nullptr ? call->rx : 0;
            if (call == nullptr) return kDeparted;
        }
        // A poll the recording has no more of is the utility waiting out its time-out: as a driver
        // would, make it cost no CPU.
        if (extraPoll && call->rx == 0 && statusMayWait.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return call->status;
    }

    FT_STATUS Read(FT_HANDLE, void* buffer, uint32_t count, uint32_t* got) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const RecordedCall* call = Match(TracedOp::kRead, Json{{"asked", count}});
        // A recorded read that delivered less than asked ended by its time-out: here it ends at once.
        const std::size_t n = call != nullptr && buffer != nullptr ? call->data.size() : 0;
        if (n > 0) std::memcpy(buffer, call->data.data(), n);
        if (got != nullptr) *got = static_cast<uint32_t>(n);
        return Status(call);
    }

    FT_STATUS Write(FT_HANDLE, const void* buffer, uint32_t count, uint32_t* written) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the bytes the device accepted are in the trace; those must be the same.
        if (!departed_) SkipRestOfPollRun();
        uint32_t accepted = 0;
        if (cursor_ < calls_.size() && calls_[cursor_].op == TracedOp::kWrite)
            accepted = std::min(calls_[cursor_].written, count);
        const RecordedCall* call = Match(TracedOp::kWrite, Json{{"asked", count}, {"data", HexText(buffer, accepted)}});
        if (written != nullptr) *written = call != nullptr ? call->written : 0;
        return Status(call);
    }

    FT_STATUS Close(FT_HANDLE) override { return Simple(TracedOp::kClose, Json::object()); }

    DevicePresence Presence() override {
        DevicePresence presence;
        presence.converter = "replayed trace";
        presence.serialNumber = serial_;
        return presence;
    }

private:
    static FT_STATUS Status(const RecordedCall* call) { return call != nullptr ? call->status : kDeparted; }

    FT_STATUS Simple(TracedOp op, const Json& inputs) {
        std::lock_guard<std::mutex> lock(mutex_);
        return Status(Match(op, inputs));
    }

    // Another call ends a run of polls: what the recording has left of it was time.
    void SkipRestOfPollRun() {
        if (lastPoll_ == nullptr) return;
        const RecordedCall& run = *lastPoll_;
        if (pollsUsed_ > 0) {
            pollsUsed_ = 0;
            ++cursor_;
        }
        // A long run is traced in several lines of one second each.
        while (cursor_ < calls_.size() && calls_[cursor_].op == TracedOp::kGetStatus &&
               calls_[cursor_].status == run.status && calls_[cursor_].rx == run.rx)
            ++cursor_;
    }

    // The recorded call the utility's call must be; null when it departs (reported here).
    const RecordedCall* Match(TracedOp op, const Json& inputs) {
        if (departed_) return nullptr;
        SkipRestOfPollRun();
        lastPoll_ = nullptr;
        if (cursor_ >= calls_.size()) {
            Depart(nullptr, op, inputs);
            return nullptr;
        }
        const RecordedCall& call = calls_[cursor_];
        if (call.op != op || call.inputs != inputs) {
            Depart(&call, op, inputs);
            return nullptr;
        }
        ++cursor_;
        return &call;
    }

    const RecordedCall* NextPoll(bool* extraPoll) {
        *extraPoll = false;
        if (departed_) return nullptr;
        if (cursor_ < calls_.size() && calls_[cursor_].op == TracedOp::kGetStatus) {
            const RecordedCall& call = calls_[cursor_];
            if (++pollsUsed_ >= call.repeat) {
                pollsUsed_ = 0;
                ++cursor_;
            }
            lastPoll_ = &call;
            return &call;
        }
        if (lastPoll_ != nullptr) {
            *extraPoll = true;
            return lastPoll_;
        }
        Depart(cursor_ < calls_.size() ? &calls_[cursor_] : nullptr, TracedOp::kGetStatus, Json::object());
        return nullptr;
    }

    void Depart(const RecordedCall* recorded, TracedOp op, const Json& inputs) {
        departed_ = true;
        if (recorded == nullptr) {
            std::fprintf(stderr,
                         "%s: replay of %s departs from the recording after its last call (line %zu): made %s\n",
                         program_.c_str(), path_.c_str(), calls_.back().line, Describe(op, inputs).c_str());
            NoteFailure("the run departed from the recorded trace after its end: made " +
                        std::string(TracedOpName(op)));
            return;
        }
        // Data that differs is shown where it differs.
        const std::size_t from = recorded->op == op ? DataDifference(recorded->inputs, inputs) : 0;
        std::fprintf(stderr, "%s: replay of %s departs from the recording at line %zu: recorded %s, made %s\n",
                     program_.c_str(), path_.c_str(), recorded->line,
                     Describe(recorded->op, recorded->inputs, from).c_str(), Describe(op, inputs, from).c_str());
        NoteFailure("the run departed from the recorded trace at line " + std::to_string(recorded->line) + " (" +
                    TracedOpName(op) + ")");
    }

    // Taken at the start: the backend may be destroyed with the process's other statics.
    const std::string program_;
    const std::string path_;
    const std::vector<RecordedCall> calls_;
    std::string serial_;  // the first serial number the recording's EEPROM read gave

    std::mutex mutex_;
    std::size_t cursor_ = 0;                  // the next recorded call
    uint64_t pollsUsed_ = 0;                  // of the poll run at the cursor
    const RecordedCall* lastPoll_ = nullptr;  // the last call answered, when it was a poll
    bool departed_ = false;
};

}  // namespace

std::unique_ptr<UsbBackend> MakeReplayBackend(const std::string& tracePath, std::string* error) {
    std::vector<RecordedCall> calls;
    std::string why;
    if (!ReadRecordedTrace(tracePath, &calls, &why)) {
        if (error != nullptr) *error = why;
        return nullptr;
    }
    return std::make_unique<ReplayDevice>(tracePath, std::move(calls));
}
