// Reading a file into a reader object: raw bytes, split into lines, each line classified, then the
// multi-line values joined and everything sorted.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ini/ini_file.h"
#include "ini/ini_line_kind.h"
#include "ini/ini_lines.h"
#include "ini/ini_multiline.h"
#include "ini/ini_names.h"
#include "ini/ini_reader.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Sections being read from one file. Items above the first header belong to no section and are
// dropped.
struct SectionBuilder {
    std::vector<IniSection> sections;
    bool haveSection = false;
};

void AddLines(SectionBuilder& builder, const std::vector<std::string>& lines)
{
    for (const std::string& text : lines) {
        const IniLine line = IniClassifyLine(text);
        if (line.kind == IniLineKind::Header) {
            builder.sections.push_back(IniSection{std::string(line.name), {}});
            builder.haveSection = true;
        } else if (line.kind == IniLineKind::Item && builder.haveSection) {
            builder.sections.back().items.push_back(
                IniItem{std::string(line.name), std::string(line.value)});
        }
    }
}

// Reads the whole stream into builder. false on a read error; what came before it is kept.
bool ReadSections(std::FILE* stream, SectionBuilder& builder)
{
    // Lines are consumed chunk by chunk, so a large file never sits in memory as raw bytes.
    std::vector<char> chunk(64 * 1024);
    IniLineSplitter splitter;
    std::vector<std::string> lines;
    bool readOk = true;
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stream);
        lines.clear();
        IniLines_Feed(splitter, chunk.data(), got, lines);
        AddLines(builder, lines);
        if (got < chunk.size()) {
            readOk = std::ferror(stream) == 0;
            break;
        }
    }
    // After a read error the bytes since the last line end are still a (last) line: keep what
    // arrived, as everything before the error is kept.
    lines.clear();
    IniLines_Finish(splitter, lines);
    AddLines(builder, lines);
    return readOk;
}

// Joins and sorts the new sections and moves them into file; file is untouched if this throws.
void AddSections(IniFile& file, std::vector<IniSection>& sections)
{
    for (IniSection& section : sections) IniJoinMultiLineValues(section);
    file.sections.reserve(file.sections.size() + sections.size());
    for (IniSection& section : sections) file.sections.push_back(std::move(section));
    if (file.automaticSorting) IniSortByName(file);
}

}  // namespace

int Ini_ReadFromFile(IniHandle handle, const char* path)
{
    if (handle == nullptr) return kIniNullHandle;
    if (path == nullptr) return kIniCouldNotOpenFile;
    try {
        const FilePtr stream(std::fopen(path, "rb"));
        if (!stream) return kIniCouldNotOpenFile;
        SectionBuilder builder;
        const bool readOk = ReadSections(stream.get(), builder);
        AddSections(*handle, builder.sections);
        return readOk ? 0 : kIniErrorReadingFile;
    } catch (const std::bad_alloc&) {
        return kIniOutOfMemory;
    }
}
