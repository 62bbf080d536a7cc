// Finding, opening and closing the converter, and the receive and send side, through the D2XX
// library. A reply wait sleeps on the library's receive event rather than in Sleep(1), which on
// Windows lasts a whole timer tick (about 15.6 ms) and would add more than a block's own line
// time to every XMODEM reply.
#include "platform/usb/d2xx/d2xx_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/usb/backends.h"
#include "platform/usb/converter_reasons.h"
#include "platform/usb/device_listing.h"

namespace {

constexpr UCHAR kLatencyTimerMs = 2;  // every short reply otherwise waits up to 16 ms
// A caller polling the receive queue waits at most this long per call when nothing is there.

std::string SerialOf(const D2xxListNode& node) {
    // The scan is bounded by the field, so a serial number that fills all 16 bytes without a
    // terminator is not read past its end.
    return std::string(node.serialNumber, strnlen(node.serialNumber, sizeof node.serialNumber));
}

// " at location 0x2111", " with serial number A6008isP", or nothing for the first converter.
std::string Describe(const D2xxSelector& s) {
    // The text starts with a space because callers append it straight to "no FTDI converter"; a
    // location wins over a serial number, as it does in Matching.
    if (s.byLocation) return " at location " + D2xxLocationText(s.locationId);
    if (!s.serialNumber.empty()) return " with serial number " + s.serialNumber;
    return "";
}

// What a call asked of the converter, in the words the Linux backend uses for the same request.
std::string WhatCallAsks(const char* call) {
    static const struct {
        const char* call;
        const char* what;
    } kAsks[] = {
        {"FT_Purge", "purge its receive buffer"},
        {"FT_SetTimeouts", "set its time-outs"},
        {"FT_GetStatus", "pass on what the device sent"},
        {"FT_Read", "pass on what the device sent"},
        {"FT_Write", "send bytes to the device"},
        {"FT_SetBaudRate", "set its baud rate"},
        {"FT_SetBitMode", "set its bit mode"},
        {"FT_SetDataCharacteristics", "set its data bits, stop bits and parity"},
        {"FT_SetFlowControl", "set its flow control"},
        {"FT_GetModemStatus", "report its modem status"},
        {"FT_ResetPort", "reset its USB port"},
        {"FT_ReadEE", "read its EEPROM"},
        {"FT_WriteEE", "write its EEPROM"},
        {"FT_Close", "close the connection"},
    };
    // The names are compared as text, so an entry must spell the call exactly as the Check callers
    // do.
    for (const auto& ask : kAsks) {
        if (std::strcmp(ask.call, call) == 0) return ask.what;
    }
    // A call without an entry still fits after "asked it to": FT_GetDeviceInfoList gives "answer
    // FT_GetDeviceInfoList".
    return std::string("answer ") + call;
}

}  // namespace

std::unique_ptr<UsbBackend> MakeFtdiBackend(const std::string& serial, std::string* error) {
    D2xxSelector selector;
    if (!ParseD2xxSelector(serial, &selector)) {
        if (error != nullptr)
            *error = "\"" + serial + "\" is no location id: use ftdi:@LOCATION as zal-flash --list shows it";
        return nullptr;
    }
    // The library is loaded when a converter is first looked for: a missing FTD2XX.DLL is then a
    // device that cannot be opened (exit 3, with the driver to install), not a bad device string.
    return std::make_unique<D2xxBackend>(selector);
}

// The leading '@' alone decides the kind: "A6008isP" is stored as a serial number, "" as any
// converter, and "@0x2111" as location 8465. The selector is reset first, so a rejected location
// leaves it at its defaults.
bool ParseD2xxSelector(const std::string& text, D2xxSelector* selector) {
    *selector = {};
    if (text.empty() || text[0] != '@') {
        selector->serialNumber = text;
        return true;
    }
    const std::string number = text.substr(1);
    // strtoull takes a sign and negates in unsigned arithmetic: "-18446744073709551615" would come
    // back as 1 and pass the range check below.
    if (number.empty() || number[0] == '-' || number[0] == '+') return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(number.c_str(), &end, 0);
    // Trailing characters leave end short of the terminator. A number too large for strtoull comes
    // back as its maximum, which the 32-bit limit also rejects, so errno need not be looked at.
    if (end == nullptr || *end != '\0' || value > 0xFFFFFFFFull) return false;
    selector->byLocation = true;
    selector->locationId = static_cast<DWORD>(value);
    return true;
}

