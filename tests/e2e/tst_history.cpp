// History that equals the market: the real program on a private X server, against vendor-sim's one market, the
// test MariaDB and the stand-in broker, through faults of the link, of the live answers, of the fills and of the
// process itself. After each, every closed minute that the stand-in stored of every watched symbol is the
// market's own bar, and no "Gap filled" was said while a minute of the gap differed.
#include "app/paths.h"
#include "support/realprogram.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/vendorsim.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <memory>
#include <signal.h>

namespace {

const QString mainWindowTitle = QStringLiteral("\\(Ferolux 4\\.02 M\\)$");
constexpr int limit = eventLimitMs;
const QStringList watched { "ACC", "SBIN", "INFY", "TCS", "NIFTY-I" };
const QStringList exchanges { "CASH", "CASH", "CASH", "CASH", "FUTURE" };
// The market's trades lie at least tradeSpacing seconds apart and the program's gap limit is below that: an
// answer late enough to miss a trade has also opened a gap, whose fill must bring the market's bars.
constexpr int gapSeconds = 3;
constexpr int tradeSpacing = 4;
// A fault spans the end of a minute: its first part lies in a minute that is closed when the fill runs, so that
// a claim of a filled gap can be held to it at once; its second part, in the first minute compared or a later one,
// is long enough for two trades, the first of which only a fill can bring.
constexpr int faultSecondsBefore = 6;
constexpr int faultSeconds = 14;
constexpr int startupDays = 5; // the start-up backfill's d

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QDateTime minuteOf(const QDateTime& t) { return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute())); }
QDateTime now() { return QDateTime::currentDateTime(); }

// Minutes from `from` up to, not including, `to`.
struct Span {
    QDateTime from, to;
};

// "SYMBOL yyyyMMdd HH:mm" -> "open,high,low,close,volume"
using Bars = QMap<QString, QString>;

QString spansText(const QList<Span>& spans)
{
    QStringList out;
    for (const Span& s : spans)
        out << s.from.toString(QStringLiteral("MM-dd HH:mm")) + QStringLiteral(" to ")
                + s.to.toString(QStringLiteral("MM-dd HH:mm"));
    return out.join(QStringLiteral(", "));
}

// The bars of those minutes that the stand-in broker's quote store holds.
Bars storedBars(const QString& root, const QStringList& symbols, const QList<Span>& spans)
{
    Bars bars;
    const QString file = root + QStringLiteral("/Amibroker/FLX1000/quotes.db");
    if (!QFile::exists(file))
        return bars;
    const QString name = QStringLiteral("reader-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            for (const Span& span : spans) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT ticker, date, time, open, high, low, close, volume FROM quotes "
                                         "WHERE time <> '' AND date || ' ' || time >= ? AND date || ' ' || time < ?"));
                q.addBindValue(span.from.toString(QStringLiteral("yyyy-MM-dd HH:mm:00")));
                q.addBindValue(span.to.toString(QStringLiteral("yyyy-MM-dd HH:mm:00")));
                if (!q.exec()) {
                    bars.insert(QStringLiteral("! the quote store"), q.lastError().text());
                    continue;
                }
                while (q.next()) {
                    const QString ticker = q.value(0).toString();
                    if (!symbols.contains(ticker))
                        continue;
                    QStringList values;
                    for (int i = 3; i < 7; ++i)
                        values << QString::number(q.value(i).toDouble(), 'f', 2);
                    values << QString::number(qRound64(q.value(7).toDouble()));
                    bars.insert(ticker + QLatin1Char(' ') + q.value(1).toString().remove(QLatin1Char('-'))
                            + QLatin1Char(' ') + q.value(2).toString().left(5),
                        values.join(QLatin1Char(',')));
                }
            }
        } else {
            bars.insert(QStringLiteral("! the quote store"), db.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return bars;
}

// The differences of the stored bars from the market's, the first few of them, and how many there are.
QString differences(const Bars& market, const Bars& stored, int* count = nullptr)
{
    QStringList lines;
    int n = 0;
    auto note = [&](const QString& key, const QString& want, const QString& have) {
        if (++n <= 8)
            lines << QStringLiteral("%1: market %2, stored %3").arg(key, want, have);
    };
    for (auto it = market.cbegin(); it != market.cend(); ++it)
        if (stored.value(it.key()) != it.value())
            note(it.key(), it.value(), stored.value(it.key(), QStringLiteral("nothing")));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!market.contains(it.key()))
            note(it.key(), QStringLiteral("no trade"), it.value());
    if (count)
        *count = n;
    if (n == 0)
        return {};
    return QStringLiteral("%1 of %2 minute bars differ: %3")
        .arg(n)
        .arg(market.size())
        .arg(lines.join(QStringLiteral("; ")));
}

