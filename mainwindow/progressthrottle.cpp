// Shows a stream of progress reports on a bar at most every 100 ms, ending on the last report.
#include "mainwindow/progressthrottle.h"

#include <QProgressBar>

ProgressThrottle::ProgressThrottle(QProgressBar* bar, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Someone else's text since the last report shown (the end of a run) is the bar's final word.
        if (m_bar && m_bar->format() == m_shownFormat)
            apply();
    });
}

void ProgressThrottle::show(int value, const QString& format)
{
    m_value = value;
    m_format = format;
    if (!m_sinceShown.isValid() || m_sinceShown.hasExpired(intervalMs)) {
        m_timer.stop();
        apply();
    } else if (!m_timer.isActive()) {
        m_timer.start(static_cast<int>(qMax<qint64>(0, intervalMs - m_sinceShown.elapsed())));
    }
}

void ProgressThrottle::apply()
{
    m_sinceShown.start();
    if (!m_bar)
        return;
    m_bar->setValue(m_value);
    m_bar->setFormat(m_format);
    m_shownFormat = m_bar->format();
}
