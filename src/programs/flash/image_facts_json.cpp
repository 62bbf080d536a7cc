/*
 * Builds the event in memory and writes it once, when it is whole. A direct image stops early with
 * its block count, having no entries to list here. A segmented one goes on through the descriptor
 * table, where each entry is decoded, checked against the image and given its verdict.
 */
#include "programs/flash/image_facts_json.h"

#include "programs/flash/json_events.h"
#include "upgrade/firmware_image.h"
#include "upgrade/segment_table.h"

void EmitImageFacts(const uint8_t* bytes, size_t capacity, uint32_t length, int kind, const std::string& path) {
    JsonEvent facts = NewJsonEvent("image");
    PutJsonText(facts, "path", path);
    facts["kind"] = kind == kImageKindDirect ? "direct" : "segmented";
    facts["length"] = length;
    if (kind == kImageKindDirect) {
        // Rounds up, so a partly filled last block counts: 300 bytes give 427 / 128 = 3, 256 give
        // 2.
        facts["blocks"] = (length + 127u) / 128u;
        EmitJsonEvent(facts);
        return;
    }
    PutJsonText(facts, "comment", std::string(SegmentedImageComment(bytes, capacity)));
    JsonEvent entries = JsonEvent::array();
    for (uint8_t i = 0; i < kSegmentCount; ++i) {
        const SegmentDescriptor d =
            DecodeSegmentDescriptor(bytes + kImageSegmentTableOffset + kSegmentDescriptorSize * i);
        const SegmentCheck check = CheckSegment(bytes, capacity, length, d);
        JsonEvent entry;
        entry["entry"] = i;
        entry["offset"] = d.offset;
        entry["length"] = d.length;
        entry["sum"] = d.sum;
        // Absent when the check computed no sum, so a reader must not expect the key in each
        // entry.
        if (check.sumComputed) entry["computed_sum"] = check.computedSum;
        entry["flags"] = d.flags;
        entry["address1"] = d.address1;
        entry["address2"] = d.address2;
        const bool sent = check.verdict == SegmentVerdict::Qualifies;
        entry["sent"] = sent;
        if (!sent) entry["why_not"] = SegmentVerdictText(check.verdict);
        entries.push_back(entry);
    }
    facts["entries"] = entries;
    const SegmentDescriptor first = DecodeSegmentDescriptor(bytes + kImageSegmentTableOffset);
    facts["unsegmented"] = (first.flags & kSegmentFlagUnsegmented) != 0;
    // The second flag counts only beside the first: alone in entry 0 it still gives false.
    facts["whole_as_bus_frames"] =
        (first.flags & kSegmentFlagUnsegmented) != 0 && (first.flags & kSegmentFlagWholeAsBusFrames) != 0;
    EmitJsonEvent(facts);
}
