// Per-monitor density on the Windows versions that have it (10 1703 and later), looked up at run
// time so the program still starts, at 96 dpi, where they are missing.
#pragma once

#include <windows.h>

// Asks to be told each monitor's density (the manifest asks too; this covers a program started
// without it). Before any window is made.
void UsePerMonitorDpi();
int DpiOfWindow(HWND window);
// The outer size of a window whose client area is clientWidth x clientHeight at dpi.
SIZE WindowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
// The system's message font at dpi.
HFONT MessageFont(int dpi);