// One line of the program's event log: its time, subject and text.
struct LogLine {
    QDateTime time;
    QString subject;
    QString text;
};

LogLine parseLogLine(const QString& line)
{
    static const QRegularExpression layout(QStringLiteral("^(\\S{23})\\S* +\\S+ +(\\S+) +(.*)$"));
    const auto m = layout.match(line);
    if (!m.hasMatch())
        return { {}, {}, line };
    return { QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), m.captured(2),
        m.captured(3) };
}

// The end of a fill that says the gap is filled.
bool claimsFilled(const QString& text)
{
    return text.contains(QLatin1String("Gap filled")) || text.contains(QLatin1String(" filled for all "));
}

bool faulted(const QString& requestLine)
{
    static const QRegularExpression clean(QStringLiteral("-> \\d+ \\d+$"));
    return !clean.match(requestLine).hasMatch();
}

} // namespace

// One row's world and the watch on it: data root and settings, a database, vendor-sim with spaced trades, the
// program (started again after a kill), and the minutes to compare.
class HistoryCase {
public:
    explicit HistoryCase(const QString& display, bool startupBackfill)
        : m_display(display)
        , m_startupBackfill(startupBackfill)
        , m_userId(QUuid::createUuid().toString(QUuid::Id128).toUpper())
        , m_key(QStringLiteral("K") + QUuid::createUuid().toString(QUuid::Id128).left(20))
    {
        m_env.installDataFiles();
        m_sim = std::make_unique<VendorSim>(QStringList { QStringLiteral("--port"), QStringLiteral("0"),
            QStringLiteral("--probe-port"), QStringLiteral("0"), QStringLiteral("--verbose"), QStringLiteral("--uid"),
            m_userId, QStringLiteral("--hash"), m_key, QStringLiteral("--around-the-clock"),
            QStringLiteral("--trade-spacing"), QString::number(tradeSpacing) });
        const QString root = Paths::native(m_env.root());
        m_intradayImport = QStringLiteral("Import(0,%1/autobackfill.txt,%1/dataFormat.dll)").arg(root);
    }

    // The account, the configuration and the settings a user left.
    bool prepare(QString& error)
    {
        if (!m_sim->isReady())
            return (error = QStringLiteral("vendor-sim did not start")), false;
        if (!m_db.isReady())
            return (error = m_db.error()), false;
        const QString host = m_sim->hostPort();
        if (!m_db.addAccount(QStringLiteral("OTHER,") + m_userId, m_key, host + QStringLiteral("/rt/get"),
                host + QStringLiteral("/rt/post"), host + QStringLiteral("/backfill"))
            || !m_db.setUpdate(QStringLiteral("4.02"), QString())
            || !m_db.exec(QStringLiteral("INSERT INTO Brixel_settings VALUES (1, '20261217', 'oneday', 'fiveday')")))
            return (error = QStringLiteral("cannot seed the account")), false;
        QMap<QString, QString> config = TestEnvironment::programConfig(m_db.config(), m_sim->probePort(), host);
        config.insert(QStringLiteral("backfill/gapSeconds"), QString::number(gapSeconds));
        m_env.writeConfigFile(config);
        QSettings settings(m_env.settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("value"), m_userId);
        settings.setValue(QStringLiteral("selectedSymbolsList"), watched);
        settings.setValue(QStringLiteral("corrExchList"), exchanges);
        settings.setValue(QStringLiteral("disableAutoBackfill5"), !m_startupBackfill);
        settings.sync();
        return true;
    }

