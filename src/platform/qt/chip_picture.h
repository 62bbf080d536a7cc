// The utility's picture: a chip struck by a lightning arrow (new firmware going into the device).
// Drawn with QPainter so that it is sharp at any size and screen scale; the same drawing serves as
// the window icon.
#pragma once

#include <QIcon>
#include <QWidget>

class ChipPicture : public QWidget {
    Q_OBJECT
public:
    explicit ChipPicture(QWidget* parent = nullptr);

    // Draws the picture centred in `area`, as large as fits.
    static void Paint(QPainter& painter, const QRectF& area);
    static QIcon Icon();

protected:
    void paintEvent(QPaintEvent* event) override;
};
