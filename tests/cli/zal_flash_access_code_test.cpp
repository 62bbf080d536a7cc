// The service access code through zal-flash, with a settings file of the test's own: a code is
// compared whole, a stored value beyond the bounds never matches, and a missing one says the
// service mode is not set up.
#include <cstdint>

#include "app/access_code.h"
#include "cli/zal_flash_fixture.h"

namespace {

class ZalFlashAccessCode : public ZalFlashTest {
protected:
    // zal-flash reads settings.ini beside itself: a copy of the program and its files in the
    // test's folder, with the settings given.
    std::string InstallWithSettings(const std::string& settingsBody) {
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        for (const char* name : {"zal-flash" ZAL_EXE_SUFFIX, "lang.ini", "mess_en.ini", "mess_it.ini"})
            fs::copy_file(fs::path(ZAL_BIN_DIR) / name, bin / name, fs::copy_options::overwrite_existing);
        std::ofstream(bin / "settings.ini") << "[SETTINGS]\n" << settingsBody;
        return bin.string();
    }
};

TEST_F(ZalFlashAccessCode, ACodeIsComparedWholeAndStoredBoundsHold) {
    const std::string code(ACCESS_CODE_MAX_LENGTH, 'k');
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string stored = HashAccessCode(code, 1000, salt, sizeof salt);
    ASSERT_FALSE(stored.empty());
    // The same code and salt, with one iteration more than any stored value may claim.
    std::string tooCostly = stored;
    tooCostly.replace(tooCostly.find("$1000$"), 6, "$" + std::to_string(ACCESS_CODE_MAX_ITERATIONS + 1) + "$");

    const std::string image = Write("image.chy", Segmented(1000, {{0, 1000, 0, 13, 1}}));
    struct Case {
        const char* name;
        std::string settings;
        std::string typed;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"the code", "ServiceAccessCode = " + stored + "\n", code, 0, ""},
        {"one character more", "ServiceAccessCode = " + stored + "\n", code + "x", 2, "wrong service access code"},
        {"one character less", "ServiceAccessCode = " + stored + "\n", code.substr(1), 2, "wrong service access code"},
        // A setting that cannot match any code is the setting's fault, not the operator's typing.
        {"too many iterations", "ServiceAccessCode = " + tooCostly + "\n", code, 2, "setting is malformed"},
        {"not a hash", "ServiceAccessCode = " + code + "\n", code, 2, "setting is malformed"},
        {"none configured", "Device = sim\n", code, 2, "not set up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = InstallWithSettings(c.settings);
        const FlashRun r = FlashFrom(bin, "--applcode --yes --device sim '" + image + "'", "ZAL_ACCESS_CODE=" + c.typed);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.empty(), c.status != 0);
    }
}

}  // namespace
