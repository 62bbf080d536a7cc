#include "support/program_run.h"

#include <sys/wait.h>

#include <cstdlib>

namespace {

// A program that hangs fails its test in this time, saying so on its standard error, well before
// ctest's own time-out would end the whole test program.
constexpr const char* kLimitSeconds = "120";

}  // namespace

int RunProgram(const std::string& directory, const std::string& program, const std::string& arguments,
               const std::string& environment, const std::string& outPath, const std::string& errPath) {
    // timeout ends it as a logout would (SIGTERM), then for good; its own status 124 says it did.
    const std::string command = "cd '" + directory + "' && timeout -k 10 " + kLimitSeconds + " env " + environment +
                                " ./" + program + " " + arguments + " < /dev/null > '" + outPath + "' 2> '" + errPath +
                                "'; status=$?; [ $status -ne 124 ] || echo '" + program + " did not end within " +
                                kLimitSeconds + " s' >> '" + errPath + "'; exit $status";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
