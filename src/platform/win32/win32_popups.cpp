// The standard popups, shown on the window's thread; a caller on another thread waits for the
// answer.
#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/engine/file_type_filters.h"
#include "platform/win32/win32_engine.h"
#include "platform/win32/win32_text.h"

namespace {

// Where the last file was chosen: the next popup without a default directory opens there.
std::wstring& LastDirectory() {
    static std::wstring directory;
    return directory;
}

// The chosen path as the caller takes it: an existing file whose path fits, else none.
int TakeChosenFile(const std::wstring& chosen, char pathName[MAX_PATHNAME_LEN + 1]) {
    if (chosen.empty()) return VAL_NO_FILE_SELECTED;
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(chosen.c_str(), 32768, full, nullptr);
    if (length == 0 || length >= 32768) return VAL_NO_FILE_SELECTED;
    const DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return VAL_NO_FILE_SELECTED;
    const std::wstring fullPath(full, length);
    LastDirectory() = fullPath.substr(0, fullPath.find_last_of(L"\\/"));
    // Every name the program holds is UTF-8, whatever the process's code page (which the manifest
    // asks to be UTF-8, but older Windows and Wine keep a Western one that cannot spell most
    // names): the core hands it to Windows as UTF-16 again (platform/os/file_access.h).
    const std::string path = Utf8Of(fullPath);
    // A path that does not fit cannot be opened by the caller: better no file than a wrong one.
    if (path.size() > MAX_PATHNAME_LEN) return VAL_NO_FILE_SELECTED;
    std::memcpy(pathName, path.data(), path.size());
    pathName[path.size()] = 0;
    return VAL_EXISTING_FILE_SELECTED;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsPattern(const std::wstring& text) { return text.find_first_of(L"*?") != std::wstring::npos; }

}  // namespace

int Win32Engine::MessagePopup(const char* title, const char* text) {
    int result = kNotInitialised;
    RunOnGui([&] {
        Drain();
        MessageBoxW(PopupOwner(), Wide(text).c_str(), Wide(title).c_str(), MB_OK | MB_ICONINFORMATION);
        result = 0;
    });
    return result;
}

int Win32Engine::ConfirmPopup(const char* title, const char* text) {
    int result = 0;  // not shown: not confirmed
    RunOnGui([&] {
        Drain();
        // What is confirmed here changes the device: a stray Enter must not say yes.
        result = MessageBoxW(PopupOwner(), Wide(text).c_str(), Wide(title).c_str(),
                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES
                     ? 1
                     : 0;
    });
    return result;
}

int Win32Engine::FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                                 const char* title, int, int, int restrictExtension, int, int,
                                 char pathName[MAX_PATHNAME_LEN + 1]) {
    if (!pathName) return kBadArgument;
    pathName[0] = 0;
    int result = kNotInitialised;
    RunOnGui([&] {
        if (std::optional<std::string> answer = std::exchange(nextFileAnswer_, std::nullopt)) {
            result = TakeChosenFile(Wide(*answer), pathName);
            return;
        }
        // Without a folder of its own the popup opens where the last file was chosen, else in the
        // user's folder: the working directory is the installation folder when started from the menu.
        std::wstring folder = Wide(defaultDirectory);
        if (folder.empty()) folder = LastDirectory();
        if (folder.empty() || !IsFolder(folder)) {
            wchar_t profile[MAX_PATH] = {};
            if (GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH) > 0) folder = profile;
        }
        const std::vector<FileTypeFilter> filters =
            FileTypeFilters(fileTypeList, restrictExtension != 0, fileTypesName_);
        std::wstring filterText;
        DWORD chosenFilter = 1;
        const std::wstring startWith = Wide(defaultFileSpec);
        for (size_t i = 0; i < filters.size(); ++i) {
            std::string patterns;
            for (const std::string& p : filters[i].patterns) patterns += (patterns.empty() ? "" : ";") + p;
            filterText += Wide(filters[i].shown) + L'\0' + Wide(patterns) + L'\0';
            if (IsPattern(startWith) && Wide(filters[i].shown) == startWith) chosenFilter = static_cast<DWORD>(i + 1);
        }
        filterText += L'\0';
        std::vector<wchar_t> file(32768, L'\0');
        if (!startWith.empty() && !IsPattern(startWith) && startWith.size() < file.size())
            std::copy(startWith.begin(), startWith.end(), file.begin());
        const std::wstring caption = Wide(title);
        OPENFILENAMEW request{};
        request.lStructSize = sizeof request;
        request.hwndOwner = PopupOwner();
        request.lpstrFilter = filterText.c_str();
        request.nFilterIndex = chosenFilter;
        request.lpstrFile = file.data();
        request.nMaxFile = static_cast<DWORD>(file.size());
        request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        request.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
        request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                        OFN_DONTADDTORECENT;
        Drain();
        result = GetOpenFileNameW(&request) ? TakeChosenFile(file.data(), pathName) : VAL_NO_FILE_SELECTED;
    });
    return result;
}