    // Starts the program and waits for its window; the first start also sets the first minute to compare.
    bool start()
    {
        const QDateTime launched = now();
        m_program = std::make_unique<RealProgram>(m_display);
        if (!m_program->start())
            return false;
        m_window = m_program->waitForWindow(mainWindowTitle, startLimitMs);
        if (m_window.isEmpty())
            return false;
        const int answersBefore = liveLines().size();
        if (!waitFor([&] { return liveLines().size() >= answersBefore + 2; }, limit))
            return false;
        if (!m_firstMinute.isValid()) {
            m_launched = launched;
            // The first whole minute after the program's quotes began: of the minute it began in, the trades
            // before its start were never its to see.
            m_firstMinute = minuteOf(now()).addSecs(60);
        }
        return true;
    }

    // What the start did to history is done: the start-up backfill (one request per symbol) and the fill of a
    // gap that a slow start opened are imported.
    bool waitStartSettled()
    {
        const bool settled = waitFor(
            [&] {
                const int imports = intradayImports();
                return (!m_startupBackfill || imports >= watched.size()) && !gapOpen()
                    && (gapsBegan() == 0 || !lastFillClaim().isEmpty()) && imports == backfillAnswers(false);
            },
            limit);
        m_startupCovered = settled && m_startupBackfill;
        return settled;
    }

    // Waits until `secondsBefore` seconds before the start of the first minute compared, or of a later one, so
    // that a fault begun then spans that minute's start.
    bool waitFaultStart(int secondsBefore)
    {
        QDateTime at = m_firstMinute.addSecs(-secondsBefore);
        while (at < now().addSecs(1))
            at = at.addSecs(60);
        return waitFor([&] { return now() >= at; }, 3 * 60000);
    }

    // Marks where the fault begins in the logs.
    void markFault()
    {
        m_faultLogMark = logLines().size();
        m_faultLiveMark = liveLines().size();
    }

    // The live service answered with a fault since the mark, and then cleanly again.
    bool liveFaultOver(int mark) const
    {
        const QStringList lines = liveLines().mid(mark);
        int lastFaulted = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (faulted(lines[i]))
                lastFaulted = i;
        return lastFaulted >= 0 && lastFaulted + 1 < lines.size();
    }

    bool waitLiveFaultOver(int mark)
    {
        if (!waitFor([&] { return liveFaultOver(mark); }, limit))
            return false;
        m_faultEnded = now();
        return true;
    }
    // The fault ends now, for one that the live service does not see.
    void faultEndsNow() { m_faultEnded = now(); }

