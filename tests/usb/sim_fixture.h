// A simulated device installed as the driver backend, for tests that talk to it through the
// driver operations.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/usb/sim/sim_device.h"
#include "platform/usb/usb_driver.h"

// Installs a simulated device as the driver backend, opens it and wraps the driver calls that
// tests repeat. A test calls Install or Open first; the reading and writing helpers use the handle
// that Open stores. TearDown removes the backend, so no device carries over into the next test.
class SimFixture : public ::testing::Test {
protected:
    void TearDown() override { UsbSetBackend(nullptr); }

    SimDevice& Install(const SimScenario& scenario = {}) {
        UsbSetBackend(MakeSimDevice(scenario));
        return *SimCurrentDevice();
    }
    // Installs the device and opens it.
    SimDevice& Open(const SimScenario& scenario = {}) {
        SimDevice& sim = Install(scenario);
        // EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(FT_Open(0, &handle), FT_OK);
        return sim;
    }
    FT_STATUS Write(const std::vector<uint8_t>& bytes, uint32_t* written = nullptr) {
        uint32_t n = 0;
        const FT_STATUS st = FT_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &n);
        // Stored on failure too; the count is 0 if the driver left it alone.
        if (written != nullptr) *written = n;
        return st;
    }
    uint32_t Waiting() {
        uint32_t rx = 0, tx = 0, ev = 0;
        EXPECT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);
        return rx;
    }
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> out(Waiting());
        uint32_t got = 0;
        if (!out.empty()) {
            EXPECT_EQ(FT_Read(handle, out.data(), static_cast<uint32_t>(out.size()), &got), FT_OK);
        }
        out.resize(got);
        return out;
    }

    FT_HANDLE handle = nullptr;
};
