// Turning a file's bytes into sections and items, and the name and value rules of the dialect.
#include "ini/ini_file.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "ini/ini_reader.h"
#include "ini/ini_utf8.h"
#include "text/hex_text.h"

namespace {

// Enough bytes beyond the longest line to see whether a character starting just before the cut
// is whole (a UTF-8 character has at most four bytes).
constexpr std::size_t kLineLookahead = 3;

void EndLine(IniLineSplitter& splitter, std::vector<std::string>& lines) {
    std::string& line = splitter.line;
    line.resize(Utf8CutLength(line, kIniMaxLineLength));
    lines.push_back(line);
    line.clear();
    splitter.lineStarted = false;
}

}  // namespace

void IniLines_Feed(IniLineSplitter& splitter, const char* data, std::size_t size, std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = data[i];
        if (byte == '\n' || byte == '\r' || byte == '\0') {
            const bool pairsWithLastEnd = splitter.pairableEnd != 0 && byte != '\0' && byte != splitter.pairableEnd;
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

void IniLines_Finish(IniLineSplitter& splitter, std::vector<std::string>& lines) {
    if (splitter.lineStarted) EndLine(splitter, lines);
    splitter.pairableEnd = 0;
}

// Every byte searched for here ("[", "]", "=", ";", '"', whitespace) is ASCII, and no byte of a
// multi-byte UTF-8 character is ASCII, so plain byte scans never split or misread a character.

bool IniIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view IniTrim(std::string_view text) {
    while (!text.empty() && IniIsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IniIsSpace(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

// "[" name "]" with only whitespace after the last "]".
IniLine ClassifyHeader(std::string_view line) {
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) return {};
    if (!IniTrim(line.substr(close + 1)).empty()) return {};
    const std::string_view name = IniTrim(line.substr(1, close - 1));
    if (name.empty()) return {};
    return {IniLineKind::Header, name, {}};
}

IniLine ClassifyItem(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view tag = IniTrim(line.substr(0, equals));
    std::string_view value = IniTrim(line.substr(equals + 1));
    if (tag.empty() || value.empty()) return {};
    // Quotes let a value keep leading and trailing spaces; "" is an item with an empty value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return {IniLineKind::Item, tag, value};
}

}  // namespace

IniLine IniClassifyLine(std::string_view line) {
    while (!line.empty() && IniIsSpace(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') return {};
    if (line.front() == '[') return ClassifyHeader(line);
    return ClassifyItem(line);
}

namespace {

struct PartTag {
    bool isPart = false;
    bool isFirst = false;  // numbered 1 (leading zeros allowed: Line0001)
    std::string_view baseName;
};

// A part's tag is a base name, then " Line" (a space and a capital L), then decimal digits and
// nothing else.
PartTag ParsePartTag(std::string_view tag) {
    constexpr std::string_view kMarker = " Line";
    std::size_t digitsStart = tag.size();
    while (digitsStart > 0 && tag[digitsStart - 1] >= '0' && tag[digitsStart - 1] <= '9') {
        --digitsStart;
    }
    if (digitsStart == tag.size()) return {};
    const std::string_view head = tag.substr(0, digitsStart);
    if (head.size() <= kMarker.size() || !head.ends_with(kMarker)) return {};

    std::string_view digits = tag.substr(digitsStart);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return {true, digits == "1", head.substr(0, head.size() - kMarker.size())};
}

}  // namespace

void IniJoinMultiLineValues(IniSection& section) {
    std::vector<IniItem>& items = section.items;
    bool anyFirstPart = false;
    for (const IniItem& item : items) anyFirstPart = anyFirstPart || ParsePartTag(item.tag).isFirst;
    if (!anyFirstPart) return;

    std::vector<IniItem> joined;
    joined.reserve(items.size());
    std::size_t i = 0;
    while (i < items.size()) {
        const PartTag first = ParsePartTag(items[i].tag);
        if (!first.isFirst) {
            joined.push_back(items[i]);
            ++i;
            continue;
        }
        IniItem run{std::string(first.baseName), items[i].value};
        for (++i; i < items.size(); ++i) {
            const PartTag next = ParsePartTag(items[i].tag);
            if (!next.isPart || next.isFirst) break;
            run.value += items[i].value;
        }
        joined.push_back(std::move(run));
    }
    items = std::move(joined);
}

namespace {

// Upper case for ASCII letters only: bytes above 0x7F belong to UTF-8 characters and compare as
// they are, whatever the process locale says.
unsigned char AsciiUpper(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

bool NameLess(std::string_view a, std::string_view b) { return IniCompareNames(a, b) < 0; }

// The first element whose name equals name, or nullptr.
template <typename Element, typename NameOf>
const Element* Find(const std::vector<Element>& elements, bool sorted, std::string_view name, NameOf nameOf) {
    if (sorted) {
        const auto found = std::lower_bound(
            elements.begin(), elements.end(), name,
            [&](const Element& element, std::string_view wanted) { return NameLess(nameOf(element), wanted); });
        if (found != elements.end() && IniCompareNames(nameOf(*found), name) == 0) return &*found;
        return nullptr;
    }
    for (const Element& element : elements) {
        if (IniCompareNames(nameOf(element), name) == 0) return &element;
    }
    return nullptr;
}

}  // namespace

int IniCompareNames(std::string_view a, std::string_view b) {
    a = IniTrim(a);
    b = IniTrim(b);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = AsciiUpper(a[i]);
        const unsigned char y = AsciiUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void IniSortByName(IniFile& file) {
    for (IniSection& section : file.sections) {
        std::stable_sort(section.items.begin(), section.items.end(),
                         [](const IniItem& x, const IniItem& y) { return NameLess(x.tag, y.tag); });
    }
    std::stable_sort(file.sections.begin(), file.sections.end(),
                     [](const IniSection& x, const IniSection& y) { return NameLess(x.name, y.name); });
}

const IniSection* IniFindSection(const IniFile& file, std::string_view name) {
    return Find(file.sections, file.automaticSorting, name,
                [](const IniSection& section) -> std::string_view { return section.name; });
}

const IniItem* IniFindItem(const IniFile& file, const IniSection& section, std::string_view tag) {
    return Find(section.items, file.automaticSorting, tag,
                [](const IniItem& item) -> std::string_view { return item.tag; });
}

// A backslash is ASCII and never a byte of a multi-byte UTF-8 character; the character after a
// backslash is copied byte by byte, which keeps a multi-byte character whole.
std::string IniInterpretEscapes(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c != '\\') {
            result.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 == value.size()) break;
        const char escaped = value[i + 1];
        i += 2;
        switch (escaped) {
        case 'n': result.push_back('\n'); break;
        case 'r': result.push_back('\r'); break;
        case 't': result.push_back('\t'); break;
        case 'x': {
            const int high = i < value.size() ? HexDigitValue(value[i]) : -1;
            const int low = i + 1 < value.size() ? HexDigitValue(value[i + 1]) : -1;
            if (high >= 0 && low >= 0) {
                result.push_back(static_cast<char>(high * 16 + low));
                i += 2;
            } else {
                result.push_back('x');
            }
            break;
        }
        default: result.push_back(escaped); break;
        }
    }
    return result;
}
