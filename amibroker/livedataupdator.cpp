// The import worker: the watched lines of every live answer into AmiBroker, and the backfill imports.
#include "amibroker/livedataupdator.h"

#include "app/config.h"
#include "app/eventlog.h"
#include "app/folders.h"
#include "app/overwrite.h"
#include "app/paths.h"
#include "db/accountdatabase.h"
#include "feed/quotelines.h"
#include "feed/symbollines.h"
#include "net/mydownloader.h"
#include "platform/brokerautomation.h"
#include "platform/platform.h"

#include <QDir>
#include <QSet>

#include <limits>

liveDataUpdator::liveDataUpdator()
    : databaseFolder(Paths::native(Paths::databaseFolder()))
    , quoteFilePath(Paths::native(Paths::quoteFile()))
    , importFilePath(Paths::native(Paths::importFile()))
    , rtFormatPath(Paths::native(Paths::rtFormatFile()))
    , eodFormatPath(Paths::native(Paths::eodFormatFile()))
    , baseFolder(Paths::dataRoot())
    , backfillFolder(Paths::backfillFolder())
{
    amibroker = Platform::createBrokerAutomation();
    if (!amibroker || !amibroker->isConnected())
        EventLog::warning("broker",
            QStringLiteral("AmiBroker's automation object (Broker.Application) is missing: "
                           "quotes are shown but reach no chart"));
    else
        amibroker->reachChanged = [](bool reaching, const QString& text) {
            reaching ? EventLog::info("broker", text) : EventLog::warning("broker", text);
        };

    // Configured only; the main window opens it. The query is made now, on the unopened connection, and
    // serves every statement of the program.
    accountDatabase = AccountDatabase::configureConnection(FeroluxConfig::current());
    accountQuery = new QSqlQuery(accountDatabase);
    accountQuery->setForwardOnly(true);

    quoteFile.setFileName(QDir::fromNativeSeparators(quoteFilePath));
    importFile.setFileName(QDir::fromNativeSeparators(importFilePath));

    connect(this, &liveDataUpdator::doeodbackfill, this, &liveDataUpdator::doEodBackfill);
}

liveDataUpdator::~liveDataUpdator()
{
    wait(); // the thread only emits one signal; never destroy it while that runs
    delete accountQuery;
    accountQuery = nullptr;
    accountDatabase = QSqlDatabase();
    QSqlDatabase::removeDatabase(AccountDatabase::connectionName);
}

namespace {

// Reads the rest of an open file into `bytes`, in the buffer it has when that is its own and large enough.
void readWhole(QFile& file, QByteArray& bytes)
{
    constexpr qint64 largest = std::numeric_limits<int>::max() / 2;
    if (!bytes.isDetached())
        bytes = QByteArray(); // not to copy bytes that are about to be overwritten
    // One byte more than the file is said to hold shows its end; a file that grew meanwhile is read on.
    bytes.resize(static_cast<int>(qBound<qint64>(0, file.size() - file.pos(), largest)) + 1);
    int filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > largest)
                break;
            bytes.resize(bytes.size() * 2);
        }
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got <= 0)
            break;
        filled += static_cast<int>(got);
    }
    bytes.truncate(filled);
}

// A file handed to AmiBroker with bars of its symbol counts that symbol once.
void countImport(BackfillRun::Imported& imported, const QString& symbol, qint64 bars)
{
    imported.bars += bars;
    if (bars > 0 && !imported.symbols.contains(symbol))
        imported.symbols << symbol;
}

} // namespace

void liveDataUpdator::updateDataAmi()
{
    quoteFile.setFileName(QDir::fromNativeSeparators(quoteFilePath));
    importFile.setFileName(QDir::fromNativeSeparators(importFilePath));

    // A missing or unreadable quote file leaves an empty import file; AmiBroker is asked all the same. The
    // file's bytes are read as they are, so the one reading serves the table too; the import rule drops the CRs
    // that text mode would. The last answer's reading is let go first, so that this one reuses its buffers.
    m_readAnswer.clear();
    m_reading.importLines.truncate(0);
    m_readGeneration = -1;
    // The live downloader keeps the answer it has just written to the quote file: its bytes serve as they are.
    if (const auto* downloader = qobject_cast<const MyDownloader*>(sender())) {
        m_answerBuffer = downloader->replyBuffer;
    } else if (quoteFile.open(QIODevice::ReadOnly)) {
        readWhole(quoteFile, m_answerBuffer);
        quoteFile.close();
    } else {
        m_answerBuffer.clear();
    }
    QuoteLines::read(m_answerBuffer, watchedNames(), m_reading);
    m_readAnswer = m_answerBuffer;
    m_readGeneration = m_watchedGeneration;
    const bool written = overwriteFile(importFile, m_reading.importLines, QIODevice::Text);

    if (amibroker) {
        // A broker that reads the file itself takes the lines as they were read here; an unwritten file it reads.
        if (written)
            amibroker->importWritten(0, importFilePath, rtFormatPath, m_reading.importLines, m_reading.importLayout);
        else
            amibroker->import(0, importFilePath, rtFormatPath);
        amibroker->refreshAll();
    }
    emit updateDisplayTable();
}

