/*
 * Turns a control's drawn rectangle into its place in an enlarged window, treating its horizontal
 * and vertical extents as two independent spans.
 */
#include "platform/engine/panel_anchoring.h"

namespace {

struct Span {
    int from, to;  // [from, to)
};

// With divide 50 and growth 20, [50, 60) moves to [70, 80), [40, 50) stays, and [40, 60) stretches
// to [40, 80), or shifts to [50, 70) if it keeps its size.
Span Follow(Span span, int divide, int growth, bool keepsSize) {
    const bool fromMoves = span.from >= divide;
    const bool toMoves = span.to > divide;
    if (fromMoves) return {span.from + growth, span.to + growth};
    if (!toMoves) return span;
    if (keepsSize) return {span.from + growth / 2, span.to + growth / 2};
    return {span.from, span.to + growth};
}

}  // namespace

PanelRect AnchoredRect(const PanelRect& original, bool keepsSize, const PanelRect& spring, int growWidth,
                       int growHeight) {
    const int dx = growWidth > 0 ? growWidth : 0;
    const int dy = growHeight > 0 ? growHeight : 0;
    const Span x =
        Follow({original.left, original.left + original.width}, spring.left + spring.width / 2, dx, keepsSize);
    const Span y =
        Follow({original.top, original.top + original.height}, spring.top + spring.height / 2, dy, keepsSize);
    return PanelRect{x.from, y.from, x.to - x.from, y.to - y.from};
}
