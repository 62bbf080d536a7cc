// The Qt engine under test: one engine (one QApplication) for the whole test program, a panel
// resource of our own drawn like the utility's main panel and access-code popup, and callbacks
// that record what the operator's actions delivered.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/panel_def.h"
#include "platform/qt/qt_engine.h"

namespace qt_test {

constexpr const char* kResource = "qt_test.uir";
constexpr int kMainPanel = 1;
constexpr int kPopupPanel = 2;

// Controls of the main panel.
// clang-format off
enum : int {
    kBrowse = 2, kPath, kApplCode, kReprog, kAbort, kOptions, kLed, kProgress, kComment, kCaption,
    kPercent, kLog, kPicture, kFrame,
};
// clang-format on
// Controls of the popup.
enum : int { kCode = 2, kOk };

extern const PanelDef kPanels[2];

struct Event {
    int panel, control, event;
    bool operator==(const Event&) const = default;
};

QtEngine& Engine();

}  // namespace qt_test

class QtPanelTest : public testing::Test {
public:
    // What the callbacks of the test panels saw, and what they do besides recording.
    static std::vector<qt_test::Event> events;
    static std::function<void(const qt_test::Event&)> onEvent;

    void SetUp() override;
    void TearDown() override;

    // The widget of a control of a loaded panel, by its constant's name.
    template <typename Widget>
    Widget* Find(int panel, const char* name) {
        QWidget* window = qt_test::Engine().PanelWidget(panel);
        return window ? window->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }
    QWidget* Window(int panel) { return qt_test::Engine().PanelWidget(panel); }
    // Lets the GUI thread handle what is pending (a few passes).
    void Pump(int passes = 5);

    int main_ = 0;
    int popup_ = 0;
};
