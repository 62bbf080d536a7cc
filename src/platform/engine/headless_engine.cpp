/*
 * Keeps panels, controls and popups as plain data behind one mutex and reports changes to an
 * observer. Calls from the program alter that data directly on the calling thread. Operator
 * actions are queued by Post as functions, and RunUserInterface, ProcessSystemEvents or RunPosted
 * take them one at a time and run them with the mutex released, so an action may call the engine
 * again. LoadPanel copies a registered table into a new panel, whose handle the other calls take.
 * Init names the engine's thread, and until it has run ProcessSystemEvents runs no actions.
 */
#include "platform/engine/headless_engine.h"

#include "ini/ini_utf8.h"

#include <chrono>
#include <cstring>
#include <utility>

namespace {

// Cuts text to at most maxBytes bytes without splitting a UTF-8 character; 0 means no limit.
std::string CutToLength(const std::string& text, int maxBytes) {
    // A negative limit counts as none too, so the cast below never turns one into a huge size.
    if (maxBytes <= 0) return text;
    return std::string(Utf8Cut(text, static_cast<size_t>(maxBytes)));
}

// Decides which controls the text calls accept. Kinds that are neither here nor in HoldsNumber,
// such as buttons and pictures, refuse both forms of SetCtrlVal with -1.
bool HoldsText(ControlKind kind) {
    return kind == ControlKind::String || kind == ControlKind::TextMessage || kind == ControlKind::TextBox;
}

bool HoldsNumber(ControlKind kind) { return kind == ControlKind::SlideDisplay || kind == ControlKind::Led; }

// Also the pause for a ProcessSystemEvents call from any other thread, so a loop that polls there
// does not spin.
constexpr auto kIdleWait = std::chrono::milliseconds(1);
// Once nothing has been posted for a while (an upgrade waiting a long time for its device), the
// engine thread waits longer between its looks at the program's own state: a posted action still
// wakes it at once, and the idle program costs no CPU.
constexpr auto kQuietBeforeLongWait = std::chrono::milliseconds(250);
constexpr auto kLongIdleWait = std::chrono::milliseconds(20);

}  // namespace

HeadlessEngine::HeadlessEngine() = default;

HeadlessEngine::~HeadlessEngine() {
    // A program or fixture that forgets to uninstall us must not leave a dangling engine behind.
    if (CurrentEngine() == this) SetEngine(nullptr);
}

// Notify runs with the same mutex held, so once this returns the previous observer is no longer
// running. An empty observer turns the reports off.
void HeadlessEngine::SetObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// An unknown panel or control gives a default state (a visible Decoration with empty texts), not
// an error; PanelLoaded tells whether the panel exists.
HeadlessEngine::ControlState HeadlessEngine::Control(int panel, int control) const {
    std::lock_guard lock(mutex_);
    auto p = panels_.find(panel);
    if (p == panels_.end()) return {};
    auto c = p->second.controls.find(control);
    return c == p->second.controls.end() ? ControlState{} : c->second;
}

std::string HeadlessEngine::PanelTitle(int panel) const {
    std::lock_guard lock(mutex_);
    auto p = panels_.find(panel);
    return p == panels_.end() ? std::string() : p->second.title;
}

bool HeadlessEngine::PanelShown(int panel) const {
    std::lock_guard lock(mutex_);
    auto p = panels_.find(panel);
    return p != panels_.end() && p->second.shown;
}

bool HeadlessEngine::PanelLoaded(int panel) const {
    std::lock_guard lock(mutex_);
    return panels_.count(panel) != 0;
}

std::vector<HeadlessEngine::Popup> HeadlessEngine::Popups() const {
    std::lock_guard lock(mutex_);
    return popups_;
}

// Stays readable after RunUserInterface has returned; the next Init sets it back to 0.
int HeadlessEngine::QuitCode() const {
    std::lock_guard lock(mutex_);
    return quitCode_;
}

// True only from QuitUserInterface until RunUserInterface takes the request or Init clears it.
bool HeadlessEngine::Quitting() const {
    std::lock_guard lock(mutex_);
    return quitting_;
}

void HeadlessEngine::Post(std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(action));
    }
    // Notified after the lock is released, so the woken thread does not at once block on the
    // mutex.
    wake_.notify_all();
}

// The control is looked up when the action runs, not now, so a commit for a panel discarded in
// between does nothing.
void HeadlessEngine::Commit(int panel, int control) {
    Post([this, panel, control] { InvokeCallback(panel, control, EVENT_COMMIT); });
}

