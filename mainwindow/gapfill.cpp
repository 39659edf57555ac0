// The main window's watch on the live feed: gaps and their fill, the link's last answer, stale quote rows.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/eventlog.h"
#include "app/paths.h"
#include "feed/holefile.h"
#include "feed/linkwatch.h"
#include "mainwindow/messagelog.h"
#include "mainwindow/quotetableview.h"
#include "net/mydownloader.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString clockFormat = QStringLiteral("HH:mm:ss");
constexpr int namedSymbols = 10;

// "SBIN, INFY", or the first ten and "and N more".
QString symbolNames(const QStringList& symbols)
{
    if (symbols.size() <= namedSymbols)
        return symbols.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more")
        .arg(symbols.mid(0, namedSymbols).join(QStringLiteral(", ")))
        .arg(symbols.size() - namedSymbols);
}

} // namespace

void amibrokerlivedata2::startLinkWatch()
{
    linkWatch = new LinkWatch(FeroluxConfig::current().gapSeconds, this);
    connect(linkWatch, &LinkWatch::gapBegan, this, &amibrokerlivedata2::linkLost);
    connect(linkWatch, &LinkWatch::gapEnded, this, &amibrokerlivedata2::linkBack);
    connect(linkWatch, &LinkWatch::gapEnded, this, [this](QDateTime, QDateTime ended) { m_lastGapEnd = ended; });
    connect(linkWatch, &LinkWatch::ticked, this, &amibrokerlivedata2::markStaleRows);
    connect(linkWatch, &LinkWatch::ticked, this, &amibrokerlivedata2::gapFillTick);
    // What the fill and the other runs changed is kept by the next tick.
    connect(linkWatch, &LinkWatch::ticked, this, [this] { keepHoles(false); });
    ui->statusLabel->setToolTip(QStringLiteral("No live answer yet"));
    restoreHoles();
    linkWatch->start();
    showFeedStatus();
}

void amibrokerlivedata2::restoreHoles()
{
    const QString path = Paths::inRoot(HoleFile::fileName);
    const HoleFile::Read read = HoleFile::read(path);
    m_holesRestored = true;
    if (read.outcome == HoleFile::Read::Outcome::SetAside) {
        EventLog::warning("fill",
            QStringLiteral("%1 could not be read (%2): %3; the holes of the last run are not known")
                .arg(Paths::native(path), read.problem,
                    read.asidePath.isEmpty() ? QStringLiteral("removed, as it could not be set aside")
                                             : QStringLiteral("set aside as %1").arg(Paths::native(read.asidePath))));
        keepHoles(true);
        return;
    }
    if (read.outcome == HoleFile::Read::Outcome::Missing)
        return;
    historyHoles = read.content.holes;
    historyHoles.keptFromTheLastRun();
    m_keptRevision = historyHoles.revision();
    m_keptLinkGap = bool(read.content.linkGap);
    if (read.content.linkGap) {
        linkWatch->resumeGap(read.content.linkGap->began, read.content.linkGap->cause);
        EventLog::info("link",
            QStringLiteral("Gap of %1 (%2) goes on from the last run")
                .arg(read.content.linkGap->began.toString(Qt::ISODate),
                    LinkGaps::causeText(read.content.linkGap->cause)));
    }
    if (!historyHoles.isEmpty())
        EventLog::info("fill",
            QStringLiteral("%1 holes kept from the last run, %2 of them open: %3")
                .arg(historyHoles.size())
                .arg(historyHoles.openCount())
                .arg(symbolNames(historyHoles.symbols())));
}

