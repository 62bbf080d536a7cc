// The transfer's log as the operator reads it: each note the procedures tell, worded from the
// message table in the active language (or, for the lines the system has always written in
// English, as it wrote them). Every view that shows or keeps the log words it here, so the panels,
// the terminal and the history hold the same text.
#pragma once

#include <string>

#include "upgrade/transfer_view.h"

std::string TransferNoteText(TransferNote note, const NoteFields& fields);

// A transfer view whose log arrives as text: the notes worded, the device's replies as they came.
// The other events do nothing unless a view overrides them.
class TransferLogView : public TransferView {
public:
    // Where a piece of the log's text goes.
    enum class LogPlace {
        Afresh,  // the log starts afresh with it
        AtEnd,   // it is added to what the log holds
    };
    virtual void LogText(const std::string& text, LogPlace place) = 0;

    void StartLog(TransferNote note) final { LogText(TransferNoteText(note, {}), LogPlace::Afresh); }
    void Note(TransferNote note, const NoteFields& fields) final {
        LogText(TransferNoteText(note, fields), LogPlace::AtEnd);
    }
    void Received(const char* text) final { LogText(text, LogPlace::AtEnd); }

    void Started(const TransferStart&) override {}
    void ShowTransferDisplay(bool) override {}
    void Progress(uint32_t, uint32_t, uint32_t, bool) override {}
    void Phase(UpgradePhase) override {}
    void AbortUsable(bool) override {}
    void SendButtonsUsable(bool) override {}
    void Ended(const TransferOutcome&) override {}
};
