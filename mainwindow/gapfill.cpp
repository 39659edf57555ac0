// The main window's watch on the live feed: gaps and their fill, the link's last answer, stale quote rows.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/eventlog.h"
#include "feed/linkwatch.h"
#include "mainwindow/quotetableview.h"
#include "net/mydownloader.h"

#include <QSet>
#include <QTimer>

#include <optional>

#include <utility>

namespace {

const QString clockFormat = QStringLiteral("HH:mm:ss");

} // namespace

void amibrokerlivedata2::startLinkWatch()
{
    linkWatch = new LinkWatch(FeroluxConfig::current().gapSeconds, this);
    connect(linkWatch, &LinkWatch::gapBegan, this, &amibrokerlivedata2::linkLost);
    connect(linkWatch, &LinkWatch::gapEnded, this, &amibrokerlivedata2::linkBack);
    connect(linkWatch, &LinkWatch::gapEnded, this, [this](QDateTime, QDateTime ended) { m_lastGapEnd = ended; });
    connect(linkWatch, &LinkWatch::ticked, this, &amibrokerlivedata2::markStaleRows);
    connect(linkWatch, &LinkWatch::ticked, this, &amibrokerlivedata2::gapFillTick);
    ui->statusLabel->setToolTip(QStringLiteral("No live answer yet"));
    linkWatch->start();
}

void amibrokerlivedata2::liveAnswered()
{
    // The import has just read this answer for the table; its reading tells whether a watched quote came. With
    // nothing watched there is nothing to miss, and any answer will do.
    const bool holdsQuotes = importWorker->selectedSymbolsList.isEmpty()
        || LinkWatch::holdsQuotes(importWorker->tableEntries(liveDownloader->replyBuffer));
    if (!holdsQuotes) {
        linkWatch->answeredWithoutQuotes();
        return;
    }
    linkWatch->answered();
    if (!linkWatch->inGap())
        m_givenUpSinceAnswer.clear();
    ui->statusLabel->setToolTip(
        QStringLiteral("Last live answer at %1").arg(linkWatch->lastAnswer().toString(clockFormat)));
}

void amibrokerlivedata2::linkLost(QDateTime began)
{
    ui->messageBox->append(QStringLiteral("Link lost at %1").arg(began.toString(clockFormat)));
    EventLog::warning("link",
        QStringLiteral("Gap began at %1: %2")
            .arg(began.toString(Qt::ISODate), LinkGaps::causeText(linkWatch->cause())));
    // What the fill would fetch now would miss the rest of this gap; it goes on once the link is back. An archive
    // set aside for it is asked again meanwhile.
    pauseGapFill();
    startGapFillSoon();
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
        historyHoles.add(began, gapFillSymbols());
        // What other runs gave up while the link was away was lost to the gap as well.
        for (const GivenUp& request : qAsConst(m_givenUpSinceAnswer))
            historyHoles.owe(began, request.symbol, request.days);
        // Every waiting symbol is asked afresh; what failed before counts no more.
        m_fillFailures.clear();
        if (!historyHoles.isEmpty())
            text += QStringLiteral("; filling the gap for %1 symbols").arg(historyHoles.size());
        startGapFillSoon();
    }
    m_givenUpSinceAnswer.clear();
    ui->messageBox->append(text);
}

void amibrokerlivedata2::markStaleRows(qint64 nowMs)
{
    ui->displayTableWidget->quoteModel()->markStale(nowMs, qint64(FeroluxConfig::current().staleSeconds) * 1000);
}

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
    if (!FeroluxConfig::current().gapFill || linkWatch->inGap() || !historyHoles.hasDue(now)) {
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
    startIntradayRun(requests, BackfillRun::Origin::GapFill);
    doAutoBackFill();
}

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
        m_fillFailures.insert(symbol, reason);
        m_fillCauses.insert(symbol, cause);
        m_askedAgain.insert(symbol);
        const qint64 waitMs = historyHoles.retryLater(symbol, linkWatch->wallClock());
        EventLog::warning("fill",
            QStringLiteral("%1 (d=%2) not filled: %3; asked again in %4")
                .arg(symbol)
                .arg(days)
                .arg(cause, LinkGaps::durationText(waitMs / 1000)));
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
    m_fillFailures.insert(symbol, reason);
    m_fillCauses.insert(symbol, reason);
    m_askedAgain.insert(symbol);
    const qint64 waitMs = historyHoles.retryLater(symbol, linkWatch->wallClock());
    EventLog::warning("fill",
        QStringLiteral("%1 (d=%2) not filled: %3; asked again in %4")
            .arg(symbol)
            .arg(days)
            .arg(reason, LinkGaps::durationText(waitMs / 1000)));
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
        ui->messageBox->append(text);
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
    ui->messageBox->append(text);
}
