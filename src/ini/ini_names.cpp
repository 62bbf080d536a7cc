/*
 * Sorts and looks up names under a single ordering, IniCompareNames, which the sort and the
 * bisection must share. With automaticSorting set the lookups bisect, so IniSortByName has to run
 * after the last change to sections or items; without it they scan from the front. Either way the
 * first of several equal names is found, and because the sort is stable that is the one that stood
 * first before sorting.
 */
#include "ini/ini_names.h"

#include <algorithm>

#include "ini/ini_line_kind.h"

namespace {

// Upper case for ASCII letters only: bytes above 0x7F belong to UTF-8 characters and compare as
// they are, whatever the process locale says.
unsigned char AsciiUpper(char c)
{
    // Compared as unsigned, bytes above 0x7F sort after ASCII even where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

bool NameLess(std::string_view a, std::string_view b) { return IniCompareNames(a, b) < 0; }

// The first element whose name equals name, or nullptr.
template <typename Element, typename NameOf>
const Element* Find(const std::vector<Element>& elements, bool sorted, std::string_view name,
                    NameOf nameOf)
{
    if (sorted) {
        const auto found = std::lower_bound(
            elements.begin(), elements.end(), name,
            [&](const Element& element, std::string_view wanted) {
                return NameLess(nameOf(element), wanted);
            });
        // The bisection stops at the first element not less than name, which may be a greater one
        // or the end, so equality still has to be checked.
        if (found != elements.end() && IniCompareNames(nameOf(*found), name) == 0) return &*found;
        return nullptr;
    }
    for (const Element& element : elements) {
        if (IniCompareNames(nameOf(element), name) == 0) return &element;
    }
    return nullptr;
}

}  // namespace

int IniCompareNames(std::string_view a, std::string_view b)
{
    a = IniTrim(a);
    b = IniTrim(b);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = AsciiUpper(a[i]);
        const unsigned char y = AsciiUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // One name is the beginning of the other here, and the shorter sorts first: Line1 before
    // Line10.
    return a.size() < b.size() ? -1 : 1;
}

void IniSortByName(IniFile& file)
{
    for (IniSection& section : file.sections) {
        std::stable_sort(section.items.begin(), section.items.end(),
                         [](const IniItem& x, const IniItem& y) { return NameLess(x.tag, y.tag); });
    }
    std::stable_sort(file.sections.begin(), file.sections.end(),
                     [](const IniSection& x, const IniSection& y) { return NameLess(x.name, y.name); });
}

const IniSection* IniFindSection(const IniFile& file, std::string_view name)
{
    return Find(file.sections, file.automaticSorting, name,
                [](const IniSection& section) -> std::string_view { return section.name; });
}

const IniItem* IniFindItem(const IniFile& file, const IniSection& section, std::string_view tag)
{
    return Find(section.items, file.automaticSorting, tag,
                [](const IniItem& item) -> std::string_view { return item.tag; });
}