void amibrokerlivedata2::keepHoles(bool now)
{
    if (!m_holesRestored || !linkWatch)
        return;
    const bool linkGap = linkWatch->inGap();
    if (historyHoles.revision() == m_keptRevision && linkGap == m_keptLinkGap)
        return;
    // A fill settles one symbol after another: the file is written at most once a second meanwhile.
    if (!now && m_holesKept.isValid() && m_holesKept.elapsed() < 1000)
        return;
    HoleFile::Content content;
    content.holes = historyHoles;
    if (linkGap)
        content.linkGap = HoleFile::LinkGap { linkWatch->gapStart(), linkWatch->cause() };
    QString problem;
    const QString path = Paths::inRoot(HoleFile::fileName);
    m_holesKept.start();
    if (!HoleFile::write(path, content, linkWatch->wallClock(), &problem)) {
        // Told once per failing stretch: the next change tries again.
        if (m_keptRevision != quint64(-1))
            EventLog::warning("fill", QStringLiteral("%1 could not be written: %2").arg(Paths::native(path), problem));
        m_keptRevision = quint64(-1);
        return;
    }
    m_keptRevision = historyHoles.revision();
    m_keptLinkGap = linkGap;
}

void amibrokerlivedata2::liveAnswered()
{
    // The import has just read this answer for the table; its reading tells whether a watched quote came. With
    // nothing watched there is nothing to miss, and any answer will do.
    const std::vector<QuoteLines::Entry>& entries = importWorker->tableEntries(liveDownloader->replyBuffer);
    const bool holdsQuotes = importWorker->selectedSymbolsList.isEmpty() || LinkWatch::holdsQuotes(entries);
    if (!holdsQuotes) {
        linkWatch->answeredWithoutQuotes();
        feedStatus.setAnswer(false, linkWatch->lastAnswer());
        showFeedStatus();
        return;
    }
    const bool firstAnswer = !linkWatch->lastAnswer().isValid();
    SymbolSilence& silence = linkWatch->silence();
    if (!silence.watches(importWorker->selectedSymbolsList)) {
        silence.watch(importWorker->selectedSymbolsList, importWorker->watchedNames());
        // A symbol taken off the watch list during its own hole has no next line: its hole ends here.
        if (!firstAnswer && !linkWatch->inGap() && historyHoles.openCount() > silence.silentCount()) {
            const QStringList silentList = silence.silentSymbols();
            const QSet<QString> silent(silentList.cbegin(), silentList.cend());
            for (const QString& symbol : historyHoles.symbols()) {
                if (historyHoles.isOpen(symbol) && !silent.contains(symbol))
                    historyHoles.close(symbol, linkWatch->wallClock());
            }
            startGapFillSoon();
        }
    }
    const SymbolSilence::Changes changes = linkWatch->answered(entries);
    if (firstAnswer && historyHoles.openCount() > 0) {
        // The holes the last run left open end with this start's first good answer.
        EventLog::info("fill",
            QStringLiteral("%1 holes left open by the last run end at %2")
                .arg(historyHoles.openCount())
                .arg(linkWatch->lastAnswer().toString(Qt::ISODate)));
        historyHoles.closeAll(linkWatch->lastAnswer());
        startGapFillSoon();
    }
    if (!changes.isEmpty())
        symbolHolesChanged(changes);
    noteTradesAfterHoles(entries);
    keepHoles(firstAnswer || !changes.isEmpty());
    if (!linkWatch->inGap())
        m_givenUpSinceAnswer.clear();
    ui->statusLabel->setToolTip(
        QStringLiteral("Last live answer at %1").arg(linkWatch->lastAnswer().toString(clockFormat)));
    feedStatus.setAnswer(true, linkWatch->lastAnswer());
    showFeedStatus();
}

void amibrokerlivedata2::showFeedStatus()
{
    if (linkWatch) {
        feedStatus.setGap(linkWatch->inGap() ? linkWatch->gapStart() : QDateTime());
        feedStatus.setMissing(linkWatch->silence().silentCount());
    }
    // The request on its way is the fill's position-th; between two of them, the next one's.
    const int left = importWorker ? int(importWorker->backfillQueue.size()) : 0;
    feedStatus.setFill(m_filling ? m_fillRequests - left : 0, m_filling ? m_fillRequests : 0);
    const QString text = FeedStatus::richText(feedStatus.shown(feedNow().date()));
    if (ui->statusLabel->text() != text)
        ui->statusLabel->setText(text);
}

