// The main window's watch on the live feed: gaps and their fill, the link's last answer, stale quote rows.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "feed/linkwatch.h"
#include "mainwindow/quotetableview.h"
#include "net/mydownloader.h"

#include <QSet>
#include <QTimer>

namespace {
const QString clockFormat = QStringLiteral("HH:mm:ss");
} // namespace

void amibrokerlivedata2::startLinkWatch()
{
    linkWatch = new LinkWatch(FeroluxConfig::current().gapSeconds, this);
    connect(linkWatch, &LinkWatch::gapBegan, this, &amibrokerlivedata2::linkLost);
    connect(linkWatch, &LinkWatch::gapEnded, this, &amibrokerlivedata2::linkBack);
    connect(linkWatch, &LinkWatch::ticked, this, &amibrokerlivedata2::markStaleRows);
    ui->statusLabel->setToolTip(QStringLiteral("No live answer yet"));
    linkWatch->start();
}

void amibrokerlivedata2::liveAnswered()
{
    linkWatch->answered();
    ui->statusLabel->setToolTip(
        QStringLiteral("Last live answer at %1").arg(linkWatch->lastAnswer().toString(clockFormat)));
}

void amibrokerlivedata2::linkLost(QDateTime began)
{
    ui->messageBox->append(QStringLiteral("Link lost at %1").arg(began.toString(clockFormat)));
    // What the fill would fetch now would miss the rest of this gap; it goes on once the link is back.
    pauseGapFill();
}

void amibrokerlivedata2::linkBack(QDateTime began, QDateTime ended)
{
    QString text = QStringLiteral("Link back after %1").arg(LinkGaps::durationText(began.secsTo(ended)));
    if (FeroluxConfig::current().gapFill) {
        pauseGapFill();
        gapFill.add(began, gapFillSymbols());
        if (!gapFill.isEmpty())
            text += QStringLiteral("; filling the gap for %1 symbols").arg(gapFill.size());
        startGapFillSoon();
    }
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

void amibrokerlivedata2::startGapFill()
{
    if (m_filling || gapFill.isEmpty() || backfillRun->isActive() || !linkWatch || linkWatch->inGap()
        || !FeroluxConfig::current().gapFill)
        return;
    QList<BackfillRun::Request> requests;
    for (const GapFill::Due& due : gapFill.due(linkWatch->wallClock().date()))
        requests.append({ due.symbol, QString::number(due.days) });
    m_filling = true;
    m_fillSize = requests.size();
    importWorker->backfillQueue.clear();
    startIntradayRun(requests);
    doAutoBackFill();
}

void amibrokerlivedata2::pauseGapFill()
{
    if (!m_filling)
        return;
    m_filling = false;
    backfillRun->stop();
    backfillRun->next();
    disconnectIntradayBackfill();
    disconnect(importWorker, &liveDataUpdator::doAutoBackfill, this, &amibrokerlivedata2::doAutoBackFill);
    backfillDownloader->pollTimer->stop();
    backfillDownloader->cancel();
    showBackfillState();
}

void amibrokerlivedata2::gapFillSettled()
{
    if (m_filling)
        gapFill.settle(importWorker->backfillSymbol);
}

void amibrokerlivedata2::endGapFill()
{
    m_filling = false;
    const int failed = backfillRun->failedCount();
    const QString text = failed == 0
        ? QStringLiteral("Gap filled")
        : QStringLiteral("Gap not filled for %1 of %2 symbols: the backfill service failed")
              .arg(failed)
              .arg(m_fillSize);
    ui->progressBarRT->setFormat(text);
    ui->messageBox->append(text);
}