    // Recovered: no gap open, a fill that claims the whole gap ended after the fault (or, without a fault, none
    // needed), no fill work after it, and every backfill answer imported. Empty when recovered, else what is not.
    QString notRecovered(bool fillExpected) const
    {
        const QStringList lines = logLines();
        if (gapOpen(lines))
            return QStringLiteral("a gap has begun and not ended");
        int lastFill = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const LogLine line = parseLogLine(lines[i]);
            if (line.subject == QLatin1String("fill")
                || (line.subject == QLatin1String("link") && line.text.startsWith(QLatin1String("Gap began at "))))
                lastFill = i;
        }
        if (fillExpected && lastFill < m_faultLogMark)
            return QStringLiteral("no fill after the fault");
        if (lastFill >= 0 && !claimsFilled(parseLogLine(lines[lastFill]).text))
            return QStringLiteral("the last fill line claims no filled gap: ") + lines[lastFill];
        if (intradayImports() < backfillAnswers(true))
            return QStringLiteral("%1 backfill answers, %2 imports").arg(backfillAnswers(true)).arg(intradayImports());
        return {};
    }

    // The spans of the comparison once minutes before `end` are closed: from the first minute on, and with the
    // start-up backfill the days it covers up to the minute the program was started in.
    QList<Span> spansUntil(const QDateTime& end, bool withStartup) const
    {
        QList<Span> spans;
        if (withStartup)
            spans.append(
                { QDateTime(m_launched.date().addDays(-(startupDays - 1)), QTime(0, 0)), minuteOf(m_launched) });
        if (m_firstMinute.isValid() && end > m_firstMinute)
            spans.append({ m_firstMinute, end });
        return spans;
    }

    // The minute bars of the market and of the store, compared; empty when equal.
    QString compare(const QStringList& symbols, const QList<Span>& spans)
    {
        return differences(marketBars(symbols, spans), storedBars(m_env.root(), symbols, spans));
    }

    // After recovery: waits until the fault's last minute has closed, then until the store holds every minute
    // up to the last closed one as the market traded it, or has stored bars of a later minute, which come after
    // every earlier bar; then compares. Empty when the history is the market's.
    QString finalComparison(QList<Span>* compared = nullptr)
    {
        const QDateTime lastFaultMinute = minuteOf(m_faultEnded.isValid() ? m_faultEnded : now());
        if (!waitFor([&] { return minuteOf(now()) > qMax(lastFaultMinute, m_firstMinute); }, 3 * 60000))
            return QStringLiteral("the minutes did not close");
        const QDateTime end = minuteOf(now());
        const QList<Span> spans = spansUntil(end, m_startupBackfill);
        if (compared)
            *compared = spans;
        QElapsedTimer sinceCompared;
        QString result = QStringLiteral("not compared");
        waitFor(
            [&] {
                if (sinceCompared.isValid() && sinceCompared.elapsed() < 1000)
                    return false;
                sinceCompared.start();
                result = compare(watched, spans);
                return result.isEmpty() || storedBeyond(end);
            },
            limit);
        if (!m_falseFill.isEmpty())
            return m_falseFill;
        result = compare(watched, spans);
        qInfo("compared %d market bars of %s, %d fill claims held to the market",
            int(marketBars(watched, spans).size()), qPrintable(spansText(spans)), m_claimsHeld);
        return result;
    }

    // Every watched symbol has a stored bar of that minute or later.
    bool storedBeyond(const QDateTime& minute) const
    {
        const Bars later = storedBars(m_env.root(), watched, { { minute, minute.addDays(1) } });
        QSet<QString> symbols;
        for (auto it = later.cbegin(); it != later.cend(); ++it)
            symbols.insert(it.key().section(QLatin1Char(' '), 0, 0));
        return symbols.size() == watched.size();
    }

    // Waits until the condition holds, watching the log meanwhile; false on time-out or once a fill claimed a
    // gap filled while a minute of it differed.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        return waitUntil(
                   [&] {
                       watchFillClaims();
                       return !m_falseFill.isEmpty() || condition();
                   },
                   timeoutMs)
            && m_falseFill.isEmpty();
    }

    // Each fill end that claims the gap filled is held to it as soon as it is logged: the minutes of its symbols
    // compared up to the gap's end are the market's, from the first whole minute after the start and with the
    // start-up backfill the days it covers.
    void watchFillClaims()
    {
        const QFileInfo log(logFile());
        if (!log.exists() || log.size() == m_logSize)
            return;
        m_logSize = log.size();
        const QStringList lines = logLines();
        for (int i = m_claimsChecked; i < lines.size(); ++i) {
            const LogLine line = parseLogLine(lines[i]);
            if (line.subject != QLatin1String("fill") || !claimsFilled(line.text))
                continue;
            // The gap's end: its "Gap ended" line, or where the fill's own lines began.
            QDateTime gapEnd = line.time;
            for (int j = i - 1; j > m_lastClaim; --j) {
                const LogLine before = parseLogLine(lines[j]);
                const int at = before.text.indexOf(QLatin1String("Gap ended at "));
                if (at >= 0) {
                    gapEnd = QDateTime::fromString(before.text.mid(at + 13, 19), Qt::ISODate);
                    break;
                }
                if (before.subject == QLatin1String("fill"))
                    gapEnd = before.time;
            }
            // The fill's symbols: those the backfill service was asked for since the last claim.
            QStringList symbols;
            const QStringList requests = backfillLines();
            static const QRegularExpression send(QStringLiteral(" send=(\\S+) "));
            for (const QString& request : requests.mid(m_requestsChecked)) {
                const QString symbol = send.match(request).captured(1);
                if (watched.contains(symbol) && !symbols.contains(symbol))
                    symbols << symbol;
            }
            m_requestsChecked = requests.size();
            m_lastClaim = i;
            // The minutes compared up to the gap's end: the minute the program started in was never its to have
            // whole, but through a fill that need not bring it.
            const QList<Span> spans = spansUntil(minuteOf(gapEnd), m_startupCovered);
            if (symbols.isEmpty() || spans.isEmpty() || !m_falseFill.isEmpty())
                continue;
            const QString differ = compare(symbols, spans);
            ++m_claimsHeld;
            if (!differ.isEmpty())
                m_falseFill = QStringLiteral("\"%1\" while minutes of %2 (%3) differed: %4")
                                  .arg(line.text, symbols.join(QLatin1Char(',')), spansText(spans), differ);
        }
        m_claimsChecked = lines.size();
    }

    // What to read when something did not come: the log's lines of the link and the fills, vendor-sim's
    // backfill requests, and a fill's false claim.
    QByteArray describe() const
    {
        QStringList lines;
        for (const QString& text : logLines()) {
            const LogLine line = parseLogLine(text);
            if (line.subject == QLatin1String("fill") || line.subject == QLatin1String("link")
                || line.subject == QLatin1String("backfill") || line.subject == QLatin1String("restart")
                || line.subject == QLatin1String("start"))
                lines << text;
        }
        lines << QStringLiteral("--- vendor-sim's backfill answers:") << backfillLines();
        if (!m_falseFill.isEmpty())
            lines << QStringLiteral("--- ") + m_falseFill;
        return lines.join(QLatin1Char('\n')).toUtf8();
    }

    RealProgram& program() { return *m_program; }
    VendorSim& sim() { return *m_sim; }
    QString window() const { return m_window; }
    void setWindow(const QString& window) { m_window = window; }
    QString falseFill() const { return m_falseFill; }
    int faultLiveMark() const { return m_faultLiveMark; }
    int faultLogMark() const { return m_faultLogMark; }
    bool startupBackfill() const { return m_startupBackfill; }

    QString logFile() const { return m_env.root() + QStringLiteral("/logs/ferolux.log"); }
    QStringList logLines() const { return fileLines(logFile()); }
    QStringList liveLines() const { return m_sim->requestLog().filter(QStringLiteral("GET /rt/get ")); }
    QStringList backfillLines() const { return m_sim->requestLog().filter(QStringLiteral("GET /backfill ")); }
    int count(const QString& text) const { return logLines().filter(text).size(); }
    // The link's own lines of a gap's beginning or end (not a line that quotes one, as the start after a kill
    // quotes the last run's last line).
    static int linkLines(const QStringList& lines, const QString& start)
    {
        int n = 0;
        for (const QString& text : lines) {
            const LogLine line = parseLogLine(text);
            n += line.subject == QLatin1String("link") && line.text.startsWith(start) ? 1 : 0;
        }
        return n;
    }
    int gapsBegan() const { return linkLines(logLines(), QStringLiteral("Gap began at ")); }
    bool gapOpen(const QStringList& lines) const
    {
        return linkLines(lines, QStringLiteral("Gap began at ")) > linkLines(lines, QStringLiteral("Gap ended at "));
    }
    bool gapOpen() const { return gapOpen(logLines()); }
    // The last fill end line that claims the gap filled.
    QString lastFillClaim() const
    {
        const QStringList lines = logLines();
        for (int i = lines.size() - 1; i >= 0; --i) {
            const LogLine line = parseLogLine(lines[i]);
            if (line.subject == QLatin1String("fill") && claimsFilled(line.text))
                return lines[i];
        }
        return {};
    }
    int intradayImports() const
    {
        return fileLines(m_env.root() + QStringLiteral("/broker-calls.log")).count(m_intradayImport);
    }
    // Backfill requests vendor-sim answered, or only those it answered without a fault.
    int backfillAnswers(bool cleanOnly) const
    {
        int n = 0;
        for (const QString& line : backfillLines())
            n += cleanOnly && faulted(line) ? 0 : 1;
        return n;
    }

