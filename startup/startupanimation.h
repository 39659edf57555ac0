#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>

class QLabel;

// The start-up banner: a borderless picture that grows from a small rectangle near the top-left corner into
// its full size at the centre of the primary screen, then fills a thin bar along its top edge. The dialog
// itself is never seen (opacity 0); it runs a modal loop for the length of the animation.
class startupAnimation : public QDialog {
    Q_OBJECT
public:
    startupAnimation();
    ~startupAnimation() override; // frees the banner, which has no parent

    QLabel* bannerLabel = nullptr;

    static constexpr int growMs = 300;
    static constexpr int fillMs = 1000;

    // Where the banner starts and where it ends on a screen of the given size.
    static QRect startRect(QSize picture);
    static QRect finalRect(QSize screen, QSize picture);

public slots:
    // Builds and runs the animation; returns when it has finished, with the banner still shown.
    void showAnimation();
    void hideBanner();
};
