/*
 * Keeps the window's device line in step with the selected device and the upgrade using it. Each
 * public call settles on a state and passes through Show, which picks the words and hands the
 * finished line to the face. Two things are remembered between calls: the last presence shown, and
 * the presence at a failed opening, which holds that failure on display. ShowInUse and ShowEnded
 * belong together, as the first locks the device choice and the second frees it.
 */
#include "programs/window/device_line.h"

#include <utility>

#include "app/message_tables.h"

namespace {

// The reason is left out, so a change in its wording alone does not count as another device.
bool SamePresence(const DevicePresence& a, const DevicePresence& b) {
    return a.state == b.state && a.serialNumber == b.serialNumber && a.converter == b.converter;
}

}  // namespace

std::string DeviceLinePlainText(const DeviceLineText& line) {
    std::string text = line.label + ": " + line.device;
    if (!line.converter.empty()) text += " · " + line.converter;
    if (!line.serialNumber.empty()) text += " · " + line.serialNumber;
    text += " — " + line.state;
    if (!line.reason.empty()) text += "\n" + line.reason;
    return text;
}

DeviceLineState::DeviceLineState(WindowFace& face, std::string device) : face_(face), device_(std::move(device)) {}

void DeviceLineState::Refresh() {
    const DevicePresence presence = ProbeSelectedDevice();
    if (openFailureShown_) {
        // The failure stands until the device changes (unplugged, another one plugged in).
        if (SamePresence(presence, presenceAtFailure_)) return;
        openFailureShown_ = false;
    }
    switch (presence.state) {
    case DevicePresenceState::Ready: Show(State::Ready, presence, presence.reason); break;
    case DevicePresenceState::NotFound: Show(State::NotFound, presence, presence.reason); break;
    case DevicePresenceState::NoPermission: Show(State::NoPermission, presence, presence.reason); break;
    case DevicePresenceState::Unsupported: Show(State::Unsupported, presence, presence.reason); break;
    }
}

void DeviceLineState::ShowInUse() {
    openFailureShown_ = false;
    face_.SetChangeUsable(false);
    // What the last look found stays: the converter and serial number of the device in use.
    Show(State::InUse, lastPresence_, "");
}

void DeviceLineState::ShowEnded(const TransferOutcome& outcome) {
    face_.SetChangeUsable(true);
    if (outcome.opened) {
        Refresh();
        return;
    }
    // Looked at now, so that later calls of Refresh have something to compare with; the failure
    // gives way once state, serial number or converter differs.
    presenceAtFailure_ = ProbeSelectedDevice();
    openFailureShown_ = true;
    Show(outcome.deviceBusy ? State::Busy : State::OpenFailed, presenceAtFailure_, outcome.failureReason);
}

void DeviceLineState::UseDevice(const std::string& device) {
    device_ = device;
    // A failure belongs to the device chosen before; left set, it could make Refresh return early
    // and keep the old line.
    openFailureShown_ = false;
    Refresh();
}

void DeviceLineState::Show(State state, const DevicePresence& presence, const std::string& reason) {
    // Kept for ShowInUse, which shows the device again without a new look.
    lastPresence_ = presence;
    MessageRow word = M024;
    switch (state) {
    case State::Ready: word = M024; break;
    case State::NotFound: word = M025; break;
    case State::NoPermission: word = M026; break;
    case State::Busy: word = M027; break;
    case State::InUse: word = M028; break;
    case State::OpenFailed: word = M029; break;
    case State::Unsupported: word = M030; break;
    }
    DeviceLineText line;
    line.label = Message(M022);
    line.device = device_;
    line.converter = presence.converter;
    if (!presence.serialNumber.empty()) line.serialNumber = std::string(Message(M023)) + " " + presence.serialNumber;
    line.state = Message(word);
    line.reason = reason;
    face_.ShowDeviceLine(line);
}