// The 0x prefix is what lets ParseD2xxSelector, which parses with base 0, read the text back as
// the same number: 8465 gives "0x2111". The longest text, "0xFFFFFFFF", takes 11 of the 16 bytes
// with its terminator.
std::string D2xxLocationText(DWORD locationId) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(locationId));
    return text;
}

D2xxBackend::D2xxBackend(D2xxSelector selector) : selector_(std::move(selector)) {}

D2xxBackend::~D2xxBackend() {
    if (session_.open) Close(&session_);
}

// The handle is only compared with the session's address, never dereferenced, so a foreign pointer
// is harmless here. The address is the same for every session, so the open flag is what turns away
// a handle after Close.
D2xxBackend::Session* D2xxBackend::SessionFor(FT_HANDLE handle) {
    return handle == static_cast<FT_HANDLE>(&session_) && session_.open ? &session_ : nullptr;
}

// *session is also set when the result is FT_IO_ERROR, so callers must go by the status and not by
// the pointer.
FT_STATUS D2xxBackend::UsableSession(FT_HANDLE handle, Session** session) {
    *session = SessionFor(handle);
    if (*session == nullptr) return FT_INVALID_HANDLE;
    return (*session)->device != nullptr ? FT_OK : FT_IO_ERROR;
}

// Hands the status back unchanged, so a library call can be wrapped in place; success leaves an
// earlier failure reason as it was.
FT_STATUS D2xxBackend::Check(const char* call, FT_STATUS status) {
    if (status == FT_OK) return status;
    return Failed(status, WhatCallAsks(call),
                  std::string("FTD2XX.DLL ") + call + " returned " + D2xxStatusName(status) +
                      (status == FT_IO_ERROR || status == FT_DEVICE_NOT_FOUND
                           ? " (the converter was unplugged or stopped answering)"
                           : ""));
}

// The bus is looked at only after a call has failed, so working calls pay nothing for it. The gone
// flag lasts until the next Open replaces the session.
FT_STATUS D2xxBackend::Failed(FT_STATUS status, const std::string& what, const std::string& reason) {
    // Said once, when it was found gone: the calls that fail after it are no news.
    if (session_.gone) return status;
    if (ConverterGone()) {
        session_.gone = true;
        NoteFailure(ConverterDisconnectedReason(what));
    } else {
        NoteFailure(reason);
    }
    return status;
}

// Looks for the location id recorded at Open in a fresh device list. When the list cannot be had
// the answer is false, so Failed falls back to the reason of the call itself.
bool D2xxBackend::ConverterGone() {
    // Only an open converter can leave; and while a cycle has it away, it is expected to.
    if (!session_.open || session_.device == nullptr || lib_ == nullptr) return false;
    // The library's own list, not Matching: its failures are no reason of the call that failed.
    DWORD count = 0;
    if (lib_->CreateDeviceInfoList(&count) != FT_OK) return false;
    std::vector<D2xxListNode> all(count);
    if (count > 0 && lib_->GetDeviceInfoList(all.data(), &count) != FT_OK) return false;
    // The second call may change count: a smaller one drops the unfilled nodes, and the minimum
    // keeps a larger one from adding zeroed nodes that could match a location of 0.
    all.resize(std::min<size_t>(all.size(), count));
    for (const D2xxListNode& node : all) {
        if (node.locationId == session_.locationId) return false;
    }
    return true;
}

// Works on a list supplied by the caller, so Presence, the listing and the busy check in Open can
// look at the bus without disturbing list_, whose positions Open relies on.
FT_STATUS D2xxBackend::Matching(std::vector<D2xxListNode>* found, bool anyDevice) {
    found->clear();
    std::string reason;
    // After a failure lib_ stays null and D2xxLoad is asked again next time; it does not retry the
    // load but gives the same reason again.
    if (lib_ == nullptr) lib_ = D2xxLoad(&reason);
    if (lib_ == nullptr) {
        NoteFailure(reason);
        return FT_DEVICE_NOT_FOUND;
    }
    DWORD count = 0;
    if (FT_STATUS st = Check("FT_CreateDeviceInfoList", lib_->CreateDeviceInfoList(&count)); st != FT_OK) return st;
    std::vector<D2xxListNode> all(count);
    if (count > 0) {
        if (FT_STATUS st = Check("FT_GetDeviceInfoList", lib_->GetDeviceInfoList(all.data(), &count)); st != FT_OK) {
            return st;
        }
        all.resize(count);
    }
    for (const D2xxListNode& node : all) {
        // anyDevice overrides the selector; otherwise a location is compared alone, and an empty
        // serial number accepts every node.
        const bool wanted = anyDevice || (selector_.byLocation ? node.locationId == selector_.locationId
                                                               : selector_.serialNumber.empty() ||
                                                                     SerialOf(node) == selector_.serialNumber);
        if (wanted) found->push_back(node);
    }
    return FT_OK;
}

