#include "platform/os/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenWithoutWaiting(const char* path, FileAccess access) {
    const int mode = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
    int fd;
    do {
        fd = ::open(path, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool ReadsMayWait(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int CreateForWriting(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

int OpenLockedForThisProgram(const char* path, bool* inUse) {
    *inUse = false;
    const int fd = OpenWithoutWaiting(path, FileAccess::Read);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        *inUse = error == EWOULDBLOCK;
        errno = error;
        return -1;
    }
    return fd;
}

bool SomethingIsAt(const char* path) {
    struct stat status;
    return ::lstat(path, &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool SameExistingFile(const char* a, const char* b) {
    struct stat first, second;
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string ErrorText(int error) {
    char text[128];
    // The GNU strerror_r returns its text, which may or may not be in the buffer given.
    return strerror_r(error, text, sizeof text);
}

void KeepStandardStreamsBinary() {}

const char* ProgramShortName() { return program_invocation_short_name; }
