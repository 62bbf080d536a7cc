#include "platform/os/file_access.h"
#include "platform/os/stored_count.h"

#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

namespace {

// The C runtime's errno for the last Win32 error of a call made directly.
int ErrnoOfLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

// The names the programs hold are UTF-8; Windows takes a narrow name in its code page, which
// cannot even spell most names (CJK under a Western code page), so each goes to Windows as UTF-16.
// A name that is not UTF-8 came from the code page (the program's folder, from Windows itself).
// Made without throwing (the callers are the core's C-style code, which hears of a lack of memory
// as ENOMEM): on the stack for every usual name, else from the heap.
class WidePath {
public:
    explicit WidePath(const char* path) {
        UINT codePage = CP_UTF8;
        int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
        if (length <= 0) {
            codePage = CP_ACP;
            length = MultiByteToWideChar(codePage, 0, path, -1, nullptr, 0);
        }
        if (length <= 0) return;
        wchar_t* into = local_;
        if (static_cast<size_t>(length) > sizeof local_ / sizeof local_[0]) {
            heap_.reset(new (std::nothrow) wchar_t[static_cast<size_t>(length)]);
            if (!heap_) {
                failure_ = ENOMEM;
                return;
            }
            into = heap_.get();
        }
        if (MultiByteToWideChar(codePage, 0, path, -1, into, length) > 0) text_ = into;
    }
    // nullptr, with errno set, when the name could not be made.
    const wchar_t* c_str() const {
        if (text_ == nullptr) errno = failure_;
        return text_;
    }

private:
    wchar_t local_[MAX_PATH + 1] = {};
    std::unique_ptr<wchar_t[]> heap_;
    const wchar_t* text_ = nullptr;
    int failure_ = ENOENT;  // a name that is no text in either encoding names no file
};

std::string Utf8OfWide(const wchar_t* wide, size_t length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
    return text;
}

std::string ModulePathUtf8() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) return Utf8OfWide(path.data(), n);
        if (path.size() >= 32768) return "";
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // A program run in-process by a test gets the arguments it was given.
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8OfWide(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return arguments;
}

// Windows has no FIFO that a plain open waits on, and a serial port is refused before it is
// opened (the callers look at what is at the path first), so the open itself needs no flag.
// The C runtime's _open lets others write a file it opens. A firmware load (ReadWrite) opens the
// file by hand instead, shared for reading only: no one writes it while it is read, and a program
// that has it open for writing turns the load away. Write access itself is not asked for, so two
// loads of one file at once (two stations, one image on a share) do not refuse each other; what
// asking for it would refuse, a file marked read-only, is refused here by its attribute. The path
// goes to Windows as UTF-16, as for every other call here; the handle is not inherited.
int OpenWithoutWaiting(const char* path, FileAccess access) {
    const WidePath wide(path);
    if (wide.c_str() == nullptr) return -1;
    if (access == FileAccess::Read) return ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOfLastError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        const int error = known ? EACCES : ErrnoOfLastError();
        CloseHandle(file);
        errno = error;
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

bool ReadsMayWait(int /*fd*/) { return true; }

int CreateForWriting(const char* path) {
    const WidePath wide(path);
    return wide.c_str() ? ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                                   _S_IREAD | _S_IWRITE)
                        : -1;
}

void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) continue;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
}

int OpenLockedForThisProgram(const char* path, bool* inUse) {
    *inUse = false;
    const int fd = OpenWithoutWaiting(path, FileAccess::Read);
    if (fd < 0) return -1;
    OVERLAPPED whole{};
    if (!LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                    0, MAXDWORD, MAXDWORD, &whole)) {
        const bool held = GetLastError() == ERROR_LOCK_VIOLATION;
        const int error = held ? EWOULDBLOCK : ErrnoOfLastError();
        ::_close(fd);
        *inUse = held;
        errno = error;
        return -1;
    }
    return fd;
}

bool RaiseCountInFile(const char* path, uint64_t atLeast, uint64_t* value) {
    const WidePath wide(path);
    if (wide.c_str() == nullptr) return false;
    const int fd = ::_wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    const auto fail = [fd](int error) {
        ::_close(fd);
        errno = error;
        return false;
    };
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (GetFileType(file) != FILE_TYPE_DISK) return fail(EINVAL);
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return fail(ErrnoOfLastError());
    char text[32];
    const int got = ::_read(fd, text, sizeof text);
    if (got < 0) return fail(errno);
    uint64_t number = 0;
    if (!ParseStoredCount(text, static_cast<std::size_t>(got), sizeof text, &number)) return fail(EINVAL);
    if (atLeast > number) {
        const std::string written = std::to_string(atLeast) + "\n";
        if (::_lseek(fd, 0, SEEK_SET) != 0 ||
            ::_write(fd, written.data(), static_cast<unsigned>(written.size())) != static_cast<int>(written.size()) ||
            ::_chsize(fd, static_cast<long>(written.size())) != 0)
            return fail(errno ? errno : EIO);
        number = atLeast;
    }
    *value = number;
    ::_close(fd);  // the lock goes with the handle
    return true;
}

bool SomethingIsAt(const char* path) {
    const WidePath wide(path);
    // A name that cannot be made is no plain "no such file": something may be there.
    if (wide.c_str() == nullptr) return true;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The C runtime's stat gives no file number on Windows: the volume and file index tell instead.
bool SameExistingFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* paths[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        // No access asked, every sharing allowed, folders too: looking disturbs no one.
        const WidePath wide(paths[i]);
        if (wide.c_str() == nullptr) return false;
        const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const BOOL known = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!known) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::string ErrorText(int error) {
    char text[128];
    if (strerror_s(text, sizeof text, error) != 0) return "error " + std::to_string(error);
    return text;
}

void KeepStandardStreamsBinary() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

const char* ProgramShortName() {
    // The program's file name without its folder and without ".exe", as a Linux shell would show it.
    static const std::string name = [] {
        const std::string full = ModulePathUtf8();
        const auto separator = full.find_last_of("\\/");
        std::string base = separator == std::string::npos ? full : full.substr(separator + 1);
        if (base.size() > 4 && _stricmp(base.c_str() + base.size() - 4, ".exe") == 0) base.resize(base.size() - 4);
        return base;
    }();
    return name.c_str();
}
