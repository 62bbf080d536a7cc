/*
 * Rebuilds a section's item list with each run of numbered parts folded into one item.
 * ParsePartTag reads a tag, and the joining loop uses the answer to start, extend or end a run.
 * The result depends on file order, so joining has to come before IniSortByName, which would put
 * Line10 ahead of Line2.
 */
#include "ini/ini_multiline.h"

#include <string_view>
#include <utility>

namespace {

struct PartTag {
    bool isPart = false;
    bool isFirst = false;      // numbered 1 (leading zeros allowed: Line0001)
    std::string_view baseName;
};

// A part's tag is a base name, then " Line" (a space and a capital L), then decimal digits and
// nothing else.
PartTag ParsePartTag(std::string_view tag)
{
    constexpr std::string_view kMarker = " Line";
    std::size_t digitsStart = tag.size();
    while (digitsStart > 0 && tag[digitsStart - 1] >= '0' && tag[digitsStart - 1] <= '9') {
        --digitsStart;
    }
    if (digitsStart == tag.size()) return {};
    const std::string_view head = tag.substr(0, digitsStart);
    // The base name may not be empty, so a tag that is just Line1 stays an ordinary item.
    if (head.size() <= kMarker.size() || !head.ends_with(kMarker)) return {};

    std::string_view digits = tag.substr(digitsStart);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return {true, digits == "1", head.substr(0, head.size() - kMarker.size())};
}

}  // namespace

void IniJoinMultiLineValues(IniSection& section)
{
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
            // Copied rather than moved, so that running out of memory partway leaves the section
            // as it was.
            joined.push_back(items[i]);
            ++i;
            continue;
        }
        IniItem run{std::string(first.baseName), items[i].value};
        for (++i; i < items.size(); ++i) {
            const PartTag next = ParsePartTag(items[i].tag);
            if (!next.isPart || next.isFirst) break;
            // Parts are appended as they stand in the file, whatever their numbers: Line1 with ab,
            // then Line3 with cd, gives abcd.
            run.value += items[i].value;
        }
        joined.push_back(std::move(run));
    }
    items = std::move(joined);
}
