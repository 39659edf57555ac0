#pragma once

#include "feed/backfillrun.h"
#include "feed/feedstatus.h"
#include "feed/fillcompleteness.h"
#include "feed/historyholes.h"
#include "feed/quotelines.h"
#include "feed/runprogress.h"
#include "feed/segments.h"
#include "feed/symbolsilence.h"
#include "net/livefigures.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

class QCloseEvent;
class QKeyEvent;
class QRadioButton;
class QTimer;
class QUrl;
class MyDownloader;
class ProgressThrottle;
class QuoteTableView;
class LinkWatch;
class MessageLog;
class liveDataUpdator;
class settings;
class eoddata;
class QSqlQuery;

namespace Ui {
class amibrokerlivedata2;
}

// The working window: segment choice, symbol list, watch list as the quote table, backfill controls,
// progress bars, status line, user identifier and messages. It owns the import worker (which holds the
// watch list and AmiBroker's automation object), the backfill downloader and the settings dialog.
//
// Its sources are split by subject: amibrokerlivedata2.cpp (construction, hand-over, small buttons, close),
// databasecheck.cpp (opening the account database), livefeed.cpp (live request and feed), quotetable.cpp
// (quote table), backfill.cpp (intraday and end-of-day backfill), catalogue.cpp (segments and symbol list) and
// watchlist.cpp (watch-list editing and files) and gapfill.cpp (the live feed's gaps, their fill, stale rows).
class amibrokerlivedata2 : public QDialog {
    Q_OBJECT
public:
    explicit amibrokerlivedata2(QWidget* parent = nullptr);
    ~amibrokerlivedata2() override;

    Ui::amibrokerlivedata2* ui;
    liveDataUpdator* importWorker = nullptr;
    MyDownloader* backfillDownloader = nullptr;
    MyDownloader* liveDownloader = nullptr; // created when the live feed starts
    settings* settingsDialog = nullptr;
    // The backfill run that backfillButton shows and stops; its queue is the import worker's backfillQueue.
    std::unique_ptr<BackfillRun> backfillRun;
    QPointer<eoddata> eodDialog; // the end-of-day dialog opened last; null once it is gone
    LinkWatch* linkWatch = nullptr; // watches the live feed for gaps, from the start of the feed on
    HistoryHoles historyHoles; // the symbols whose hole from a gap still waits to be filled
    LiveFigures liveFigures; // the live downloader's figures since the last summary
    FeedStatus feedStatus; // what statusLabel tells of the link and the feed
    MessageLog* messages = nullptr; // the lines of messageBox
    int liveSummaryIntervalMs = 600000; // how often the event log gets the live feed's summary

    QString amibrokerDatabasePath; // native path of the AmiBroker database folder
    QString urlScheme;
    QString currentExchange;
    std::array<bool, Segments::count> segmentChecked {};
    QMap<QString, QStringList> catalogueCache;
    QString contactSupportLink;
    QString SecureKey;
    QString txtBackfillPath;
    QString NetworkDataPathGet;
    QString NetworkDataPathPost;
    QString oneDayBackfillUrl;

    QSqlDatabase accountDatabase; // the import worker's connection, kept by openAccountDatabase()
    QSqlQuery* accountQuery = nullptr; // the shared query object

    int ltpUnchangedCount = 0;
    int ltqUnchangedCount = 0;

    // Opens the account database: three attempts, then two boxes and the end of the process.
    void openAccountDatabase();

    // Fills the symbol list for one exchange value, from memory or from the catalogue.
    void loadSymbolList(QString exchange);
    QStringList querySymbols(QString exchange);

    // Restores the watch list from the settings store, dropping entries whose exchange value is unknown.
    void restoreWatchList();

    // The seven segment buttons in segment order (cash, future, option, comm, curr, spot, agricomm).
    QList<QRadioButton*> segmentButtons() const;

    // The exchange values that take part in backfill: those of the enabled segment buttons, in segment order.
    QStringList backfillExchanges() const;
    // The saving steps of the close sequence: segment flags, watch list, layout (when asked for) and AmiBroker's
    // database. Every way the window goes runs them: its close, the daily restart, the end of the event loop and
    // a log-off or shut-down of the desktop.
    void saveSession();
    // Its first step: the segment flags and the watch list, on disk at once. Every edit of the watch list (Add
    // Symbol, a row's delete, Delete All, Load) stores them too (storeEdit), so that a crash or a kill loses no
    // edit.
    void storeWatchList();
    void storeEdit();
    // The daily restart's close: saves and closes, but leaves AmiBroker running whatever the settings say.
    void closeForDailyRestart();

