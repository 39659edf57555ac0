// The start-up banner.
#include "startup/startupanimation.h"

#include "resources/resources.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSequentialAnimationGroup>

// Grows a banner picture from a small rectangle to the middle of the screen, then fills the
// progress bar on it. The dialog itself stays fully transparent and lends only its modal event
// loop, while the visible banner is a separate top-level label. showAnimation() returns once the
// dialog has closed, and the banner stays up until hideBanner().
startupAnimation::startupAnimation()
    : QDialog(nullptr)
{
    registerResources();
    setWindowOpacity(0.0);
}

// The label has no parent to free it; its progress bar is a child and goes with it.
startupAnimation::~startupAnimation() { delete bannerLabel; }

QRect startupAnimation::startRect(QSize picture) { return QRect(100, 100, picture.width() / 5, picture.height() / 5); }

// A 1920x1080 screen and an 800x600 picture give the corner (560, 240).
QRect startupAnimation::finalRect(QSize screen, QSize picture)
{
    // C++ integer division rounds towards zero, also for a screen smaller than the picture.
    return QRect((screen.width() - picture.width()) / 2, (screen.height() - picture.height()) / 2, picture.width(),
        picture.height());
}

void startupAnimation::showAnimation()
{
    delete bannerLabel;
    bannerLabel = new QLabel(nullptr);
    auto* bar = new QProgressBar(bannerLabel);
    bar->setTextVisible(false);

    const QPixmap picture(QStringLiteral(":/startup.jpg"));
    const QSize pictureSize = picture.size();
    QSize screenSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        screenSize = screen->size();

    bannerLabel->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    bannerLabel->setPixmap(picture);
    // Stretches the picture to the label's size, so that animating the geometry scales it.
    bannerLabel->setScaledContents(true);
    bar->setGeometry(0, 0, pictureSize.width(), 20);

    // The group and both animations live only for this call.
    QSequentialAnimationGroup group;
    auto* grow = new QPropertyAnimation(bannerLabel, "geometry", &group);
    grow->setStartValue(startRect(pictureSize));
    grow->setEndValue(finalRect(screenSize, pictureSize));
    grow->setDuration(growMs);
    auto* fill = new QPropertyAnimation(bar, "value", &group);
    fill->setStartValue(0);
    fill->setEndValue(100);
    fill->setDuration(fillMs);
    group.addAnimation(grow);
    group.addAnimation(fill);

    bannerLabel->show();
    group.start();
    connect(&group, &QAbstractAnimation::finished, this, &QDialog::close);
    // Blocks here while the animations play, which keeps the local group alive until its finished
    // signal closes the dialog.
    exec();
}

void startupAnimation::hideBanner()
{
    if (bannerLabel)
        bannerLabel->hide();
}
