// How a panel's controls follow when its window is made larger than the panel resource drew it.
// The text box (the log) is the spring, and its centre lines divide the panel: every control edge
// right of the log's vertical centre line moves right with the window, every edge below its
// horizontal centre line moves down. So the log grows by all the window grows; controls beside
// and below it keep their distance to the window's edges; a field, bar or frame that spans a
// centre line stretches; what lies above and to the left stays put.
#pragma once

// A rectangle in the panel table's logical pixels.
struct PanelRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PanelRect& o) const {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
};

// original: the control's rectangle as drawn. keepsSize: buttons, LEDs and pictures do not
// stretch; one that spans a centre line keeps its place relative to the middle. spring: the log's
// rectangle as drawn. growth: how much the window is larger than drawn (negative counts as 0).
PanelRect AnchoredRect(const PanelRect& original, bool keepsSize, const PanelRect& spring, int growWidth,
                       int growHeight);
