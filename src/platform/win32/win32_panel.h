// One panel of the panel table as a top-level window with native controls: buttons, edit fields,
// static texts, the progress display, the lamp, the chip picture, frames and the log. Geometry is
// the table's logical pixels times the monitor's density; the log takes what the window grows by,
// as on Linux.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/panel_def.h"
#include "platform/win32/win32_text.h"

class Win32Engine;

struct Win32Control {
    const ControlDef* def = nullptr;
    HWND window = nullptr;
    HWND caption = nullptr;  // the label of a field, display, log or lamp
    bool dimmed = false;
    bool visible = true;
    bool lampOn = false;
    int number = 0;
    LogTextDecoder decoder;  // the log's
};

class Win32Panel {
public:
    Win32Panel(Win32Engine& engine, const PanelDef& def, int handle);
    ~Win32Panel();
    Win32Panel(const Win32Panel&) = delete;
    Win32Panel& operator=(const Win32Panel&) = delete;

    HWND Window() const { return window_; }
    const PanelDef& Def() const { return def_; }
    Win32Control* Control(int id);
    int Dpi() const { return dpi_; }
    int Scaled(int logical) const { return MulDiv(logical, dpi_, 96); }
    HFONT Font() const { return font_; }

    void Show();
    void ShowAsPopup(HWND over);
    void Hide();
    bool IsPopup() const { return popup_; }
    void SetTitle(const std::string& title);

    void SetDimmed(Win32Control& c, bool dimmed);
    void SetVisible(Win32Control& c, bool visible);
    void SetLabel(Win32Control& c, const std::string& label);
    void SetMaxLength(Win32Control& c, int length);
    void ReplaceText(Win32Control& c, const std::string& text);
    void Append(Win32Control& c, const std::string& text);
    void ResetText(Win32Control& c, const std::string& text);
    void SetNumber(Win32Control& c, int value);
    std::string Value(const Win32Control& c) const;

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void CreateControls();
    void MakeFonts();
    void Layout();
    void PlaceCaption(Win32Control& c, const RECT& where);
    void DrawItem(const DRAWITEMSTRUCT& item);
    void EnableOthers(bool enable);

    Win32Engine& engine_;
    const PanelDef& def_;
    int handle_;
    HWND window_ = nullptr;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    HFONT fixedFont_ = nullptr;
    std::vector<std::unique_ptr<Win32Control>> controls_;
    Win32Control* log_ = nullptr;  // the largest text box: it takes the growth
    bool popup_ = false;
    std::vector<HWND> disabledByPopup_;
};

// The window class every panel's window is made with (registered once by the engine).
extern const wchar_t kPanelClass[];
LRESULT CALLBACK PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
