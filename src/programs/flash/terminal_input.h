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
