/*
 * Runs one panel as a top-level window whose children are native controls made from the panel's
 * definition table. The constructor works in a fixed order: window, density, fonts, controls,
 * outer size, layout. Messages come in through the window procedure and go to the panel, which
 * turns clicks, Enter, Escape and the close box into engine events and offers what is left to the
 * engine before Windows' default handling. Changes to a control are kept in its record as well as
 * sent to its window, because painting, focus choice and reading values use the record. Positions
 * stay in logical pixels until layout scales them.
 */
#include "platform/win32/win32_panel.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/engine/panel_anchoring.h"
#include "platform/win32/win32_dpi.h"
#include "platform/win32/win32_chip_picture.h"
#include "platform/win32/win32_engine.h"

const wchar_t kPanelClass[] = L"ZalPanel";

namespace {

// Captions and controls are children of the same window, so their ids must differ: control 7 has
// native id 1007 and its caption 3007. The ranges stay apart while control ids are below 2000.
constexpr int kCaptionIdBase = 3000;

bool TakesFocus(ControlKind kind) {
    return kind == ControlKind::CommandButton || kind == ControlKind::String || kind == ControlKind::TextBox;
}

bool KeepsSize(ControlKind kind) {
    return kind == ControlKind::CommandButton || kind == ControlKind::Led || kind == ControlKind::Picture;
}

// These kinds show the label in their own window; CreateControls and SetLabel give the others a
// separate STATIC caption.
bool HasOwnText(ControlKind kind) { return kind == ControlKind::CommandButton || kind == ControlKind::TextMessage; }

bool HasText(const char* text) { return text && *text; }

// The buffer has one character more than the reported length for the terminator. Windows may
// report a length larger than the real text, so the string is cut to what was copied; an empty
// window gives an empty string.
std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(0, copied)));
    return text;
}

// A DC from GetDC starts with the system font, so the font must be selected first or the measured
// size would not fit what the control draws.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
    SIZE size{0, 0};
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size;
}

// The lamp: green when lit, dark green when not, grey when dimmed.
void DrawLamp(HDC dc, RECT r, bool on, bool enabled) {
    // The circle fits the shorter side less a one-pixel margin, and is never under 4 pixels. In a
    // 20 by 16 rectangle d is 14, x is 3 and y is 1.
    const int d = std::max<int>(4, std::min<int>(r.right - r.left, r.bottom - r.top) - 2);
    const int x = (r.left + r.right - d) / 2, y = (r.top + r.bottom - d) / 2;
    COLORREF colour = on ? RGB(0x3c, 0xe0, 0x3c) : RGB(0x1d, 0x4a, 0x1d);
    if (!enabled) colour = RGB(0x80, 0x80, 0x80);
    HBRUSH brush = CreateSolidBrush(colour);
    // The outline is the fill at half brightness: the lit 3c e0 3c gives 1e 70 1e.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(GetRValue(colour) / 2, GetGValue(colour) / 2, GetBValue(colour) / 2));
    // The ellipse leaves the corners unpainted, so the face colour goes down first over the whole
    // rectangle.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    Ellipse(dc, x, y, x + d, y + d);
    // The old objects go back before the deletes, since GDI does not delete a brush or pen still
    // selected into a DC.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

}  // namespace

