/*
 * Builds a text report on a firmware image without changing the image. A common head gives path,
 * kind and length; a direct image then needs only its block count. A segmented image goes on with
 * its comment and one row per table entry, each decoded and then checked against the buffer, and
 * ends with how entry 0's flags decide the way it is sent.
 */
#include "app/image_info.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/printable_text.h"
#include "upgrade/firmware_image.h"
#include "upgrade/segment_table.h"

namespace {

// Control bytes in a comment or a name would garble a terminal: they are shown as escapes.
std::string Printable(std::string_view text) { return PrintableText(text); }

// Formats through a 256-byte line, so longer output is cut; text of unknown length, such as the
// path and the comment, is added to the string directly instead.
__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

}  // namespace

std::string DescribeImage(const uint8_t* bytes, size_t capacity, uint32_t length, int kind, const char* path) {
    std::string out;
    // Any length, and a name's control bytes escaped like a comment's.
    out += "File:     " + Printable(path ? path : "") + "\n";
    Append(out, "Kind:     %s\n", kind == kImageKindDirect ? "direct image (XMODEM)" : "segmented image (bus frames)");
    Append(out, "Length:   %u bytes\n", static_cast<unsigned>(length));
    if (kind == kImageKindDirect) {
        // Adding 127 rounds up to whole blocks: 129 bytes give 256 / 128 = 2, and 0 bytes give 0.
        Append(out, "Blocks:   %u of 128 bytes\n", static_cast<unsigned>((length + 127u) / 128u));
        return out;
    }
    // Capacity, not length, guards the reads below: a file shorter than the header still gets its
    // table, read from the buffer's zeros.
    if (capacity < kImageHeaderLength) return out + "Header:   missing (buffer shorter than 512 bytes)\n";

    out += "Comment:  \"" + Printable(SegmentedImageComment(bytes, capacity)) + "\"\n";
    if (length < kImageHeaderLength)
        out += "Note:     the file is shorter than the 512-byte header; the rest reads as zeros\n";
    out += "\nEntry  Offset      Length      Sum     Computed  Flags  Addr1  Addr2  Sent one by one\n";
    for (uint8_t i = 0; i < kSegmentCount; ++i) {
        const SegmentDescriptor d =
            DecodeSegmentDescriptor(bytes + kImageSegmentTableOffset + kSegmentDescriptorSize * i);
        const SegmentCheck check = CheckSegment(bytes, capacity, length, d);
        // The dash stays when the check computed no sum.
        char computed[8] = "-";
        if (check.sumComputed) std::snprintf(computed, sizeof computed, "0x%04X", check.computedSum);
        const bool sent = check.verdict == SegmentVerdict::Qualifies;
        Append(out, "%-5u  0x%08X  0x%08X  0x%04X  %-8s  0x%02X   %-5u  %-5u  %s%s\n", static_cast<unsigned>(i),
               static_cast<unsigned>(d.offset), static_cast<unsigned>(d.length), static_cast<unsigned>(d.sum), computed,
               static_cast<unsigned>(d.flags), static_cast<unsigned>(d.address1), static_cast<unsigned>(d.address2),
               sent ? "yes" : "no: ", sent ? "" : SegmentVerdictText(check.verdict));
    }
    const SegmentDescriptor first = DecodeSegmentDescriptor(bytes + kImageSegmentTableOffset);
    const bool whole = (first.flags & kSegmentFlagUnsegmented) != 0;
    // The bus-frames flag counts only together with the unsegmented one; alone it still gives boot
    // frames.
    const bool byBus = whole && (first.flags & kSegmentFlagWholeAsBusFrames) != 0;
    out += "\nOn a device with EEPROM configuration (type not 0): ";
    out += whole ? "refused (entry 0 flag bit 0 is set)\n" : "the entries marked yes, one by one\n";
    out += "On a device of type 0: the whole image as ";
    out += byBus ? "bus frames\n" : "boot frames\n";
    return out;
}