    // Asks for the file name of "Save" (saving true) or "Load"; unset means the desktop's file dialogs.
    // An empty answer means cancelled.
    std::function<QString(bool saving)> askWatchListFileName;
    // Hands "Contact Support"'s address to the desktop; false when nothing could open it. Unset means
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl& url)> openSupportUrl;

public slots:
    void enableInterface(QString MachineID, QStringList daysbox, QString message);
    // The connectivity probe's text (FeedStatus::probeText()): statusLabel shows it while the live feed is well,
    // and the feed's own state while it is not.
    void showStatusMessage(QString message);
    void showProbeResult(bool reaches);
    // Why the offered update was not installed, as the box at start said it; a line in Messages.
    void showUpdateNotice(const QString& notice);

    // live feed
    void on_connectButton_clicked();
    void updateProgress(QString progress, QString speed);
    void updateProgress2(QString progress, QString speed);
    void responseError();
    void updateUrlDataState();

    // quote table
    void addDisplayTable();
    void updateDisplayTable();
    void closeButtonClicked(bool clicked);

    // gaps of the live feed
    void liveAnswered();
    void linkLost(QDateTime began);
    void linkBack(QDateTime began, QDateTime ended);
    void markStaleRows(qint64 nowMs);

    // backfill
    void on_backfillButton_clicked();
    void backfillButtonClicked(bool clicked);
    void do5DayBackfill();
    void doAutoBackFill();
    void backfillDone();
    void on_pushButton_clicked();
    void eodBackfillButton_clicked(QString symbol);
    void doEodBackfill();
    void eodBackfillDone();
    void eodUnpackFailed(QString reason);

    // small buttons and restart
    void on_copyIDButton_clicked();
    void on_contactSupportButton_clicked();
    void on_amibrokerPathButton_clicked();
    void on_restartButton_clicked();

    // segments
    void on_cashBox_toggled(bool checked);
    void on_futureBox_toggled(bool checked);
    void on_optionBox_toggled(bool checked);
    void on_commBox_toggled(bool checked);
    void on_currBox_toggled(bool checked);
    void on_spotBox_toggled(bool checked);
    void on_agricommBox_toggled(bool checked);

    // watch list
    void on_selectAll_clicked();
    void on_selectNone_clicked();
    void on_addSelected_clicked();
    void on_DeleteAll_clicked();
    void on_save_list_clicked();
    void on_load_list_2_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void segmentToggled(int segment, bool checked);

    // The symbol and exchange value a row's buttons carry: of every row, or of the row whose button sent the
    // click (the quote table, as sender()).
    QList<BackfillRun::Row> tableRows() const;
    static BackfillRun::Row buttonTags(const QObject* sender);
    static BackfillRun::Row tagsOf(const QuoteTableView* table, int row);
    // Puts the requests on the run's queue; a run that begins so is of that origin.
    void startIntradayRun(const QList<BackfillRun::Request>& requests, BackfillRun::Origin origin);
    // Starts the download of an end-of-day archive, the user's or one set aside for a gap fill.
    void startArchiveRun(const QString& url);
    void logRunEnd(const QString& text);
    void showBackfillState();
    // Where the backfill downloader's transfer stands in its run, for the bar.
    RunProgress::Place backfillPlace(const MyDownloader* downloader) const;
    // While the request on its way waits for its next attempt (again) or, after failures before it, for its
    // first, the bar counts the seconds down until it leaves.
    void showBackfillWait(bool again);
    void refreshBackfillWait();
    // Ends the run in progress at once: the request on its way (or the unpack) is dropped unread, polling stops,
    // nothing of the run stays wired to the downloader, and the button reads "Backfill".
    void endBackfillRun();
    void backfillRequestFailed();
    void disconnectIntradayBackfill();
    void disconnectEodBackfill();
    void watchForTheEndOfTheSession();
    // The event log's summary of the live feed every liveSummaryIntervalMs, and at the close.
    void startLiveSummary();
    void logLiveSummary();
    void logWatchList();
    void showEventLogNotice(const QString& notice);
    void startLinkWatch();
    // Shows feedStatus in statusLabel, with the feed's gap, its symbols' holes and the gap fill as they are now.
    void showFeedStatus();
    // The symbols a gap fill asks for: the start-up backfill's rows, each symbol once.
    QStringList gapFillSymbols() const;
    // Runs the waiting gap fill unless a backfill run is fetching or importing, or the feed is in a gap; an
    // end-of-day archive that is asked again and again is set aside for it and resumed after it. soon() from
    // the event loop, once the run that just ended has finished its own step.
    void startGapFill();
    void startGapFillSoon();
    // Gives way: the fill's request on its way is dropped and its symbols not yet fetched keep waiting.
    void pauseGapFill();
    void endGapFill();
    // "Gap of 11:02:14 to 11:05:02": the holes the fill set out to fill, for the log.
    QString fillGapText() const;
    // What the fill's runs imported since it last reported, for the log; the count starts afresh.
    QString takeFillImported();
    // The request on its way was given up: the fill asks it again later, or, for another run's request during
    // a gap, the fill asks it once the link is back.
    void backfillGivenUp();
    // The fill could not fill the symbol: it stays owed, with its reason for Messages and its cause for the log,
    // and is asked again after its wait.
    void fillAgainLater(const QString& symbol, int days, const QString& reason, const QString& cause);
    // The feed's wall clock (the machine's before the link watch runs).
    QDateTime feedNow() const;
    // The hole that the answer to the request asked now is judged against: the symbol's, when it is owed and
    // (for a run other than the fill) the request asks for all the days the fill would; its end, when not known,
    // is the end of the last gap, or now.
    std::optional<HistoryHoles::Span> holeToJudge(const FillCompleteness::Ask& ask, const QDateTime& now) const;
    // The intraday answer just imported was judged against its symbol's hole: a complete one settles it, an
    // incomplete one leaves it owed (in the fill, to be asked again after its wait).
    void settleJudgedHole();
    // Every tick of the link watch: the fill's symbols whose wait is over are asked again, those whose hole
    // has grown too old are given up for good.
    void gapFillTick();
    // An end-of-day run that waits for its next attempt: no request in flight, nothing unpacked or imported.
    bool archiveIsWaiting() const;
    // The holes not filled yet, kept in the data root's hole file: read when the feed starts (a gap the last run
    // left open goes on), written whole when they change (now, or with at most a second's delay).
    void restoreHoles();
    void keepHoles(bool now);
    // The single symbols' holes that one answer opened and closed, and the trade times their first lines carry.
    void symbolHolesChanged(const SymbolSilence::Changes& changes);
    void noteTradesAfterHoles(const std::vector<QuoteLines::Entry>& entries);

    struct GivenUp {
        QString symbol;
        int days;
    };
    bool m_filling = false; // the backfill run in progress is the gap fill
    int m_fillRequests = 0; // the requests the gap fill in progress began with
    QSet<QString> m_fillSymbols; // the symbols the fill set out to fetch since it last reported
    BackfillRun::ImportTally m_fillImported; // what the fill's runs imported since it last reported
    QMap<QString, QString> m_fillFailures; // the fill's symbols given up since it last reported, with the reason
    QMap<QString, QString> m_fillCauses; // what failed for those of them whose requests failed, for the log
    QSet<QString> m_askedAgain; // the fill's symbols that wait to be asked again after a failure
    HistoryHoles::Span m_fillGap; // the earliest beginning and latest end of the holes the fill set out to fill
    QDateTime m_lastGapEnd; // the end of the last gap of the live feed
    QList<GivenUp> m_givenUpSinceAnswer; // other runs' requests given up since the last successful live answer
    QString m_setAsideArchive; // the end-of-day archive that waits for the fill
    quint64 m_keptRevision = 0; // of historyHoles, as the hole file has it
    bool m_keptLinkGap = false; // whether the hole file has the link's gap open
    bool m_holesRestored = false; // the hole file has been read: from then on it is written
    QElapsedTimer m_holesKept; // since the hole file was last written
    // The run in progress, for the event log.
    BackfillRun::Origin m_runOrigin = BackfillRun::Origin::User;
    QElapsedTimer m_runClock;
    int m_runAnswers = 0;

    ProgressThrottle* m_backfillProgress = nullptr; // progressBarRT's reports, at most every 100 ms
    QTimer* m_backfillWait = nullptr; // renews the bar's wait when its second changes
    bool m_waitAgain = false; // the wait is for another attempt of the request on its way
    ProgressThrottle* m_liveProgress = nullptr; // progressBar's, likewise; made with the first report
    bool m_configured = false; // enableInterface has run: the watch list is the user's
    bool m_closed = false; // the close sequence has run
    bool m_keepAmibroker = false;
    QElapsedTimer m_liveSummaryPeriod;
};
