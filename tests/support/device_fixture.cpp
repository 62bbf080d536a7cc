#include "support/device_fixture.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "app/startup.h"
#include "link/device_link.h"
#include "platform/engine/clock.h"
#include "upgrade/firmware_image.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/upgrade_state.h"
#include "upgrade/transfer_views.h"
#include "upgrade/worker.h"

namespace {

// Real seconds; the longest upgrade of a test takes a few at its clock's speed.
constexpr std::chrono::seconds kUpgradeLimit{90};

}  // namespace

LinkFixture::LinkFixture(double clockScale) : clockScale_(clockScale) {}

void LinkFixture::SetUp() {
    // The clock only ever speeds up within a test program, so it never runs backwards.
    if (clockScale_ > ClockScale()) ClockSetScale(clockScale_);
    SetEngine(&engine_);
    ASSERT_NE(InitEngine(0, nullptr), 0);
    deviceLink = DeviceLink{};
    UseDevice(SimScenario{});
}

void LinkFixture::TearDown() {
    if (IsDeviceOpen()) CloseDevice();
    UsbSetBackend(nullptr);
    hooked_ = nullptr;
    SetEngine(nullptr);
}

void LinkFixture::UseDevice(const SimScenario& scenario) {
    auto hooked = std::make_unique<HookedSim>(MakeSimDevice(scenario));
    hooked_ = hooked.get();
    UsbSetBackend(std::move(hooked));
}

void DeviceFixture::SetUp() {
    LinkFixture::SetUp();
    ASSERT_EQ(LoadPanels(), 0);
    // The shipped English texts, whatever the current directory.
    LoadIniTable(ZAL_BIN_DIR "/mess_en.ini", &messageTable.rows[0][0], kMessageRows, kMessageWidth, "MESSAGGI", "M");
    upgradeState.command.store(0);
    upgradeState.abortRequest.store(0);
    upgradeState.stopRequest.store(0);
    upgradeState.result.store(0);
}

void DeviceFixture::LoadImage(const std::vector<uint8_t>& bytes, int kind) {
    std::memset(firmwareImage.bytes, 0, sizeof firmwareImage.bytes);
    if (!bytes.empty()) std::memcpy(firmwareImage.bytes, bytes.data(), bytes.size());
    firmwareImage.length = static_cast<uint32_t>(bytes.size());
    firmwareImage.kind = kind;
    firmwareImage.loaded = 1;
    TakeImageSnapshot();
}

void DeviceFixture::RunUpgrade(uint8_t command) {
    upgradeState.command.store(command);
    // An upgrade that does not end (a wait that lost its bound) fails the test in real time well
    // inside ctest's: the operator's Abort is raised, and if even that is not honoured the test
    // program ends saying so.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, kUpgradeLimit, [&] { return done; })) return;
        ADD_FAILURE() << "the upgrade did not end within " << kUpgradeLimit.count() << " s: Abort raised";
        upgradeState.abortRequest.store(1);
        if (ended.wait_for(lock, kUpgradeLimit / 2, [&] { return done; })) return;
        std::fprintf(stderr, "the upgrade did not end even when aborted\n");
        std::fflush(stderr);
        std::_Exit(1);
    });
    recorder_.Reset();
    TransferViews views;
    views.Add(&panel_);
    views.Add(&recorder_);
    RunPickedUpCommand(command, views);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    engine_.RunPosted();
}

std::string DeviceFixture::Log() const { return engine_.Control(relPanelHandle, SERIAL).text; }

HeadlessEngine::ControlState DeviceFixture::Control(int control) const {
    return engine_.Control(relPanelHandle, control);
}

std::string DeviceFixture::MessageRow(int row) const { return Message(row); }

std::vector<uint8_t> PatternBytes(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}
