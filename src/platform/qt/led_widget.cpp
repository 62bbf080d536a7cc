/*
 * Draws a lamp as a shaded circle in the middle of the widget: bright green when on, dark green
 * when off, grey when disabled. SetOn stores the state and asks for a repaint only when it
 * changes.
 */
#include "platform/qt/led_widget.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

LedWidget::LedWidget(QWidget* parent) : QWidget(parent) {}

void LedWidget::SetOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void LedWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margin leaves room for the outline: a widget of 20 by 30 gets a lamp 18 across.
    const qreal d = std::max(4, std::min(width(), height()) - 2);
    const QRectF lamp((width() - d) / 2, (height() - d) / 2, d, d);
    QColor colour = on_ ? QColor(0x3c, 0xe0, 0x3c) : QColor(0x1d, 0x4a, 0x1d);
    if (!isEnabled()) colour = QColor(0x80, 0x80, 0x80);
    QRadialGradient shade(lamp.center() - QPointF(d / 6, d / 6), d * 0.7);
    shade.setColorAt(0, colour.lighter(on_ ? 160 : 130));
    shade.setColorAt(1, colour);
    painter.setBrush(shade);
    painter.setPen(QPen(colour.darker(200), 1));
    painter.drawEllipse(lamp);
}
