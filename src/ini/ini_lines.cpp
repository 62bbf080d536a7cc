/*
 * Cuts a stream of bytes into lines, carrying the unfinished line and the last line end from one
 * chunk to the next in the splitter. Chunks must be fed in file order through the same splitter,
 * and IniLines_Finish called after the last one, or a final line without a terminator is lost.
 */
#include "ini/ini_lines.h"

#include "ini/ini_reader.h"
#include "ini/ini_utf8.h"

namespace {

// Enough bytes beyond the longest line to see whether a character starting just before the cut
// is whole (a UTF-8 character has at most four bytes).
constexpr std::size_t kLineLookahead = 3;

void EndLine(IniLineSplitter& splitter, std::vector<std::string>& lines)
{
    std::string& line = splitter.line;
    line.resize(Utf8CutLength(line, kIniMaxLineLength));
    lines.push_back(line);
    line.clear();
    splitter.lineStarted = false;
}

}  // namespace

void IniLines_Feed(IniLineSplitter& splitter, const char* data, std::size_t size,
                   std::vector<std::string>& lines)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = data[i];
        if (byte == '\n' || byte == '\r' || byte == '\0') {
            const bool pairsWithLastEnd =
                splitter.pairableEnd != 0 && byte != '\0' && byte != splitter.pairableEnd;
            // In CR LF the CR has already ended the line, so the LF is swallowed here. Clearing
            // pairableEnd lets a CR that follows end a line of its own.
            if (pairsWithLastEnd) {
                splitter.pairableEnd = 0;
                continue;
            }
            EndLine(splitter, lines);
            splitter.pairableEnd = (byte == '\0') ? 0 : byte;
            continue;
        }
        splitter.pairableEnd = 0;
        splitter.lineStarted = true;
        if (splitter.line.size() < kIniMaxLineLength + kLineLookahead) splitter.line.push_back(byte);
    }
}

void IniLines_Finish(IniLineSplitter& splitter, std::vector<std::string>& lines)
{
    if (splitter.lineStarted) EndLine(splitter, lines);
    splitter.pairableEnd = 0;
}
