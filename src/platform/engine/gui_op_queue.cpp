#include "platform/engine/gui_op_queue.h"

#include <iterator>
#include <map>
#include <utility>

bool GuiOpQueue::Push(ControlOp op)
{
    std::lock_guard lock(mutex_);
    ops_.push_back(std::move(op));
    if (drainPending_) return false;
    drainPending_ = true;
    return true;
}

bool GuiOpQueue::TakeAll(std::vector<ControlOp>& batch)
{
    batch.clear();
    std::deque<ControlOp> taken;
    {
        std::lock_guard lock(mutex_);
        if (ops_.empty()) {
            drainPending_ = false;
            return false;
        }
        taken.swap(ops_);
    }
    // (panel, control) -> the append in batch that later appends to that text box join.
    std::map<std::pair<int, int>, size_t> open;
    batch.reserve(taken.size());
    for (ControlOp& op : taken) {
        const std::pair<int, int> key{op.panel, op.control};
        if (op.kind == ControlOp::Kind::Append) {
            if (auto it = open.find(key); it != open.end()) {
                batch[it->second].text += op.text;
                continue;
            }
            open.emplace(key, batch.size());
        } else if (op.control == 0) {
            open.erase(open.lower_bound({op.panel, 0}), open.lower_bound({op.panel + 1, 0}));
        } else {
            open.erase(key);
        }
        batch.push_back(std::move(op));
    }
    return true;
}
