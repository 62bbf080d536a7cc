// Reading a secret (the service access code) and a yes/no answer from the terminal.
#pragma once

#include <optional>
#include <string>

bool StdinIsTerminal();
bool StderrIsTerminal();
// Prompts on standard error and reads one line from standard input with echo off when it is a
// terminal. Nothing when input has ended.
std::optional<std::string> ReadSecretLine(const char* prompt);
// Prompts on standard error; true only for an answer starting with y or Y.
bool AskYesNo(const std::string& question);

// One line from standard input, without its line end; nothing at end of input, or when a request
// to end the program (Ctrl-C at the prompt) ended the wait.
std::optional<std::string> ReadInputLine();
// Each system's way to wait for one byte of standard input: 1 with the byte, 0 at end of input
// (or a read error), -1 when a request to end the program ended the wait.
int ReadInputByte(char* byte);
