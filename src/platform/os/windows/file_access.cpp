#include "platform/os/file_access.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>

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

}  // namespace

// Windows has no FIFO that a plain open waits on, and a serial port is refused before it is
// opened (the callers look at what is at the path first), so the open itself needs no flag.
int OpenWithoutWaiting(const char* path, FileAccess access) {
    const int mode = access == FileAccess::ReadWrite ? _O_RDWR : _O_RDONLY;
    return ::_open(path, mode | _O_BINARY | _O_NOINHERIT);
}

bool ReadsMayWait(int /*fd*/) { return true; }

int CreateForWriting(const char* path) {
    return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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
    const int fd = ::_open(path, _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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
    if (static_cast<std::size_t>(got) == sizeof text) return fail(EINVAL);  // no count of ours is this long
    std::size_t length = static_cast<std::size_t>(got);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    uint64_t number = 0;
    if (length > 0) {
        const auto [end, ec] = std::from_chars(text, text + length, number);
        if (ec != std::errc() || end != text + length) return fail(EINVAL);
    }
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
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The C runtime's stat gives no file number on Windows: the volume and file index tell instead.
bool SameExistingFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* paths[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        // No access asked, every sharing allowed, folders too: looking disturbs no one.
        const HANDLE h = CreateFileA(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
        char path[MAX_PATH * 4];
        const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        std::string full(path, n < sizeof path ? n : 0);
        const auto separator = full.find_last_of("\\/");
        std::string base = separator == std::string::npos ? full : full.substr(separator + 1);
        if (base.size() > 4 && _stricmp(base.c_str() + base.size() - 4, ".exe") == 0) base.resize(base.size() - 4);
        return base;
    }();
    return name.c_str();
}
