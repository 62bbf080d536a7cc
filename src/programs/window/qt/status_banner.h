// The banner above the log: what to do next while idle, what the upgrade is doing while it runs
// (so a long wait never looks frozen), and the verdict when it ends, green or red.
#pragma once

#include <QLabel>

#include "programs/window/window_face.h"

class StatusBanner final : public QLabel {
public:
    explicit StatusBanner(QWidget* parent);
    void Show(BannerTone tone, const QString& text);
    BannerTone CurrentTone() const { return tone_; }

private:
    BannerTone tone_ = BannerTone::Neutral;
};
