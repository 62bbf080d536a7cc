// The firmware files named on the window's command line ("zal-upgrade FILE", as the file manager
// starts it), read once: the check of the output files and the file opened at start must be the
// same file. Qt's own options and their values are not files.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> FilesGiven(int argc, char** argv);
