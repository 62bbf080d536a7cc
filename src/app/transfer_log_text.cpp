/*
 * Words each transfer note as one string: a few notes are fixed English, the others come from the
 * message table, some with values filled in. TransferLogView calls it from both StartLog and Note;
 * StartLog passes default fields, so a note told that way has no values of its own to show.
 */
#include "app/transfer_log_text.h"

#include <cstdio>

#include "app/message_fill.h"
#include "app/message_tables.h"

namespace {

// The parentheses matter: with braces this would be a string of two characters, the one with code
// 58 and the dash.
const std::string RULE(58, '-');

// Pads to four digits, so 0x2A reads 0x002A; six characters and the terminating null fit the
// buffer for every uint16_t.
std::string Hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string Skipped(const NoteFields& fields, const std::string& reason) {
    return FillMessage(Message(M057), {{"entry", std::to_string(fields.entry)}, {"reason", reason}});
}

std::string Damaged(const NoteFields& fields, const std::string& reason) {
    return FillMessage(Message(M060), {{"entry", std::to_string(fields.entry)}, {"reason", reason}});
}

}  // namespace

std::string TransferNoteText(TransferNote note, const NoteFields& fields) {
    switch (note) {
    case TransferNote::PowerUpRequest: return "Please Power Up the device. \n" + RULE + "\n";
    case TransferNote::DirectSucceeded: return "\n" + RULE + "\nReprogramming ended correctly.\n";
    case TransferNote::DirectFailed: return "\n" + RULE + "\nReprogramming FAILED!\n";
    case TransferNote::SegmentedHeading: return Message(M000);
    case TransferNote::DataPhaseStarting: return Message(M012);
    case TransferNote::SegmentsSent: return Message(M006);
    case TransferNote::WholeImageSent: return Message(M007);
    case TransferNote::SegmentedFailed: return "Transmission FAILED!";
    case TransferNote::SegmentSkippedEmpty: return Skipped(fields, Message(M058));
    case TransferNote::SegmentSkippedOtherUnit:
        // Filled from the inside out: the finished M059 text, with the address in decimal, becomes
        // the reason within M057.
        return Skipped(fields, FillMessage(Message(M059), {{"address", std::to_string(fields.address)}}));
    case TransferNote::SegmentDamagedSum:
        return Damaged(fields, FillMessage(Message(M061),
                                           {{"stored", Hex16(fields.stored)}, {"computed", Hex16(fields.computed)}}));
    case TransferNote::SegmentOutsideImage: return Damaged(fields, Message(M062));
    case TransferNote::NoSegmentToSend: return Message(M063);
    case TransferNote::SegmentsEndBeforeImage:
        return FillMessage(Message(M070), {{"reached", std::to_string(fields.reached)},
                                           {"length", std::to_string(fields.imageLength)}});
    case TransferNote::PinsLeftChanged: return Message(M020);
    case TransferNote::PinsAwaitReplug: return Message(M065);
    case TransferNote::PinsUnconfirmed: return Message(M067);
    }
    // Reached only by a value that no case lists; the result is then an empty text.
    return "";
}