private:
    Bars marketBars(const QStringList& symbols, const QList<Span>& spans)
    {
        Bars bars;
        for (const Span& span : spans) {
            const QString key
                = symbols.join(QLatin1Char(',')) + span.from.toString(Qt::ISODate) + span.to.toString(Qt::ISODate);
            if (!m_marketCache.contains(key)) {
                Bars part;
                for (const QString& line : m_sim->trueBars(symbols, span.from, span.to)) {
                    const QStringList f = line.split(QLatin1Char(','));
                    if (f.size() != 9) {
                        part.insert(QStringLiteral("! vendor-sim"), line);
                        continue;
                    }
                    part.insert(f[0] + QLatin1Char(' ') + f[1] + QLatin1Char(' ') + f[2].left(5),
                        QStringList(f.mid(3, 5)).join(QLatin1Char(',')));
                }
                m_marketCache.insert(key, part);
            }
            const Bars& part = m_marketCache[key];
            for (auto it = part.cbegin(); it != part.cend(); ++it)
                bars.insert(it.key(), it.value());
        }
        return bars;
    }

    QString m_display;
    bool m_startupBackfill;
    TestEnvironment m_env; // the environment the program is started with: FEROLUX_ROOT, XDG_CONFIG_HOME
    TestDatabase m_db;
    QString m_userId;
    QString m_key;
    std::unique_ptr<VendorSim> m_sim;
    std::unique_ptr<RealProgram> m_program;
    QString m_window;
    QString m_intradayImport;
    QDateTime m_launched; // of the first start
    QDateTime m_firstMinute; // the first minute compared
    QDateTime m_faultEnded; // when the live service answered cleanly after the fault
    bool m_startupCovered = false; // the start-up backfill's days are in and held to the market from now on
    int m_faultLogMark = 0;
    int m_faultLiveMark = 0;
    qint64 m_logSize = -1;
    int m_claimsChecked = 0; // log lines looked at for claims
    int m_lastClaim = -1; // the log line of the last claim
    int m_requestsChecked = 0; // backfill requests counted to a claim
    int m_claimsHeld = 0;
    QString m_falseFill;
    QHash<QString, Bars> m_marketCache;
};