// Finds the panel through the window's user data, stored from the pointer the constructor hands to
// CreateWindowExW. That call sends messages before it returns and window_ is assigned; the
// comparison with Window() leaves those to the default procedure instead of a half-built panel.
LRESULT CALLBACK PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* panel = reinterpret_cast<Win32Panel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (panel && panel->Window() == window) return panel->Handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window is first made at the unscaled size, because its density is known only once it exists;
// the outer size is set after that. The last Layout is needed because the controls are created
// with zero size.
Win32Panel::Win32Panel(Win32Engine& engine, const PanelDef& def, int handle)
    : engine_(engine), def_(def), handle_(handle) {
    // A panel with a log can be made larger (the log takes the room); the others keep their size.
    bool hasLog = false;
    for (int i = 0; i < def.controlCount; ++i) hasLog = hasLog || def.controls[i].kind == ControlKind::TextBox;
    const DWORD style = hasLog ? WS_OVERLAPPEDWINDOW : (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU);
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, Wide(def.title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, def.width, def.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    // A failed creation leaves the panel without fonts or controls, so Window() has to be checked
    // before the panel is used.
    if (!window_) return;
    // Set after the window exists: WM_NCCREATE came before window_ was known.
    dpi_ = DpiOfWindow(window_);
    MakeFonts();
    CreateControls();
    // The table's width and height describe the client area, so the frame and title bar come on
    // top of them.
    const SIZE outer = WindowSizeFor(Scaled(def.width), Scaled(def.height), style, WS_EX_CONTROLPARENT, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

Win32Panel::~Win32Panel() {
    // A popup destroyed while open must first enable the windows it disabled, or they would stay
    // dead to input.
    if (popup_) EnableOthers(true);
    if (window_) {
        // Destroying the window sends more messages; with the pointer cleared they go to the
        // default procedure and not to an object being torn down.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    // The fonts go last, after DestroyWindow has taken the child windows that use them.
    if (font_) DeleteObject(font_);
    if (fixedFont_) DeleteObject(fixedFont_);
}

// Also run after a density change, so it replaces the fonts and hands the new ones to the controls
// that exist by then. Scaled sizes and fonts both depend on dpi_, which must be set before this
// call.
void Win32Panel::MakeFonts() {
    if (font_) DeleteObject(font_);
    if (fixedFont_) DeleteObject(fixedFont_);
    font_ = MessageFont(dpi_);
    // A negative height asks for the character height without the internal leading. Nine points
    // are 12 pixels at 96 dots per inch and 18 at 144.
    fixedFont_ =
        CreateFontW(-MulDiv(9, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    for (const auto& c : controls_) {
        const bool log = c->def->kind == ControlKind::TextBox;
        SendMessageW(c->window, WM_SETFONT, reinterpret_cast<WPARAM>(log ? fixedFont_ : font_), TRUE);
        if (c->caption) SendMessageW(c->caption, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
}

// Orders the definitions, creates a window for each with its caption where it has a label, then
// picks the log and sets the fonts. The windows start hidden and without size: SetVisible shows
// them and Layout places them.
void Win32Panel::CreateControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Tab order is creation order: rows top to bottom (tops within a few pixels are one row), each
    // left to right, as on Linux.
    std::vector<const ControlDef*> order;
    for (int i = 0; i < def_.controlCount; ++i) order.push_back(&def_.controls[i]);
    std::stable_sort(order.begin(), order.end(),
                     [](const ControlDef* a, const ControlDef* b) { return a->top < b->top; });
    constexpr int kRowSlack = 10;
    // A row is measured from its first control, not from the previous one, so a slowly descending
    // line cannot become one long row. With tops 20, 28 and 34, the first two share a row (28 is
    // within 30) and 34 starts the next.
    for (size_t rowStart = 0; rowStart < order.size();) {
        size_t rowEnd = rowStart + 1;
        while (rowEnd < order.size() && order[rowEnd]->top <= order[rowStart]->top + kRowSlack) ++rowEnd;
        std::stable_sort(order.begin() + static_cast<long>(rowStart), order.begin() + static_cast<long>(rowEnd),
                         [](const ControlDef* a, const ControlDef* b) { return a->left < b->left; });
        rowStart = rowEnd;
    }
    // Each control made goes beneath those made before it: frames last lie beneath what they surround.
    std::stable_partition(order.begin(), order.end(),
                          [](const ControlDef* d) { return d->kind != ControlKind::Decoration; });

    for (const ControlDef* d : order) {
        auto c = std::make_unique<Win32Control>();
        // The record points into the definition's table, which must therefore live as long as the
        // panel.
        c->def = d;
        const wchar_t* cls = L"STATIC";
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
        DWORD exStyle = 0;
        std::wstring text;
        switch (d->kind) {
        case ControlKind::CommandButton:
            cls = L"BUTTON";
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            text = MnemonicLabel(d->label);
            break;
        case ControlKind::String:
            cls = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= WS_TABSTOP | ES_AUTOHSCROLL;
            if (d->masked) style |= ES_PASSWORD;
            if (d->readOnly) style |= ES_READONLY;
            break;
        case ControlKind::TextMessage:
            // A message at least 32 logical pixels high wraps its words; a lower one does not.
            // SS_NOPREFIX shows an ampersand as written instead of underlining the next letter.
            style |= SS_NOPREFIX | (d->height >= 32 ? SS_LEFT : SS_LEFTNOWORDWRAP);
            text = Wide(d->label);
            break;
        case ControlKind::TextBox:
            cls = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
            break;
        case ControlKind::SlideDisplay: cls = PROGRESS_CLASSW; break;
        case ControlKind::Led:
        // Owner-drawn: Windows asks for the picture with WM_DRAWITEM, which Handle passes on to
        // DrawItem.
        case ControlKind::Picture: style |= SS_OWNERDRAW; break;
        case ControlKind::Decoration: style |= SS_ETCHEDFRAME; break;
        }
        // A field's caption comes just before it: its key then gives the field the focus.
        if (!HasOwnText(d->kind) && HasText(d->label)) {
            // An input field's caption alone carries a shortcut letter; the other captions are
            // plain text, with SS_NOPREFIX so an ampersand stays visible.
            const bool namesKey = d->kind == ControlKind::String;
            c->caption = CreateWindowExW(
                0, L"STATIC", namesKey ? MnemonicLabel(d->label).c_str() : PlainLabelText(d->label).c_str(),
                WS_CHILD | WS_CLIPSIBLINGS | (namesKey ? 0 : SS_NOPREFIX), 0, 0, 0, 0, window_,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCaptionIdBase + d->id)), instance, nullptr);
        }
        c->window = CreateWindowExW(exStyle, cls, text.c_str(), style, 0, 0, 0, 0, window_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(Win32Engine::NativeControlId(d->id))),
                                    instance, nullptr);
        if (d->kind == ControlKind::TextBox) SendMessageW(c->window, EM_SETLIMITTEXT, 0, 0);  // no limit: the log grows
        if (d->kind == ControlKind::String && d->maxLength > 0)
            SendMessageW(c->window, EM_SETLIMITTEXT, static_cast<WPARAM>(d->maxLength), 0);
        if (d->kind == ControlKind::SlideDisplay) SendMessageW(c->window, PBM_SETRANGE32, 0, 100);
        SetWindowTextW(c->window, text.c_str());  // the accessible name of an edit or a display is its caption
        // The reference is taken before the move empties c. It stays good when the vector grows,
        // because the record itself lives on the heap; log_ relies on the same.
        Win32Control& added = *c;
        controls_.push_back(std::move(c));
        SetDimmed(added, d->dimmed != 0);
        SetVisible(added, d->visible != 0);
    }
    for (const auto& c : controls_) {
        if (c->def->kind != ControlKind::TextBox) continue;
        // With several text boxes the largest by area becomes the log that takes the room; on
        // equal areas the earlier one stays.
        if (!log_ || c->def->width * c->def->height > log_->def->width * log_->def->height) log_ = c.get();
    }
    // Run again now that the controls exist, since a new window uses the system font until it gets
    // WM_SETFONT.
    MakeFonts();
}

// Returns null for an unknown id. Handle depends on this, as it looks up numbers that may belong
// to a caption, a control added by the front end or nothing at all.
Win32Control* Win32Panel::Control(int id) {
    for (const auto& c : controls_)
        if (c->def->id == id) return c.get();
    return nullptr;
}

void Win32Panel::Layout() {
    RECT client{};
    GetClientRect(window_, &client);
    // The growth in the table's logical pixels; positions are scaled afterwards, so a control's
    // edges land on the same pixels at every density.
    const int growWidth = MulDiv(client.right, 96, dpi_) - def_.width;
    const int growHeight = MulDiv(client.bottom, 96, dpi_) - def_.height;
    const PanelRect spring = log_ ? PanelRect{log_->def->left, log_->def->top, log_->def->width, log_->def->height}
                                  : PanelRect{0, 0, def_.width, def_.height};
    for (const auto& c : controls_) {
        const ControlDef& d = *c->def;
        PanelRect r{d.left, d.top, d.width, d.height};
        if (log_) r = AnchoredRect(r, KeepsSize(d.kind), spring, growWidth, growHeight);
        // The edges are scaled, not the width and height, so two controls that meet at logical 105
        // both get Scaled(105) and rounding leaves no gap or overlap.
        RECT where{Scaled(r.left), Scaled(r.top), Scaled(r.left + r.width), Scaled(r.top + r.height)};
        MoveWindow(c->window, where.left, where.top, where.right - where.left, where.bottom - where.top, TRUE);
        PlaceCaption(*c, where);
    }
}

// Takes the control's rectangle in the panel's client coordinates. The text is measured on each
// call because both label and font can change.
void Win32Panel::PlaceCaption(Win32Control& c, const RECT& where) {
    if (!c.caption) return;
    const SIZE text = TextSize(c.caption, font_, WindowText(c.caption));
    const int gap = Scaled(3), width = text.cx + Scaled(4), height = text.cy;
    const int middle = (where.top + where.bottom - height) / 2;
    // A lamp's caption stands to its right; the others go above if there is room. At 96 dots per
    // inch, with a caption 15 high and a gap of 3, a field at top 20 has its caption at 2, while
    // one at top 15 would need -3 and gets it on the left.
    if (c.def->kind == ControlKind::Led)
        MoveWindow(c.caption, where.right + 2 * gap, middle, width, height, TRUE);
    else if (where.top - height - gap >= 0)
        MoveWindow(c.caption, where.left, where.top - height - gap, std::max<int>(where.right - where.left, width),
                   height, TRUE);
    else  // no room above: on the left
        MoveWindow(c.caption, where.left - width - 2 * gap, middle, width, height, TRUE);
}

void Win32Panel::Show() {
    // A visible window keeps its present size, maximised or not; a hidden one is shown in its
    // normal state.
    ShowWindow(window_, IsWindowVisible(window_) ? SW_SHOW : SW_SHOWNORMAL);
    SetForegroundWindow(window_);
}

// Disabling records just the windows this panel disabled itself. With one popup over another,
// those already disabled by the first are skipped, so closing the second does not free them too
// early.
void Win32Panel::EnableOthers(bool enable) {
    if (enable) {
        for (HWND other : disabledByPopup_)
            if (IsWindow(other)) EnableWindow(other, TRUE);
        disabledByPopup_.clear();
        return;
    }
    // Modal to the whole program: every other window of the thread waits until the popup is gone.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND other, LPARAM self) -> BOOL {
            // A Windows callback cannot capture, so the panel travels through the LPARAM.
            auto* panel = reinterpret_cast<Win32Panel*>(self);
            if (other != panel->window_ && IsWindowVisible(other) && IsWindowEnabled(other)) {
                EnableWindow(other, FALSE);
                panel->disabledByPopup_.push_back(other);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
}

void Win32Panel::ShowAsPopup(HWND over) {
    // Asked again while open, it only comes to the front; its place, its focus and the list of
    // disabled windows stay as they are.
    if (popup_ && IsWindowVisible(window_)) {
        SetForegroundWindow(window_);
        return;
    }
    popup_ = true;
    if (over && over != window_) {
        SetWindowLongPtrW(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(over));  // stays above it
        RECT host{}, own{};
        GetWindowRect(over, &host);
        GetWindowRect(window_, &own);
        const int w = own.right - own.left, h = own.bottom - own.top;
        // Centred over the host: with the host from 100 to 900 and a popup 300 wide, the left edge
        // is 350.
        SetWindowPos(window_, nullptr, (host.left + host.right - w) / 2, (host.top + host.bottom - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EnableOthers(false);
    Show();
    // The popup opens on its first field, and typing replaces what the field held, as in any
    // log-in prompt.
    for (const auto& c : controls_) {
        if (!TakesFocus(c->def->kind) || c->dimmed || !c->visible) continue;
        SetFocus(c->window);
        if (c->def->kind == ControlKind::String) SendMessageW(c->window, EM_SETSEL, 0, -1);
        break;
    }
}

void Win32Panel::Hide() {
    // The others come back first, so the window under the popup is the one activated.
    if (popup_) EnableOthers(true);
    // From here Escape no longer raises a close event, and the destructor has nothing to enable
    // again.
    popup_ = false;
    ShowWindow(window_, SW_HIDE);
}

void Win32Panel::SetTitle(const std::string& title) { SetWindowTextW(window_, Wide(title).c_str()); }

void Win32Panel::SetDimmed(Win32Control& c, bool dimmed) {
    // The flag is kept because DrawItem, ShowAsPopup and a caption made later by SetLabel read it.
    c.dimmed = dimmed;
    EnableWindow(c.window, !dimmed);
    if (c.caption) EnableWindow(c.caption, !dimmed);
    if (c.def->kind == ControlKind::Led) InvalidateRect(c.window, nullptr, TRUE);
}

void Win32Panel::SetVisible(Win32Control& c, bool visible) {
    // The wish is stored apart from the window's state: while the panel is hidden, IsWindowVisible
    // is false for its controls too.
    c.visible = visible;
    ShowWindow(c.window, visible ? SW_SHOWNA : SW_HIDE);
    if (c.caption) ShowWindow(c.caption, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32Panel::SetLabel(Win32Control& c, const std::string& label) {
    if (c.def->kind == ControlKind::CommandButton) {
        SetWindowTextW(c.window, MnemonicLabel(label.c_str()).c_str());
        return;
    }
    if (c.def->kind == ControlKind::TextMessage) {
        SetWindowTextW(c.window, Wide(label).c_str());
        return;
    }
    const bool namesKey = c.def->kind == ControlKind::String;
    const std::wstring text = namesKey ? MnemonicLabel(label.c_str()) : PlainLabelText(label.c_str());
    // A control that had no label at creation has no caption yet. It is made here and takes over
    // the font and the dimmed and visible state the control has now.
    if (!c.caption) {
        c.caption =
            CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPSIBLINGS | (namesKey ? 0 : SS_NOPREFIX), 0, 0, 0, 0,
                            window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCaptionIdBase + c.def->id)),
                            GetModuleHandleW(nullptr), nullptr);
        SendMessageW(c.caption, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        EnableWindow(c.caption, !c.dimmed);
        ShowWindow(c.caption, c.visible ? SW_SHOWNA : SW_HIDE);
    }
    SetWindowTextW(c.caption, text.c_str());
    if (c.def->kind != ControlKind::Led && c.def->kind != ControlKind::Picture &&
        c.def->kind != ControlKind::Decoration)
        SetWindowTextW(c.window, PlainLabelText(label.c_str()).c_str());  // an edit's own text is its value
    // GetWindowRect answers in screen coordinates, while PlaceCaption needs the panel's own; the
    // two mapped points are the rectangle's corners.
    RECT where{};
    GetWindowRect(c.window, &where);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&where), 2);
    PlaceCaption(c, where);
}

// The limit applies to typing and pasting, not to text set by ReplaceText. Zero means the edit
// control's own maximum.
void Win32Panel::SetMaxLength(Win32Control& c, int length) {
    if (c.def->kind == ControlKind::String) SendMessageW(c.window, EM_SETLIMITTEXT, static_cast<WPARAM>(length), 0);
}

void Win32Panel::ReplaceText(Win32Control& c, const std::string& text) {
    if (c.def->kind == ControlKind::String || c.def->kind == ControlKind::TextMessage)
        SetWindowTextW(c.window, Wide(text).c_str());
    if (c.def->kind != ControlKind::String) return;
    // An edit shows the start of its text; a path that does not fit would lose its file name, so
    // the caret goes to the end and the end is shown, as Qt does after a new value.
    const int end = GetWindowTextLengthW(c.window);
    SendMessageW(c.window, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(c.window, EM_SCROLLCARET, 0, 0);
}

// Text goes in by selecting the empty range at the end and replacing it, which spares rewriting a
// long log and works on a read-only edit.
void Win32Panel::Append(Win32Control& c, const std::string& text) {
    if (c.def->kind != ControlKind::TextBox) return;
    // The decoder belongs to the control and lives across calls, so pieces must arrive in order. A
    // piece that yields no characters leaves selection and scrolling untouched.
    const std::wstring piece = c.decoder.Decode(text);
    if (piece.empty()) return;
    // Added at the end; the operator's selection stays where it is, and the end is shown.
    DWORD from = 0, to = 0;
    SendMessageW(c.window, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const int end = GetWindowTextLengthW(c.window);
    SendMessageW(c.window, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(c.window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    // The added text lies behind the old selection, so its offsets still mark the same characters.
    // A bare caret is not put back and stays at the end.
    if (from != to) SendMessageW(c.window, EM_SETSEL, from, static_cast<LPARAM>(to));
    SendMessageW(c.window, WM_VSCROLL, SB_BOTTOM, 0);
}

void Win32Panel::ResetText(Win32Control& c, const std::string& text) {
    if (c.def->kind != ControlKind::TextBox) return;
    // Reset before Append, so that nothing of the old text's decoding affects the new text.
    c.decoder.Reset();
    SetWindowTextW(c.window, L"");
    Append(c, text);
}

void Win32Panel::SetNumber(Win32Control& c, int value) {
    // Clamped to the range given to the progress bar at creation: 250 is kept and shown as 100.
    c.number = std::clamp(value, 0, 100);
    if (c.def->kind == ControlKind::SlideDisplay) {
        SendMessageW(c.window, PBM_SETPOS, static_cast<WPARAM>(c.number), 0);
    } else if (c.def->kind == ControlKind::Led && c.lampOn != (value != 0)) {
        c.lampOn = value != 0;
        InvalidateRect(c.window, nullptr, TRUE);
    }
}

// The bar and the lamp answer from the record, the text kinds from their window, so what the
// operator typed is included. Buttons, pictures and decorations give an empty string.
std::string Win32Panel::Value(const Win32Control& c) const {
    switch (c.def->kind) {
    case ControlKind::SlideDisplay: return std::to_string(c.number);
    case ControlKind::Led: return c.lampOn ? "1" : "0";
    case ControlKind::TextBox: return WithPlainLineEnds(Utf8Of(WindowText(c.window)));
    case ControlKind::String:
    case ControlKind::TextMessage: return Utf8Of(WindowText(c.window));
    default: return {};
    }
}

void Win32Panel::DrawItem(const DRAWITEMSTRUCT& item) {
    const int id = static_cast<int>(item.CtlID) - Win32Engine::NativeControlId(0);
    Win32Control* c = Control(id);
    if (!c) return;
    if (c->def->kind == ControlKind::Led) DrawLamp(item.hDC, item.rcItem, c->lampOn, !c->dimmed);
    if (c->def->kind == ControlKind::Picture) DrawChipPicture(item.hDC, item.rcItem, GetSysColor(COLOR_BTNFACE));
}

LRESULT Win32Panel::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    switch (message) {
    case WM_CLOSE:
        // The panel's callback decides what closing means (hide it, or end the program).
        engine_.OnPanelEvent(handle_, 0, EVENT_CLOSE);
        // Returning here keeps the default procedure from destroying the window behind the panel's
        // back.
        return 0;
    case WM_COMMAND: {
        const int nativeId = LOWORD(wParam);
        const int code = HIWORD(wParam);
        // Dialog navigation sends Escape as IDCANCEL, with no control handle in lParam as no child
        // has that id. On a panel that is not a popup the key is swallowed.
        if (nativeId == IDCANCEL && lParam == 0) {
            // Escape on a popup is its close box, as in any dialog.
            if (popup_) engine_.OnPanelEvent(handle_, 0, EVENT_CLOSE);
            return 0;
        }
        if (nativeId == IDOK && lParam == 0) {
            // Enter: a focused button is pressed, a focused field commits what was typed.
            const int focused = GetDlgCtrlID(GetFocus()) - Win32Engine::NativeControlId(0);
            // The parent check rejects a focus in some other window whose control happens to have
            // the same id. Enter in the log does nothing, and without any focus the lookup finds
            // no control.
            if (Win32Control* c = Control(focused);
                c && GetParent(GetFocus()) == window_ &&
                (c->def->kind == ControlKind::String || c->def->kind == ControlKind::CommandButton))
                engine_.OnPanelEvent(handle_, focused, EVENT_COMMIT);
            return 0;
        }
        const int id = nativeId - Win32Engine::NativeControlId(0);
        // Other notifications, such as an edit's change, fall through to the engine.
        if (Win32Control* c = Control(id); c && code == BN_CLICKED && c->def->kind == ControlKind::CommandButton) {
            engine_.OnPanelEvent(handle_, id, EVENT_COMMIT);
            return 0;
        }
        break;
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // An owner-drawn control that is not in the table is left to the engine's message hook.
        if (Control(static_cast<int>(item.CtlID) - Win32Engine::NativeControlId(0))) {
            DrawItem(item);
            return TRUE;
        }
        break;
    }
    // Breaks instead of returning, so the engine sees the message once the panel's own controls
    // are in place.
    case WM_SIZE: Layout(); break;
    case WM_GETMINMAXINFO: {
        // Never smaller than drawn: nothing may be cut off.
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        const SIZE outer =
            WindowSizeFor(Scaled(def_.width), Scaled(def_.height),
                          static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), WS_EX_CONTROLPARENT, dpi_);
        limits->ptMinTrackSize.x = outer.cx;
        limits->ptMinTrackSize.y = outer.cy;
        return 0;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another density: the suggested place, then everything redrawn at it.
        dpi_ = HIWORD(wParam);
        MakeFonts();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // Needed also when the suggested size equals the present one, since no WM_SIZE comes then.
        Layout();
        break;
    }
    default: break;
    }
    const LRESULT result = engine_.OnPanelMessage(handle_, message, wParam, lParam, &handled);
    if (handled) return result;
    return DefWindowProcW(window_, message, wParam, lParam);
}
