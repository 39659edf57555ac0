#pragma once

#include "feed/linkgaps.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

// Watches the live feed for gaps while the program runs: a timer ticks the gap rules of LinkGaps, and every
// successful live answer is reported to answered(). The two clocks are members, so a test can move the wall clock
// (a sleep of the machine) without waiting.
class LinkWatch : public QObject {
    Q_OBJECT
public:
    explicit LinkWatch(int gapSeconds, QObject* parent = nullptr);

    // A clock that stands still while the machine sleeps, and the wall clock.
    std::function<qint64()> awakeClock;
    std::function<QDateTime()> wallClock;

    void start();
    bool inGap() const { return m_gaps.inGap(); }
    // The time of the last successful live answer; invalid before the first.
    QDateTime lastAnswer() const { return m_lastAnswer; }
    qint64 nowMs() const { return awakeClock(); }

public slots:
    void answered();

signals:
    void gapBegan(QDateTime began);
    void gapEnded(QDateTime began, QDateTime ended);
    // Every tick, with the awake clock's time, for what else keeps time by the feed (the quote table's stale rows).
    void ticked(qint64 nowMs);

private:
    void tick();

    LinkGaps m_gaps;
    QTimer m_timer;
    QDateTime m_lastAnswer;
};