// Fails the row with what went wrong: a fill's false claim when there was one, else the text; the log's lines of
// the link and the fills and vendor-sim's backfill answers are printed before it, whole.
#define CASE_VERIFY(statement, text)                                                                                   \
    do {                                                                                                               \
        if (!(statement)) {                                                                                            \
            qInfo().noquote() << c.describe();                                                                         \
            QFAIL(qPrintable(c.falseFill().isEmpty() ? QString(text) : QStringLiteral("claimed ") + c.falseFill()));   \
        }                                                                                                              \
    } while (false)

// The rows, each a fault and whether the five-day start-up backfill is on.
struct Row {
    const char* name;
    const char* fault;
    const char* mode;
    bool startupBackfill;
};
const Row rows[] = {
    { "none", "none", "", true },
    { "live service down", "outage", "error", false },
    { "a portal page", "outage", "portal", true },
    { "two symbols left out", "live", "omit", false },
    { "one good line then HTML", "live", "goodthenhtml", false },
    { "backfill cutline, then recovery", "backfill", "cutline", true },
    { "backfill barsthenhtml, then recovery", "backfill", "barsthenhtml", true },
    { "backfill otherday, then recovery", "backfill", "otherday", true },
    { "backfill empty, then recovery", "backfill", "empty", true },
    { "killed during a gap, started again", "kill", "", false },
    { "Restart during a gap", "restart", "", false },
    { "stopped longer than the gap limit", "stop", "", false },
};

// Set in a row's own process (and by hand, to run rows one after another in this one).
const char* const inProcessVariable = "FEROLUX_HISTORY_IN_PROCESS";

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void historyEqualsTheMarket_data();
    void historyEqualsTheMarket();

private:
    // A row run in a process of its own: its data root, settings, database, vendor-sim, X server and program are
    // its own, so all rows run at once and their waits for the market's minutes overlap.
    struct RowProcess {
        std::shared_ptr<QProcess> process;
        QString outputFile;
        QElapsedTimer sinceStart;
        qint64 tookMs = -1;
    };
    void runRow(const QString& fault, const QString& mode, bool startupBackfill);
    void checkRowProcess(const QString& row);

    bool m_inProcess = false;
    std::unique_ptr<VirtualDisplay> m_display;
    QTemporaryDir m_outputs;
    QHash<QString, RowProcess> m_rows;
};