// Takes the snapshot in list_ that GetDeviceInfoList copies from and Open indexes, so it has to
// run before both. Positions count the converters the selector accepts, not all the library lists:
// if only the third one matches, it is position 0.
FT_STATUS D2xxBackend::CreateDeviceInfoList(uint32_t* deviceCount) {
    if (deviceCount == nullptr) return FT_INVALID_PARAMETER;
    *deviceCount = 0;
    const FT_STATUS st = Matching(&list_);
    if (st != FT_OK) return st;
    // Finding nothing still returns FT_OK with a count of 0; the noted reason is what tells the
    // operator why.
    if (list_.empty() && lib_ != nullptr) {
        NoteFailure(selector_.byLocation || !selector_.serialNumber.empty()
                        ? "no FTDI converter" + Describe(selector_) + " attached (zal-flash --list shows them)"
                        : "no FTDI converter attached (or FTDI's D2XX driver is not the converter's driver)");
    }
    *deviceCount = static_cast<uint32_t>(list_.size());
    return FT_OK;
}

// *deviceCount is the capacity of the array on entry and the number of entries filled on return:
// room for 4 with 2 converters in the snapshot gives 2. The library is not asked again.
FT_STATUS D2xxBackend::GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) {
    if (list == nullptr || deviceCount == nullptr) return FT_INVALID_PARAMETER;
    const uint32_t n = std::min<uint32_t>(*deviceCount, static_cast<uint32_t>(list_.size()));
    for (uint32_t i = 0; i < n; ++i) {
        const D2xxListNode& node = list_[i];
        FtDeviceListEntry& e = list[i];
        e.flags = node.flags;
        e.type = node.type;
        e.id = node.id;
        e.locationId = node.locationId;
        std::memcpy(e.serialNumber, node.serialNumber, sizeof e.serialNumber);
        std::memcpy(e.description, node.description, sizeof e.description);
        // The raw fields are copied whole and may lack a terminator, so the last byte is forced to
        // zero and both can be read as C strings.
        e.serialNumber[sizeof e.serialNumber - 1] = '\0';
        e.description[sizeof e.description - 1] = '\0';
        // An entry carries no usable handle; a converter is opened by its position through Open.
        e.handle = nullptr;
    }
    *deviceCount = n;
    return FT_OK;
}

// Returns the library's status without noting a reason, so the caller words the failure. It sets
// only session_.device; marking the session open and recording its identity is left to the caller.
FT_STATUS D2xxBackend::OpenDevice(const std::string& serialNumber, DWORD locationId) {
    D2xxHandle device = nullptr;
    // OpenEx takes a non-const pointer, so the serial number is passed from a writable copy.
    std::string name = serialNumber;
    // The list's serial numbers are cut to 15 characters: one that long may be the start of a
    // longer one, which the library would not open by the cut text. Its location names it too.
    const bool byLocation = serialNumber.empty() || serialNumber.size() >= sizeof(D2xxListNode::serialNumber) - 1;
    // For a location the library expects the number itself in the pointer argument, not the
    // address of a variable holding it.
    FT_STATUS st = byLocation ? lib_->OpenEx(reinterpret_cast<void*>(static_cast<uintptr_t>(locationId)),
                                             kD2xxOpenByLocation, &device)
                              : lib_->OpenEx(name.data(), kD2xxOpenBySerialNumber, &device);
    if (st != FT_OK) return st;
    session_.device = device;
    // Both matter for the reply waits; a library that refuses them still moves bytes, only slower.
    lib_->SetLatencyTimer(device, kLatencyTimerMs);
    // The event is auto-reset and starts unset, so one signal releases one wait. It is created
    // once and kept while the session lasts, but it has to be registered again for each newly
    // opened device. Without it GetStatus just does not wait.
    if (received_ == nullptr) received_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (received_ != nullptr) lib_->SetEventNotification(device, kD2xxEventRxChar, received_);
    return FT_OK;
}

