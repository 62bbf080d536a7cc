// No exception ends a front end: whatever escapes its entry is said on standard error and the
// program ends with its failure status, its upgrade given up and its threads stopped first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/headless_engine.h"
#include "programs/entry_guard.h"
#include "programs/window/window_shell.h"
#include "programs/window/zal_upgrade_program.h"

namespace {

// One way of throwing, paired with the text expected on standard error after the program's name.
// Both tests run the whole table: the first raises inside a body given to RunCatchingEverything,
// the second inside a shell given to RunZalUpgrade. The text starts at the colon so that each test
// can put its own program name in front.
struct Thrown {
    const char* name;
    std::function<void()> raise;
    const char* said;
};

// An int has no what() to quote, so its message stops after "internal error", while the other two
// go on with the exception's own text.
const Thrown kThrown[] = {
    {"a standard exception", [] { throw std::runtime_error("the disk went away"); },
     ": internal error: the disk went away\n"},
    {"out of memory", [] { throw std::bad_alloc(); }, ": internal error: std::bad_alloc\n"},
    {"no standard exception at all", [] { throw 42; }, ": internal error\n"},
};

TEST(EntryGuard, WhateverIsThrownIsSaidAndEndsTheProgramWithItsStatusAfterItsCleanUp) {
    for (const Thrown& t : kThrown) {
        SCOPED_TRACE(t.name);
        bool cleanedUp = false;
        ::testing::internal::CaptureStderr();
        const int status = RunCatchingEverything(
            "zal-flash", 1,
            [&]() -> int {
                // The 0 below is reached only if raise() returns, so a status of 1 cannot come
                // from the body.
                t.raise();
                return 0;
            },
            [&] { cleanedUp = true; });
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(cleanedUp);
        EXPECT_EQ(said, std::string("zal-flash") + t.said);
    }
    // A clean-up that throws too still leaves the status.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunCatchingEverything(
                  "zal-flash", 1, []() -> int { throw 1; }, [] { throw 2; }),
              1);
    ::testing::internal::GetCapturedStderr();
    // 7 is neither success nor the failure status 1, so it can only be the body's own result
    // passed through.
    EXPECT_EQ(RunCatchingEverything(
                  "zal-flash", 1, [] { return 7; }, [] {}),
              7)
        << "a program that returns";
}

// The window program's own entry, on a shell that throws where a real one could fail.
class ThrowingShell final : public WindowShell {
public:
    // Keeps a reference, so the Thrown must outlive the shell; the entries of kThrown do.
    explicit ThrowingShell(const Thrown& thrown, bool fromEngine) : thrown_(thrown), fromEngine_(fromEngine) {}
    Engine& WindowEngine() override {
        // With fromEngine_ false the engine is handed over normally, and the throw is left to
        // InstallAdditions.
        if (fromEngine_) thrown_.raise();
        return engine_;
    }
    void InstallAdditions(WindowAdditionsSetup) override { thrown_.raise(); }

private:
    const Thrown& thrown_;
    const bool fromEngine_;
    HeadlessEngine engine_;
};

TEST(EntryGuard, NothingThrownThroughTheWindowProgramEscapesIt) {
#ifdef _WIN32
    _putenv_s("ZAL_HISTORY", "off");
#else
    // Stays set for the rest of the process: nothing here restores it.
    setenv("ZAL_HISTORY", "off", 1);
#endif
    for (const bool fromEngine : {true, false}) {
        for (const Thrown& t : kThrown) {
            SCOPED_TRACE(std::string(t.name) + (fromEngine ? ", making the engine" : ", installing the additions"));
            ThrowingShell shell(t, fromEngine);
            char name[] = "zal-upgrade";
            char* argv[] = {name, nullptr};
            ::testing::internal::CaptureStderr();
            const int status = RunZalUpgrade(1, argv, shell);
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(status, 1);
            // Searched for, not compared whole as in the first test, so other output around the
            // message is tolerated.
            EXPECT_NE(said.find(std::string("zal-upgrade") + t.said), std::string::npos) << said;
        }
    }
}

}  // namespace
