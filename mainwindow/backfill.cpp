// The main window's intraday and end-of-day backfill.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/eventlog.h"
#include "app/paths.h"
#include "dialogs/eoddata.h"
#include "dialogs/infobox.h"
#include "feed/segments.h"
#include "mainwindow/messagelog.h"
#include "mainwindow/progressthrottle.h"
#include "mainwindow/quotetableview.h"
#include "net/backfillurl.h"
#include "net/downloadjob.h"
#include "net/liveurl.h"
#include "net/mydownloader.h"

#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

const QString stopText = QStringLiteral("Stop");
const QString backfillText = QStringLiteral("Backfill");

// "d=1 x 22, d=5 x 3"
QString dayCounts(const QList<BackfillRun::Request>& requests)
{
    QMap<int, int> counts;
    for (const BackfillRun::Request& request : requests)
        ++counts[request.days.toInt()];
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("d=%1 x %2").arg(it.key()).arg(it.value());
    return parts.join(QStringLiteral(", "));
}

} // namespace

QStringList amibrokerlivedata2::backfillExchanges() const
{
    QStringList exchanges;
    const QList<QRadioButton*> buttons = segmentButtons();
    const QStringList& values = Segments::exchangeValues();
    for (int i = 0; i < buttons.size() && i < values.size(); ++i) {
        if (buttons.at(i)->isEnabled())
            exchanges << values.at(i);
    }
    return exchanges;
}

// The row's buttons carry the symbol and exchange value they were made for; a row without buttons carries none.
BackfillRun::Row amibrokerlivedata2::buttonTags(const QObject* sender)
{
    const auto* table = qobject_cast<const QuoteTableView*>(sender);
    if (!table)
        return {};
    return tagsOf(table, table->clickedRow());
}

QList<BackfillRun::Row> amibrokerlivedata2::tableRows() const
{
    QList<BackfillRun::Row> rows;
    const int count = ui->displayTableWidget->rowCount();
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows << tagsOf(ui->displayTableWidget, row);
    return rows;
}

BackfillRun::Row amibrokerlivedata2::tagsOf(const QuoteTableView* table, int row)
{
    if (!table->hasButton(row, QuoteTableModel::BackfillColumn))
        return {};
    const QuoteTableModel::Row& r = table->quoteModel()->row(row);
    return { r.buttonSymbol, r.exchange };
}

void amibrokerlivedata2::startIntradayRun(const QList<BackfillRun::Request>& requests, BackfillRun::Origin origin)
{
    const BackfillRun::Service service { urlScheme, txtBackfillPath, ui->machineIDLabel->text(), SecureKey };
    if (!backfillRun->isActive()) {
        m_runOrigin = origin;
        m_runClock.start();
        m_runAnswers = 0;
    }
    backfillRun->start(BackfillRun::Kind::Intraday, BackfillRun::urls(service, requests));
    if (origin != BackfillRun::Origin::GapFill) {
        EventLog::info("backfill",
            QStringLiteral("Backfill (%1) of %2 symbols: %3")
                .arg(BackfillRun::originText(origin))
                .arg(requests.size())
                .arg(dayCounts(requests)));
        return;
    }
    QStringList symbols;
    int again = 0;
    for (const BackfillRun::Request& request : requests) {
        symbols << request.symbol;
        again += m_askedAgain.contains(request.symbol) ? 1 : 0;
    }
    EventLog::info("fill",
        QStringLiteral("Gap fill of %1 symbols%2: %3: %4")
            .arg(requests.size())
            .arg(again > 0 ? QStringLiteral(" (%1 asked again)").arg(again) : QString())
            .arg(dayCounts(requests), BackfillRun::symbolsText(symbols)));
}

void amibrokerlivedata2::logRunEnd(const QString& text)
{
    const bool eod = m_runOrigin == BackfillRun::Origin::EndOfDay;
    EventLog::info(eod ? "eod" : "backfill",
        QStringLiteral("%1 run ended: %2; %3 answers, %4, %5 given up, %6 lines of other symbols dropped, in %7 s")
            .arg(BackfillRun::originText(m_runOrigin), text)
            .arg(m_runAnswers)
            .arg(BackfillRun::importedText(backfillRun->symbolsImported(), backfillRun->barsImported()))
            .arg(backfillRun->failedCount())
            .arg(backfillRun->droppedLines())
            .arg(m_runClock.isValid() ? m_runClock.elapsed() / 1000.0 : 0.0, 0, 'f', 1));
}

