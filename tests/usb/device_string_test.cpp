// Choosing the driver backend by device string.
#include <gtest/gtest.h>

#include "platform/usb/sim/sim_device.h"
#include "platform/usb/usb_driver.h"

namespace {

const std::string kDataDir = std::string(ZAL_TEST_DATA_DIR) + "/usb/";

class DeviceString : public ::testing::Test {
protected:
    // The chosen backend is held outside the fixture and outlives a test, so it is dropped here;
    // otherwise the next test would start with the device this one selected.
    void TearDown() override { UsbSetBackend(nullptr); }
};

TEST_F(DeviceString, SimWithAndWithoutScenario) {
    std::string error;
    ASSERT_EQ(UsbSelectDevice("sim", &error), 0) << error;
    ASSERT_NE(SimCurrentDevice(), nullptr);
    // Plain "sim" reads no file: its built-in scenario has one device, which tells it apart from
    // the two of the file below.
    EXPECT_EQ(SimCurrentDevice()->Scenario().count, 1u);

    ASSERT_EQ(UsbSelectDevice("sim:" + kDataDir + "two_devices.ini", &error), 0) << error;
    ASSERT_NE(SimCurrentDevice(), nullptr);
    EXPECT_EQ(SimCurrentDevice()->Scenario().count, 2u);
    uint32_t count = 0;
    // The count is also asked for through the driver call, which shows that selecting a device
    // redirects the FT_ functions too.
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(DeviceString, UnknownFormsNameTheAcceptedOnes) {
    // Case counts and the word before the colon must match whole: "SIM", "sim2" and
    // "simulated:x.ini" are all refused although they resemble "sim".
    for (const char* text : {"", "foo", "SIM", "sim2", "usb:/dev/ttyUSB0", "simulated:x.ini"}) {
        std::string error;
        EXPECT_EQ(UsbSelectDevice(text, &error), -1) << text;
        for (const char* form : {"ftdi", "ftdi:SERIAL", "serial:PATH", "sim", "sim:SCENARIO"}) {
            EXPECT_NE(error.find(form), std::string::npos) << text << ": " << error;
        }
    }
}

TEST_F(DeviceString, FormsWithNothingAfterTheColonAreRefused) {
    for (const char* text : {"sim:", "serial:", "ftdi:"}) {
        std::string error;
        EXPECT_EQ(UsbSelectDevice(text, &error), -1) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(DeviceString, AScenarioThatCannotBeUsedKeepsTheBackendInPlace) {
    std::string error;
    ASSERT_EQ(UsbSelectDevice("sim", &error), 0);
    // Kept to compare by address: a failed selection must leave this very object in place, not an
    // equal new one.
    SimDevice* before = SimCurrentDevice();

    EXPECT_EQ(UsbSelectDevice("sim:" + kDataDir + "missing.ini", &error), -1);
    EXPECT_NE(error.find("missing.ini"), std::string::npos) << error;
    EXPECT_EQ(UsbSelectDevice("sim:" + kDataDir + "bad_pins.ini", &error), -1);
    EXPECT_NE(error.find("Pins"), std::string::npos) << error;
    EXPECT_EQ(SimCurrentDevice(), before);
    EXPECT_EQ(UsbSelectDevice("sim", nullptr), 0);  // no place for a message is fine
}

TEST_F(DeviceString, WithoutABackendEveryOperationFails) {
    UsbSetBackend(nullptr);
    // Starts at 7 so that the 0 expected below can only come from the failing call itself.
    uint32_t count = 7;
    EXPECT_NE(FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 0u);
    FT_HANDLE h = nullptr;
    EXPECT_NE(FT_Open(0, &h), FT_OK);
    uint32_t written = 7;
    EXPECT_NE(FT_Write(h, "x", 1, &written), FT_OK);
    EXPECT_EQ(written, 0u);
}

}  // namespace
