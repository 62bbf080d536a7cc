/*
 * Converts between the core's UTF-8, Windows' UTF-16 and the process's code page, and reshapes
 * labels and line ends for native controls. The conversions ask Windows for the size first and
 * then fill a string of just that size. LogTextDecoder carries a cut character and a seen "\r"
 * from one call to the next, so one decoder must get the pieces of one stream, in order.
 */
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <cstring>

namespace {

// How many bytes at the end of text start a UTF-8 character that is not complete yet.
size_t IncompleteTail(const std::string& text) {
    const size_t n = text.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        size_t length = 1;
        if ((c & 0xE0) == 0xC0)
            length = 2;
        else if ((c & 0xF0) == 0xE0)
            length = 3;
        else if ((c & 0xF8) == 0xF0)
            length = 4;
        // A complete character holds nothing back. If the text ends in E2 82, the lead byte is met
        // at back = 2 and needs 3 bytes, so 2 are held; once AC has followed, it is met at back =
        // 3 and the result is 0.
        return length > back ? back : 0;
    }
    return 0;
}

std::wstring Convert(const char* label, const wchar_t* marker) {
    const std::wstring text = Wide(label);
    std::wstring out;
    bool marked = false;  // a label names one key at most: the first "__"
    for (size_t i = 0; i < text.size(); ++i) {
        // Something must follow the pair for it to mark a key: a "__" at the very end stays in the
        // label as text.
        if (!marked && text[i] == L'_' && i + 2 < text.size() && text[i + 1] == L'_') {
            out += marker;
            marked = true;
            ++i;
            continue;
        }
        // With the marker "&", "__R&D" becomes "&R&&D"; with the empty marker it becomes "R&D",
        // the '&' left single.
        if (text[i] == L'&' && *marker) out += L'&';
        out += text[i];
    }
    return out;
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
    // Windows' conversion fails on a length of zero, so empty text is answered here. Because the
    // length is passed, no closing NUL is counted, and a NUL inside the text is converted like any
    // other character.
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::wstring Wide(const char* utf8) { return Wide(std::string(utf8 ? utf8 : "")); }

std::string Utf8Of(const wchar_t* wide, size_t length) {
    if (!wide || length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string Utf8Of(const std::wstring& wide) { return Utf8Of(wide.data(), wide.size()); }

std::string AnsiOf(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), size, nullptr, nullptr);
    return ansi;
}

std::wstring WideOfAnsi(const std::string& ansi) {
    if (ansi.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
    return wide;
}

std::wstring MnemonicLabel(const char* label) { return Convert(label, L"&"); }

std::wstring PlainLabelText(const char* label) { return Convert(label, L""); }

std::wstring LogTextDecoder::Decode(const std::string& bytes) {
    std::string text = pending_ + bytes;
    const size_t tail = IncompleteTail(text);
    // At most three bytes wait here, and they lead the next call's text.
    pending_ = text.substr(text.size() - tail);
    text.resize(text.size() - tail);
    const std::wstring decoded = Wide(text);
    std::wstring out;
    out.reserve(decoded.size() + decoded.size() / 16);
    for (wchar_t c : decoded) {
        // "a\r" and then "\nb" give "a\r\n" and then "b": the flag outlives the call, so the cut
        // pair makes one line end.
        if (c == L'\n' && afterCr_) {
            afterCr_ = false;
            continue;  // the "\n" of a "\r\n" whose "\r" already ended the line
        }
        afterCr_ = c == L'\r';
        if (c == L'\r' || c == L'\n')
            out += L"\r\n";
        else if (c != 0)  // an edit control's text ends at a NUL
            out += c;
    }
    return out;
}

// Both must go together: a kept flag would swallow a "\n" that opens the new text.
void LogTextDecoder::Reset() {
    pending_.clear();
    afterCr_ = false;
}

std::string WithPlainLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}
