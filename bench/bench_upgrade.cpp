// Upgrade benchmarks against the line's own limit: a 256 KiB image through the simulated device
// with real line timing, the wall time and CPU time compared with what the bytes need on the line.
//
//   zal-bench-upgrade direct|boot|bus [KIB]
//
// direct: XMODEM at 115200 baud. The limit is every byte that must cross, both ways, at 11 bits
//         a byte, plus the device's request delay and the waits the procedure must make: 0.3 s of
//         quiet after the request and the final 1 s drain.
// boot, bus: a device of type 0 taking the whole image as boot frames or as bus frames at the
//         line's rate (250000 baud here). The limit is the bytes sent plus the 6 s pause of the bus
//         variant.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/panel_ids.h"
#include "app/panel_resource.h"
#include "app/startup.h"
#include "link/device_link.h"
#include "platform/engine/headless_engine.h"
#include "platform/usb/sim/sim_device.h"
#include "upgrade/firmware_image.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/upgrade_state.h"
#include "app/panel_view.h"
#include "upgrade/worker.h"

namespace {

constexpr double BITS_PER_BYTE = 11.0;
constexpr double TIME_TARGET = 1.03;
constexpr double CPU_TARGET = 0.10;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PutLe(uint8_t* at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string variant = argc > 1 ? argv[1] : "direct";
    const uint32_t length = (argc > 2 ? static_cast<uint32_t>(std::stoul(argv[2])) : 256u) * 1024u;
    if (variant != "direct" && variant != "boot" && variant != "bus") {
        std::fprintf(stderr, "usage: %s direct|boot|bus [KIB]\n", argv[0]);
        return 2;
    }

    HeadlessEngine engine;
    SetEngine(&engine);
    StartApp(argc, argv);

    SimScenario scenario;
    scenario.lineTiming = true;
    scenario.banner = "Upgrade OK\r\n";
    if (variant != "direct") {
        scenario.type = 0;
        scenario.baud = 250000;
    }
    auto sim = MakeSimDevice(scenario);
    SimDevice* device = sim.get();
    UsbSetBackend(std::move(sim));

    for (uint32_t i = 0; i < length; ++i) firmwareImage.bytes[i] = static_cast<uint8_t>(i * 131u + 7u);
    firmwareImage.length = length;
    firmwareImage.kind = variant == "direct" ? kImageKindDirect : kImageKindSegmented;
    if (variant != "direct") {
        std::memset(firmwareImage.bytes + 288, 0, 128);
        PutLe(firmwareImage.bytes + 288 + 10, variant == "bus" ? 0x05 : 0x00, 1);
        firmwareImage.bytes[288 + 11] = 13;
        firmwareImage.bytes[288 + 12] = 1;
    }

    double limit = 0;
    if (variant == "direct") {
        const double blocks = (length + 127) / 128;
        const double out = blocks * 133 + 1;  // the blocks and EOT
        const double in = static_cast<double>(scenario.request.size()) + blocks + 1 +
                          static_cast<double>(scenario.banner.size());  // request, ACKs, banner
        limit = (out + in) * BITS_PER_BYTE / 115200.0 + scenario.requestDelay + 0.3 + 1.0;
    }

    upgradeState.command.store(CMD_REPROG);
    PanelView panel;
    const double wall0 = WallSeconds(), cpu0 = CpuSeconds();
    RunPickedUpCommand(CMD_REPROG, panel);
    const double wall = WallSeconds() - wall0, cpu = CpuSeconds() - cpu0;

    if (variant != "direct") {
        // Every byte that went out (bus frames grow by their stuffing), plus the bus variant's pause.
        limit =
            (variant == "bus" ? 6.0 : 0.0) + static_cast<double>(device->LineBytes().size()) * BITS_PER_BYTE / 250000.0;
    }
    const bool ok = upgradeState.result.load() == 0;
    const double ratio = wall / limit;
    std::printf("%-6s %u KiB: %s\n", variant.c_str(), length / 1024, ok ? "upgrade succeeded" : "UPGRADE FAILED");
    std::printf("  wall time   %8.3f s   line limit %8.3f s   %+6.2f %%   target <= +3 %%   %s\n", wall, limit,
                (ratio - 1) * 100, ratio <= TIME_TARGET ? "met" : "MISSED");
    std::printf("  CPU time    %8.3f s   %5.2f %% of one core        target <= 10 %%   %s\n", cpu, 100 * cpu / wall,
                cpu / wall <= CPU_TARGET ? "met" : "MISSED");
    UsbSetBackend(nullptr);
    SetEngine(nullptr);
    return ok && ratio <= TIME_TARGET && cpu / wall <= CPU_TARGET ? 0 : 1;
}
