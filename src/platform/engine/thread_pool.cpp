// The engine's default thread pool: each scheduled function runs on a thread of its own (the
// program schedules exactly one, the upgrade worker). Waiting for it keeps the engine's events
// flowing, so the window stays usable while an upgrade finishes.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/engine/engine.h"

namespace {

struct PoolFunction {
    std::thread thread;
    std::atomic<bool> done{false};
    int returnValue = 0;
};

std::mutex poolMutex;
std::map<int, std::shared_ptr<PoolFunction>> functions;
int nextFunctionId = 1;

std::shared_ptr<PoolFunction> Find(int functionId) {
    std::lock_guard lock(poolMutex);
    auto it = functions.find(functionId);
    return it == functions.end() ? nullptr : it->second;
}

}  // namespace

int CmtScheduleThreadPoolFunction(int pool, ThreadFunctionPtr function, void* data, int* functionId) {
    if (pool != DEFAULT_THREAD_POOL_HANDLE || !function) return -1;
    auto entry = std::make_shared<PoolFunction>();
    int id;
    {
        std::lock_guard lock(poolMutex);
        id = nextFunctionId++;
        functions[id] = entry;
    }
    try {
        entry->thread = std::thread([entry, function, data] {
            entry->returnValue = function(data);
            entry->done.store(true);
        });
    } catch (...) {
        std::lock_guard lock(poolMutex);
        functions.erase(id);
        return -1;
    }
    if (functionId) *functionId = id;
    return 0;
}

int CmtWaitForThreadPoolFunctionCompletion(int pool, int functionId, int options) {
    auto entry = Find(functionId);
    if (pool != DEFAULT_THREAD_POOL_HANDLE || !entry) return -1;
    while (!entry->done.load()) {
        if (options & OPT_TP_PROCESS_EVENTS_WHILE_WAITING)
            ProcessSystemEvents();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (entry->thread.joinable()) entry->thread.join();
    return 0;
}

int CmtReleaseThreadPoolFunctionID(int pool, int functionId) {
    std::shared_ptr<PoolFunction> entry;
    {
        std::lock_guard lock(poolMutex);
        auto it = functions.find(functionId);
        if (pool != DEFAULT_THREAD_POOL_HANDLE || it == functions.end()) return -1;
        entry = it->second;
        if (!entry->done.load()) return -1;  // still running: the id stays valid
        functions.erase(it);
    }
    if (entry->thread.joinable()) entry->thread.join();
    return 0;
}
