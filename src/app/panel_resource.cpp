#include "app/panel_resource.h"

#include "app/access_code.h"
#include "app/callbacks.h"
#include "app/firmware_file.h"
#include "app/panel_ids.h"

namespace {

using K = ControlKind;

// Main panel, 640 x 600: the file choice on top with the picture at its right, then the transfer
// buttons (REPROG and APPLCODE share one place; the send-button rule shows one of them), the
// progress display, and the log box below taking the rest. The window front end puts the rate
// beside the progress display and the device line and the verdict (y 222 to 298) above the log.
// An LED's geometry is the lamp alone; its label goes to its right.
// clang-format off
const ControlDef relPanelControls[] = {
    {.id = SFOGLIAY, .constant = "SFOGLIAY", .kind = K::CommandButton, .label = "Browse...", .callback = SfogliaY,
     .left = 16, .top = 34, .width = 96, .height = 28},
    {.id = TEXTFILEY, .constant = "TEXTFILEY", .kind = K::String,
     .left = 120, .top = 36, .width = 340, .height = 24, .readOnly = 1},
    {.id = APPLCODE, .constant = "APPLCODE", .kind = K::CommandButton, .label = "CHANGE APPLICATION CODE & REPROGRAM",
     .callback = Transmit, .dimmed = 1, .visible = 0, .left = 16, .top = 136, .width = 284, .height = 32},
    {.id = REPROG, .constant = "REPROG", .kind = K::CommandButton, .label = "Send Upgrade", .callback = Transmit,
     .dimmed = 1, .left = 16, .top = 136, .width = 284, .height = 32},
    {.id = ABORT, .constant = "ABORT", .kind = K::CommandButton, .label = "Abort Transmission", .callback = Transmit,
     .dimmed = 1, .left = 310, .top = 136, .width = 130, .height = 32},
    {.id = OPTIONS, .constant = "OPTIONS", .kind = K::CommandButton, .label = "Options...", .callback = OptionsCb,
     .left = 450, .top = 136, .width = 84, .height = 32},
    {.id = READING_LED, .constant = "READING_LED", .kind = K::Led, .label = "Reading",
     .left = 548, .top = 142, .width = 20, .height = 20},
    {.id = STATO, .constant = "STATO", .kind = K::SlideDisplay, .visible = 0,
     .left = 16, .top = 184, .width = 330, .height = 24},
    {.id = COMMENT, .constant = "COMMENT", .kind = K::TextMessage, .left = 16, .top = 70, .width = 444, .height = 44},
    {.id = TEXTMSG, .constant = "TEXTMSG", .kind = K::TextMessage, .label = "Firmware to Send",
     .left = 16, .top = 12, .width = 300, .height = 18},
    {.id = P, .constant = "P", .kind = K::TextMessage, .label = "%", .visible = 0,
     .left = 350, .top = 186, .width = 30, .height = 20},
    {.id = SERIAL, .constant = "SERIAL", .kind = K::TextBox, .left = 16, .top = 304, .width = 608, .height = 280},
    {.id = PICTURE, .constant = "PICTURE", .kind = K::Picture, .left = 480, .top = 12, .width = 144, .height = 96},
    {.id = DECORATION, .constant = "DECORATION", .kind = K::Decoration, .left = 8, .top = 124, .width = 624, .height = 92},
};
// clang-format on

// Access-code panel, 260 x 116, shown as a modal popup.
// clang-format off
const ControlDef passwordPanelControls[] = {
    {.id = STRING, .constant = "STRING", .kind = K::String, .label = "Password", .callback = PasswordOk,
     .maxLength = static_cast<int>(kAccessCodeMaxLength), .masked = 1, .left = 16, .top = 32, .width = 228, .height = 24},
    {.id = COMMANDBUTTON, .constant = "COMMANDBUTTON", .kind = K::CommandButton, .label = "__OK", .callback = PasswordOk,
     .left = 88, .top = 72, .width = 84, .height = 28},
};
// clang-format on

template <typename T, int N>
constexpr int Count(const T (&)[N]) {
    return N;
}

const PanelDef appPanels[] = {
    {PASSWORD, "PASSWORD", "Password", PasswordCB, 260, 116, passwordPanelControls, Count(passwordPanelControls)},
    {RELPANEL, "RELPANEL", WINDOW_TITLE, PanelResponse, 640, 600, relPanelControls, Count(relPanelControls)},
};

}  // namespace

void RegisterAppPanelResource() { RegisterPanelResource(PANEL_RESOURCE_FILE, appPanels, Count(appPanels)); }
