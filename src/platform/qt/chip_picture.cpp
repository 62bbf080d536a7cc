#include "platform/qt/chip_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

ChipPicture::ChipPicture(QWidget* parent) : QWidget(parent) {}

void ChipPicture::Paint(QPainter& painter, const QRectF& area)
{
    const qreal s = std::min(area.width(), area.height());
    if (s <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Work in a unit square centred in the area.
    painter.translate(area.center().x() - s / 2, area.center().y() - s / 2);
    painter.scale(s, s);

    // Pins: five on each side, behind the body.
    const qreal body0 = 0.22, body1 = 0.78, pinLength = 0.12, pinWidth = 0.05;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xb8, 0xbe, 0xc6));
    for (int i = 0; i < 5; ++i) {
        const qreal c = body0 + 0.08 + i * (body1 - body0 - 0.16) / 4;
        painter.drawRect(QRectF(c - pinWidth / 2, body0 - pinLength, pinWidth, pinLength));
        painter.drawRect(QRectF(c - pinWidth / 2, body1, pinWidth, pinLength));
        painter.drawRect(QRectF(body0 - pinLength, c - pinWidth / 2, pinLength, pinWidth));
        painter.drawRect(QRectF(body1, c - pinWidth / 2, pinLength, pinWidth));
    }

    // Body with a soft top light, and the pin-1 mark.
    QLinearGradient bodyShade(0, body0, 0, body1);
    bodyShade.setColorAt(0, QColor(0x44, 0x4b, 0x56));
    bodyShade.setColorAt(1, QColor(0x1c, 0x1f, 0x25));
    painter.setBrush(bodyShade);
    painter.setPen(QPen(QColor(0x10, 0x12, 0x16), 0.012));
    painter.drawRoundedRect(QRectF(body0, body0, body1 - body0, body1 - body0), 0.05, 0.05);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x80, 0x88, 0x94));
    painter.drawEllipse(QPointF(body0 + 0.08, body0 + 0.08), 0.028, 0.028);

    // The lightning arrow, from the upper right down into the chip.
    QPainterPath bolt;
    bolt.moveTo(0.60, 0.04);
    bolt.lineTo(0.31, 0.53);
    bolt.lineTo(0.48, 0.53);
    bolt.lineTo(0.37, 0.96);
    bolt.lineTo(0.74, 0.42);
    bolt.lineTo(0.56, 0.42);
    bolt.lineTo(0.72, 0.04);
    bolt.closeSubpath();
    QLinearGradient boltShade(0.5, 0.04, 0.5, 0.96);
    boltShade.setColorAt(0, QColor(0xff, 0xe8, 0x4a));
    boltShade.setColorAt(1, QColor(0xff, 0x9a, 0x1a));
    painter.setBrush(boltShade);
    painter.setPen(QPen(QColor(0xa8, 0x4a, 0x00), 0.018, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(bolt);
    painter.restore();
}

QIcon ChipPicture::Icon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Paint(painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void ChipPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter, QRectF(rect()));
}
