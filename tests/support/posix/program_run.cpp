#include "support/program_run.h"

#include <sys/wait.h>

#include <cstdlib>

int RunProgram(const std::string& directory, const std::string& program, const std::string& arguments,
               const std::string& environment, const std::string& outPath, const std::string& errPath) {
    const std::string command = "cd '" + directory + "' && env " + environment + " ./" + program + " " + arguments +
                                " < /dev/null > '" + outPath + "' 2> '" + errPath + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
