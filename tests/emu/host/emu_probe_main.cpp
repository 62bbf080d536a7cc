// zal-emu-probe COMMAND...: drives the ftdi backend through the driver operations, for the tests
// of what happens below the upgrade (opens refused and why, EEPROM faults, a cable pulled and a
// converter plugged in again). Prints one line per step: "<step> <status> <failure reason>".
//   open [SERIAL]      open the first converter (with that serial number)
//   hold SECONDS       open, keep it open that long, close
//   program            open, read the EEPROM, put every pin in I/O mode
//   pull-and-reopen    open, write until the cable is pulled, close, open the converter that is
//                      plugged in next
//   write-timeout MS   open, write 3000 bytes at 9600 baud with a write time-out of MS: the
//                      line "write <status> <bytes written>"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/usb_driver.h"

namespace {

void Report(const char* step, FT_STATUS status) {
    std::printf("%s %u %s\n", step, status, status == FT_OK ? "" : UsbCurrentBackend()->LastFailure().reason.c_str());
    std::fflush(stdout);
}

FT_STATUS Open(FT_HANDLE* handle) {
    uint32_t count = 0;
    FT_STATUS status = FT_CreateDeviceInfoList(&count);
    if (status == FT_OK && count == 0) status = FT_DEVICE_NOT_FOUND;
    if (status == FT_OK) status = FT_Open(0, handle);
    Report("open", status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    std::string error;
    const std::string device = command == "open" && argc > 2 ? std::string("ftdi:") + argv[2] : "ftdi";
    if (UsbSelectDevice(device, &error) != 0) {
        std::printf("select failed: %s\n", error.c_str());
        return 1;
    }
    FT_HANDLE handle = nullptr;
    if (Open(&handle) != FT_OK) return 0;
    if (command == "hold" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
    } else if (command == "program") {
        char manufacturer[32], manufacturerId[16], description[64], serial[16];
        FtProgramData data{0, 0xFFFFFFFF, 2, 0, 0, manufacturer, manufacturerId, description, serial, 0, 0, 0, 0};
        FT_STATUS status = FT_EE_Read(handle, &data);
        Report("read", status);
        if (status == FT_OK) {
            data.cbus0 = data.cbus1 = data.cbus2 = data.cbus3 = FT_CBUS_IOMODE;
            Report("program", FT_EE_Program(handle, &data));
        }
    } else if (command == "write-timeout" && argc > 2) {
        const std::vector<uint8_t> bytes(3000, 0x55);
        uint32_t written = 0;
        FT_STATUS status = FT_SetTimeouts(handle, 1000, static_cast<uint32_t>(std::atoi(argv[2])));
        if (status == FT_OK) status = FT_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
        std::printf("write %u %u\n", status, written);
    } else if (command == "pull-and-reopen") {
        const std::vector<uint8_t> bytes(512, 0x55);
        FT_STATUS status = FT_OK;
        for (int i = 0; i < 1000 && status == FT_OK; ++i) {
            uint32_t written = 0;
            status = FT_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
        }
        Report("write", status);
        FT_Close(handle);
        handle = nullptr;
        // The new converter takes a moment to appear.
        for (int attempt = 0; attempt < 100 && handle == nullptr; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            uint32_t count = 0;
            if (FT_CreateDeviceInfoList(&count) == FT_OK && count > 0 && FT_Open(0, &handle) != FT_OK) handle = nullptr;
        }
        Report("reopen", handle != nullptr ? FT_OK : FT_DEVICE_NOT_FOUND);
    }
    if (handle != nullptr) Report("close", FT_Close(handle));
    return 0;
}
