/*
 * Passes the program's arguments on and returns the result as the exit code.
 */
#include "programs/window/qt/qt_window_shell.h"

int main(int argc, char** argv) { return RunZalUpgrade(argc, argv); }