void TestHistory::initTestCase()
{
    if (qEnvironmentVariable("FEROLUX_BINARY").isEmpty())
        QFAIL("FEROLUX_BINARY is not set");
    {
        TestDatabase probe;
        if (!probe.isReady())
            QFAIL(qPrintable(probe.error()));
    }
    m_inProcess = qEnvironmentVariableIsSet(inProcessVariable);
    if (m_inProcess) {
        m_display = std::make_unique<VirtualDisplay>();
        QVERIFY2(m_display->isReady(), "Xvfb did not start");
        return;
    }
    QVERIFY(m_outputs.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(inProcessVariable), QStringLiteral("1"));
    int n = 0;
    for (const Row& row : rows) {
        RowProcess& run = m_rows[QString::fromLatin1(row.name)];
        run.outputFile = m_outputs.filePath(QStringLiteral("row%1.txt").arg(n++));
        run.process = std::make_shared<QProcess>();
        run.process->setProcessEnvironment(environment);
        run.process->setProcessChannelMode(QProcess::MergedChannels);
        run.process->setStandardOutputFile(run.outputFile);
        run.process->start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("historyEqualsTheMarket:") + QString::fromLatin1(row.name) });
        run.sinceStart.start();
    }
}

void TestHistory::historyEqualsTheMarket_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("startupBackfill");
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.fault) << QString::fromLatin1(row.mode)
                                << row.startupBackfill;
}

void TestHistory::historyEqualsTheMarket()
{
    QFETCH(QString, fault);
    QFETCH(QString, mode);
    QFETCH(bool, startupBackfill);
    if (m_inProcess) {
        QElapsedTimer took;
        took.start();
        runRow(fault, mode, startupBackfill);
        qInfo("row took %.0f s", double(took.elapsed()) / 1000);
        return;
    }
    checkRowProcess(QString::fromLatin1(QTest::currentDataTag()));
}

// The row's own process ended, passing this row: its output is printed whole.
void TestHistory::checkRowProcess(const QString& row)
{
    auto found = m_rows.find(row);
    QVERIFY2(found != m_rows.end(), "the row's process was not started");
    RowProcess& run = *found;
    // The row's own limits end it: this one is only for a process that hangs.
    const bool ended = waitUntil([&run] { return run.process->state() == QProcess::NotRunning; }, 20 * 60000);
    if (!ended) {
        run.process->kill();
        run.process->waitForFinished(10000);
    }
    if (run.tookMs < 0)
        run.tookMs = run.sinceStart.elapsed();
    QFile file(run.outputFile);
    const QByteArray output = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no output>");
    qInfo().noquote() << QStringLiteral("--- the row's process, ended after %1 s:\n").arg(run.tookMs / 1000)
            + QString::fromUtf8(output);
    QVERIFY2(ended, "the row's process did not end");
    QVERIFY2(run.process->exitStatus() == QProcess::NormalExit && run.process->exitCode() == 0,
        qPrintable(QStringLiteral("the row's process ended with status %1").arg(run.process->exitCode())));
    // It ran this row, and passed it.
    QVERIFY2(output.contains("PASS   : TestHistory::historyEqualsTheMarket(" + row.toUtf8() + ")"),
        "the row's process did not pass the row");
}

