// The reader's operations: a handle, reading a file into it, looking a value up.
#include "ini/ini_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ini/ini_file.h"
#include "ini/ini_open_file.h"
#include "ini/ini_utf8.h"

// Creating and releasing reader objects.
IniHandle Ini_New(int automaticSorting) {
    IniFile* file = new (std::nothrow) IniFile;
    if (file != nullptr) file->automaticSorting = automaticSorting != 0;
    return file;
}

void Ini_Dispose(IniHandle handle) { delete handle; }

// Reading a file into a reader object: raw bytes, split into lines, each line classified, then the
// multi-line values joined and everything sorted.
namespace {

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

enum class ReadOutcome { Whole, ReadError, TooLarge };

// Sections being read from one file. Items above the first header belong to no section and are
// dropped.
struct SectionBuilder {
    std::vector<IniSection> sections;
    bool haveSection = false;
};

void AddLines(SectionBuilder& builder, const std::vector<std::string>& lines) {
    for (const std::string& text : lines) {
        const IniLine line = IniClassifyLine(text);
        if (line.kind == IniLineKind::Header) {
            builder.sections.push_back(IniSection{std::string(line.name), {}});
            builder.haveSection = true;
        } else if (line.kind == IniLineKind::Item && builder.haveSection) {
            builder.sections.back().items.push_back(IniItem{std::string(line.name), std::string(line.value)});
        }
    }
}

// Reads the whole file into builder; what came before a read error is kept. A file that grows
// past kIniMaxFileSize while it is read is given up.
ReadOutcome ReadSections(int fd, SectionBuilder& builder) {
    // Lines are consumed chunk by chunk, so a large file never sits in memory as raw bytes.
    std::vector<char> chunk(64 * 1024);
    IniLineSplitter splitter;
    std::vector<std::string> lines;
    std::size_t total = 0;
    ReadOutcome outcome = ReadOutcome::Whole;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            outcome = ReadOutcome::ReadError;
            break;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        if (total > kIniMaxFileSize) return ReadOutcome::TooLarge;
        lines.clear();
        IniLines_Feed(splitter, chunk.data(), static_cast<std::size_t>(got), lines);
        AddLines(builder, lines);
    }
    // After a read error the bytes since the last line end are still a (last) line: keep what
    // arrived, as everything before the error is kept.
    lines.clear();
    IniLines_Finish(splitter, lines);
    AddLines(builder, lines);
    return outcome;
}

// Joins and sorts the new sections and moves them into file; file is untouched if this throws.
void AddSections(IniFile& file, std::vector<IniSection>& sections) {
    for (IniSection& section : sections) IniJoinMultiLineValues(section);
    file.sections.reserve(file.sections.size() + sections.size());
    for (IniSection& section : sections) file.sections.push_back(std::move(section));
    if (file.automaticSorting) IniSortByName(file);
}

}  // namespace

int Ini_ReadFromFile(IniHandle handle, const char* path) {
    if (handle == nullptr) return kIniNullHandle;
    if (path == nullptr) return kIniCouldNotOpenFile;
    const int fd = IniOpenRegularFile(path);
    if (fd < 0) return kIniCouldNotOpenFile;
    const FdCloser closer{fd};
    try {
        SectionBuilder builder;
        const ReadOutcome outcome = ReadSections(fd, builder);
        if (outcome == ReadOutcome::TooLarge) {
            IniRefuseOversizedFile(path);
            return kIniCouldNotOpenFile;
        }
        AddSections(*handle, builder.sections);
        return outcome == ReadOutcome::Whole ? 0 : kIniErrorReadingFile;
    } catch (const std::bad_alloc&) {
        return kIniOutOfMemory;
    }
}

// Looking a value up and handing it to the caller.
namespace {

void CopyCut(std::string_view text, char* buffer, std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    const std::size_t length = Utf8CutLength(text, bufferSize - 1);
    if (length > 0) std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

int Ini_GetStringIntoBuffer(IniHandle handle, const char* section, const char* tag, char* buffer,
                            std::size_t bufferSize) {
    // Callers rely on the empty string a missing item leaves behind, so it is set first, whatever
    // the outcome.
    CopyCut({}, buffer, bufferSize);
    if (handle == nullptr) return kIniNullHandle;
    if (section == nullptr || tag == nullptr) return 0;

    const IniSection* foundSection = IniFindSection(*handle, section);
    if (foundSection == nullptr) return 0;
    const IniItem* item = IniFindItem(*handle, *foundSection, tag);
    if (item == nullptr) return 0;
    try {
        CopyCut(IniInterpretEscapes(item->value), buffer, bufferSize);
    } catch (const std::bad_alloc&) {
        return kIniOutOfMemory;
    }
    return 1;
}
