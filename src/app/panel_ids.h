// The panel resource's names: resource ids of the two panels and the ids of their controls, as
// the engine and the resource table (panel_resource.cpp) know them.
#pragma once

constexpr const char* PANEL_RESOURCE_FILE = "trelvik.uir";

// Panels (resource ids).
constexpr int PASSWORD = 1;
constexpr int RELPANEL = 2;

// Controls of RELPANEL.
constexpr int SFOGLIAY = 2;
constexpr int TEXTFILEY = 3;
constexpr int APPLCODE = 4;
constexpr int REPROG = 5;
constexpr int ABORT = 6;
constexpr int OPTIONS = 7;
constexpr int READING_LED = 8;
constexpr int STATO = 9;
constexpr int COMMENT = 10;
constexpr int TEXTMSG = 11;
constexpr int P = 12;
constexpr int SERIAL = 13;
constexpr int PICTURE = 14;
constexpr int DECORATION = 15;

// Controls of PASSWORD.
constexpr int STRING = 2;
constexpr int COMMANDBUTTON = 3;

// ZAL_VERSION: the project version, which CMake passes to all the code.
constexpr const char* WINDOW_TITLE = "ZAL Firmware Upgrade Utility - v. " ZAL_VERSION;

// Handles given by the engine when the panels are loaded (0 before).
extern int relPanelHandle;
extern int passwordPanelHandle;
