// The banner above the log: what to do next while idle, what the upgrade is doing while it runs
// (so a long wait never looks frozen), and the verdict when it ends, green or red.
#pragma once

#include <QLabel>

class StatusBanner final : public QLabel {
public:
    enum class Tone { Neutral, Working, Success, Failure };

    explicit StatusBanner(QWidget* parent);
    void Show(Tone tone, const QString& text);
    Tone CurrentTone() const { return tone_; }

private:
    Tone tone_ = Tone::Neutral;
};
