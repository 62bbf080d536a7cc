// The engine operations as free functions, forwarded to the installed engine. With no engine
// installed every operation fails, so a misconfigured program cannot crash on a null engine.
#include <atomic>

#include "platform/engine/engine.h"

namespace {
// Atomic because worker threads call the operations too. The pointer is not owned: whoever
// installs an engine keeps it alive while calls can still reach it.
std::atomic<Engine*> currentEngine{nullptr};
}  // namespace

void SetEngine(Engine* engine) { currentEngine.store(engine); }
Engine* CurrentEngine() { return currentEngine.load(); }

// Loads the pointer once, so the null test and the call use the same engine even if SetEngine runs
// in between. The call is made through e->, so it reaches the member function and not the free
// function of the same name. The macro returns from the enclosing function.
#define ZAL_FORWARD(failure, call)      \
    do {                                \
        Engine* e = CurrentEngine();    \
        return e ? e->call : (failure); \
    } while (0)

// Failure is 0 here, since a zero result means the engine could not start.
int InitEngine(int argc, char** argv) { ZAL_FORWARD(0, Init(argc, argv)); }
int LoadPanel(int parentPanel, const char* resourceFile, int resourceId) {
    // The -1 here and below equals kNotInitialised in control_op.h.
    ZAL_FORWARD(-1, LoadPanel(parentPanel, resourceFile, resourceId));
}
int DisplayPanel(int panel) { ZAL_FORWARD(-1, DisplayPanel(panel)); }
int HidePanel(int panel) { ZAL_FORWARD(-1, HidePanel(panel)); }
int DiscardPanel(int panel) { ZAL_FORWARD(-1, DiscardPanel(panel)); }
int InstallPopup(int panel) { ZAL_FORWARD(-1, InstallPopup(panel)); }
int SetPanelAttribute(int panel, int attribute, const char* value) {
    ZAL_FORWARD(-1, SetPanelAttribute(panel, attribute, value));
}
// The argument's type picks the overload: a literal 0 goes to this one, nullptr to the text one.
int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    ZAL_FORWARD(-1, SetCtrlAttribute(panel, control, attribute, value));
}
int SetCtrlAttribute(int panel, int control, int attribute, const char* value) {
    ZAL_FORWARD(-1, SetCtrlAttribute(panel, control, attribute, value));
}
int GetCtrlVal(int panel, int control, char* buffer, size_t bufferSize) {
    ZAL_FORWARD(-1, GetCtrlVal(panel, control, buffer, bufferSize));
}
int SetCtrlVal(int panel, int control, const char* text) { ZAL_FORWARD(-1, SetCtrlVal(panel, control, text)); }
int SetCtrlVal(int panel, int control, int value) { ZAL_FORWARD(-1, SetCtrlVal(panel, control, value)); }
int ResetTextBox(int panel, int control, const char* text) { ZAL_FORWARD(-1, ResetTextBox(panel, control, text)); }
int MessagePopup(const char* title, const char* text) { ZAL_FORWARD(-1, MessagePopup(title, text)); }
// With no engine nobody can agree, so the answer is no.
int ConfirmPopup(const char* title, const char* text) { ZAL_FORWARD(0, ConfirmPopup(title, text)); }
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                    const char* title, int buttonLabel, int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) {
    // Without an engine the result is -1, distinct from VAL_NO_FILE_SELECTED (0), and pathName is
    // not written.
    ZAL_FORWARD(-1, FileSelectPopup(defaultDirectory, defaultFileSpec, fileTypeList, title, buttonLabel,
                                    restrictDirectory, restrictExtension, allowCancel, allowMakeDirectory, pathName));
}
int RunUserInterface() { ZAL_FORWARD(-1, RunUserInterface()); }
int QuitUserInterface(int returnCode) { ZAL_FORWARD(-1, QuitUserInterface(returnCode)); }
// Having no engine counts as having no events: it returns 0 at once, without a yield.
int ProcessSystemEvents() { ZAL_FORWARD(0, ProcessSystemEvents()); }

#undef ZAL_FORWARD
