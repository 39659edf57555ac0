#pragma once

#include "feed/backfillrun.h"
#include "feed/fillcompleteness.h"
#include "feed/historyholes.h"
#include "feed/quotelines.h"

#include <QByteArray>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

class BrokerAutomation;

// Holds the link to AmiBroker (its automation object), the watch list as two parallel lists, the fixed
// paths of the quote and import files and of the import definitions, and the account database connection
// with the program's one query object. After every live answer it hands the watched lines to AmiBroker.
class liveDataUpdator : public QThread {
    Q_OBJECT
public:
    liveDataUpdator();
    ~liveDataUpdator() override;

    QStringList selectedSymbolsList; // symbol names of the watch list
    QStringList corrExchList; // exchange value of the symbol at the same position
    QFile importFile;
    QFile quoteFile;
    QString databaseFolder; // native
    QString quoteFilePath; // native
    QString importFilePath; // native
    QString rtFormatPath; // native
    QString eodFormatPath; // native
    QString baseFolder; // forward slashes
    QString backfillFolder; // forward slashes
    std::unique_ptr<BrokerAutomation> amibroker;
    QSqlDatabase accountDatabase; // connection "MYSQLConn", opened by the main window
    QSqlQuery* accountQuery = nullptr; // the shared forward-only query object
    int jobType = 0; // 1 = end-of-day import
    QStringList backfillQueue;
    bool eodWatchListOnly = true; // the end-of-day import takes only files of watch-list symbols
    QString backfillSymbol; // the symbol of the intraday answer on its way: only its lines are imported
    BackfillRun::Imported backfillImported; // what the last intraday or end-of-day import handed over
    // The intraday request on its way, and the hole of its symbol that its answer is judged against (none: the
    // answer settles no hole, and only its complete lines count).
    FillCompleteness::Ask backfillAsk;
    std::optional<HistoryHoles::Span> backfillHole;
    FillCompleteness::Judgement backfillJudgement; // of the last intraday answer

    // The watch list's names as the quote lines are read against them (by the live import and the quote
    // table), kept from one answer to the next until the watch list changes.
    const QuoteLines::Watched& watchedNames();

    // The quote table's entries of an answer (QuoteLines::tableEntries), as the last live import read them when
    // it read the same bytes for the same watch list; read anew otherwise. Valid until the next call or import.
    const std::vector<QuoteLines::Entry>& tableEntries(const QByteArray& answer);

    // The entries of the backfill folder that the end-of-day import takes, in their order: all of them, or
    // with watchListOnly those whose name without one trailing ".txt" is a watched symbol.
    static QStringList eodImportNames(const QStringList& entries, bool watchListOnly, const QStringList& watched);
    // The symbol an end-of-day file holds: its name without a trailing ".txt" in any letter case.
    static QString eodFileSymbol(const QString& name);

public slots:
    // Hands the watched lines of the live answer to AmiBroker. Called by the live downloader's downloadfinished(),
    // it takes the answer from the downloader's buffer; called otherwise, it reads the quote file.
    void updateDataAmi();
    void run(int type);
    // Imports the intraday backfill file's complete lines of backfillSymbol, judges the answer against
    // backfillHole into backfillJudgement, then emits backfillDone() and doAutoBackfill().
    void doBackFill();
    // Imports the unpacked end-of-day files (only the watch list's, when eodWatchListOnly is set), each with
    // only the lines of the symbol it is named after, empties the backfill folder, then emits backfillDone()
    // and eodBackfillDone().
    void doEodBackfill();

signals:
    void updateDisplayTable();
    void doeodbackfill();
    void backfillDone();
    void doAutoBackfill();
    void eodBackfillDone();

protected:
    void run() override; // emits doeodbackfill() when jobType is 1

private:
    std::unique_ptr<QuoteLines::Watched> m_watchedNames;
    QStringList m_watchedNamesFor;
    int m_watchedGeneration = 0; // counts the watch lists the names were made for
    QByteArray m_readAnswer; // the answer the entries point into
    QuoteLines::Reading m_reading; // its entries, and the import's lines of the last live answer
    int m_readGeneration = -1;
    QByteArray m_answerBuffer; // the quote file's bytes, read into the same buffer each answer
};
