#include "ini/ini_open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ini/ini_reader.h"
#include "platform/os/file_access.h"

namespace {

// Room for any reason text; the reasons are short, a longer one is cut.
thread_local char lastOpenFailure[160];

std::atomic<IniOpenFailureReport> openFailureReport{nullptr};

// The kind of file that is not a regular one, as the reason names it.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISDIR(mode)) return "a directory";
#ifdef S_ISSOCK  // Windows has neither block devices nor sockets in its file system
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
#endif
    return "not a plain file";
}

// Keeps reason for Ini_LastOpenFailure and tells the report about it. A missing file is the
// ordinary case for the optional files the programs read, so only its reason is kept.
int Refuse(const char* path, bool missing, const char* format, const char* detail) {
    std::snprintf(lastOpenFailure, sizeof lastOpenFailure, format, detail);
    const IniOpenFailureReport report = openFailureReport.load();
    if (!missing && report != nullptr) report(path, lastOpenFailure);
    return -1;
}

int RefuseErrno(const char* path, int error) {
    return Refuse(path, error == ENOENT || error == ENOTDIR, "%s", ErrorText(error).c_str());
}

int RefuseKind(const char* path, mode_t mode) { return Refuse(path, false, "not a regular file (%s)", KindOf(mode)); }

constexpr const char* kTooLarge = "larger than %s, the most the reader takes";
constexpr const char* kMaxSizeText = "4 MiB";
static_assert(kIniMaxFileSize == 4u * 1024 * 1024, "kMaxSizeText names the limit");

}  // namespace

int IniOpenRegularFile(const char* path) {
    lastOpenFailure[0] = '\0';
    // Look before opening: opening a device may have effects of its own (a serial port raises
    // its modem lines), and opening a FIFO for reading would wait for a writer.
    struct stat before {};
    if (::stat(path, &before) != 0) return RefuseErrno(path, errno);
    if (!S_ISREG(before.st_mode)) return RefuseKind(path, before.st_mode);

    // The path may have changed since: what counts is what was opened, still without waiting.
    const int fd = OpenWithoutWaiting(path, FileAccess::Read);
    if (fd < 0) return RefuseErrno(path, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return RefuseErrno(path, error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return RefuseKind(path, opened.st_mode);
    }
    if (static_cast<unsigned long long>(opened.st_size) > kIniMaxFileSize) {
        ::close(fd);
        return Refuse(path, false, kTooLarge, kMaxSizeText);
    }
    return fd;
}

void IniRefuseOversizedFile(const char* path) { Refuse(path, false, kTooLarge, kMaxSizeText); }

const char* Ini_LastOpenFailure() { return lastOpenFailure; }

void Ini_SetOpenFailureReport(IniOpenFailureReport report) { openFailureReport.store(report); }