// Control 0 makes InvokeCallback choose the panel's own callback.
void HeadlessEngine::Close(int panel) {
    Post([this, panel] { InvokeCallback(panel, 0, EVENT_CLOSE); });
}

// The text is captured by value because the action outlives this call. No callback runs for typed
// text; a Commit posted afterwards finds the new text in place, as actions run in the order they
// were posted.
void HeadlessEngine::Type(int panel, int control, const std::string& text) {
    Post([this, panel, control, text] {
        std::lock_guard lock(mutex_);
        ControlState* c = FindControl(panel, control);
        if (!c || c->kind != ControlKind::String) return;
        c->text = CutToLength(text, c->maxLength);
        Notify({panel, control, Change::Value, c->text, 0});
    });
}

// Runs until the queue is empty, including actions posted by the ones it runs. On a thread other
// than the engine's it returns without running anything.
void HeadlessEngine::RunPosted() {
    {
        std::lock_guard lock(mutex_);
        // Before Init no thread is the engine's; a test that never starts a loop may run them.
        if (engineThread_ != std::thread::id() && engineThread_ != std::this_thread::get_id()) return;
    }
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            // Taken out under the lock but run without it: actions lock mutex_ themselves, and it
            // is not recursive.
            action = std::move(posted_.front());
            posted_.pop_front();
        }
        action();
    }
}

// Makes the calling thread the engine's and drops a quit request left from an earlier run. Panels,
// recorded popups and waiting actions are kept.
int HeadlessEngine::Init(int, char**) {
    std::lock_guard lock(mutex_);
    engineThread_ = std::this_thread::get_id();
    quitting_ = false;
    quitCode_ = 0;
    return 1;
}

// The panel is built before the lock is taken, so other threads see it complete or not at all. It
// starts hidden and no change is reported until DisplayPanel. Handles count up from 1 and are not
// reused: load, discard, load gives 1, then 2. The panel keeps a pointer to its table, which must
// therefore outlive it.
int HeadlessEngine::LoadPanel(int, const char* resourceFile, int resourceId) {
    const PanelDef* def = FindPanelDef(resourceFile, resourceId);
    if (!def) return -1;
    Panel panel;
    panel.def = def;
    panel.title = def->title ? def->title : "";
    for (int i = 0; i < def->controlCount; ++i) {
        const ControlDef& d = def->controls[i];
        ControlState c;
        c.kind = d.kind;
        c.constant = d.constant ? d.constant : "";
        c.label = d.label ? d.label : "";
        if (d.kind == ControlKind::TextMessage) c.text = c.label;  // a text message shows its label
        c.dimmed = d.dimmed;
        c.visible = d.visible;
        c.maxLength = d.maxLength;
        // If two rows share an id, the later one replaces the earlier; InvokeCallback also settles
        // on the last matching row.
        panel.controls[d.id] = std::move(c);
    }
    std::lock_guard lock(mutex_);
    int handle = nextPanel_++;
    panels_[handle] = std::move(panel);
    return handle;
}

int HeadlessEngine::DisplayPanel(int panel) {
    std::lock_guard lock(mutex_);
    auto p = panels_.find(panel);
    if (p == panels_.end()) return -1;
    p->second.shown = true;
    Notify({panel, 0, Change::Shown, {}, 1});
    return 0;
}

int HeadlessEngine::HidePanel(int panel) {
    std::lock_guard lock(mutex_);
    auto p = panels_.find(panel);
    if (p == panels_.end()) return -1;
    p->second.shown = false;
    Notify({panel, 0, Change::Hidden, {}, 0});
    return 0;
}

// Hidden is reported only if the panel was on show, so an observer sees no second Hidden after
// HidePanel. Once erased, the handle fails in later calls, and actions still queued for it do
// nothing.
int HeadlessEngine::DiscardPanel(int panel) {
    std::lock_guard lock(mutex_);
    auto p = panels_.find(panel);
    if (p == panels_.end()) return -1;
    if (p->second.shown) Notify({panel, 0, Change::Hidden, {}, 0});
    panels_.erase(p);
    return 0;
}

int HeadlessEngine::InstallPopup(int panel) {
    // Modal only in the sense that the panel is on show until a callback hides it; there is no
    // screen to block, so the caller goes on and the operator's actions arrive as posts.
    return DisplayPanel(panel);
}

int HeadlessEngine::SetPanelAttribute(int panel, int attribute, const char* value) {
    if (attribute != ATTR_TITLE || !value) return -1;
    std::lock_guard lock(mutex_);
    auto p = panels_.find(panel);
    if (p == panels_.end()) return -1;
    p->second.title = value;
    Notify({panel, 0, Change::Title, value, 0});
    return 0;
}

