#include "programs/station/station_recorder.h"

#include "history/history_sending.h"

void StationRecorder::SendToServer() {
    if (!target_.server.empty()) SendHistoryToServer("zal-station", target_.server, target_.localPath);
}

bool StationRecorder::CloseInterrupted(int* closed, std::string* error) {
    (void)error;
    if (closed) *closed = 0;
    return true;
}

bool StationRecorder::Begin(const UpgradeRecord& record, std::string* error) {
    (void)record;
    (void)error;
    return true;
}

bool StationRecorder::Complete(const UpgradeRecord& record, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!AppendUpgradeRecord(target_.localPath, record, error)) return false;
    SendToServer();
    return true;
}
