#include "programs/window/win32/win32_window_shell.h"
#include "programs/window/zal_upgrade_program.h"

int main(int argc, char** argv)
{
    Win32WindowShell shell;
    return RunZalUpgrade(argc, argv, shell);
}
