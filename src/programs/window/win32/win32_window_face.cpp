/*
 * Adds native controls to the main panel and keeps their text, fonts, colours and places up to
 * date. The constructor creates them without a size; MakeFonts, Place and ShowBanner then make
 * them presentable. ShowBanner stores the tone and its brush, and OnMessage uses both whenever
 * Windows asks how to paint the banner. OnMessage also reports presses of Change... and repeats
 * fonts and layout when the window's size or DPI changes.
 */
#include "programs/window/win32/win32_window_face.h"

#include <algorithm>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "platform/win32/win32_engine.h"
#include "platform/win32/win32_text.h"
#include "programs/window/win32/win32_device_choice.h"
#include "programs/window/window_places.h"

namespace {

// Dark text on a light ground in every tone: readable in light and dark themes alike.
struct ToneColours {
    COLORREF ground, text;
};

ToneColours ColoursOf(BannerTone tone) {
    switch (tone) {
    case BannerTone::Working: return {RGB(0xe3, 0xed, 0xf9), RGB(0x17, 0x37, 0x5e)};
    case BannerTone::Success: return {RGB(0xdc, 0xf1, 0xdc), RGB(0x17, 0x5c, 0x17)};
    case BannerTone::Failure: return {RGB(0xf8, 0xdc, 0xdb), RGB(0x8a, 0x14, 0x14)};
    case BannerTone::Neutral: break;
    }
    return {RGB(0xf2, 0xf2, 0xf2), RGB(0x33, 0x33, 0x33)};
}

HWND Child(HWND parent, const wchar_t* cls, DWORD style, DWORD exStyle, int id) {
    return CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

Win32WindowFace::Win32WindowFace(Win32Engine& engine, int panel, std::function<void()> changePressed)
    : engine_(engine), panel_(panel), changePressed_(std::move(changePressed)) {
    HWND window = engine.PanelHandle(panel);
    pace_ = Child(window, L"STATIC", SS_NOPREFIX | SS_LEFTNOWORDWRAP, 0, kPaceId);
    deviceText_ = Child(window, L"STATIC", SS_NOPREFIX | SS_LEFT, 0, kDeviceTextId);
    change_ = Child(window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, kChangeDeviceId);
    SetWindowTextW(change_, (L"&" + Wide(Message(M031))).c_str());
    banner_ = Child(window, L"STATIC", SS_NOPREFIX | SS_LEFT | SS_CENTERIMAGE, WS_EX_STATICEDGE, kBannerId);
    // Made after the panel's own controls they would lie beneath its frame and come last when
    // tabbing: they go after Options..., so Change... is reached between it and the log, as on Linux.
    HWND after = GetDlgItem(window, Win32Engine::NativeControlId(OPTIONS));
    // Each control goes directly behind the one before it, which makes this list the tab order as
    // well.
    for (HWND added : {pace_, deviceText_, change_, banner_}) {
        if (after) SetWindowPos(added, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = added;
    }
    MakeFonts();
    Place();
    // Also creates the first bannerBrush_, which painting the banner depends on.
    ShowBanner(BannerTone::Neutral, "");
}

Win32WindowFace::~Win32WindowFace() {
    // If the panel was destroyed first, Windows has already destroyed its children, so each handle
    // is checked.
    for (HWND control : {banner_, pace_, deviceText_, change_})
        if (IsWindow(control)) DestroyWindow(control);
    if (boldFont_) DeleteObject(boldFont_);
    if (bannerBrush_) DeleteObject(bannerBrush_);
}

void Win32WindowFace::MakeFonts() {
    HFONT font = engine_.PanelFont(panel_);
    LOGFONTW bold{};
    GetObjectW(font, sizeof bold, &bold);
    bold.lfWeight = FW_BOLD;
    // Called on every resize and banner change, so the previous bold font is freed or each call
    // would leak one. The panel's own font is only borrowed and is not deleted here.
    if (boldFont_) DeleteObject(boldFont_);
    boldFont_ = CreateFontIndirectW(&bold);
    for (HWND control : {pace_, deviceText_, change_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const bool strong = tone_ == BannerTone::Success || tone_ == BannerTone::Failure;
    SendMessageW(banner_, WM_SETFONT, reinterpret_cast<WPARAM>(strong ? boldFont_ : font), TRUE);
}

void Win32WindowFace::Place() {
    HWND window = engine_.PanelHandle(panel_);
    RECT client{};
    GetClientRect(window, &client);
    // The extra width in logical pixels: a client area 1080 pixels wide at 144 dpi is 720 logical,
    // so growth is 80. A panel narrower than drawn gives 0, not a negative width.
    const int growth = std::max(0, MulDiv(client.right, 96, engine_.PanelDpi(panel_)) - kDrawnPanelWidth);
    const auto put = [&](HWND control, const AddedPlace& place, int keepRight = 0) {
        MoveWindow(control, engine_.Scaled(panel_, place.left), engine_.Scaled(panel_, place.top),
                   engine_.Scaled(panel_, place.width + growth - keepRight), engine_.Scaled(panel_, place.height),
                   TRUE);
    };
    put(pace_, kPacePlace);
    put(banner_, kBannerPlace);
    // The device line's text, with Change... at its right end.
    constexpr int kButtonWidth = 96;
    // At the drawn width the text gets 608 - 104 = 504 and ends at 520; the button starts at 528,
    // leaving a gap of 8.
    put(deviceText_, kDevicePlace, kButtonWidth + 8);
    MoveWindow(change_, engine_.Scaled(panel_, kDevicePlace.left + kDevicePlace.width + growth - kButtonWidth),
               engine_.Scaled(panel_, kDevicePlace.top), engine_.Scaled(panel_, kButtonWidth),
               engine_.Scaled(panel_, 28), TRUE);
}

void Win32WindowFace::ShowBanner(BannerTone tone, const std::string& text) {
    // Set before MakeFonts, which reads tone_ to choose between the bold and the plain font.
    tone_ = tone;
    if (bannerBrush_) DeleteObject(bannerBrush_);
    bannerBrush_ = CreateSolidBrush(ColoursOf(tone).ground);
    MakeFonts();
    // The banner's text is a few words, or the verdict and a reason on a second line.
    std::wstring shown = L" " + Wide(text);
    // The replacement is three characters long and contains a newline itself; resuming at + 3
    // steps past it, where an earlier start would find it again without end. The trailing space
    // indents the next line like the first.
    for (size_t at = shown.find(L'\n'); at != std::wstring::npos; at = shown.find(L'\n', at + 3))
        shown.replace(at, 1, L"\r\n ");
    // SS_CENTERIMAGE centres the text vertically but limits a static control to one line, so it is
    // dropped when the text has a second.
    SetWindowLongPtrW(banner_, GWL_STYLE,
                      (GetWindowLongPtrW(banner_, GWL_STYLE) & ~SS_CENTERIMAGE) |
                          (shown.find(L'\n') == std::wstring::npos ? SS_CENTERIMAGE : 0));
    SetWindowTextW(banner_, shown.c_str());
    InvalidateRect(banner_, nullptr, TRUE);
}

void Win32WindowFace::ShowPace(const std::string& text) { SetWindowTextW(pace_, Wide(text).c_str()); }

void Win32WindowFace::ShowDeviceLine(const DeviceLineText& line) {
    std::wstring text = Wide(DeviceLinePlainText(line));
    // No indent is added here, so the search resumes after two characters.
    for (size_t at = text.find(L'\n'); at != std::wstring::npos; at = text.find(L'\n', at + 2))
        text.replace(at, 1, L"\r\n");
    SetWindowTextW(deviceText_, text.c_str());
}

void Win32WindowFace::SetChangeUsable(bool usable) { EnableWindow(change_, usable); }

std::optional<std::string> Win32WindowFace::ChooseDevice(const std::string& current) {
    return ChooseDeviceOnWindows(engine_.PanelHandle(panel_), engine_.PanelFont(panel_), current);
}

void Win32WindowFace::Post(std::function<void()> work) { engine_.Post(std::move(work)); }

// True means the message is answered with *result; false leaves it to the panel.
bool Win32WindowFace::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        // The panel gets this message for its other static controls too; they keep their own
        // colours.
        if (reinterpret_cast<HWND>(lParam) != banner_) return false;
        SetTextColor(reinterpret_cast<HDC>(wParam), ColoursOf(tone_).text);
        // The same colour as the brush, so the text does not stand in a box of another shade.
        SetBkColor(reinterpret_cast<HDC>(wParam), ColoursOf(tone_).ground);
        *result = reinterpret_cast<LRESULT>(bannerBrush_);
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) != kChangeDeviceId || HIWORD(wParam) != BN_CLICKED) return false;
        if (changePressed_) changePressed_();
        *result = 0;
        return true;
    case WM_SIZE:
    case WM_DPICHANGED:
        MakeFonts();
        Place();
        return false;  // the panel lays out its own controls too
    default: return false;
    }
}
