/*
 * Answers density questions through the per-monitor functions of user32.dll when they are present
 * and through the older system-wide calls when they are not. Each function looks its entry point
 * up by name on every call, so nothing has to be set up first and the program does not import the
 * newer names.
 */
#include "platform/win32/win32_dpi.h"

namespace {

// Gives nullptr when the function is missing, which callers test before use. GetModuleHandleW adds
// no reference, so there is nothing to release.
template <typename Function>
Function User32(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

using SetContextFn = BOOL(WINAPI*)(HANDLE);
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using ParametersForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

}  // namespace

void UsePerMonitorDpi() {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2: non-client areas and common controls scale too.
    if (auto set = User32<SetContextFn>("SetProcessDpiAwarenessContext")) set(reinterpret_cast<HANDLE>(-4));
}

int DpiOfWindow(HWND window) {
    // A result of 0, as for an invalid window, falls through to the screen's density.
    if (auto dpiForWindow = User32<DpiForWindowFn>("GetDpiForWindow"))
        if (const UINT dpi = dpiForWindow(window)) return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

SIZE WindowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    if (auto adjust = User32<AdjustForDpiFn>("AdjustWindowRectExForDpi"))
        adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi));
    else
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    // Adjusting moves the left and top edges below zero, so the size is the difference of the
    // edges, not right and bottom alone.
    return SIZE{r.right - r.left, r.bottom - r.top};
}

HFONT MessageFont(int dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (auto forDpi = User32<ParametersForDpiFn>("SystemParametersInfoForDpi")) {
        if (forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi)))
            return CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        HDC screen = GetDC(nullptr);
        const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        // These metrics are for the system's density and are rescaled: a height of -12 at 96 dpi
        // becomes -18 at 144.
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, systemDpi > 0 ? systemDpi : 96);
        return CreateFontIndirectW(&metrics.lfMessageFont);
    }
    // Last resort, 9 points: 12 pixels at 96 dpi. The minus sign asks for character height rather
    // than cell height.
    return CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       L"Segoe UI");
}
