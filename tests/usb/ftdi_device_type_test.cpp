/*
 * When FTDI support is compiled in, a table of USB descriptor values is run through the function
 * that derives the chip type from the release number and the presence of a serial number.
 */
#include <gtest/gtest.h>

#ifdef ZAL_HAVE_FTDI

#include "platform/usb/ftdi/ftdi_listing.h"
#include "platform/usb/usb_driver.h"

namespace {

struct DescriptorCase {
    uint16_t bcdDevice;
    // Decides the type only at release 0x0200, where a serial number means AM and none means BM;
    // at 0x0400 and 0x0600 both rows give the same type.
    bool hasSerialNumber;
    uint32_t type;
};

TEST(FtdiDeviceType, FollowsTheVendorsCodingOfTheReleaseNumber) {
    // clang-format off
    const DescriptorCase cases[] = {
        {0x0600, true, FT_DEVICE_232R},      {0x0600, false, FT_DEVICE_232R},
        {0x0400, true, FT_DEVICE_BM},        {0x0400, false, FT_DEVICE_BM},
        {0x0200, false, FT_DEVICE_BM},       {0x0200, true, FT_DEVICE_AM},
        {0x0500, true, FT_DEVICE_2232C},     {0x0700, true, FT_DEVICE_2232H},
        {0x0800, true, FT_DEVICE_4232H},     {0x0900, true, FT_DEVICE_232H},
        {0x1000, true, FT_DEVICE_X_SERIES},
        // Releases we do not know are never a chip without EEPROM configuration (0), nor a
        // FT232R (5), whose EEPROM we would rewrite.
        {0x0000, false, FT_DEVICE_UNKNOWN},  {0x0000, true, FT_DEVICE_UNKNOWN},
        {0x0100, true, FT_DEVICE_UNKNOWN},   {0x0300, true, FT_DEVICE_UNKNOWN},
        {0x0601, true, FT_DEVICE_UNKNOWN},   {0x0A00, true, FT_DEVICE_UNKNOWN},
        {0x1100, true, FT_DEVICE_UNKNOWN},   {0xFFFF, false, FT_DEVICE_UNKNOWN},
    };
    // clang-format on
    for (const DescriptorCase& c : cases) {
        // Releases match exactly, not by range: 0x0601 is unknown although 0x0600 is a 232R.
        EXPECT_EQ(FtdiDeviceTypeFromDescriptor(c.bcdDevice, c.hasSerialNumber), c.type)
            << "bcdDevice 0x" << std::hex << c.bcdDevice << " serial " << c.hasSerialNumber;
    }
}

}  // namespace

#endif