void amibrokerlivedata2::on_backfillButton_clicked()
{
    // During a gap fill the button reads "Stop" as in any run, and ends the fill; its symbols are not asked for.
    if (m_filling) {
        pauseGapFill();
        const QString text = QStringLiteral("Gap fill stopped, %1 symbols not filled").arg(historyHoles.size());
        historyHoles.clear();
        m_fillSymbols.clear();
        m_fillFailures.clear();
        m_fillCauses.clear();
        m_askedAgain.clear();
        m_fillGap = {};
        ui->progressBarRT->setFormat(text);
        messages->append(text, MessageLog::Tone::Warning);
        EventLog::info("fill", QStringLiteral("%1; %2").arg(text, takeFillImported()));
        startGapFillSoon(); // an archive set aside for the fill goes on
        return;
    }
    importWorker->backfillQueue.clear();
    // Pressed while a run goes on, the button reads "Stop": doAutoBackFill() ends the run.
    if (!backfillRun->isAwaiting()) {
        startIntradayRun(BackfillRun::groupRequests(tableRows(), backfillExchanges(), importWorker->selectedSymbolsList,
                             ui->daysBox->currentText()),
            BackfillRun::Origin::User);
    }
    doAutoBackFill();
}

void amibrokerlivedata2::backfillButtonClicked(bool clicked)
{
    Q_UNUSED(clicked)
    // The user's run goes first; the gap fill goes on after it.
    pauseGapFill();
    importWorker->backfillQueue.clear();
    const QList<BackfillRun::Request> requests = BackfillRun::rowRequests(
        buttonTags(sender()), backfillExchanges(), importWorker->selectedSymbolsList, ui->daysBox->currentText());
    if (requests.isEmpty()) {
        startGapFillSoon();
        return;
    }
    if (!backfillRun->isAwaiting())
        startIntradayRun(requests, BackfillRun::Origin::Row);
    doAutoBackFill();
}

void amibrokerlivedata2::do5DayBackfill()
{
    pauseGapFill();
    if (!backfillRun->isAwaiting())
        startIntradayRun(BackfillRun::startupRequests(tableRows(), backfillExchanges()), BackfillRun::Origin::StartUp);
    doAutoBackFill();
}

void amibrokerlivedata2::disconnectIntradayBackfill()
{
    disconnect(backfillDownloader, &MyDownloader::downloadfinished, importWorker, &liveDataUpdator::doBackFill);
    disconnect(backfillDownloader, &MyDownloader::responseError, this, &amibrokerlivedata2::responseError);
    disconnect(backfillDownloader, &MyDownloader::updateProgress2, this, &amibrokerlivedata2::updateProgress2);
}

void amibrokerlivedata2::disconnectEodBackfill()
{
    disconnect(backfillDownloader, &MyDownloader::downloadfinished, this, &amibrokerlivedata2::doEodBackfill);
    disconnect(backfillDownloader, &MyDownloader::downloadfinished, backfillDownloader->pollTimer, &QTimer::stop);
    disconnect(backfillDownloader, &MyDownloader::unpackFailed, this, &amibrokerlivedata2::eodUnpackFailed);
}

void amibrokerlivedata2::endBackfillRun()
{
    backfillRun->stop();
    backfillRun->next();
    disconnectIntradayBackfill();
    disconnectEodBackfill();
    disconnect(importWorker, &liveDataUpdator::doAutoBackfill, this, &amibrokerlivedata2::doAutoBackFill);
    backfillDownloader->pollTimer->stop();
    backfillDownloader->cancel();
    showBackfillState();
}

void amibrokerlivedata2::showBackfillState()
{
    ui->backfillButton->setText(backfillRun->isActive() ? stopText : backfillText);
    ui->backfillButton->setEnabled(true);
    showFeedStatus();
}

