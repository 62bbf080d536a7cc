/*
 * Passes each transfer event to the registered views by looping over views_. The calls run one
 * after another on the caller's thread, so a slow view holds up both the views behind it and the
 * run that raised the event. With no view added, an event has no effect.
 */
#include "upgrade/transfer_views.h"

void TransferViews::Started(const TransferStart& start) {
    for (TransferView* view : views_) view->Started(start);
}
void TransferViews::StartLog(TransferNote note) {
    for (TransferView* view : views_) view->StartLog(note);
}
void TransferViews::Note(TransferNote note, const NoteFields& fields) {
    for (TransferView* view : views_) view->Note(note, fields);
}
// The views are handed the same pointer, not copies of the text.
void TransferViews::Received(const char* text) {
    for (TransferView* view : views_) view->Received(text);
}
void TransferViews::ShowTransferDisplay(bool shown) {
    for (TransferView* view : views_) view->ShowTransferDisplay(shown);
}
void TransferViews::Progress(uint32_t position, uint32_t total, uint32_t overall, bool displayStep) {
    for (TransferView* view : views_) view->Progress(position, total, overall, displayStep);
}
void TransferViews::Phase(UpgradePhase phase) {
    for (TransferView* view : views_) view->Phase(phase);
}
void TransferViews::AbortUsable(bool usable) {
    for (TransferView* view : views_) view->AbortUsable(usable);
}
void TransferViews::SendButtonsUsable(bool usable) {
    for (TransferView* view : views_) view->SendButtonsUsable(usable);
}
void TransferViews::Ended(const TransferOutcome& outcome) {
    for (TransferView* view : views_) view->Ended(outcome);
}
