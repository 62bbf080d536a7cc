#include "app/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/send_buttons.h"
#include "platform/engine/engine.h"
#include "platform/os/file_access.h"
#include "upgrade/firmware_image.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/segment_table.h"

namespace {

// Where the bytes of the last load end; the buffer holds zeros from here on. A load clears only up
// to here rather than all 16 MiB, so pages no file has reached are never touched.
uint32_t writtenEnd = 0;

// Why the last load or look at a file failed, in the system's words.
std::string lastFailure;
// What the operator is told of it: M005 for what the system refused, a row of its own for what
// this program refuses (the system's words would not say it).
MessageRow failureMessage = M005;

// Counts the loads that reached a file, so a window can tell that the image changed.
std::atomic<unsigned> loadsMade{0};

int Refuse(const std::string& why, MessageRow message = M005) {
    lastFailure = why;
    failureMessage = message;
    return -1;
}

int RefuseLongPath() {
    return Refuse("the path is longer than " + std::to_string(kFirmwarePathMaxLength) +
                      " characters; move the file to a shorter path",
                  M081);
}

// A file larger than the buffer would go to the device cut: no image we can send whole.
void RefuseTooLarge() {
    Refuse(
        "it is larger than 16 MiB (" + std::to_string(kImageCapacity) + " bytes), the most a firmware image can hold",
        M080);
}

// The kind comes from the name alone: ".zal" in any letter case is a direct image, everything
// else (".chy" included) a segmented one. Only A to Z are folded, so no locale plays a part.
int ImageKindOfPath(const char* path) {
    static constexpr char kDirectSuffix[] = ".zal";
    constexpr size_t suffixLength = sizeof kDirectSuffix - 1;
    const size_t length = std::strlen(path);
    if (length < suffixLength) return kImageKindSegmented;
    const char* tail = path + length - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kDirectSuffix[i]) return kImageKindSegmented;
    }
    return kImageKindDirect;
}

// Opens an existing regular file for reading and writing (access: O_RDWR), or only for reading
// (O_RDONLY, to look at it); never creates one. Asking for write access is what turns a read-only
// file away from a load (on Windows its read-only mark does). On Windows a load denies other
// writers while the file is open (a file another program holds open for writing is refused);
// Linux has no share modes: another program writing the file at the same time is not refused,
// and nothing here locks it against one.
// A FIFO or a device could block the window in open() or read(), so the open does not wait and
// anything but a regular file is turned away before a byte is read.
// Returns the descriptor, or -1 when the file cannot be opened this way.
int OpenFirmwareFile(const char* path, int access) {
    // Opening a serial device would toggle its modem lines: look before touching it.
    struct stat before;
    if (stat(path, &before) == 0 && !S_ISREG(before.st_mode))
        return Refuse(S_ISDIR(before.st_mode) ? "it is a directory" : "it is not a regular file");
    const int fd = OpenWithoutWaiting(path, access == O_RDWR ? FileAccess::ReadWrite : FileAccess::Read);
    if (fd < 0) {
        const int error = errno;
        if (access == O_RDWR && (error == EACCES || error == EROFS))
            return Refuse(std::string(std::strerror(error)) + " (the file must be readable and writable)");
        if (access == O_RDWR && error == EBUSY)
            return Refuse(std::string(std::strerror(error)) + " (another program has it open for writing)");
        return Refuse(std::strerror(error));
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !ReadsMayWait(fd)) {
        close(fd);
        return Refuse("it is not a regular file");
    }
    return fd;
}

enum class FileRead { Whole, Failed, TooLarge };

// Reads from the start of the file until its end, which must come within capacity bytes; one
// read() may deliver less than asked. A file known to be larger is refused before a byte is read;
// one that grows past capacity meanwhile is refused by the byte beyond it. length is what was
// delivered, also when a read fails. The reason is kept (Refuse).
FileRead ReadWholeFile(int fd, uint8_t* bytes, uint32_t capacity, uint32_t& length) {
    length = 0;
    struct stat status;
    if (fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) > capacity) {
        RefuseTooLarge();
        return FileRead::TooLarge;
    }
    for (;;) {
        uint8_t beyond;
        uint8_t* into = length < capacity ? bytes + length : &beyond;
        const size_t asked = length < capacity ? capacity - length : 1;
        const ssize_t n = read(fd, into, asked);
        if (n < 0) {
            if (errno == EINTR) continue;
            Refuse(ErrorText(errno));
            return FileRead::Failed;
        }
        if (n == 0) return FileRead::Whole;
        if (into == &beyond) {
            RefuseTooLarge();
            return FileRead::TooLarge;
        }
        length += static_cast<uint32_t>(n);
    }
}

}  // namespace