int HeadlessEngine::SetCtrlAttribute(int panel, int control, int attribute, int value) {
    // Handed on before the lock is taken, because SetCtrlVal locks the same mutex.
    if (attribute == ATTR_CTRL_VAL) return SetCtrlVal(panel, control, value);
    std::lock_guard lock(mutex_);
    ControlState* c = FindControl(panel, control);
    if (!c) return -1;
    switch (attribute) {
    case ATTR_DIMMED:
        // Stored and reported as 0 or 1, whatever nonzero value was passed.
        c->dimmed = value != 0;
        Notify({panel, control, Change::Dimmed, {}, c->dimmed});
        return 0;
    case ATTR_VISIBLE:
        c->visible = value != 0;
        Notify({panel, control, Change::Visible, {}, c->visible});
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        if (c->kind != ControlKind::String || value < 0) return -1;
        c->maxLength = value;
        Notify({panel, control, Change::MaxLength, {}, value});
        // A shorter limit also cuts the text already there. With "12345678" and a limit of 5, the
        // observer gets MaxLength 5 and then Value "12345"; if the text fits, or the limit is 0,
        // only MaxLength is reported.
        if (std::string cut = CutToLength(c->text, value); cut != c->text) {
            c->text = std::move(cut);
            Notify({panel, control, Change::Value, c->text, 0});
        }
        return 0;
    default: return -1;
    }
}

int HeadlessEngine::SetCtrlAttribute(int panel, int control, int attribute, const char* value) {
    // Refused first, since both paths below build a string from the pointer.
    if (!value) return -1;
    if (attribute == ATTR_CTRL_VAL) return SetCtrlVal(panel, control, value);
    if (attribute != ATTR_LABEL_TEXT) return -1;
    std::lock_guard lock(mutex_);
    ControlState* c = FindControl(panel, control);
    if (!c) return -1;
    c->label = value;
    Notify({panel, control, Change::Label, value, 0});
    return 0;
}

int HeadlessEngine::GetCtrlVal(int panel, int control, char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize == 0) return -1;
    std::lock_guard lock(mutex_);
    ControlState* c = FindControl(panel, control);
    if (!c || !HoldsText(c->kind)) {
        // A caller that ignores the result finds an empty string, not whatever the buffer held
        // before.
        buffer[0] = 0;
        return -1;
    }
    std::string text = CutToLength(c->text, static_cast<int>(bufferSize - 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// Adds to a text box but replaces the text of other controls. Setting "a" and then "b" leaves "ab"
// in a text box, with "b" alone reported as Append; a string control ends with "b", reported as
// Value. The length limit applies only to string controls, and Value carries the text as it was
// cut.
int HeadlessEngine::SetCtrlVal(int panel, int control, const char* text) {
    if (!text) return -1;
    std::lock_guard lock(mutex_);
    ControlState* c = FindControl(panel, control);
    if (!c || !HoldsText(c->kind)) return -1;
    if (c->kind == ControlKind::TextBox) {
        c->text += text;
        Notify({panel, control, Change::Append, text, 0});
    } else {
        c->text = CutToLength(text, c->kind == ControlKind::String ? c->maxLength : 0);
        Notify({panel, control, Change::Value, c->text, 0});
    }
    return 0;
}

int HeadlessEngine::SetCtrlVal(int panel, int control, int value) {
    std::lock_guard lock(mutex_);
    ControlState* c = FindControl(panel, control);
    if (!c || !HoldsNumber(c->kind)) return -1;
    c->number = value;
    Notify({panel, control, Change::Number, {}, value});
    return 0;
}

// Reset carries the whole new contents, so an observer that gathers Append texts must replace what
// it has. A null text empties the box.
int HeadlessEngine::ResetTextBox(int panel, int control, const char* text) {
    std::lock_guard lock(mutex_);
    ControlState* c = FindControl(panel, control);
    if (!c || c->kind != ControlKind::TextBox) return -1;
    c->text = text ? text : "";
    Notify({panel, control, Change::Reset, c->text, 0});
    return 0;
}

// The popup is recorded before the handler runs, and the handler runs without the lock, so it can
// call Popups or post actions. The handler members are read without the mutex, so set them before
// other threads can raise popups.
int HeadlessEngine::MessagePopup(const char* title, const char* text) {
    std::string t = title ? title : "", m = text ? text : "";
    {
        std::lock_guard lock(mutex_);
        popups_.push_back({"message", t, m});
    }
    if (onMessage) onMessage(t, m);
    return 0;
}

int HeadlessEngine::ConfirmPopup(const char* title, const char* text) {
    std::string t = title ? title : "", m = text ? text : "";
    {
        std::lock_guard lock(mutex_);
        popups_.push_back({"confirm", t, m});
    }
    return onConfirm ? onConfirm(t, m) : 0;
}

// Only the title and the type list reach the handler; the other options are ignored. The path is
// emptied before anything is chosen, so a cancelled selection leaves an empty string.
int HeadlessEngine::FileSelectPopup(const char*, const char*, const char* fileTypeList, const char* title, int, int,
                                    int, int, int, char pathName[MAX_PATHNAME_LEN + 1]) {
    std::string t = title ? title : "", types = fileTypeList ? fileTypeList : "";
    {
        std::lock_guard lock(mutex_);
        popups_.push_back({"file", t, types});
    }
    if (!pathName) return -1;
    pathName[0] = 0;
    if (!onFileSelect) return VAL_NO_FILE_SELECTED;
    std::string path;
    int result = onFileSelect(t, types, path);
    if (path.size() > MAX_PATHNAME_LEN) return -1;  // a path that does not fit was not chosen
    // The array has one byte more than MAX_PATHNAME_LEN, so a path of exactly that length still
    // fits with its closing zero.
    std::memcpy(pathName, path.c_str(), path.size() + 1);
    return result;
}

// Runs actions on the calling thread until a quit is requested. The quit is tested before the
// queue, so an action that calls QuitUserInterface is the last one run here, and a quit requested
// before the loop starts ends it at once.
int HeadlessEngine::RunUserInterface() {
    for (;;) {
        std::function<void()> action;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quitting_ || !posted_.empty(); });
            if (quitting_) {
                // Consumed here; actions still waiting run in the next ProcessSystemEvents.
                quitting_ = false;
                return quitCode_;
            }
            action = std::move(posted_.front());
            posted_.pop_front();
        }
        action();
    }
}