void amibrokerlivedata2::doAutoBackFill()
{
    BackfillRun& run = *backfillRun;
    MyDownloader* downloader = backfillDownloader;
    // Not disabled on the way: every path ends in showBackfillState() and nothing between lets a click through,
    // so a step that leaves the button as it was costs no repaint of it and its group box.

    if (run.isAwaiting()) {
        // The user ends the run. The answer on its way belongs to it and is dropped unread.
        endBackfillRun();
        logRunEnd(QStringLiteral("stopped"));
        startGapFillSoon();
        return;
    }

    const QString url = run.next();
    if (!url.isEmpty()) {
        const DownloadJob job = DownloadJob::intraday(url, FeroluxConfig::current());
        downloader->take(job);
        const QString symbol = BackfillUrl::requestedSymbol(url);
        importWorker->backfillSymbol = symbol;
        const QDateTime now = feedNow();
        importWorker->backfillAsk = { symbol, qMax(1, BackfillRun::daysOf(url)), now.date() };
        importWorker->backfillHole = holeToJudge(importWorker->backfillAsk, now);
        downloader->answerCheck = [symbol](const QByteArray& body) { return BackfillRun::holdsBars(body, symbol); };
        // Only the intraday import may follow an intraday answer.
        disconnectEodBackfill();
        connect(importWorker, &liveDataUpdator::doAutoBackfill, this, &amibrokerlivedata2::doAutoBackFill,
            Qt::UniqueConnection);
        connect(downloader, &MyDownloader::downloadfinished, importWorker, &liveDataUpdator::doBackFill,
            Qt::UniqueConnection);
        connect(
            downloader, &MyDownloader::responseError, this, &amibrokerlivedata2::responseError, Qt::UniqueConnection);
        connect(downloader, &MyDownloader::updateProgress2, this, &amibrokerlivedata2::updateProgress2,
            Qt::UniqueConnection);
        showBackfillState();
        const int firstRequestMs
            = run.firstRequestDelayMs(job.pollMs, downloader->retryBackoffLimitMs, downloader->msSinceAnswer());
        downloader->startPolling(firstRequestMs);
        downloader->timeoutTimer->start();
        // After URLs given up in a row the server is given time; the bar says what it waits for.
        if (firstRequestMs > job.pollMs)
            showBackfillWait(false);
        return;
    }

    // The queue ran empty: the run ends. The import stays wired to the downloader until the next stop or
    // end-of-day download.
    downloader->pollTimer->stop();
    if (m_filling) {
        endGapFill();
    } else {
        ui->progressBarRT->setFormat(run.endText());
        // What failed stays in view beside what a gap fill reports later.
        if (run.failedCount() > 0)
            messages->append(run.endText(), MessageLog::Tone::Warning);
        logRunEnd(run.endText());
    }
    showBackfillState();
    disconnect(downloader, &MyDownloader::responseError, this, &amibrokerlivedata2::responseError);
    disconnect(importWorker, &liveDataUpdator::doAutoBackfill, this, &amibrokerlivedata2::doAutoBackFill);
    disconnect(downloader, &MyDownloader::updateProgress2, this, &amibrokerlivedata2::updateProgress2);
    startGapFillSoon();
}

void amibrokerlivedata2::backfillRequestFailed()
{
    // Tried again at the downloader's next tick, after its back-off; given up, the run goes on with the next.
    if (backfillRun->state() == BackfillRun::State::Intraday) {
        if (backfillRun->failed()) {
            showBackfillWait(true);
        } else {
            backfillGivenUp();
            doAutoBackFill();
        }
    }
    // An archive that is not there yet is asked again at its tick; a waiting gap fill goes between the attempts.
    if (backfillRun->state() == BackfillRun::State::EndOfDay) {
        showBackfillWait(true);
        startGapFillSoon();
    }
}

RunProgress::Place amibrokerlivedata2::backfillPlace(const MyDownloader* downloader) const
{
    const BackfillRun& run = *backfillRun;
    const QString url = downloader->url.toString();
    RunProgress::Place place;
    if (run.state() == BackfillRun::State::EndOfDay) {
        place.kind = RunProgress::Kind::EndOfDay;
        place.name = RunProgress::archiveName(url);
        place.received = downloader->reportedBytes();
        place.size = downloader->reportedTotal();
        return place;
    }
    place.kind = m_filling ? RunProgress::Kind::GapFill : RunProgress::Kind::Backfill;
    if (run.isAwaiting()) {
        place.number = run.number();
        place.total = run.total();
    }
    place.name = BackfillUrl::requestedSymbol(url);
    if (place.name.isEmpty())
        place.name = LiveUrl::progressTag(url);
    return place;
}

void amibrokerlivedata2::showBackfillWait(bool again)
{
    m_waitAgain = again;
    if (!m_backfillWait) {
        m_backfillWait = new QTimer(this);
        m_backfillWait->setSingleShot(true);
        connect(m_backfillWait, &QTimer::timeout, this, &amibrokerlivedata2::refreshBackfillWait);
    }
    refreshBackfillWait();
}

void amibrokerlivedata2::refreshBackfillWait()
{
    const QTimer* poll = backfillDownloader->pollTimer;
    const int remainingMs = poll->isActive() ? poll->remainingTime() : -1;
    // The request has left, or the run is over: what the bar shows now is theirs.
    if (!backfillRun->isAwaiting() || backfillDownloader->isBusy() || remainingMs < 0) {
        m_backfillWait->stop();
        return;
    }
    m_backfillProgress->show(
        0, RunProgress::waitText(backfillPlace(backfillDownloader).name, remainingMs, m_waitAgain));
    const int shownSeconds = (remainingMs + 999) / 1000;
    if (shownSeconds > 1)
        m_backfillWait->start(remainingMs - (shownSeconds - 1) * 1000);
}

