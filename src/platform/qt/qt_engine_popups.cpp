// The standard popups, shown on the GUI thread; a caller on another thread waits for the answer.
#include "platform/qt/popups.h"
#include "platform/qt/qt_engine.h"

#include <optional>
#include <string>
#include <utility>

int QtEngine::MessagePopup(const char* title, const char* text) {
    // Stays as the answer if RunOnGui refuses the work before Init; capturing locals by reference
    // works because RunOnGui waits for the work to finish.
    int result = kNotInitialised;
    RunOnGui([&] { result = ShowMessagePopup(PopupParent(), title, text); });
    return result;
}

int QtEngine::ConfirmPopup(const char* title, const char* text) {
    int result = 0;  // not shown: not confirmed
    RunOnGui([&] { result = ShowConfirmPopup(PopupParent(), title, text); });
    return result;
}

int QtEngine::FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                              const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                              int allowCancel, int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) {
    if (!pathName) return kBadArgument;
    // Emptied before the popup, so the caller finds an empty string rather than old bytes when the
    // work never runs.
    pathName[0] = 0;
    FileSelectRequest request{defaultDirectory,  defaultFileSpec,   fileTypeList,      title,
                              buttonLabel,       restrictDirectory, restrictExtension, allowCancel,
                              allowMakeDirectory};
    int result = kNotInitialised;
    RunOnGui([&] {
        request.fileTypesName = fileTypesName_.c_str();
        // Takes the stored answer and clears it in one step, so it serves this popup and not the
        // next.
        const std::optional<std::string> answer = std::exchange(nextFileAnswer_, std::nullopt);
        // Points into answer's own buffer, so answer must stay in scope until ShowFileSelectPopup
        // returns.
        if (answer) request.answer = answer->c_str();
        result = ShowFileSelectPopup(PopupParent(), request, pathName);
    });
    return result;
}
