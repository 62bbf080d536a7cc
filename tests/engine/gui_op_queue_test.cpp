// The batch the window's thread applies: appends to a log joined, a state set again or a log
// started afresh leaving out what it undoes, everything else in the order it was made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/gui_op_queue.h"

namespace {

using K = ControlOp::Kind;

// Flattens a batch into one line of text, so a single string comparison checks the kinds,
// controls, values and order together. The panel number is left out, and Hide prints without a
// control. For example, {K::Number, 1, 9, 20, ""} gives "num9=20".
std::string Describe(const std::vector<ControlOp>& batch) {
    std::string text;
    for (const ControlOp& op : batch) {
        text += text.empty() ? "" : " ";
        switch (op.kind) {
        case K::Append: text += "append" + std::to_string(op.control) + "(" + op.text + ")"; break;
        case K::ResetText: text += "reset" + std::to_string(op.control) + "(" + op.text + ")"; break;
        case K::ReplaceText: text += "text" + std::to_string(op.control) + "(" + op.text + ")"; break;
        case K::Dimmed: text += "dim" + std::to_string(op.control) + "=" + std::to_string(op.number); break;
        case K::Number: text += "num" + std::to_string(op.control) + "=" + std::to_string(op.number); break;
        case K::Hide: text += "hide"; break;
        // A kind without a spelling of its own still leaves a word, so an unexpected operation
        // breaks the comparison instead of vanishing.
        default: text += "other"; break;
        }
    }
    return text;
}

TEST(GuiOpQueue, TheBatchKeepsWhatShowsAtItsEndInTheOrderMade) {
    // The initialisers are positional: kind, panel, control, number, text. In the case of a value
    // set twice, num9=10 is dropped and num9=20 keeps its later place, so the batch begins with
    // text10(x).
    const ControlOp append1{K::Append, 1, 13, 0, "a"}, append2{K::Append, 1, 13, 0, "b"};
    const struct {
        const char* name;
        std::vector<ControlOp> pushed;
        std::string batch;
    } cases[] = {
        {"appends joined", {append1, append2}, "append13(ab)"},
        {"a value set twice",
         {{K::Number, 1, 9, 10, ""}, {K::ReplaceText, 1, 10, 0, "x"}, {K::Number, 1, 9, 20, ""}},
         "text10(x) num9=20"},
        {"dimmed and undimmed", {{K::Dimmed, 1, 6, 1, ""}, {K::Dimmed, 1, 6, 0, ""}}, "dim6=0"},
        {"appends before a reset", {append1, {K::ResetText, 1, 13, 0, "new"}, append2}, "reset13(new) append13(b)"},
        {"another control's appends stay",
         {{K::Append, 1, 14, 0, "x"}, {K::ResetText, 1, 13, 0, ""}},
         "append14(x) reset13()"},
        {"nothing crosses a panel hidden",
         {{K::Dimmed, 1, 6, 1, ""}, {K::Hide, 1, 0, 0, ""}, {K::Dimmed, 1, 6, 0, ""}},
         "dim6=1 hide dim6=0"},
        {"same control on another panel", {{K::Dimmed, 1, 6, 1, ""}, {K::Dimmed, 2, 6, 0, ""}}, "dim6=1 dim6=0"},
    };
    for (const auto& c : cases) {
        // A fresh queue for each case, so nothing left from one can join or cancel operations of
        // the next.
        GuiOpQueue queue;
        for (const ControlOp& op : c.pushed) queue.Push(op);
        std::vector<ControlOp> batch;
        ASSERT_TRUE(queue.TakeAll(batch)) << c.name;
        EXPECT_EQ(Describe(batch), c.batch) << c.name;
        // The first take must have emptied the queue, which a second one reports by returning
        // false.
        EXPECT_FALSE(queue.TakeAll(batch)) << c.name;
    }
}

}  // namespace
