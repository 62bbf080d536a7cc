/*
 * Works out where a control goes when its panel grows, each axis on its own. The middle of the
 * spring rectangle divides the axis, and Follow moves, stretches or leaves a span by its side of
 * that line.
 */
#include "platform/qt/panel_anchoring.h"

namespace {

struct Span {
    int from, to;  // [from, to)
};

// With divide 100 and growth 40, [20, 80) stays, [120, 150) becomes [160, 190), and [50, 150)
// stretches to [50, 190) or, keeping its size, shifts to [70, 170).
Span Follow(Span span, int divide, int growth, bool keepsSize)
{
    const bool fromMoves = span.from >= divide;
    const bool toMoves = span.to > divide;
    if (fromMoves) return {span.from + growth, span.to + growth};
    if (!toMoves) return span;
    if (keepsSize) return {span.from + growth / 2, span.to + growth / 2};
    return {span.from, span.to + growth};
}

}  // namespace

QRect AnchoredRect(const QRect& original, bool keepsSize, const QRect& spring, QSize growth)
{
    // A panel smaller than drawn counts as not grown.
    const int dx = growth.width() > 0 ? growth.width() : 0;
    const int dy = growth.height() > 0 ? growth.height() : 0;
    const Span x = Follow({original.x(), original.x() + original.width()},
                          spring.x() + spring.width() / 2, dx, keepsSize);
    const Span y = Follow({original.y(), original.y() + original.height()},
                          spring.y() + spring.height() / 2, dy, keepsSize);
    return QRect(x.from, y.from, x.to - x.from, y.to - y.from);
}
