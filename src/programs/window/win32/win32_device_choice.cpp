/*
 * Runs a modal window that lists the attached devices and returns the device string of the row the
 * operator accepts. ChooseDeviceOnWindows keeps a Choice on its own stack, builds the controls,
 * fills the list and pumps messages until done is set. ChoiceProc reaches that Choice through the
 * window's user data: OK or a double click goes through Accept, Refresh runs Fill again, and
 * Cancel or closing sets done while chosen stays empty.
 */
#include "programs/window/win32/win32_device_choice.h"

#include <vector>

#include "app/message_tables.h"
#include "platform/usb/device_listing.h"
#include "platform/win32/win32_dpi.h"
#include "platform/win32/win32_text.h"
#include "programs/window/attached_device_text.h"

namespace {

// IsDialogMessageW turns Enter and Escape into IDOK and IDCANCEL commands, so with these ids the
// keys take the same path as the buttons.
constexpr int kListId = 101, kOkId = IDOK, kCancelId = IDCANCEL, kRefreshId = 102, kEmptyId = 103;
const wchar_t kChoiceClass[] = L"ZalDeviceChoice";

struct Choice {
    HWND window = nullptr, list = nullptr, empty = nullptr, ok = nullptr;
    std::string current;
    // Row n of the list box must match strings[n]; this holds because the list has no sort style
    // and Fill empties and refills both together.
    std::vector<std::string> strings;  // the device string of each row
    bool done = false;
    std::optional<std::string> chosen;
};

void Fill(Choice& c) {
    SendMessageW(c.list, LB_RESETCONTENT, 0, 0);
    c.strings.clear();
    const std::vector<AttachedDevice> devices = ListAttachedDevices();
    int selected = devices.empty() ? -1 : 0;
    for (const AttachedDevice& device : devices) {
        SendMessageW(c.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(AttachedDeviceText(device)).c_str()));
        // The size before the push is this row's index: with two strings stored, the third device
        // is row 2. If the current device is not attached, row 0 stays selected.
        if (device.deviceString == c.current) selected = static_cast<int>(c.strings.size());
        c.strings.push_back(device.deviceString);
    }
    // With no devices this passes -1, which clears the selection.
    SendMessageW(c.list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    ShowWindow(c.empty, devices.empty() ? SW_SHOW : SW_HIDE);
    ShowWindow(c.list, devices.empty() ? SW_HIDE : SW_SHOW);
    EnableWindow(c.ok, selected >= 0);
}

void Accept(Choice& c) {
    const LRESULT row = SendMessageW(c.list, LB_GETCURSEL, 0, 0);
    // Enter can arrive with no row selected; done then stays false and the window stays open.
    if (row == LB_ERR || static_cast<size_t>(row) >= c.strings.size()) return;
    c.chosen = c.strings[static_cast<size_t>(row)];
    c.done = true;
}

LRESULT CALLBACK ChoiceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* c = reinterpret_cast<Choice*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The pointer is null while CreateWindowExW sends its first messages and again during
    // teardown, so those get default handling.
    if (!c) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kOkId: Accept(*c); return 0;
        case kCancelId: c->done = true; return 0;
        case kRefreshId: Fill(*c); return 0;
        case kListId:
            if (HIWORD(wParam) == LBN_DBLCLK) Accept(*c);
            if (HIWORD(wParam) == LBN_SELCHANGE)
                EnableWindow(c->ok, SendMessageW(c->list, LB_GETCURSEL, 0, 0) != LB_ERR);
            return 0;
        default: break;
        }
        break;
    // Not passed to DefWindowProcW, which would destroy the window here; the loop's owner does
    // that once it has ended.
    case WM_CLOSE: c->done = true; return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::optional<std::string> ChooseDeviceOnWindows(HWND owner, HFONT font, const std::string& current) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = ChoiceProc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kChoiceClass;
    RegisterClassExW(&cls);  // again on a later call: already there, which is fine

    const int dpi = DpiOfWindow(owner);
    // Sizes are written for 96 dpi: at 144 dpi, px(560) gives 840.
    const auto px = [dpi](int logical) { return MulDiv(logical, dpi, 96); };
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const SIZE outer = WindowSizeFor(px(560), px(300), style, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, dpi);
    RECT host{};
    GetWindowRect(owner, &host);
    Choice c;
    c.current = current;
    c.window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kChoiceClass, Wide(Message(M032)).c_str(),
                               style, (host.left + host.right - outer.cx) / 2, (host.top + host.bottom - outer.cy) / 2,
                               outer.cx, outer.cy, owner, nullptr, instance, nullptr);
    if (!c.window) return std::nullopt;
    SetWindowLongPtrW(c.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
    const auto child = [&](const wchar_t* cls, const std::wstring& text, DWORD extra, DWORD exStyle, int id, int x,
                           int y, int w, int h) {
        HWND control =
            CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | extra, px(x), px(y), px(w), px(h),
                            c.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    c.list = child(L"LISTBOX", L"", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                   WS_EX_CLIENTEDGE, kListId, 12, 12, 536, 236);
    c.empty = child(L"STATIC", Wide(Message(M033)), SS_NOPREFIX, 0, kEmptyId, 12, 12, 536, 60);
    child(L"BUTTON", Wide(Message(M034)), WS_TABSTOP | BS_PUSHBUTTON, 0, kRefreshId, 12, 260, 100, 28);
    c.ok = child(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kOkId, 356, 260, 92, 28);
    child(L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0, kCancelId, 456, 260, 92, 28);
    // A list box does not measure its strings; without an extent the horizontal scroll bar would
    // never appear.
    SendMessageW(c.list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(px(1200)), 0);
    Fill(c);

    // Modal: the window under it waits until a device is chosen or the choice cancelled.
    EnableWindow(owner, FALSE);
    ShowWindow(c.window, SW_SHOW);
    SetFocus(c.list);
    MSG message;
    while (!c.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(c.window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // This loop has taken the WM_QUIT meant for the program's main loop, so it is posted again for
    // that loop to end too.
    if (message.message == WM_QUIT && !c.done) PostQuitMessage(static_cast<int>(message.wParam));
    // Enabled before the window is destroyed: Windows cannot hand activation back to a disabled
    // owner and would bring another window forward.
    EnableWindow(owner, TRUE);
    SetWindowLongPtrW(c.window, GWLP_USERDATA, 0);
    DestroyWindow(c.window);
    return c.chosen;
}