void amibrokerlivedata2::symbolHolesChanged(const SymbolSilence::Changes& changes)
{
    const bool fill = FeroluxConfig::current().gapFill;
    QSet<QString> fillable;
    if (fill && !changes.silent.isEmpty()) {
        const QStringList symbols = gapFillSymbols();
        fillable = QSet<QString>(symbols.cbegin(), symbols.cend());
    }
    for (const SymbolSilence::Silent& silent : changes.silent) {
        const QString names = symbolNames(silent.symbols);
        messages->append(QStringLiteral("No quotes for %1 since %2").arg(names, silent.since.toString(clockFormat)),
            MessageLog::Tone::Warning);
        EventLog::warning("link",
            QStringLiteral("No quotes for %1 of %2 symbols since %3 while the link holds: %4")
                .arg(silent.symbols.size())
                .arg(importWorker->selectedSymbolsList.size())
                .arg(silent.since.toString(Qt::ISODate), names));
        for (const QString& symbol : silent.symbols) {
            if (fillable.contains(symbol))
                historyHoles.open(symbol, silent.since);
        }
    }
    int toFill = 0;
    for (const SymbolSilence::Back& back : changes.back) {
        const QString names = symbolNames(back.symbols);
        const QString duration = LinkGaps::durationText(back.since.secsTo(back.ended));
        messages->append(QStringLiteral("Quotes for %1 back after %2").arg(names, duration));
        EventLog::info("link",
            QStringLiteral("Quotes for %1 symbols back at %2 after %3: %4")
                .arg(back.symbols.size())
                .arg(back.ended.toString(Qt::ISODate), duration, names));
        for (const QString& symbol : back.symbols) {
            if (historyHoles.isOpen(symbol)) {
                historyHoles.close(symbol, back.ended);
                ++toFill;
            }
        }
    }
    if (toFill > 0)
        startGapFillSoon();
}

void amibrokerlivedata2::noteTradesAfterHoles(const std::vector<QuoteLines::Entry>& entries)
{
    if (!historyHoles.awaitsTrades())
        return;
    const std::vector<QString>& names = linkWatch->silence().names();
    const size_t count = qMin(names.size(), entries.size());
    for (size_t id = 0; id < count; ++id) {
        if (entries[id].found && historyHoles.awaitsTrade(names[id]))
            historyHoles.noteTrade(names[id], SymbolSilence::tradeTime(entries[id]));
    }
}

void amibrokerlivedata2::linkLost(QDateTime began)
{
    messages->append(
        QStringLiteral("Link lost: no quotes since %1").arg(began.toString(clockFormat)), MessageLog::Tone::Warning);
    // Every symbol's hole is open from now on, and kept so: a start after the program went during the gap finds
    // them before its first answer (and before the start-up run's answers, which may settle them). The gap is on
    // disk before the log tells of it, so that a program that dies after the log line leaves it to the next start.
    if (FeroluxConfig::current().gapFill) {
        for (const QString& symbol : gapFillSymbols())
            historyHoles.open(symbol, began);
    }
    keepHoles(true);
    EventLog::warning("link",
        QStringLiteral("Gap began at %1: %2")
            .arg(began.toString(Qt::ISODate), LinkGaps::causeText(linkWatch->cause())));
    // What the fill would fetch now would miss the rest of this gap; it goes on once the link is back. An archive
    // set aside for it is asked again meanwhile.
    pauseGapFill();
    startGapFillSoon();
    showFeedStatus();
}

