/*
 * Checks what the FTDI backend answers on a machine with no converter attached. One test goes from
 * listing to opening and expects neither a device nor a handle. The other opens nothing and passes
 * handles the backend never gave out to the calls that need an open device.
 */
#include <gtest/gtest.h>

#ifdef ZAL_HAVE_FTDI

#include <string>

#include "platform/usb/backends.h"

namespace {

// These machines have no FTDI device attached: everything fails cleanly.
TEST(FtdiWithoutDevice, ListsNothingAndRefusesToOpen) {
    for (const std::string serial : {"", "ZS000001"}) {
        std::string error;
        std::unique_ptr<UsbBackend> backend = MakeFtdiBackend(serial, &error);
        ASSERT_NE(backend, nullptr) << error;
        // Starts at 99 so that a listing that returns FT_OK without writing the count fails the
        // check below.
        uint32_t count = 99;
        const FT_STATUS listed = backend->CreateDeviceInfoList(&count);
        EXPECT_TRUE(listed != FT_OK || count == 0) << "status " << listed << " count " << count;
        if (listed == FT_OK) {
            FtDeviceListEntry entry{};
            EXPECT_EQ(backend->GetDeviceInfoList(&entry, &count), FT_OK);
            EXPECT_EQ(count, 0u);
        }
        // Starts non-null, so the null check after the failed open proves that Open itself cleared
        // it.
        FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
        EXPECT_NE(backend->Open(0, &handle), FT_OK);
        EXPECT_EQ(handle, nullptr);
        if (listed == FT_OK) {
            // Once listing has worked, the only right answer is that the device is missing; if
            // listing failed, any error from Open will do.
            EXPECT_EQ(backend->Open(0, &handle), FT_DEVICE_NOT_FOUND);
        }
    }
}

TEST(FtdiWithoutDevice, RefusesEveryOperationOnAHandleItDidNotGive) {
    std::string error;
    std::unique_ptr<UsbBackend> backend = MakeFtdiBackend("", &error);
    ASSERT_NE(backend, nullptr);
    // The cast gives both list elements one type, which the braced list needs to be deduced.
    for (FT_HANDLE handle : {static_cast<FT_HANDLE>(nullptr), reinterpret_cast<FT_HANDLE>(0x1234)}) {
        uint32_t n = 0;
        uint8_t byte = 0;
        FtProgramData data{};
        EXPECT_EQ(backend->Purge(handle, FT_PURGE_RX), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->SetTimeouts(handle, 5000, 1000), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->EE_Read(handle, &data), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->EE_Program(handle, &data), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->ResetPort(handle), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->SetBitMode(handle, 255, FT_BITMODE_CBUS_BITBANG), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE),
                  FT_INVALID_HANDLE);
        EXPECT_EQ(backend->SetFlowControl(handle, FT_FLOW_NONE, 0, 0), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->SetBaudRate(handle, 250000), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->GetStatus(handle, &n, &n, &n), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->Read(handle, &byte, 1, &n), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->Write(handle, &byte, 1, &n), FT_INVALID_HANDLE);
        EXPECT_EQ(backend->Close(handle), FT_INVALID_HANDLE);
    }
}

}  // namespace

#endif