void amibrokerlivedata2::backfillDone()
{
    BackfillRun& run = *backfillRun;
    run.succeeded(importWorker->backfillImported);
    ++m_runAnswers;
    if (run.state() == BackfillRun::State::Intraday) {
        if (m_filling)
            m_fillImported.add(importWorker->backfillImported);
        if (importWorker->backfillHole)
            settleJudgedHole();
    }
    // One archive is one run; an intraday run goes on at doAutoBackFill().
    if (run.state() == BackfillRun::State::EndOfDay)
        run.next();
    showBackfillState();
}

void amibrokerlivedata2::on_pushButton_clicked()
{
    auto* dialog = new eoddata(this);
    eodDialog = dialog;
    dialog->setModal(true);
    connect(dialog, &eoddata::doBackfill, this, &amibrokerlivedata2::eodBackfillButton_clicked);
    dialog->show();
}

void amibrokerlivedata2::eodBackfillButton_clicked(QString symbol)
{
    // A gap fill gives way to the user's archive and goes on after it.
    const bool running = backfillRun->isActive() && !m_filling;

    // Without the server settings of the start there is no address to ask: asking for the bare archive name
    // would only fail again and again.
    if (!running && oneDayBackfillUrl.isEmpty()) {
        informPlain(this, QStringLiteral("EOD Backfill"),
            QStringLiteral("The end-of-day archives cannot be fetched: the backfill server's settings could not be "
                           "read at start.\nPlease check the network connection and restart Ferolux."));
        return;
    }

    pauseGapFill();
    // The choice comes from the dialog that sent it, which still exists while it emits; a dialog that is gone
    // is never read.
    if (auto* dialog = qobject_cast<eoddata*>(sender()))
        importWorker->eodWatchListOnly = dialog->watchListOnly;
    else if (eodDialog)
        importWorker->eodWatchListOnly = eodDialog->watchListOnly;

    ui->backfillButton->setEnabled(false);

    if (running) {
        // A second "Backfill" stops the download on its way; nothing of it is unpacked or imported.
        endBackfillRun();
        logRunEnd(QStringLiteral("stopped"));
        startGapFillSoon();
        return;
    }

    oneDayBackfillUrl = BackfillUrl::endOfDayBase(oneDayBackfillUrl);
    startArchiveRun(oneDayBackfillUrl + symbol);
}

void amibrokerlivedata2::startArchiveRun(const QString& url)
{
    MyDownloader* downloader = backfillDownloader;
    disconnectIntradayBackfill();
    downloader->pollTimer->stop();
    m_runOrigin = BackfillRun::Origin::EndOfDay;
    m_runClock.start();
    m_runAnswers = 0;
    EventLog::info("eod", QStringLiteral("EOD archive %1").arg(EventLog::url(url)));
    backfillRun->start(BackfillRun::Kind::EndOfDay, { url });
    downloader->take(DownloadJob::endOfDay(backfillRun->next(), FeroluxConfig::current()));
    connect(
        downloader, &MyDownloader::downloadfinished, this, &amibrokerlivedata2::doEodBackfill, Qt::UniqueConnection);
    // One archive is fetched once.
    connect(downloader, &MyDownloader::downloadfinished, downloader->pollTimer, &QTimer::stop, Qt::UniqueConnection);
    connect(downloader, &MyDownloader::unpackFailed, this, &amibrokerlivedata2::eodUnpackFailed, Qt::UniqueConnection);
    connect(downloader, &MyDownloader::responseError, this, &amibrokerlivedata2::responseError, Qt::UniqueConnection);
    connect(
        downloader, &MyDownloader::updateProgress2, this, &amibrokerlivedata2::updateProgress2, Qt::UniqueConnection);
    connect(importWorker, &liveDataUpdator::eodBackfillDone, this, &amibrokerlivedata2::eodBackfillDone,
        Qt::UniqueConnection);
    ui->backfillButton->setEnabled(true);
    downloader->pollTimer->start();
    downloader->timeoutTimer->start();
    showBackfillState();
}

void amibrokerlivedata2::doEodBackfill()
{
    // The import runs from the event loop, posted there by the worker's thread.
    importWorker->run(1);
    importWorker->start();
}

void amibrokerlivedata2::eodBackfillDone()
{
    ui->progressBarRT->setFormat(backfillRun->endText());
    logRunEnd(backfillRun->endText());
    startGapFillSoon();
}

void amibrokerlivedata2::eodUnpackFailed(QString reason)
{
    // Nothing of the archive is imported; the download is over.
    endBackfillRun();
    ui->progressBarRT->setFormat(QStringLiteral("EOD failed: %1").arg(reason));
    logRunEnd(QStringLiteral("EOD failed: %1").arg(reason));
    startGapFillSoon();
}
