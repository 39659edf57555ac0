#pragma once

#include "feed/linkgaps.h"
#include "feed/quotelines.h"
#include "feed/symbolsilence.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

// Watches the live feed for gaps while the program runs: a timer ticks the gap rules of LinkGaps, and every live
// answer is reported as one that held a quote (answered()) or one that did not (answeredWithoutQuotes()). The
// clocks are members, so a test can let the machine sleep (the boot clock ahead of the awake clock) or set the
// wall clock without waiting.
class LinkWatch : public QObject {
    Q_OBJECT
public:
    explicit LinkWatch(int gapSeconds, QObject* parent = nullptr);

    // A clock that stands still while the machine sleeps, one that goes on through a sleep, and the wall clock.
    std::function<qint64()> awakeClock;
    std::function<qint64()> bootClock;
    std::function<QDateTime()> wallClock;

    // Whether a live answer counts for the link: it holds a quote of a watched symbol, that is a line of the
    // quote format that is no failure notice, as the quote table's reading of it (QuoteLines::tableEntries)
    // finds. HTML, an empty body, only "Failed" lines or lines of another format hold none, whatever the status.
    static bool holdsQuotes(const std::vector<QuoteLines::Entry>& tableEntries);

    void start();
    // A gap that the last run left open goes on: the next answer ends it, and no second one begins meanwhile.
    void resumeGap(const QDateTime& began, LinkGaps::Cause cause) { m_gaps.resume(began, cause); }
    bool inGap() const { return m_gaps.inGap(); }
    QDateTime gapStart() const { return m_gaps.gapBegan(); }
    LinkGaps::Cause cause() const { return m_gaps.cause(); }
    // The time of the last successful live answer; invalid before the first.
    QDateTime lastAnswer() const { return m_lastAnswer; }
    qint64 nowMs() const { return awakeClock(); }

    // The single symbols' silence, on the same clocks.
    SymbolSilence& silence() { return m_silence; }
    const SymbolSilence& silence() const { return m_silence; }
    // A successful answer with its table entries (by table id): the link's rules, then the symbols' (which, after
    // a gap of the link, start their silence anew). gapEnded() has been emitted when this returns.
    SymbolSilence::Changes answered(const std::vector<QuoteLines::Entry>& tableEntries);

public slots:
    void answered();
    void answeredWithoutQuotes();

signals:
    void gapBegan(QDateTime began);
    void gapEnded(QDateTime began, QDateTime ended);
    // Every tick, with the awake clock's time, for what else keeps time by the feed (the quote table's stale rows,
    // the gap fill's waits).
    void ticked(qint64 nowMs);

private:
    void tick();

    LinkGaps m_gaps;
    SymbolSilence m_silence;
    QTimer m_timer;
    QDateTime m_lastAnswer;
};
