#include "programs/station/station_recorder.h"

#include "history/history_sending.h"

void StationRecorder::SendToServer() {
    if (!target_.server.empty()) SendHistoryToServer("zal-station", target_.server, target_.localPath);
}

bool StationRecorder::CloseInterrupted(int* closed, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string station = target_.station.empty() ? HostName() : target_.station;
    if (!InterruptRunningUpgradeRecords(target_.localPath, station, closed, error)) return false;
    // The interrupted rows, and any a server that was away kept waiting, go to the server now.
    SendToServer();
    return true;
}

bool StationRecorder::Begin(UpgradeRecord* record, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return BeginUpgradeRecord(target_.localPath, record, error);
}

bool StationRecorder::Complete(const UpgradeRecord& record, std::string* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!CompleteUpgradeRecord(target_.localPath, record, error)) return false;
    }
    // The server is written after the verdict; a server that is away delays no other fixture's row.
    std::lock_guard<std::mutex> sending(sendMutex_);
    SendToServer();
    return true;
}