const QuoteLines::Watched& liveDataUpdator::watchedNames()
{
    // Comparing with the list the names were taken from is cheap, and free while the two still share their data.
    if (!m_watchedNames || m_watchedNamesFor != selectedSymbolsList) {
        m_watchedNames = std::make_unique<QuoteLines::Watched>(selectedSymbolsList);
        m_watchedNamesFor = selectedSymbolsList;
        ++m_watchedGeneration;
    }
    return *m_watchedNames;
}

const std::vector<QuoteLines::Entry>& liveDataUpdator::tableEntries(const QByteArray& answer)
{
    const QuoteLines::Watched& watched = watchedNames();
    // The answer read by the import is as a rule the same buffer: no need to compare its bytes.
    const bool same = m_readAnswer.size() == answer.size()
        && (m_readAnswer.constData() == answer.constData() || m_readAnswer == answer);
    if (m_readGeneration != m_watchedGeneration || !same) {
        m_readAnswer = answer;
        QuoteLines::tableEntries(m_readAnswer, watched, m_reading.entries);
        m_readGeneration = m_watchedGeneration;
    }
    return m_reading.entries;
}

void liveDataUpdator::doBackFill()
{
    const QString path = baseFolder + QLatin1Char('/') + Paths::backfillFileName;
    // The downloader that has just written the file still holds its bytes.
    QByteArray answer;
    if (const auto* downloader = qobject_cast<const MyDownloader*>(sender())) {
        answer = downloader->replyBuffer;
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            readWhole(file, answer);
    }
    if (backfillHole) {
        backfillJudgement = FillCompleteness::judge(answer, backfillAsk, *backfillHole);
    } else {
        backfillJudgement = {};
        backfillJudgement.verdict = FillCompleteness::Verdict::Reached;
        backfillJudgement.importBytes = FillCompleteness::importableBytes(answer);
    }
    const SymbolLines::Sifted sifted
        = SymbolLines::siftFile(path, backfillSymbol, Paths::siftedImportFile(), backfillJudgement.importBytes);
    backfillImported = {};
    backfillImported.droppedLines = sifted.dropped;
    // A file that could not be sifted may still hold other symbols' lines: it is not imported.
    if (amibroker && sifted.ok) {
        amibroker->import(0, Paths::native(sifted.importPath), Paths::native(Paths::backfillFormatFile()));
        countImport(backfillImported, backfillSymbol, sifted.bars);
    }
    emit backfillDone();
    emit doAutoBackfill();
}

QString liveDataUpdator::eodFileSymbol(const QString& name)
{
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
    return name;
}

QStringList liveDataUpdator::eodImportNames(const QStringList& entries, bool watchListOnly, const QStringList& watched)
{
    if (!watchListOnly)
        return entries;
    const QSet<QString> names(watched.cbegin(), watched.cend());
    QStringList chosen;
    for (const QString& entry : entries) {
        QString symbol = entry;
        if (symbol.endsWith(QLatin1String(".txt"), Qt::CaseSensitive))
            symbol.chop(4);
        if (names.contains(symbol))
            chosen.append(entry);
    }
    return chosen;
}

void liveDataUpdator::doEodBackfill()
{
    // Regular files only: a folder or a link in the archive is never handed to AmiBroker.
    const QStringList entries
        = QDir(backfillFolder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    backfillImported = {};
    for (const QString& name : eodImportNames(entries, eodWatchListOnly, selectedSymbolsList)) {
        const QString symbol = eodFileSymbol(name);
        const SymbolLines::Sifted sifted
            = SymbolLines::siftFile(backfillFolder + QLatin1Char('/') + name, symbol, Paths::siftedImportFile());
        backfillImported.droppedLines += sifted.dropped;
        if (amibroker && sifted.ok) {
            amibroker->import(0, Paths::native(sifted.importPath), eodFormatPath);
            countImport(backfillImported, symbol, sifted.bars);
        }
    }
    Folders::emptyFolder(backfillFolder);
    emit backfillDone();
    emit eodBackfillDone();
}

void liveDataUpdator::run(int type) { jobType = type; }

void liveDataUpdator::run()
{
    if (jobType == 1)
        emit doeodbackfill();
}
