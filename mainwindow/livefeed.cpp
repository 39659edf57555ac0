// The main window's live feed: the request, its progress and its state.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "mainwindow/messagelog.h"
#include "mainwindow/progressthrottle.h"
#include "net/downloadjob.h"
#include "net/liveurl.h"
#include "net/mydownloader.h"
#include "platform/brokerautomation.h"

#include <QFontMetrics>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>

namespace {

QString noBrokerMessage()
{
    return QStringLiteral("Quotes cannot reach AmiBroker: its automation server (Broker.Application) could not be "
                          "started. Install AmiBroker, or start it once, then restart Ferolux. Quotes are still "
                          "shown here.");
}
} // namespace

void amibrokerlivedata2::on_connectButton_clicked()
{
    // The feed is started once per window; the button is hidden and disabled from then on.
    if (liveDownloader)
        return;

    const DownloadJob job
        = DownloadJob::live(LiveUrl::initialUrl(urlScheme, NetworkDataPathGet, ui->machineIDLabel->text(), SecureKey),
            FeroluxConfig::current());
    liveDownloader = new MyDownloader(job.fileName, job.url, job.destination, job.method);
    Cycle::adopt(liveDownloader);
    connect(liveDownloader, &QObject::destroyed, this, [this] { liveDownloader = nullptr; });

    liveDownloader->take(job);
    liveDownloader->figures = &liveFigures;
    startLiveSummary();
    liveDownloader->pollTimer->start();
    liveDownloader->timeoutTimer->start();
    liveDownloader->start();
    // The first request does not wait for the first tick: it leaves as soon as the event loop runs again, by
    // which time the start has re-targeted the feed at the restored watch list; the ticks follow as ever. The
    // thread, which only arms polling, has ended by then, so the request finds polling armed and disarms it.
    liveDownloader->wait();
    QTimer::singleShot(0, liveDownloader, &MyDownloader::requestData);

    connect(liveDownloader, &MyDownloader::updateProgress, this, &amibrokerlivedata2::updateProgress);
    connect(liveDownloader, &MyDownloader::downloadfinished, importWorker, &liveDataUpdator::updateDataAmi);
    // After the import, whose reading of the answer tells the link watch whether it held a quote.
    connect(liveDownloader, &MyDownloader::downloadfinished, this, &amibrokerlivedata2::liveAnswered);
    startLinkWatch();

    if (BrokerAutomation* broker = importWorker->amibroker.get()) {
        // Quotes are still fetched and shown; the user has to know that no chart gets them.
        if (!broker->isConnected())
            messages->append(noBrokerMessage(), MessageLog::Tone::Warning);
        broker->activateWindow();
        broker->loadDatabase(amibrokerDatabasePath);
    }

    ui->connectButton->setEnabled(false);
}

void amibrokerlivedata2::updateUrlDataState()
{
    // Before the feed has started there is no downloader to re-target: the feed's first request uses the
    // fixed list, and the next rebuild brings in the watch list. The table is rebuilt either way.
    if (liveDownloader) {
        const LiveUrl::Request request = LiveUrl::watchListRequest(urlScheme, NetworkDataPathGet, NetworkDataPathPost,
            ui->machineIDLabel->text(), importWorker->selectedSymbolsList, SecureKey);
        liveDownloader->method = request.method;
        liveDownloader->url = QUrl(request.url, QUrl::TolerantMode);
    }
    addDisplayTable();
}

void amibrokerlivedata2::updateProgress(QString progress, QString speed)
{
    // An answer reports many times on its way; the bar is repainted at most every 100 ms.
    if (!m_liveProgress)
        m_liveProgress = new ProgressThrottle(ui->progressBar, this);
    m_liveProgress->show(LiveUrl::progressValue(progress), QStringLiteral("Tick Data : %1").arg(speed));
}

void amibrokerlivedata2::updateProgress2(QString progress, QString speed)
{
    auto* downloader = qobject_cast<MyDownloader*>(sender());
    if (!downloader)
        downloader = backfillDownloader;
    // The run and its place come first; the speed goes where the bar has no room for it.
    const QProgressBar* bar = ui->progressBarRT;
    const QFontMetrics metrics(bar->font());
    const int room = bar->contentsRect().width() - 2 * metrics.averageCharWidth();
    const QString text = RunProgress::transferText(backfillPlace(downloader), speed,
        [&metrics, room](const QString& candidate) { return metrics.horizontalAdvance(candidate) <= room; });
    // A backfill of many small files reports far more often than anyone can read.
    m_backfillProgress->show(LiveUrl::progressValue(progress), text);
}

void amibrokerlivedata2::responseError()
{
    ui->backfillButton->setEnabled(true);
    backfillRequestFailed();
}
