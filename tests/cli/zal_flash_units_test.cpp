// One zal-flash per unit, as a station runs them, against a simulated fixture whose units arrive
// during a shift: successive processes serve the units in order through the scenario's state
// file, and each verdict is that unit's.
#include <nlohmann/json.hpp>

#include "cli/zal_flash_fixture.h"

namespace {

class ZalFlashUnits : public ZalFlashTest {};

TEST_F(ZalFlashUnits, SuccessiveProgramsServeTheShiftsUnitsInOrder) {
    const std::string device = Scenario("RequestDelay = 0.2\nUnits = 0, 0:nak, 0:pulled@2048\nUnitsState = served\n");
    const std::string image = std::string(ZAL_BIN_DIR) + "/samples/sample-direct.zal";
    struct Case {
        const char* unit;
        int status;
        const char* className;
        const char* reason;  // the result's, from the driver
    };
    const Case cases[] = {
        {"good", 0, "none", ""},
        {"nak: every block refused", 1, "refused", ""},
        {"pulled", 1, "no-reply", "the converter was disconnected"},
        {"none left: nothing asks", 1, "refused", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const FlashRun r = Flash(device + " --json --no-history " + image);
        EXPECT_EQ(r.status, c.status) << r.err;
        const size_t at = r.out.rfind("{\"event\":\"result\"");
        ASSERT_NE(at, std::string::npos) << r.out;
        const nlohmann::json result = nlohmann::json::parse(r.out.substr(at));
        EXPECT_EQ(result["class_name"], c.className) << r.err;
        EXPECT_NE(result.value("reason", "").find(c.reason), std::string::npos) << result.dump();
    }
    EXPECT_EQ(ReadWholeFile((dir_ / "served").string()), "3\n");
}

}  // namespace
