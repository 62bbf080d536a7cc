/*
 * Reads single keys by polling the Windows console and reports the output's width, with one flag,
 * set by StartKeys and cleared by EndKeys, deciding whether keys are read.
 */
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "programs/station/station_terminal.h"

namespace {
bool console = false;
}

bool StartKeys() {
    DWORD mode = 0;
    console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    // The fixture lines are redrawn with the terminal's escape sequences.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return console;
}

int ReadKey(int timeoutMs) {
    if (!console) return -1;
    for (int waited = 0;; waited += 10) {
        // Asked first because _getch would block; a timeout of 0 still gets one look.
        if (_kbhit()) return _getch();
        if (waited >= timeoutMs) return -1;
        Sleep(10);
    }
}

void EndKeys() { console = false; }

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

int TerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // Both edges belong to the window: columns 0 to 119 make 120.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 100;
}
