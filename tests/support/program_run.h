// Runs a program of the build as a process of its own, the way an operator's shell or batch file
// would: for the tests of zal-flash's contract on every system.
#pragma once

#include <string>

// Runs program (its file name in directory, without the system's ".exe") in directory. arguments
// and environment are written as for a POSIX shell: words apart by blanks, 'quoted' or "quoted"
// where they hold blanks; environment is NAME=value words added to the test's own. Input comes
// from nowhere, standard output and standard error go to the two files. The exit status, or -1
// when the program did not exit by itself.
int RunProgram(const std::string& directory, const std::string& program, const std::string& arguments,
               const std::string& environment, const std::string& outPath, const std::string& errPath);
