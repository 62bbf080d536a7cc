#include "platform/engine/gui_op_queue.h"

#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

// The kinds of operation that set one piece of a control's state outright (its value, label,
// dimmed or visible state, a panel's title): the last of a batch is all that shows.
bool SetsState(ControlOp::Kind kind) {
    using K = ControlOp::Kind;
    return kind == K::Dimmed || kind == K::Visible || kind == K::Label || kind == K::MaxLength ||
           kind == K::ReplaceText || kind == K::Number || kind == K::Title;
}

// Drops what a later operation of the same batch undoes anyway: a state set again, a log started
// afresh after what was appended to it. Nobody sees a batch half applied, so only the end counts,
// and every change costs the widgets a redraw.
void DropSuperseded(std::vector<ControlOp>& batch) {
    std::set<std::tuple<int, int, ControlOp::Kind>> setLater;
    std::set<std::pair<int, int>> resetLater;
    std::vector<ControlOp> kept;
    kept.reserve(batch.size());
    for (auto op = batch.rbegin(); op != batch.rend(); ++op) {
        const std::pair<int, int> control{op->panel, op->control};
        if (SetsState(op->kind) && !setLater.insert({op->panel, op->control, op->kind}).second) continue;
        if (op->kind == ControlOp::Kind::Append || op->kind == ControlOp::Kind::ResetText) {
            if (resetLater.count(control)) continue;
            if (op->kind == ControlOp::Kind::ResetText) resetLater.insert(control);
        }
        // A panel shown, hidden, popped up or discarded: what came before it stays in its place.
        if (op->control == 0 && !SetsState(op->kind)) {
            setLater.clear();
            resetLater.clear();
        }
        kept.push_back(std::move(*op));
    }
    batch.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

}  // namespace

bool GuiOpQueue::Push(ControlOp op) {
    std::lock_guard lock(mutex_);
    ops_.push_back(std::move(op));
    if (drainPending_) return false;
    drainPending_ = true;
    return true;
}

bool GuiOpQueue::TakeAll(std::vector<ControlOp>& batch) {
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
    DropSuperseded(batch);
    return true;
}
