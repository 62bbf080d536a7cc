// The station's record of every unit: a row when the unit's upgrade starts (`running`), completed
// when it ends; rows a kill or a power cut left `running` are closed as `interrupted` at the next
// start. The local SQLite history is written first and is the spool for the line's server.
// Safe from the fixture threads.
#pragma once

#include <mutex>
#include <string>

#include "history/history_target.h"
#include "history/upgrade_history.h"

class StationRecorder {
public:
    explicit StationRecorder(const HistoryTarget& target) : target_(target) {}
    bool Enabled() const { return !target_.localPath.empty(); }
    const HistoryTarget& Target() const { return target_; }

    // At start, before any fixture runs: rows left `running` become `interrupted` (and go to the
    // server). *closed: how many.
    bool CloseInterrupted(int* closed, std::string* error);
    // The unit's row, `running`, under record.upgradeId.
    bool Begin(UpgradeRecord* record, std::string* error);
    // The unit's row completed with its final status, class, end and log.
    bool Complete(const UpgradeRecord& record, std::string* error);

private:
    void SendToServer();
    HistoryTarget target_;
    std::mutex mutex_;      // the local history, one writer at a time
    std::mutex sendMutex_;  // one sending to the server at a time
};
