#include "app/panel_resource.h"

#include "app/callbacks.h"
#include "app/firmware_file.h"
#include "app/panel_ids.h"

namespace {

using K = ControlKind;

// Main panel, 640 x 520: the file choice on top with the picture at its right, then the transfer
// buttons (REPROG and APPLCODE share one place; the send-button rule shows one of them), the
// progress display, and the log box below taking the rest. An LED's geometry is the lamp alone;
// its label goes to its right.
//  id          constant              kind               label                                   callback   dim vis max mask  left top  w    h
const ControlDef relPanelControls[] = {
    {SFOGLIAY,    "SFOGLIAY",    K::CommandButton, "Browse...",                           SfogliaY,  0, 1, 0, 0,  16,  34,  96,  28},
    {TEXTFILEY,   "TEXTFILEY",   K::String,        "",                                    nullptr,   0, 1, 0, 0, 120,  36, 340,  24, 1},
    {APPLCODE,    "APPLCODE",    K::CommandButton, "CHANGE APPLICATION CODE & REPROGRAM", Transmit,  1, 0, 0, 0,  16, 136, 284,  32},
    {REPROG,      "REPROG",      K::CommandButton, "Send Upgrade",                        Transmit,  1, 1, 0, 0,  16, 136, 284,  32},
    {ABORT,       "ABORT",       K::CommandButton, "Abort Transmission",                  Transmit,  1, 1, 0, 0, 310, 136, 130,  32},
    {OPTIONS,     "OPTIONS",     K::CommandButton, "Options...",                          OptionsCb, 0, 1, 0, 0, 450, 136,  84,  32},
    {READING_LED, "READING_LED", K::Led,           "Reading",                             nullptr,   0, 1, 0, 0, 548, 142,  20,  20},
    {STATO,       "STATO",       K::SlideDisplay,  "",                                    nullptr,   0, 0, 0, 0,  16, 184, 568,  24},
    {COMMENT,     "COMMENT",     K::TextMessage,   "",                                    nullptr,   0, 1, 0, 0,  16,  70, 444,  44},
    {TEXTMSG,     "TEXTMSG",     K::TextMessage,   "Firmware to Send",                    nullptr,   0, 1, 0, 0,  16,  12, 300,  18},
    {P,           "P",           K::TextMessage,   "%",                                   nullptr,   0, 0, 0, 0, 590, 186,  30,  20},
    {SERIAL,      "SERIAL",      K::TextBox,       "",                                    nullptr,   0, 1, 0, 0,  16, 224, 608, 280},
    {PICTURE,     "PICTURE",     K::Picture,       "",                                    nullptr,   0, 1, 0, 0, 480,  12, 144,  96},
    {DECORATION,  "DECORATION",  K::Decoration,    "",                                    nullptr,   0, 1, 0, 0,   8, 124, 624,  92},
};

// Access-code panel, 260 x 116, shown as a modal popup.
const ControlDef passwordPanelControls[] = {
    {STRING,        "STRING",        K::String,        "Password", PasswordOk, 0, 1, 32, 1, 16, 32, 228, 24},
    {COMMANDBUTTON, "COMMANDBUTTON", K::CommandButton, "__OK",     PasswordOk, 0, 1,  0, 0, 88, 72,  84, 28},
};

template <typename T, int N>
constexpr int Count(const T (&)[N]) { return N; }

const PanelDef appPanels[] = {
    {PASSWORD, "PASSWORD", "Password", PasswordCB, 260, 116, passwordPanelControls, Count(passwordPanelControls)},
    {RELPANEL, "RELPANEL", WINDOW_TITLE, PanelResponse, 640, 520, relPanelControls, Count(relPanelControls)},
};

}  // namespace

const PanelDef* AppPanelDefs(int* panelCount) {
    if (panelCount) *panelCount = Count(appPanels);
    return appPanels;
}

void RegisterAppPanelResource() { RegisterPanelResource(PANEL_RESOURCE_FILE, appPanels, Count(appPanels)); }
