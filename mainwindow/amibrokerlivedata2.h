#pragma once

#include "feed/backfillrun.h"
#include "feed/gapfill.h"
#include "feed/segments.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QCloseEvent;
class QKeyEvent;
class QRadioButton;
class MyDownloader;
class ProgressThrottle;
class QuoteTableView;
class LinkWatch;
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
    GapFill gapFill; // the symbols whose hole from a gap still waits to be filled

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
    // The daily restart's close: saves and closes, but leaves AmiBroker running whatever the settings say.
    void closeForDailyRestart();

    // Asks for the file name of "Save" (saving true) or "Load"; unset means the desktop's file dialogs.
    // An empty answer means cancelled.
    std::function<QString(bool saving)> askWatchListFileName;

public slots:
    void enableInterface(QString MachineID, QStringList daysbox, QString message);
    void showStatusMessage(QString message);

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
    void startIntradayRun(const QList<BackfillRun::Request>& requests);
    void showBackfillState();
    void backfillRequestFailed();
    void disconnectIntradayBackfill();
    void disconnectEodBackfill();
    void watchForTheEndOfTheSession();
    void startLinkWatch();
    // The symbols a gap fill asks for: the start-up backfill's rows, each symbol once.
    QStringList gapFillSymbols() const;
    // Runs the waiting gap fill unless a backfill run is in progress or the feed is in a gap; soon() from the
    // event loop, once the run that just ended has finished its own step.
    void startGapFill();
    void startGapFillSoon();
    // Gives way: the fill's request on its way is dropped and its symbols not yet fetched keep waiting.
    void pauseGapFill();
    void endGapFill();
    void gapFillSettled();

    bool m_filling = false; // the backfill run in progress is the gap fill
    int m_fillSize = 0; // symbols the fill set out to fetch

    ProgressThrottle* m_backfillProgress = nullptr; // progressBarRT's reports, at most every 100 ms
    ProgressThrottle* m_liveProgress = nullptr; // progressBar's, likewise; made with the first report
    bool m_configured = false; // enableInterface has run: the watch list is the user's
    bool m_closed = false; // the close sequence has run
    bool m_keepAmibroker = false;
};
