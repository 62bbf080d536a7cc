// zal-upgrade: the desktop window. Chooses the device (the Device setting, or ZAL_DEVICE), turns
// the driver trace on when ZAL_TRACE names a file, and runs the program on the shell's engine.
#pragma once

class WindowShell;

// The whole program, as main runs it on one window engine. Returns its exit code; after a request
// to end it (SIGTERM, SIGHUP, ...) it ends the process by that signal instead, once the upgrade has
// been aborted.
int RunZalUpgrade(int argc, char** argv, WindowShell& shell);