// Unlike Close, this keeps the session open and the event alive: the caller's handle stays valid,
// and calls on it return FT_IO_ERROR until a device is opened again.
void D2xxBackend::CloseDevice() {
    if (session_.device != nullptr) lib_->Close(session_.device);
    session_.device = nullptr;
}

// deviceIndex is a position in the snapshot of the last CreateDeviceInfoList, so without that call
// every index is out of range.
FT_STATUS D2xxBackend::Open(int deviceIndex, FT_HANDLE* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (session_.open) {
        NoteBusy("the converter is already open in this program");
        return FT_DEVICE_NOT_OPENED;
    }
    if (lib_ == nullptr || deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= list_.size()) {
        NoteFailure("no FTDI converter" + Describe(selector_) + " at position " + std::to_string(deviceIndex));
        return FT_DEVICE_NOT_FOUND;
    }
    const D2xxListNode node = list_[static_cast<size_t>(deviceIndex)];
    // A fresh session drops the line settings and the gone flag of the previous one, so neither
    // leaks into this converter.
    session_ = Session{};
    const FT_STATUS st = OpenDevice(SerialOf(node), node.locationId);
    if (st != FT_OK) {
        // The library says only that the open failed; its list says whether another program has it.
        std::vector<D2xxListNode> now;
        // The snapshot may be older than the other program's open, so the flag is read again from
        // a new list, matched by location; either one being set counts as busy.
        bool opened = (node.flags & kD2xxFlagOpened) != 0;
        if (Matching(&now, true) == FT_OK) {
            for (const D2xxListNode& n : now) {
                if (n.locationId == node.locationId) opened = opened || (n.flags & kD2xxFlagOpened) != 0;
            }
        }
        const std::string which =
            "the converter " +
            (SerialOf(node).empty() ? "at location " + D2xxLocationText(node.locationId) : SerialOf(node));
        if (opened || st == FT_DEVICE_NOT_OPENED) {
            NoteBusy("device busy: " + which + " is in use by another program (FT_OpenEx returned " +
                     D2xxStatusName(st) + "); close that program and try again");
        } else {
            NoteFailure("cannot open " + which + ": FT_OpenEx returned " + D2xxStatusName(st));
        }
        return st;
    }
    // Set only after the open has succeeded, so a failed attempt leaves a session that SessionFor
    // refuses. The location stored below is what ConverterGone later searches for.
    session_.open = true;
    session_.type = node.type;
    session_.serialNumber = SerialOf(node);
    session_.locationId = node.locationId;
    *handle = &session_;
    return FT_OK;
}

FT_STATUS D2xxBackend::Purge(FT_HANDLE handle, uint32_t mask) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    return Check("FT_Purge", lib_->Purge(s->device, mask));
}

FT_STATUS D2xxBackend::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    const FT_STATUS st = Check("FT_SetTimeouts", lib_->SetTimeouts(s->device, readMs, writeMs));
    // Remembered only once the library has accepted them, so a later reapply does not bring in
    // values that were refused.
    if (st == FT_OK) {
        s->settings.timeoutsSet = true;
        s->settings.readMs = readMs;
        s->settings.writeMs = writeMs;
    }
    return st;
}

FT_STATUS D2xxBackend::GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    DWORD r = 0, t = 0, e = 0;
    FT_STATUS st = Check("FT_GetStatus", lib_->GetStatus(s->device, &r, &t, &e));
    // At most one wait, and only when the queue is empty. A signal left over from bytes already
    // read ends the wait at once, so the second query can still report 0 and the caller has to
    // poll again.
    if (st == FT_OK && r == 0 && received_ != nullptr && statusMayWait.load(std::memory_order_relaxed)) {
        WaitForSingleObject(received_, static_cast<DWORD>(statusWaitMs.load(std::memory_order_relaxed)));
        st = Check("FT_GetStatus", lib_->GetStatus(s->device, &r, &t, &e));
    }
    // Each output may be null. After a failed query the outputs are still written, with 0 where
    // the library stored nothing.
    if (rx != nullptr) *rx = r;
    if (tx != nullptr) *tx = t;
    if (event != nullptr) *event = e;
    return st;
}

