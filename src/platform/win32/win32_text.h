// Text across the boundary with Windows: the core speaks UTF-8, Windows' wide functions UTF-16.
#pragma once

#include <string>

std::wstring Wide(const std::string& utf8);
std::wstring Wide(const char* utf8);
std::string Utf8Of(const std::wstring& wide);
std::string Utf8Of(const wchar_t* wide, size_t length);

// File paths as the C runtime's narrow calls take them, in the process's code page.
std::string AnsiOf(const std::wstring& wide);
std::wstring WideOfAnsi(const std::string& ansi);

// A label as a Windows control shows it: "__OK" marks O as the key ("&OK"), a literal '&' is
// doubled so it is not taken for one.
std::wstring MnemonicLabel(const char* label);
// The same label without its key marked ("OK"): for captions that name no key.
std::wstring PlainLabelText(const char* label);

// Device text appended to a log piece by piece, as an edit control takes it: UTF-8 cut between two
// appends is joined first (invalid bytes become U+FFFD), and the device's line ends ("\r\n", a lone
// "\r" or "\n") become "\r\n", also when a "\r\n" is cut between two appends.
class LogTextDecoder {
public:
    std::wstring Decode(const std::string& bytes);
    void Reset();

private:
    std::string pending_;  // the start of a character whose rest has not come yet
    bool afterCr_ = false;
};

// An edit control's text as the engine's callers read it: "\r\n" back to "\n".
std::string WithPlainLineEnds(const std::string& text);
