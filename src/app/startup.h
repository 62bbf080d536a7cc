// The program's entry point logic: brings the engine up, loads the tables and panels, runs the
// window with the upgrade worker beside it, and shuts both down when the window is closed.
#pragma once

#include <string>

// Runs the program on the installed engine. 0 after a normal end; -1 when the engine cannot be
// initialised or a panel cannot be loaded (then a message is shown and no worker is started).
int AppMain(int argc, char** argv);

// Loads RELPANEL and PASSWORD, prepares the access-code field, applies the send-button rule, sets
// the title and reads the message table. 0 when both panels were loaded, -1 as soon as one fails.
int LoadPanels();

// A message for the operator found before the engine was up (e.g. a device setting that cannot be
// used). AppMain shows each one in a message popup once the main panel is displayed.
void AddStartupMessage(const std::string& title, const std::string& text);
