/*
 * Keeps one panel table per resource file name, behind a mutex, and finds a panel in it by file
 * name and resource id.
 */
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/panel_def.h"

namespace {

struct Registered {
    std::string file;
    const PanelDef* panels;
    int count;
};

std::mutex registryMutex;
std::vector<Registered> registry;

}  // namespace

// Registering a name again replaces its table, so a name occurs only once. Only the pointer is
// stored: the array must outlive every lookup and loaded panel that uses it.
void RegisterPanelResource(const char* resourceFile, const PanelDef* panels, int panelCount) {
    std::lock_guard lock(registryMutex);
    for (auto& r : registry) {
        if (r.file == resourceFile) {
            r.panels = panels;
            r.count = panelCount;
            return;
        }
    }
    registry.push_back({resourceFile, panels, panelCount});
}

const PanelDef* FindPanelDef(const char* resourceFile, int resourceId) {
    if (!resourceFile) return nullptr;
    std::lock_guard lock(registryMutex);
    for (const auto& r : registry) {
        if (r.file != resourceFile) continue;
        for (int i = 0; i < r.count; ++i)
            if (r.panels[i].resourceId == resourceId) return &r.panels[i];
    }
    return nullptr;
}