void amibrokerlivedata2::linkBack(QDateTime began, QDateTime ended)
{
    const QString duration = LinkGaps::durationText(began.secsTo(ended));
    QString text = QStringLiteral("Link back after %1").arg(duration);
    EventLog::info("link",
        QStringLiteral("Gap ended at %1 after %2 (%3)")
            .arg(ended.toString(Qt::ISODate), duration, LinkGaps::causeText(linkWatch->cause())));
    if (FeroluxConfig::current().gapFill) {
        pauseGapFill();
        // A symbol still in a hole of its own is filled when its lines are back, from its own beginning; every
        // other one now, from the earlier of its own beginning and the link's.
        QStringList symbols = gapFillSymbols();
        if (linkWatch->silence().silentCount() > 0) {
            const QStringList silentList = linkWatch->silence().silentSymbols();
            const QSet<QString> silent(silentList.cbegin(), silentList.cend());
            symbols.erase(std::remove_if(symbols.begin(), symbols.end(),
                              [&silent, this](const QString& symbol) {
                                  return silent.contains(symbol) && historyHoles.isOpen(symbol);
                              }),
                symbols.end());
        }
        historyHoles.add(began, symbols, ended);
        // What other runs gave up while the link was away was lost to the gap as well.
        for (const GivenUp& request : qAsConst(m_givenUpSinceAnswer))
            historyHoles.owe(began, request.symbol, request.days);
        // Every waiting symbol is asked afresh; what failed before counts no more.
        m_fillFailures.clear();
        const int waiting = historyHoles.size() - historyHoles.openCount();
        if (waiting > 0)
            text += QStringLiteral("; filling the gap for %1 symbols").arg(waiting);
        startGapFillSoon();
    }
    m_givenUpSinceAnswer.clear();
    messages->append(text);
    keepHoles(true);
    showFeedStatus();
}

void amibrokerlivedata2::markStaleRows(qint64 nowMs)
{
    // The setting is widened to 64 bits before it is multiplied, so the product is not computed in
    // a narrower type; 30 seconds become 30000 ms.
    ui->displayTableWidget->quoteModel()->markStale(nowMs, qint64(FeroluxConfig::current().staleSeconds) * 1000);
}

// Keeps the order of first appearance: requests for A, B, A give A, B. The days of the start-up
// requests are ignored here, since startGapFill() takes them from the holes.
QStringList amibrokerlivedata2::gapFillSymbols() const
{
    QStringList symbols;
    QSet<QString> seen;
    for (const BackfillRun::Request& request : BackfillRun::startupRequests(tableRows(), backfillExchanges())) {
        if (!seen.contains(request.symbol)) {
            seen.insert(request.symbol);
            symbols << request.symbol;
        }
    }
    return symbols;
}

// Several calls may queue up before the event loop runs; once one of them has started the fill,
// the others find m_filling set and return. With the window as context object, a pending call is
// dropped when the window is destroyed.
void amibrokerlivedata2::startGapFillSoon()
{
    QTimer::singleShot(0, this, [this] { startGapFill(); });
}

bool amibrokerlivedata2::archiveIsWaiting() const
{
    // Between its attempts the downloader polls with nothing on its way; once the archive is in, polling stops.
    return backfillRun->state() == BackfillRun::State::EndOfDay && backfillDownloader->pollTimer->isActive()
        && !backfillDownloader->isBusy();
}

void amibrokerlivedata2::startGapFill()
{
    if (m_filling || !linkWatch || (backfillRun->isActive() && !archiveIsWaiting()))
        return;
    const QDateTime now = linkWatch->wallClock();
    // A fill begins once every hole that has ended may be asked for: a symbol that did not trade in the gap is
    // due at once, the others once the gap's last minute is over, and one fill reports on them all.
    if (!FeroluxConfig::current().gapFill || linkWatch->inGap() || !historyHoles.hasDue(now)
        || historyHoles.waitsForLastMinute(now)) {
        if (!m_setAsideArchive.isEmpty() && !backfillRun->isActive())
            startArchiveRun(std::exchange(m_setAsideArchive, QString()));
        return;
    }
    if (backfillRun->isActive()) {
        // The archive waits for its next attempt: it is asked again after the fill.
        m_setAsideArchive = backfillRun->current();
        EventLog::info("eod", QStringLiteral("%1 set aside for the gap fill").arg(EventLog::url(m_setAsideArchive)));
        endBackfillRun();
    }
    m_filling = true;
    QList<BackfillRun::Request> requests;
    for (const HistoryHoles::Due& due : historyHoles.due(now)) {
        requests.append({ due.symbol, QString::number(due.days) });
        m_fillSymbols.insert(due.symbol);
        if (const std::optional<HistoryHoles::Span> hole = holeToJudge({ due.symbol, due.days, now.date() }, now)) {
            if (!m_fillGap.began.isValid() || hole->began < m_fillGap.began)
                m_fillGap.began = hole->began;
            if (!m_fillGap.ended.isValid() || hole->ended > m_fillGap.ended)
                m_fillGap.ended = hole->ended;
        }
    }
    importWorker->backfillQueue.clear();
    m_fillRequests = int(requests.size());
    startIntradayRun(requests, BackfillRun::Origin::GapFill);
    doAutoBackFill();
}

