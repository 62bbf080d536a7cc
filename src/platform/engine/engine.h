// The run-time engine operations that the core relies on: panels and controls, the event loop,
// popups, the thread pool and the clock. Three engines implement them (Qt widgets for the Linux
// window, Win32 controls for the Windows window, plain state for zal-flash and the tests); the core
// calls only these free functions.
#pragma once

#include <cstddef>

constexpr int EVENT_COMMIT = 1;  // button pressed, Enter in a string control
constexpr int EVENT_CLOSE = 11;  // a panel's close box

// (panel, control, event, callback data, event data 1, event data 2); returns 0.
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
using PanelCallbackPtr = CtrlCallbackPtr;
using ThreadFunctionPtr = int (*)(void* functionData);

// Control and panel attributes.
enum : int {
    ATTR_DIMMED = 1,            // int 0/1
    ATTR_VISIBLE = 2,           // int 0/1
    ATTR_LABEL_TEXT = 3,        // text
    ATTR_MAX_ENTRY_LENGTH = 4,  // int
    ATTR_CTRL_VAL = 5,          // text or int, as SetCtrlVal
    ATTR_TITLE = 6,             // panel title, text
};

constexpr int DEFAULT_THREAD_POOL_HANDLE = 0;
constexpr int OPT_TP_PROCESS_EVENTS_WHILE_WAITING = 1;

// The file popup's path buffer holds a path of this many characters and its terminating zero, as
// a firmware image keeps it; the directory and joined-path buffers hold one character less.
constexpr int MAX_PATHNAME_LEN = 260;
constexpr int VAL_LOAD_BUTTON = 3;
// FileSelectPopup results.
constexpr int VAL_NO_FILE_SELECTED = 0;
constexpr int VAL_EXISTING_FILE_SELECTED = 1;
constexpr int VAL_NEW_FILE_SELECTED = 2;

// Returns 0 when the engine cannot start.
int InitEngine(int argc, char** argv);

int LoadPanel(int parentPanel, const char* resourceFile, int resourceId);  // handle > 0, < 0 on failure
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int InstallPopup(int panel);  // shows the panel modal until it is hidden
int SetPanelAttribute(int panel, int attribute, const char* value);

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
// Copies the text of a string control (at most bufferSize - 1 bytes and a NUL).
int GetCtrlVal(int panel, int control, char* buffer, size_t bufferSize);
// String control or text message: text replaced. Text box: text appended, no line break added.
int SetCtrlVal(int panel, int control, const char* text);
int SetCtrlVal(int panel, int control, int value);  // slide display, LED
int ResetTextBox(int panel, int control, const char* text);

int MessagePopup(const char* title, const char* text);
int ConfirmPopup(const char* title, const char* text);  // non-zero yes, 0 no
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                    const char* title, int buttonLabel, int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]);

int RunUserInterface();
int QuitUserInterface(int returnCode);
int ProcessSystemEvents();

int CmtScheduleThreadPoolFunction(int pool, ThreadFunctionPtr function, void* data, int* functionId);
int CmtWaitForThreadPoolFunctionCompletion(int pool, int functionId, int options);
int CmtReleaseThreadPoolFunctionID(int pool, int functionId);

double Timer();  // seconds, never decreasing (the shared clock, see clock.h)
void Delay(double seconds);

int GetProjectDir(char directory[MAX_PATHNAME_LEN]);  // directory of the running program
int MakePathname(const char* directory, const char* fileName, char path[MAX_PATHNAME_LEN]);

// The engine behind the free functions above. Exactly one is installed by a program's main (or a
// test fixture) before InitEngine. Thread pool, clock and path operations are shared by both
// engines and are not part of this interface.
class Engine {
public:
    virtual ~Engine() = default;
    virtual int Init(int argc, char** argv) = 0;
    virtual int LoadPanel(int parentPanel, const char* resourceFile, int resourceId) = 0;
    virtual int DisplayPanel(int panel) = 0;
    virtual int HidePanel(int panel) = 0;
    virtual int DiscardPanel(int panel) = 0;
    virtual int InstallPopup(int panel) = 0;
    virtual int SetPanelAttribute(int panel, int attribute, const char* value) = 0;
    virtual int SetCtrlAttribute(int panel, int control, int attribute, int value) = 0;
    virtual int SetCtrlAttribute(int panel, int control, int attribute, const char* value) = 0;
    virtual int GetCtrlVal(int panel, int control, char* buffer, size_t bufferSize) = 0;
    virtual int SetCtrlVal(int panel, int control, const char* text) = 0;
    virtual int SetCtrlVal(int panel, int control, int value) = 0;
    virtual int ResetTextBox(int panel, int control, const char* text) = 0;
    virtual int MessagePopup(const char* title, const char* text) = 0;
    virtual int ConfirmPopup(const char* title, const char* text) = 0;
    virtual int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                                const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                                int allowCancel, int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) = 0;
    virtual int RunUserInterface() = 0;
    virtual int QuitUserInterface(int returnCode) = 0;
    // On the thread that called Init: handle pending events. On any other thread: yield for at
    // most 1 ms, so spinning loops cost no CPU while keeping their timing.
    virtual int ProcessSystemEvents() = 0;
};

void SetEngine(Engine* engine);
Engine* CurrentEngine();