void TestHistory::runRow(const QString& fault, const QString& mode, bool startupBackfill)
{
    HistoryCase c(m_display->display(), startupBackfill);
    QString error;
    QVERIFY2(c.prepare(error), qPrintable(error));
    QVERIFY2(c.start(), c.program().describe().constData());
    CASE_VERIFY(c.waitStartSettled(), "the start did not settle");

    const bool faulty = fault != QLatin1String("none");
    if (faulty) {
        QVERIFY(c.waitFaultStart(faultSecondsBefore));
        c.markFault();
    }
    if (fault == QLatin1String("outage")) {
        QVERIFY(c.sim().startOutage(faultSeconds, mode));
        CASE_VERIFY(c.waitLiveFaultOver(c.faultLiveMark()), "the live fault did not end");
    } else if (fault == QLatin1String("live")) {
        QVERIFY(c.sim().startFault(QStringLiteral("live"), mode, faultSeconds,
            mode == QLatin1String("omit") ? QStringList { "SBIN", "INFY" } : QStringList {}));
        CASE_VERIFY(c.waitLiveFaultOver(c.faultLiveMark()), "the live fault did not end");
    } else if (fault == QLatin1String("backfill")) {
        // A live outage opens a gap; every answer of its fill is damaged, until each watched symbol has had one;
        // then the service is well again and the program's retries must bring the rest.
        QVERIFY(c.sim().startFault(QStringLiteral("backfill"), mode, 3600));
        QVERIFY(c.sim().startOutage(faultSeconds));
        CASE_VERIFY(c.waitLiveFaultOver(c.faultLiveMark()), "the live fault did not end");
        const int answersBefore = c.backfillLines().size();
        CASE_VERIFY(c.waitFor(
                        [&] {
                            QSet<QString> damaged;
                            for (const QString& line : c.backfillLines().mid(answersBefore))
                                if (line.endsWith(QLatin1Char(' ') + mode))
                                    damaged.insert(
                                        line.section(QLatin1String(" send="), 1).section(QLatin1Char(' '), 0, 0));
                            return damaged.size() == watched.size();
                        },
                        limit),
            "not every symbol's fill answer was damaged");
        QVERIFY(c.sim().startFault(QStringLiteral("backfill"), mode, 0));
    } else if (fault == QLatin1String("kill")) {
        // The program dies in a gap, as it does when the PC loses power; the service comes back while it is
        // away, and the user starts it again.
        const int gapsBefore = c.gapsBegan();
        QVERIFY(c.sim().startOutage(600));
        CASE_VERIFY(c.waitFor([&] { return c.gapsBegan() > gapsBefore; }, limit), "no gap began");
        c.program().kill();
        QVERIFY(!c.program().isRunning());
        QVERIFY(c.sim().endOutages());
        QVERIFY2(c.start(), c.program().describe().constData());
        CASE_VERIFY(c.waitLiveFaultOver(c.faultLiveMark()), "the live fault did not end");
    } else if (fault == QLatin1String("restart")) {
        // The Restart button in a gap: a new cycle in the same process, which meets the outage as well.
        const int gapsBefore = c.gapsBegan();
        QVERIFY(c.sim().startOutage(600));
        CASE_VERIFY(c.waitFor([&] { return c.gapsBegan() > gapsBefore; }, limit), "no gap began");
        const QString window = c.window();
        QVERIFY2(c.program().clickUntil(
                     window, 145 + 45, 20 + 35, [&] { return c.program().windows(mainWindowTitle).isEmpty(); }, limit),
            c.program().describe().constData());
        const QString restarted = c.program().waitForWindow(mainWindowTitle, startLimitMs);
        QVERIFY2(!restarted.isEmpty(), c.program().describe().constData());
        c.setWindow(restarted);
        const int liveBefore = c.liveLines().size();
        CASE_VERIFY(c.waitFor([&] { return c.liveLines().size() > liveBefore; }, limit), "the new cycle asked nothing");
        QVERIFY(c.sim().endOutages());
        CASE_VERIFY(c.waitLiveFaultOver(c.faultLiveMark()), "the live fault did not end");
    } else if (fault == QLatin1String("stop")) {
        // The nearest to a sleep a test can make: the process stands still for the length of a fault, its
        // timers and sockets with it, while the market trades on.
        const qint64 pid = c.program().pid();
        QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
        QDeadlineTimer stopped(faultSeconds * 1000);
        waitUntil([&] { return stopped.hasExpired(); }, faultSeconds * 1000 + limit);
        const int liveBefore = c.liveLines().size();
        QVERIFY(::kill(pid_t(pid), SIGCONT) == 0);
        CASE_VERIFY(
            c.waitFor([&] { return c.liveLines().size() > liveBefore + 1; }, limit), "no answers after the stop");
        c.faultEndsNow();
    }
    CASE_VERIFY(c.falseFill().isEmpty(), "");

    CASE_VERIFY(c.waitFor([&] { return c.notRecovered(faulty).isEmpty(); }, limit),
        QStringLiteral("not recovered: ") + c.notRecovered(faulty));
    QList<Span> compared;
    const QString differ = c.finalComparison(&compared);
    CASE_VERIFY(differ.isEmpty(), QStringLiteral("%1 (compared %2)").arg(differ, spansText(compared)));
    CASE_VERIFY(c.falseFill().isEmpty(), "");
    QVERIFY(c.program().isRunning());
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
