#include "app/output_files.h"

#include <filesystem>
#include <system_error>

#include "platform/os/file_access.h"

namespace {

namespace fs = std::filesystem;

// The names are UTF-8, which Windows would take for its code page if given as char.
fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Two names of one file: the same file when both exist, else the same place once "." and ".."
// and links of the folders are resolved (a trace and a history not yet made can still collide).
bool SameFile(const std::string& a, const std::string& b) {
    if (SameExistingFile(a.c_str(), b.c_str())) return true;
    std::error_code error;
    const fs::path first = fs::weakly_canonical(Utf8Path(a), error);
    if (error) return false;
    const fs::path second = fs::weakly_canonical(Utf8Path(b), error);
    return !error && first == second;
}

// Empty when something may be written at path: nothing there yet, or a regular file.
std::string NotAFileToWrite(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(Utf8Path(path), error);
    if (error || !fs::exists(status) || fs::is_regular_file(status)) return "";
    if (fs::is_directory(status)) return path + " is a folder; name a file to write to";
    return path + " is not a regular file (a FIFO or a device); name a file to write to";
}

std::string Problem(const std::string& path, const std::string& what, const std::string& firmware,
                    const std::string& other, const char* otherName) {
    if (path.empty()) return "";
    if (!firmware.empty() && SameFile(path, firmware))
        return path + " is the firmware file; choose another file to write the " + what + " to";
    if (!other.empty() && SameFile(path, other))
        return path + " is also the " + otherName + "; choose another file to write the " + what + " to";
    return NotAFileToWrite(path);
}

}  // namespace

OutputFileCheck CheckOutputFiles(const std::string& firmware, const std::string& trace, const std::string& history) {
    OutputFileCheck check;
    check.trace = Problem(trace, "trace", firmware, history, "history file");
    // The same pair is told once, on the trace: the history is kept.
    check.history = Problem(history, "history", firmware, check.trace.empty() ? trace : "", "trace file");
    return check;
}
