// Control operations made on other threads, waiting for the GUI thread. Pushing never waits for
// the GUI thread (the lock is held only to add one entry), so the worker runs on while the window
// is busy or blocked; the GUI thread takes the operations in the order they were pushed, none
// lost.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/engine/control_op.h"

class GuiOpQueue {
public:
    // Adds op. Returns true when no drain of the queue is pending, so the caller must arrange one.
    bool Push(ControlOp op);

    // Takes every waiting operation, oldest first, into batch. Appends to one text box are joined
    // into the first of them unless something else happened to that text box (or its panel) in
    // between: a text box is laid out again on every append, so a device echoing byte by byte
    // costs one layout per batch, not one per byte. The GUI thread applies a batch without
    // handling events in between, so nobody sees the appends moved ahead of changes to other
    // controls. For the same reason a state set again later in the batch (a value, a label,
    // dimmed, visible) and appends before a log's reset are left out: only the end shows.
    // Returns false, and asks the next Push for a drain again, when nothing waited.
    bool TakeAll(std::vector<ControlOp>& batch);

private:
    std::mutex mutex_;
    std::deque<ControlOp> ops_;
    bool drainPending_ = false;
};
