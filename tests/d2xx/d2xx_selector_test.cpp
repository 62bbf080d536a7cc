// What follows "ftdi:" on Windows: a serial number, or @ and the library's location id as the
// listing shows it.
#include <gtest/gtest.h>

#include "platform/usb/d2xx/d2xx_backend.h"

namespace {

TEST(D2xxSelector, SerialNumbersAndLocationsAsTheListingShowsThem) {
    struct Case {
        const char* text;
        bool ok;
        const char* serial;
        bool byLocation;
        DWORD location;
    };
    // Locations are read as hexadecimal after 0x and as decimal otherwise, so @775 means 0x307.
    // 0xFFFFFFFF is the largest value a DWORD holds; 0x100000000 is one more and has to be
    // refused, not wrapped round to 0.
    const Case cases[] = {
        {"", true, "", false, 0},
        {"A6008isP", true, "A6008isP", false, 0},
        {"@0x2111", true, "", true, 0x2111},
        {"@775", true, "", true, 775},
        {"@0xFFFFFFFF", true, "", true, 0xFFFFFFFF},
        {"@", false, "", false, 0},
        {"@x12", false, "", false, 0},
        {"@12z", false, "", false, 0},
        {"@-1", false, "", false, 0},
        {"@0x100000000", false, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        D2xxSelector s;
        ASSERT_EQ(ParseD2xxSelector(c.text, &s), c.ok);
        // For a refused text only the return value is checked; the last three columns of those
        // rows are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(s.serialNumber, c.serial);
        EXPECT_EQ(s.byLocation, c.byLocation);
        EXPECT_EQ(s.locationId, c.location);
        // Compares numbers, not spelling: 775 may be listed in another notation as long as it
        // parses back to 775.
        if (s.byLocation) {
            D2xxSelector back;
            ASSERT_TRUE(ParseD2xxSelector("@" + D2xxLocationText(s.locationId), &back));
            EXPECT_EQ(back.locationId, s.locationId) << "the listing's text selects the same converter";
        }
    }
}

}  // namespace
