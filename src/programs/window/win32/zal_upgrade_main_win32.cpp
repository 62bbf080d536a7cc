#include <string>
#include <vector>

#include "platform/os/file_access.h"
#include "programs/window/win32/win32_window_shell.h"
#include "programs/window/zal_upgrade_program.h"

int main(int argc, char** argv) {
    // A file named on the command line is UTF-8 from here on, as every name the program holds
    // (argv holds code-page text, which cannot spell most names).
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& argument : arguments) utf8.push_back(argument.data());
    utf8.push_back(nullptr);
    Win32WindowShell shell;
    return RunZalUpgrade(static_cast<int>(arguments.size()), utf8.data(), shell);
}