FT_STATUS D2xxBackend::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    // Zeroed before any check, so an early return never leaves a stale count behind.
    if (got != nullptr) *got = 0;
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    if (buffer == nullptr || got == nullptr) return FT_INVALID_PARAMETER;
    // The library's count lands in a local and is capped at the size asked for, so a caller that
    // trusts *got stays inside its buffer.
    DWORD n = 0;
    const FT_STATUS st = Check("FT_Read", lib_->Read(s->device, buffer, count, &n));
    *got = std::min<uint32_t>(n, count);
    return st;
}

FT_STATUS D2xxBackend::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    if (written != nullptr) *written = 0;
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    if (buffer == nullptr || written == nullptr) return FT_INVALID_PARAMETER;
    DWORD n = 0;
    // The cast only satisfies the library's non-const prototype. FT_OK does not promise that
    // everything went out: a short count is passed on, so the caller must compare *written with
    // count.
    const FT_STATUS st = Check("FT_Write", lib_->Write(s->device, const_cast<void*>(buffer), count, &n));
    *written = std::min<uint32_t>(n, count);
    return st;
}

// Ends the session whatever the library answers; a failed FT_Close is reported, but the handle is
// invalid afterwards all the same. A session whose converter was lost in a cycle has no device to
// close and gives FT_OK.
FT_STATUS D2xxBackend::Close(FT_HANDLE handle) {
    Session* s = SessionFor(handle);
    if (s == nullptr) return FT_INVALID_HANDLE;
    FT_STATUS st = FT_OK;
    // Check has to run while device and open are still set, because ConverterGone needs both to
    // recognise a pulled cable. The event is closed last, after the library that signals it has
    // let go of the device.
    if (s->device != nullptr) st = Check("FT_Close", lib_->Close(s->device));
    s->device = nullptr;
    s->open = false;
    if (received_ != nullptr) CloseHandle(received_);
    received_ = nullptr;
    return st;
}

// Judges from the device list alone, without opening the converter, so it also works while another
// program holds it.
DevicePresence D2xxBackend::Presence() {
    std::vector<D2xxListNode> found;
    if (Matching(&found) != FT_OK) return {DevicePresenceState::NotFound, "", "", LastFailure().reason};
    if (found.empty()) {
        return {DevicePresenceState::NotFound, "", "",
                "no FTDI converter" + (Describe(selector_).empty() ? std::string(" attached") : Describe(selector_))};
    }
    // With several matches the first one counts, the one that a new CreateDeviceInfoList would put
    // at position 0.
    const D2xxListNode& first = found.front();
    DevicePresence p;
    p.converter = FtdiChipName(first.type);
    p.serialNumber = SerialOf(first);
    if (first.type != FT_DEVICE_232R && first.type != FT_DEVICE_BM) {
        p.state = DevicePresenceState::Unsupported;
        p.reason = std::string("the converter is an ") + FtdiChipName(first.type) +
                   ", whose pins this program cannot configure (an FT232R is needed)";
    }
    return p;
}

// A temporary backend does the listing and opens nothing. If the library is missing or fails, the
// result is simply empty, and the reason goes away with the temporary.
std::vector<AttachedDevice> ListFtdiConverters() {
    std::vector<AttachedDevice> converters;
    D2xxBackend lister(D2xxSelector{});
    std::vector<D2xxListNode> found;
    if (lister.Matching(&found, true) != FT_OK) return converters;
    for (const D2xxListNode& node : found) {
        AttachedDevice c;
        c.kind = "ftdi";
        c.chip = FtdiChipName(node.type);
        c.serialNumber = SerialOf(node);
        c.description.assign(node.description, strnlen(node.description, sizeof node.description));
        c.location = D2xxLocationText(node.locationId);
        c.accessible = (node.flags & kD2xxFlagOpened) == 0;
        if (!c.accessible) c.reason = "in use by another program";
        // The string is one ParseD2xxSelector accepts after "ftdi:": normally "ftdi:A6008isP", and
        // "ftdi:@0x2111" for a converter without a serial number.
        c.deviceString = c.serialNumber.empty() ? "ftdi:@" + c.location : "ftdi:" + c.serialNumber;
        converters.push_back(c);
    }
    return converters;
}