// Does nothing when no fill is running, so callers need not check first. The holes and the sets
// for the report are left alone, and a later startGapFill() picks up the symbols that are due.
void amibrokerlivedata2::pauseGapFill()
{
    if (!m_filling)
        return;
    m_filling = false;
    endBackfillRun();
    EventLog::info("fill", QStringLiteral("Gap fill paused, %1 symbols waiting").arg(historyHoles.size()));
}

void amibrokerlivedata2::backfillGivenUp()
{
    const QString symbol = importWorker->backfillSymbol;
    const bool refused = backfillDownloader->answerRefused();
    const QString reason = refused ? QStringLiteral("the answers held no bars of the format")
                                   : QStringLiteral("the backfill service failed");
    // What made the last attempt fail, for support: the status, a time-out, a connection closed early...
    const QString cause = refused ? reason : QStringLiteral("%1 (%2)").arg(reason, backfillDownloader->failureText());
    const int days = BackfillRun::daysOf(backfillRun->current());
    if (m_filling) {
        fillAgainLater(symbol, days, reason, cause);
        return;
    }
    m_givenUpSinceAnswer.append({ symbol, days });
    EventLog::warning("backfill",
        QStringLiteral("%1 (d=%2) given up after %3 attempts: %4")
            .arg(symbol)
            .arg(days)
            .arg(BackfillRun::attemptsPerUrl)
            .arg(cause));
}

QDateTime amibrokerlivedata2::feedNow() const
{
    return linkWatch ? linkWatch->wallClock() : QDateTime::currentDateTime();
}

std::optional<HistoryHoles::Span> amibrokerlivedata2::holeToJudge(
    const FillCompleteness::Ask& ask, const QDateTime& now) const
{
    std::optional<HistoryHoles::Span> hole = historyHoles.span(ask.symbol);
    if (!hole)
        return hole;
    if (!m_filling) {
        // A run of fewer days than the fill would ask leaves the rest of what is owed unfetched.
        int owedDays = LinkGaps::daysToCover(hole->began, now.date());
        for (const HistoryHoles::Due& due : historyHoles.due(now)) {
            if (due.symbol == ask.symbol)
                owedDays = due.days;
        }
        if (ask.days < owedDays)
            return std::nullopt;
    }
    if (!hole->ended.isValid())
        hole->ended = m_lastGapEnd.isValid() && m_lastGapEnd >= hole->began ? m_lastGapEnd : now;
    return hole;
}

void amibrokerlivedata2::settleJudgedHole()
{
    const QString symbol = importWorker->backfillSymbol;
    const FillCompleteness::Judgement& judgement = importWorker->backfillJudgement;
    const int days = importWorker->backfillAsk.days;
    if (judgement.complete()) {
        historyHoles.settle(symbol);
        m_askedAgain.remove(symbol);
        if (judgement.verdict == FillCompleteness::Verdict::NoTrades)
            EventLog::info(m_filling ? "fill" : "backfill",
                QStringLiteral("%1 (d=%2): no trades in the gap, as its live lines show").arg(symbol).arg(days));
        return;
    }
    const QString reason = FillCompleteness::notReachedText();
    if (!m_filling) {
        // Its complete lines are in; the fill asks for the rest after this run.
        EventLog::warning("backfill",
            QStringLiteral("%1 (d=%2): %3; the symbol stays owed to the gap fill").arg(symbol).arg(days).arg(reason));
        return;
    }
    fillAgainLater(symbol, days, reason, reason);
}

