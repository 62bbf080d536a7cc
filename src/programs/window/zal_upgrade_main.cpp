/*
 * Hands the command line to RunZalUpgrade; its result becomes the exit code.
 */
#include "programs/window/zal_upgrade_program.h"

int main(int argc, char** argv) { return RunZalUpgrade(argc, argv); }
