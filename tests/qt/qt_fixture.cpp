/*
 * Builds the panels, the shared engine and the per-test setup that the Qt tests run on. The static
 * tables describe two panels whose callbacks lead to one recorder, which stores the event and then
 * hands it to the test's own hook. A global test environment creates the engine and registers the
 * tables once, before any fixture loads a panel from them. Each test then loads fresh copies of
 * both panels and discards them afterwards, while the engine and the static event list live on
 * between tests.
 */
#include "qt_fixture.h"

#include <QCoreApplication>

std::vector<qt_test::Event> QtPanelTest::events;
std::function<void(const qt_test::Event&)> QtPanelTest::onEvent;

namespace qt_test {
namespace {

// The event is stored before the hook runs, so a hook that looks at `events` already finds its own
// event last. An empty hook is skipped, because calling an empty std::function throws.
int Record(int panel, int control, int event, void*, int, int) {
    const Event e{panel, control, event};
    QtPanelTest::events.push_back(e);
    if (QtPanelTest::onEvent) QtPanelTest::onEvent(e);
    return 0;
}

// Drawn like the utility's main panel: file row, transfer buttons in a frame, progress row, log.
const ControlDef kMainControls[] = {
    {kBrowse, "SFOGLIAY", ControlKind::CommandButton, "Browse...", Record, 0, 1, 0, 0, 528, 36, 96, 28},
    {kPath, "TEXTFILEY", ControlKind::String, nullptr, nullptr, 0, 1, 0, 0, 104, 37, 412, 26},
    {kApplCode, "APPLCODE", ControlKind::CommandButton, "CHANGE APPLICATION CODE & REPROGRAM", Record, 1, 0, 0, 0, 28,
     108, 290, 32},
    {kReprog, "REPROG", ControlKind::CommandButton, "Send Upgrade", Record, 1, 1, 0, 0, 28, 108, 290, 32},
    {kAbort, "ABORT", ControlKind::CommandButton, "Abort Transmission", Record, 1, 1, 0, 0, 330, 108, 160, 32},
    {kOptions, "OPTIONS", ControlKind::CommandButton, "Options...", Record, 0, 1, 0, 0, 502, 108, 110, 32},
    {kLed, "READING_LED", ControlKind::Led, "Reading", nullptr, 0, 1, 0, 0, 560, 166, 18, 18},
    {kProgress, "STATO", ControlKind::SlideDisplay, nullptr, nullptr, 0, 0, 0, 0, 16, 164, 480, 22},
    {kComment, "COMMENT", ControlKind::TextMessage, "", nullptr, 0, 1, 0, 0, 104, 66, 520, 20},
    {kCaption, "TEXTMSG", ControlKind::TextMessage, "Firmware to Send", nullptr, 0, 1, 0, 0, 104, 14, 300, 20},
    {kPercent, "P", ControlKind::TextMessage, "%", nullptr, 0, 0, 0, 0, 502, 164, 24, 22},
    {kLog, "SERIAL", ControlKind::TextBox, nullptr, nullptr, 0, 1, 0, 0, 16, 200, 608, 264},
    {kPicture, "PICTURE", ControlKind::Picture, nullptr, nullptr, 0, 1, 0, 0, 16, 12, 76, 76},
    {kFrame, "DECORATION", ControlKind::Decoration, nullptr, nullptr, 0, 1, 0, 0, 16, 98, 608, 52},
};

const ControlDef kPopupControls[] = {
    {kCode, "STRING", ControlKind::String, "Password", Record, 0, 1, 32, 1, 20, 36, 220, 26},
    {kOk, "COMMANDBUTTON", ControlKind::CommandButton, "__OK", Record, 0, 1, 0, 0, 90, 76, 80, 30},
};

}  // namespace

// The control counts come from the array sizes, so a new control row needs no second edit here.
// The number of panels is written out again in the RegisterPanelResource call and must follow this
// array.
const PanelDef kPanels[2] = {
    {kMainPanel, "RELPANEL", "Test main panel", Record, 640, 480, kMainControls,
     int(sizeof kMainControls / sizeof kMainControls[0])},
    {kPopupPanel, "PASSWORD", "Password", Record, 260, 120, kPopupControls,
     int(sizeof kPopupControls / sizeof kPopupControls[0])},
};

namespace {

QtEngine* engine = nullptr;

// One QApplication per process: the engine is made before the first test and ended after the last.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Only an unset or empty variable is replaced, so a platform chosen by whoever runs the
        // tests stays in force. It has to be set before InitEngine, since Qt picks its platform
        // plugin when the application object is made.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        engine = new QtEngine;
        SetEngine(engine);
        // Static because QApplication requires its argument strings to stay valid for as long as
        // it lives, which is well past this function.
        static char name[] = "test_qt";
        static char* argv[] = {name, nullptr};
        ASSERT_NE(InitEngine(1, argv), 0);
        RegisterPanelResource(kResource, kPanels, 2);
    }
    void TearDown() override {
        delete engine;
        engine = nullptr;
    }
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may do so.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QtEngine& Engine() { return *engine; }

}  // namespace qt_test

void QtPanelTest::SetUp() {
    // Both members are static and would otherwise carry events and a hook over from the previous
    // test.
    events.clear();
    onEvent = nullptr;
    main_ = LoadPanel(0, qt_test::kResource, qt_test::kMainPanel);
    popup_ = LoadPanel(0, qt_test::kResource, qt_test::kPopupPanel);
    ASSERT_GT(main_, 0);
    ASSERT_GT(popup_, 0);
}

void QtPanelTest::TearDown() {
    onEvent = nullptr;
    DiscardPanel(main_);
    DiscardPanel(popup_);
    // No event loop need be running between tests, so widgets scheduled with deleteLater are
    // destroyed here rather than during a later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtPanelTest::Pump(int passes) {
    for (int i = 0; i < passes; ++i) ProcessSystemEvents();
}