void amibrokerlivedata2::fillAgainLater(const QString& symbol, int days, const QString& reason, const QString& cause)
{
    m_fillFailures.insert(symbol, reason);
    m_fillCauses.insert(symbol, cause);
    m_askedAgain.insert(symbol);
    const qint64 waitMs = historyHoles.retryLater(symbol, linkWatch->wallClock());
    EventLog::warning("fill",
        QStringLiteral("%1 (d=%2) not filled: %3; asked again in %4")
            .arg(symbol)
            .arg(days)
            .arg(cause, LinkGaps::durationText(waitMs / 1000)));
}

void amibrokerlivedata2::gapFillTick()
{
    if (m_filling || historyHoles.isEmpty() || !FeroluxConfig::current().gapFill)
        return;
    const QDateTime now = linkWatch->wallClock();
    for (const QString& symbol : historyHoles.dropExpired(now)) {
        const QString text = QStringLiteral("Gap fill gave up %1 for good: its hole is older than the %2 days the "
                                            "backfill service covers")
                                 .arg(symbol)
                                 .arg(HistoryHoles::coveredDays);
        messages->append(text, MessageLog::Tone::Warning);
        EventLog::warning("fill", text);
    }
    if (historyHoles.hasDue(now))
        startGapFill();
}

QString amibrokerlivedata2::takeFillImported()
{
    const QString text = m_fillImported.text();
    m_fillImported = {};
    return text;
}

QString amibrokerlivedata2::fillGapText() const
{
    // The moments by the clock, with the date when they are not of today.
    const QDate today = feedNow().date();
    auto moment = [&today](const QDateTime& at) {
        if (!at.isValid())
            return QStringLiteral("?");
        return at.toString(at.date() == today ? clockFormat : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    return QStringLiteral("Gap of %1 to %2").arg(moment(m_fillGap.began), moment(m_fillGap.ended));
}

void amibrokerlivedata2::endGapFill()
{
    m_filling = false;
    QString text = QStringLiteral("Gap filled");
    const bool notFilled = !m_fillFailures.isEmpty();
    const int asked = qMax(m_fillSymbols.size(), m_fillFailures.size());
    if (!m_fillFailures.isEmpty()) {
        QStringList reasons;
        QStringList owed;
        for (auto it = m_fillFailures.cbegin(); it != m_fillFailures.cend(); ++it) {
            if (!reasons.contains(it.value()))
                reasons << it.value();
            owed << QStringLiteral("%1 (%2)").arg(it.key(), m_fillCauses.value(it.key(), it.value()));
        }
        text = QStringLiteral("Gap not filled for %1 of %2 symbols: %3")
                   .arg(m_fillFailures.size())
                   .arg(asked)
                   .arg(reasons.join(QStringLiteral(", ")));
        EventLog::warning("fill",
            QStringLiteral("%1 filled for %2 of %3 symbols; owed: %4; %5")
                .arg(fillGapText())
                .arg(asked - m_fillFailures.size())
                .arg(asked)
                .arg(BackfillRun::symbolsText(owed), takeFillImported()));
    } else {
        EventLog::info("fill",
            QStringLiteral("%1 filled for all %2 symbols; %3").arg(fillGapText()).arg(asked).arg(takeFillImported()));
    }
    m_fillSymbols.clear();
    m_fillFailures.clear();
    m_fillCauses.clear();
    m_fillGap = {};
    ui->progressBarRT->setFormat(text);
    messages->append(text, notFilled ? MessageLog::Tone::Warning : MessageLog::Tone::Plain);
}