FirmwareChoice LoadFirmwareFile(const char* path) {
    if (path == nullptr) path = "";
    FirmwareImage& image = firmwareImage;
    const uint32_t previousEnd = std::max(writtenEnd, image.length);

    bool failed = false;
    uint32_t length = 0;
    uint32_t reached = 0;  // how far this load wrote into the buffer
    // An upgrade taking its copy of the image never sees a half-loaded file.
    std::unique_lock lock(firmwareImageMutex);
    lastFailure.clear();
    // The image keeps its path for the summary, the history and the result: a path that would be
    // cut is refused before the file is touched, never loaded under a name that names nothing.
    failureMessage = M005;
    const int fd = std::strlen(path) > kFirmwarePathMaxLength ? RefuseLongPath() : OpenFirmwareFile(path, O_RDWR);
    if (fd < 0) {
        failed = true;
    } else {
        if (ReadWholeFile(fd, image.bytes, kImageCapacity, length) != FileRead::Whole) failed = true;
        // Nothing of a file that failed part way is kept (one that grew past the buffer while it
        // was read, say): it is never sent in part.
        reached = length;
        if (failed) length = 0;
        if (close(fd) != 0 && !failed) {
            failed = true;
            Refuse(ErrorText(errno));
        }
    }
    // An empty file is no image: "sending" it would report a success while the device got nothing.
    if (!failed && length == 0) {
        failed = true;
        Refuse("the file is empty");
    }
    image.length = length;
    // The last frame or block of an upgrade carries bytes beyond length: they must be zeros,
    // never the tail of an earlier, longer file.
    const uint32_t dirtyEnd = std::max(previousEnd, reached);
    if (dirtyEnd > length) std::memset(image.bytes + length, 0, dirtyEnd - length);
    writtenEnd = length;

    const size_t pathLength = strnlen(path, kFirmwarePathMaxLength);
    std::memcpy(image.path, path, pathLength);
    image.path[pathLength] = 0;
    image.kind = ImageKindOfPath(path);
    image.loaded = failed ? 0 : 1;
    lock.unlock();
    loadsMade.fetch_add(1);

    if (failed) {
        MessagePopup(Message(M004), Message(failureMessage));
        return FirmwareChoice::NotLoaded;
    }
    return FirmwareChoice::Loaded;
}

bool ReadFirmwareFileOnly(const char* path, uint8_t* buffer, uint32_t& length) {
    length = 0;
    lastFailure.clear();
    // Nothing keeps the path of a file only looked at: a longer one is fine here.
    const int fd = OpenFirmwareFile(path, O_RDONLY);
    if (fd < 0) return false;
    const bool whole = ReadWholeFile(fd, buffer, kImageCapacity, length) == FileRead::Whole;
    close(fd);
    return whole;
}

unsigned FirmwareLoadsMade() { return loadsMade.load(); }

const std::string& FirmwareFileFailureReason() { return lastFailure; }

int FirmwareKindOfPath(const char* path) { return ImageKindOfPath(path); }

FirmwareChoice SelectFirmwareFile() {
    char chosen[MAX_PATHNAME_LEN + 1] = "";
    const int result = FileSelectPopup("", "", "*.chy; *.zal", "Open Buffer", VAL_LOAD_BUTTON, 0, 0, 1, 1, chosen);
    if (result != VAL_EXISTING_FILE_SELECTED) {
        MessagePopup(Message(M004), Message(M008));
        return FirmwareChoice::NoFileChosen;
    }
    chosen[MAX_PATHNAME_LEN] = 0;
    return LoadFirmwareFile(chosen);
}

namespace {

// What Browse... shows of a choice on the main panel.
void ShowFirmwareChoice(FirmwareChoice choice) {
    switch (choice) {
    case FirmwareChoice::NoFileChosen:
        // The image loaded before, if any, stays loaded and can still be sent.
        break;
    case FirmwareChoice::NotLoaded: EnableSendButtons(); break;
    case FirmwareChoice::Loaded: {
        SetCtrlVal(relPanelHandle, TEXTFILEY, firmwareImage.path);
        std::string comment;
        if (firmwareImage.kind == kImageKindSegmented)
            comment = SegmentedImageComment(firmwareImage.bytes, sizeof firmwareImage.bytes);
        SetCtrlVal(relPanelHandle, COMMENT, comment.c_str());
        EnableSendButtons();
        break;
    }
    }
}

}  // namespace

FirmwareChoice LoadFirmwareFileOnPanel(const char* path) {
    const FirmwareChoice choice = LoadFirmwareFile(path);
    ShowFirmwareChoice(choice);
    return choice;
}

int SfogliaY(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    ShowFirmwareChoice(SelectFirmwareFile());
    return 0;
}
