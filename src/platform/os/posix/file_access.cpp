/*
 * Opens, locks and compares files through plain POSIX calls, with failures told in errno. Paths
 * given by a caller are opened non-blocking and close-on-exec, and the open is repeated when a
 * signal interrupts it. CreateForWriting then restores blocking through ReadsMayWait; a descriptor
 * from OpenWithoutWaiting stays non-blocking until its caller does the same. The flock locks last
 * until the descriptor is closed.
 */
#include "platform/os/file_access.h"
#include "platform/os/stored_count.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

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
    // F_SETFL replaces the whole set of status flags, so the others are written back as they were
    // read.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int CreateForWriting(const char* path) {
    // A FIFO without a reader would hold open() for ever: opened without waiting, it fails at once.
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (!ReadsMayWait(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        // EBADF means the number is closed; a stream the program was given is left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one: the ones below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int OpenLockedForThisProgram(const char* path, bool* inUse) {
    *inUse = false;
    const int fd = OpenWithoutWaiting(path, FileAccess::Read);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the reason flock failed is kept across it.
        const int error = errno;
        ::close(fd);
        *inUse = error == EWOULDBLOCK;
        errno = error;
        return -1;
    }
    return fd;
}

bool RaiseCountInFile(const char* path, uint64_t atLeast, uint64_t* value) {
    int fd;
    do {
        fd = ::open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return false;
    };
    struct stat status;
    if (::fstat(fd, &status) != 0) return fail(errno);
    if (!S_ISREG(status.st_mode)) return fail(EINVAL);
    int locked;
    do {
        // Held from before the read until after the write: two programs could otherwise both read
        // 7 and both go on from it.
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return fail(errno);
    char text[32];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got < 0) return fail(errno);
    uint64_t number = 0;
    // A read that fills all 32 bytes is refused here, since the number might go on beyond them.
    if (!ParseStoredCount(text, static_cast<std::size_t>(got), sizeof text, &number)) return fail(EINVAL);
    // The count never goes down: with 7 in the file, atLeast 12 stores 12, while atLeast 5 writes
    // nothing and gives back 7.
    if (atLeast > number) {
        const std::string written = std::to_string(atLeast) + "\n";
        // The cut removes what is left of a longer old text: "12" and its line end over a 7
        // followed by four spaces leaves two spaces, dropped by truncating to 3 bytes.
        if (::pwrite(fd, written.data(), written.size(), 0) != static_cast<ssize_t>(written.size()) ||
            ::ftruncate(fd, static_cast<off_t>(written.size())) != 0)
            return fail(errno ? errno : EIO);
        number = atLeast;
    }
    *value = number;
    ::close(fd);  // the lock goes with it
    return true;
}

bool SomethingIsAt(const char* path) {
    struct stat status;
    // lstat looks at the link itself, so a dangling one counts. ENOTDIR means a file stands where
    // a folder is needed, so nothing can be at path.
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

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