// Only sets the request and wakes the loop; an action already running finishes first.
int HeadlessEngine::QuitUserInterface(int returnCode) {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        quitCode_ = returnCode;
    }
    wake_.notify_all();
    return 0;
}

// Before Init every thread counts as foreign here and just sleeps, whereas RunPosted accepts any
// thread then. On the engine's thread it waits briefly for an action and then runs all that are
// queued.
int HeadlessEngine::ProcessSystemEvents() {
    bool onEngineThread;
    {
        std::lock_guard lock(mutex_);
        onEngineThread = engineThread_ != std::thread::id() && engineThread_ == std::this_thread::get_id();
    }
    if (!onEngineThread) {
        std::this_thread::sleep_for(kIdleWait);
        return 0;
    }
    {
        // Only the engine thread comes here.
        static thread_local auto lastWork = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!posted_.empty()) lastWork = now;
        // With the last work 100 ms ago the wait is 1 ms; with 300 ms it is 20 ms.
        const auto wait = now - lastWork > kQuietBeforeLongWait ? kLongIdleWait : kIdleWait;
        if (posted_.empty()) wake_.wait_for(lock, wait, [this] { return !posted_.empty(); });
        // An action may have arrived during the wait; noting it brings the short wait back for the
        // next calls. The block ends here because RunPosted takes the lock itself.
        if (!posted_.empty()) lastWork = std::chrono::steady_clock::now();
    }
    RunPosted();
    return 0;
}

// Calling the observer under the mutex keeps reports from several threads in the order of the
// changes. A slow observer therefore holds up other calls that need the mutex.
void HeadlessEngine::Notify(const ControlChange& change) {
    if (observer_) observer_(change);
}

// The pointer leads into panels_, so it must not be used after the mutex is released: DiscardPanel
// on another thread could erase the control.
HeadlessEngine::ControlState* HeadlessEngine::FindControl(int panel, int control) {
    auto p = panels_.find(panel);
    if (p == panels_.end()) return nullptr;
    auto c = p->second.controls.find(control);
    return c == p->second.controls.end() ? nullptr : &c->second;
}

// Finds the callback under the lock and calls it after release, since callbacks call the engine.
// The panel may be discarded by then, even by the callback itself. An unknown control leaves the
// callback null and nothing runs.
void HeadlessEngine::InvokeCallback(int panel, int control, int event) {
    CtrlCallbackPtr callback = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto p = panels_.find(panel);
        if (p == panels_.end() || !p->second.def) return;
        const PanelDef* def = p->second.def;
        if (control == 0) {
            callback = def->callback;
        } else {
            for (int i = 0; i < def->controlCount; ++i)
                if (def->controls[i].id == control) callback = def->controls[i].callback;
        }
    }
    if (callback) callback(panel, control, event, nullptr, 0, 0);
}
