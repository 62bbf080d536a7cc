/*
 * Draws a chip with pins, a shaded body, a corner mark and a bolt, as shapes in a unit square that
 * is scaled to the area asked for. The widget's repaint and the icon's pixmaps go through the same
 * Paint, so both show one picture. Paint puts the painter's state back before it returns.
 */
#include "platform/qt/chip_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

#include "platform/engine/chip_shape.h"

ChipPicture::ChipPicture(QWidget* parent) : QWidget(parent) {}

void ChipPicture::Paint(QPainter& painter, const QRectF& area) {
    // The shorter side sets the scale, so the picture stays square: an area of 200 by 100 at the
    // origin gives s = 100 and an offset of (50, 0). An empty area returns before save(), which
    // keeps save and restore paired.
    const qreal s = std::min(area.width(), area.height());
    if (s <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Work in a unit square centred in the area.
    painter.translate(area.center().x() - s / 2, area.center().y() - s / 2);
    // Must follow the translation, whose offset is in the area's units. Pen widths from here on
    // are fractions of the square too.
    painter.scale(s, s);

    using namespace chip_shape;
    const auto colour = [](unsigned rgb) { return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); };
    // Pins on each side, behind the body.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(kPins));
    for (int i = 0; i < kPinsPerSide; ++i) {
        const qreal c = PinCentre(i);
        painter.drawRect(QRectF(c - kPinWidth / 2, kBody0 - kPinLength, kPinWidth, kPinLength));
        painter.drawRect(QRectF(c - kPinWidth / 2, kBody1, kPinWidth, kPinLength));
        painter.drawRect(QRectF(kBody0 - kPinLength, c - kPinWidth / 2, kPinLength, kPinWidth));
        painter.drawRect(QRectF(kBody1, c - kPinWidth / 2, kPinLength, kPinWidth));
    }

    // Body with a soft top light, and the pin-1 mark.
    QLinearGradient bodyShade(0, kBody0, 0, kBody1);
    bodyShade.setColorAt(0, colour(kBodyTop));
    bodyShade.setColorAt(1, colour(kBodyBottom));
    painter.setBrush(bodyShade);
    painter.setPen(QPen(colour(kBodyEdge), kBodyOutline));
    painter.drawRoundedRect(QRectF(kBody0, kBody0, kBody1 - kBody0, kBody1 - kBody0), kCorner, kCorner);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(kMark));
    painter.drawEllipse(QPointF(kMarkX, kMarkY), kMarkRadius, kMarkRadius);

    QPainterPath bolt;
    bolt.moveTo(kBolt[0][0], kBolt[0][1]);
    for (int i = 1; i < kBoltPoints; ++i) bolt.lineTo(kBolt[i][0], kBolt[i][1]);
    bolt.closeSubpath();
    // The shade runs between the heights of points 0 and 3, so reordering kBolt also changes the
    // gradient.
    QLinearGradient boltShade(0.5, kBolt[0][1], 0.5, kBolt[3][1]);
    boltShade.setColorAt(0, colour(kBoltTop));
    boltShade.setColorAt(1, colour(kBoltBottom));
    painter.setBrush(boltShade);
    painter.setPen(QPen(colour(kBoltEdge), kBoltOutline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(bolt);
    painter.restore();
}

QIcon ChipPicture::Icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new QPixmap holds undefined pixels until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Paint(painter, QRectF(0, 0, size, size));
        // Painting must end before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void ChipPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter, QRectF(rect()));
}
