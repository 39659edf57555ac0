// History counts as filled only when its bars arrived: a real main window against vendor-sim's faults (a captive
// portal, answers without quotes, an outage during a backfill run, a missing archive, a sleep and a clock change),
// the stand-in broker importing for real into quotes.db.
#include "amibroker/livedataupdator.h"
#include "app/paths.h"
#include "feed/feedstatus.h"
#include "feed/linkgaps.h"
#include "feed/linkwatch.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "platform/platform.h"
#include "standin/standinbroker.h"

#include "support/backfillfixture.h"
#include "support/heldclocks.h"
#include "support/lists.h"
#include "support/quotestore.h"
#include "support/testfiles.h"
#include "support/teststep.h"
#include "support/vendorsim.h"

#include "ui_amibrokerlivedata2.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <atomic>

namespace {

const QString userId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString key = QStringLiteral("HISTKEY");
// Limits, not expectations: a wait ends as soon as what it waits for has come. A wait for a fill spans the end of
// the minute the gap ended in (the fill asks once it is over by the feed's clock, and vendor-sim has the bar of a
// minute once it is over by the real clock) and the answers of a sanitizer build on a starved machine.
constexpr int limit = 120000;
constexpr int fillLimit = 300000;

// The days since the symbol's oldest minute bar in quotes.db; -1 without one.
int daysOfHistory(const QString& ticker)
{
    const QVariant first
        = quoteStoreValue(QStringLiteral("SELECT MIN(date) FROM quotes WHERE ticker = ? AND time != ''"), { ticker });
    const QDate date = QDate::fromString(first.toString(), Qt::ISODate);
    return date.isValid() ? int(date.daysTo(QDate::currentDate())) : -1;
}

int barsToday(const QString& ticker)
{
    return quoteStoreValue(QStringLiteral("SELECT COUNT(*) FROM quotes WHERE ticker = ? AND date = ? AND time != ''"),
        { ticker, QDate::currentDate().toString(Qt::ISODate) })
        .toInt();
}

// Bars of the symbol, one a minute, from 30 minutes before the minute `now` is in to the minute before it, as a whole
// intraday answer of one day brings them; or damaged: cut inside a line after 60% of its length, its first third
// followed by an HTML page, dated the day before, or empty.
std::string servedBars(const std::string& symbol, const QString& kind, const QDateTime& now)
{
    if (kind == QLatin1String("empty"))
        return {};
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    QStringList lines;
    for (int back = 30; back >= 1; --back) {
        // Each bar dated by its own minute, so that the bars of the half hour after midnight keep the day before's.
        const QDateTime at = minute.addSecs(-60 * back);
        const QDate date = kind == QLatin1String("another day") ? at.date().addDays(-1) : at.date();
        lines << QStringLiteral("%1,%2,%3,100.00,101.00,99.00,100.50,25,0\n")
                     .arg(QString::fromStdString(symbol), date.toString(QStringLiteral("yyyyMMdd")),
                         at.time().toString(QStringLiteral("HH:mm:ss")));
    }
    std::string text = lines.join(QString()).toStdString();
    if (kind == QLatin1String("cut")) {
        // At 60% the lines, all of one length, end; the cut goes on into the next one's close: "...,99.00,10".
        size_t at = text.size() * 6 / 10;
        for (int comma = 0; comma < 6; ++comma)
            at = text.find(',', at) + 1;
        text.resize(at + 2);
    }
    if (kind == QLatin1String("bars then HTML"))
        text = lines.mid(0, 10).join(QString()).toStdString()
            + "<!DOCTYPE html>\n<html><body><h1>502 Bad Gateway</h1></body></html>\n";
    return text;
}

// SBIN's bars in quotes.db of the date, before the time.
int barsBefore(const QDateTime& moment)
{
    return quoteStoreValue(
        QStringLiteral("SELECT COUNT(*) FROM quotes WHERE ticker = 'SBIN' AND date = ? AND time != '' "
                       "AND time < ?"),
        { moment.date().toString(Qt::ISODate), moment.time().toString(QStringLiteral("HH:mm:ss")) })
        .toInt();
}

int intradayImports()
{
    const QByteArray text = readFile(StandInBroker::journalFile());
    return text == "<missing>" ? 0 : int(text.count("autobackfill.txt"));
}

} // namespace

class tst_verifiedhistory : public QObject, private BackfillFixture {
    Q_OBJECT
public:
    tst_verifiedhistory()
        : BackfillFixture(key)
    { }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void portalAfterAnOutageEndsNoGap();
    void answersWithoutQuotesOpenAGap_data();
    void answersWithoutQuotesOpenAGap();
    void runGivenUpInAnOutageIsOwed_data();
    void runGivenUpInAnOutageIsOwed();
    void fillAnsweredByAPortalIsAskedAgain_data();
    void fillAnsweredByAPortalIsAskedAgain();
    void fillRunsWhileAnArchiveIsMissing();
    void wallClockStepIsNoGap_data();
    void wallClockStepIsNoGap();
    void sleepSeenByTheBootClockIsFilled();
    void fillThatDidNotReachTheGapIsOwed_data();
    void fillThatDidNotReachTheGapIsOwed();

private:
    // vendor-sim for both services (or the live one, with the backfill service at backfillPath), the window on it,
    // and the feed running for the CASH symbols.
    bool startFeed(const QStringList& symbols, const QString& backfillPath = QString());
    // The local server's intraday service at /bf: servedBars() of the kind, for the real time `aheadSeconds` on,
    // or whole ones once `whole` is set.
    QString serveBars(const QString& kind, std::atomic<bool>& whole, qint64 aheadSeconds = 0);
    // "SYMBOL d=N" of every intraday request vendor-sim logged, with " fault" when a fault answered it.
    QStringList backfills();
    int liveAnswersWith(const QString& fault);
    QStringList messages() const
    {
        return m_window->ui->messageBox->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int messagesWith(const QString& text) const { return messages().filter(text).size(); }
    QString barText() const { return m_window->ui->progressBarRT->format(); }
    // The link watch's wall clock runs this far ahead from now on.
    void setWallClockAhead(qint64 seconds)
    {
        m_window->linkWatch->wallClock = [seconds] { return QDateTime::currentDateTime().addSecs(seconds); };
    }

    std::unique_ptr<VendorSim> m_sim;
};

void tst_verifiedhistory::initTestCase()
{
    const QString problem = setUpCase();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_verifiedhistory::init()
{
    setUpTest();
    FeroluxConfig config = m_db->config();
    config.gapSeconds = 2;
    config.gapFill = true;
    FeroluxConfig::setCurrent(config);
}

void tst_verifiedhistory::cleanup()
{
    tearDownTest();
    m_sim.reset();
}

bool tst_verifiedhistory::startFeed(const QStringList& symbols, const QString& backfillPath)
{
    // A market that trades around the clock and in every second, so that any outage of a case holds trades.
    m_sim = std::make_unique<VendorSim>(
        QStringList { "--port", "0", "--verbose", "--uid", userId, "--hash", key, "--around-the-clock", "--liquid" });
    if (!m_sim->isReady())
        return false;
    makeWindow(backfillPath.isEmpty() ? m_sim->hostPort() + QStringLiteral("/backfill") : backfillPath,
        m_sim->hostPort() + QStringLiteral("/rt/get"));
    WindowTests::storeWatchList(symbols, repeated(symbols.size(), QStringLiteral("CASH")));
    m_window->enableInterface(userId, { "1", "3", "5", "10" }, QString());
    // The feed answers before anything else happens.
    return QTest::qWaitFor([this] { return m_window->linkWatch->lastAnswer().isValid(); }, limit);
}

QString tst_verifiedhistory::serveBars(const QString& kind, std::atomic<bool>& whole, qint64 aheadSeconds)
{
    RequestLog& log = *m_log;
    m_http->server().Get("/bf", [&log, &whole, kind, aheadSeconds](const httplib::Request& r, httplib::Response& a) {
        log.add(r);
        a.set_content(servedBars(r.get_param_value("send"), whole ? QStringLiteral("whole") : kind,
                          QDateTime::currentDateTime().addSecs(aheadSeconds)),
            "text/plain");
    });
    return m_http->start() ? QString() : QStringLiteral("the local server found no port");
}

QStringList tst_verifiedhistory::backfills()
{
    QStringList list;
    for (const QString& line : m_sim->requestLog()) {
        if (!line.startsWith(QLatin1String("GET /backfill ")))
            continue;
        const QString request = line.section(QLatin1String(" -> "), 0, 0);
        const QStringList answer = line.section(QLatin1String(" -> "), 1).split(QLatin1Char(' '));
        list << request.section(QLatin1String(" send="), 1).section(QLatin1Char(' '), 0, 0) + QStringLiteral(" d=")
                + request.section(QLatin1String(" d="), 1).section(QLatin1Char(' '), 0, 0)
                + (answer.size() > 2 ? QLatin1Char(' ') + answer.at(2) : QString());
    }
    return list;
}

int tst_verifiedhistory::liveAnswersWith(const QString& fault)
{
    int n = 0;
    for (const QString& line : m_sim->requestLog())
        n += line.startsWith(QLatin1String("GET /rt/get ")) && line.endsWith(QLatin1Char(' ') + fault) ? 1 : 0;
    return n;
}

void tst_verifiedhistory::portalAfterAnOutageEndsNoGap()
{
    QVERIFY(startFeed({ "ACC", "SBIN" }));
    const int liveBars = barsToday(QStringLiteral("SBIN"));
    // The link drops, then a hotel's portal answers everything with its page, then the real services are back.
    QVERIFY(m_sim->startOutage(3, QStringLiteral("error"), true));
    QVERIFY(m_sim->startOutage(6, QStringLiteral("portal"), true, true, 3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link lost: no quotes since ")), 1, limit);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), fillLimit);

    QVERIFY2(liveAnswersWith(QStringLiteral("portal")) > 0, "the portal never answered");
    QCOMPARE(messagesWith(QStringLiteral("Link lost: no quotes since ")), 1);
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 1);
    QCOMPARE(messagesWith(QStringLiteral("; filling the gap for 2 symbols")), 1);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 1);
    QCOMPARE(messagesWith(QStringLiteral("Gap not filled")), 0);
    // The fill asked only once the real service was back: no fault answered it.
    QCOMPARE(backfills(), QStringList({ "ACC d=1", "SBIN d=1" }));
    QCOMPARE(intradayImports(), 2);
    // Today's bars from midnight on are in the store now, beyond the few minutes the live feed made: as many as
    // the market has minutes with trades, but for the last ones.
    const QDateTime now = QDateTime::currentDateTime();
    const int minutes = m_sim
                            ->trueBars({ QStringLiteral("SBIN") }, QDateTime(now.date(), QTime(0, 0)),
                                QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())))
                            .size();
    QVERIFY2(barsToday(QStringLiteral("SBIN")) >= qMax(liveBars + 1, minutes - 2),
        qPrintable(
            QStringLiteral("%1 bars, %2 minutes with trades").arg(barsToday(QStringLiteral("SBIN"))).arg(minutes)));
}

void tst_verifiedhistory::answersWithoutQuotesOpenAGap_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("a portal's HTML page") << "portal";
    QTest::newRow("an empty body") << "empty";
    QTest::newRow("only Failed lines") << "failed";
}

void tst_verifiedhistory::answersWithoutQuotesOpenAGap()
{
    QFETCH(QString, mode);
    QVERIFY(startFeed({ "ACC", "SBIN" }));
    QVERIFY(m_sim->startOutage(600, mode));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link lost: no quotes since ")), 1, limit);
    // The answers of status 200 went on meanwhile, and none of them counted as the last live answer.
    QTRY_VERIFY_WITH_TIMEOUT(liveAnswersWith(mode) >= 2, limit);
    const QString lost = messages().filter(QStringLiteral("Link lost: no quotes since ")).first();
    const QString since = lost.section(QLatin1Char(' '), -1);
    QCOMPARE(m_window->ui->statusLabel->toolTip(), QStringLiteral("Last live answer at ") + since);
    // The status line tells it too, before the probe's word.
    QCOMPARE(m_window->ui->statusLabel->text(),
        FeedStatus::richText({ QStringLiteral("No quotes since ") + since, FeedStatus::Tone::Warning }));
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 0);

    QVERIFY(m_sim->endOutages());
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), fillLimit);
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 1);
    QCOMPARE(backfills(), QStringList({ "ACC d=1", "SBIN d=1" }));
    QCOMPARE(intradayImports(), 2);
}

void tst_verifiedhistory::runGivenUpInAnOutageIsOwed_data()
{
    QTest::addColumn<bool>("startup"); // the start-up run of five days, or the user's Backfill of ten
    QTest::addColumn<int>("days");
    QTest::newRow("the start-up backfill") << true << 5;
    QTest::newRow("the user's Backfill") << false << 10;
}

void tst_verifiedhistory::runGivenUpInAnOutageIsOwed()
{
    QFETCH(bool, startup);
    QFETCH(int, days);
    const QStringList symbols { "ACC", "SBIN", "INFY" };
    QVERIFY(startFeed(symbols));
    // Live and backfill go down as the run begins, and stay down until it has given every symbol up.
    QVERIFY(m_sim->startOutage(600, QStringLiteral("error"), true));
    if (startup) {
        m_window->do5DayBackfill();
    } else {
        m_window->ui->daysBox->setCurrentText(QString::number(days));
        m_window->on_backfillButton_clicked();
    }
    const QString runText = QStringLiteral("Backfill Done, 3 failed");
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(runText), 1, limit);
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link lost: no quotes since ")), 1, limit);
    QVERIFY(m_sim->endOutages());
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), fillLimit);

    // Each symbol asked three times in the outage, then once by the fill with the run's own day count.
    const QString d = QStringLiteral(" d=%1").arg(days);
    QStringList expected;
    for (const QString& symbol : symbols)
        expected << repeated(BackfillRun::attemptsPerUrl, symbol + d + QStringLiteral(" error"));
    for (const QString& symbol : symbols)
        expected << symbol + d;
    QCOMPARE(backfills(), expected);
    for (const QString& symbol : symbols)
        QCOMPARE(daysOfHistory(symbol), days - 1);
    // The run's own end stays in Messages, before the fill's.
    const QStringList all = messages();
    // The first line that says it, after its time.
    auto lineOf = [&all](const QString& text) {
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).mid(9) == text)
                return i;
        }
        return -1;
    };
    QVERIFY2(lineOf(runText) >= 0 && lineOf(runText) < lineOf(QStringLiteral("Gap filled")),
        qPrintable(all.join(QLatin1Char('\n'))));
}

void tst_verifiedhistory::fillAnsweredByAPortalIsAskedAgain_data()
{
    QTest::addColumn<bool>("serviceBack"); // the real service is back before the retry; otherwise never
    QTest::newRow("the service is back") << true;
    QTest::newRow("the hole grows older than five days") << false;
}

void tst_verifiedhistory::fillAnsweredByAPortalIsAskedAgain()
{
    QFETCH(bool, serviceBack);
    QVERIFY(startFeed({ "ACC", "SBIN" }));
    // The live service drops for 3 s; the backfill service answers the fill with a portal's page.
    QVERIFY(m_sim->startOutage(600, QStringLiteral("portal"), true, false));
    QVERIFY(m_sim->startOutage(3));
    const QString notFilled
        = QStringLiteral("Gap not filled for 2 of 2 symbols: the answers held no bars of the format");
    QTRY_COMPARE_WITH_TIMEOUT(barText(), notFilled, fillLimit);
    QCOMPARE(messagesWith(notFilled), 1);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 0);
    QCOMPARE(intradayImports(), 0);
    const QStringList portal { "ACC d=1 portal", "ACC d=1 portal", "ACC d=1 portal", "SBIN d=1 portal",
        "SBIN d=1 portal", "SBIN d=1 portal" };
    QCOMPARE(backfills(), portal);
    QCOMPARE(m_window->historyHoles.size(), 2);

    if (serviceBack) {
        QVERIFY(m_sim->endOutages());
        // A minute on, both are asked again, one at a time.
        setWallClockAhead(61);
        QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), limit);
        QCOMPARE(backfills(), portal + QStringList({ "ACC d=1", "SBIN d=1" }));
        QCOMPARE(intradayImports(), 2);
        QVERIFY(m_window->historyHoles.isEmpty());
        return;
    }
    // Nothing is asked before the minute is over; once the hole is older than the service covers, it is given up.
    QSignalSpy ticks(m_window->linkWatch, &LinkWatch::ticked);
    QVERIFY(ticks.wait(limit) && ticks.wait(limit));
    QCOMPARE(backfills(), portal);
    setWallClockAhead(6 * 86400);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->historyHoles.isEmpty(), limit);
    for (const char* symbol : { "ACC", "SBIN" })
        QCOMPARE(messagesWith(QStringLiteral("Gap fill gave up %1 for good: its hole is older than the 5 days the "
                                             "backfill service covers")
                                  .arg(QLatin1String(symbol))),
            1);
    QVERIFY(ticks.wait(limit) && ticks.wait(limit));
    QCOMPARE(backfills(), portal);
}

void tst_verifiedhistory::fillRunsWhileAnArchiveIsMissing()
{
    QVERIFY(startFeed({ "ACC", "SBIN" }));
    // An archive that is not on the server yet is asked again and again.
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/20261218/day/").arg(m_sim->hostPort());
    m_window->eodBackfillButton_clicked(QStringLiteral("LATER-1.zip"));
    auto archiveRequests = [this] { return m_sim->requestLog().filter(QStringLiteral("LATER-1.zip -> 404")).size(); };
    QTRY_VERIFY_WITH_TIMEOUT(archiveRequests() >= 2, limit);

    QVERIFY(m_sim->startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("; filling the gap for 2 symbols")), 1, limit);
    // The bar goes on to the archive's progress at once; Messages keeps the fill's end.
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 1, fillLimit);
    QCOMPARE(backfills(), QStringList({ "ACC d=1", "SBIN d=1" }));
    QCOMPARE(intradayImports(), 2);
    // The archive is asked for again after the fill, and the button stops it as before.
    const int before = archiveRequests();
    QTRY_VERIFY_WITH_TIMEOUT(archiveRequests() > before, limit);
    QCOMPARE(m_window->ui->backfillButton->text(), QStringLiteral("Stop"));
    const QStringList log = m_sim->requestLog();
    int lastFill = -1, firstArchive = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log.at(i).startsWith(QLatin1String("GET /backfill ")))
            lastFill = i;
        if (firstArchive < 0 && log.at(i).contains(QLatin1String("LATER-1.zip")))
            firstArchive = i;
    }
    QVERIFY(firstArchive >= 0 && firstArchive < lastFill);
    QVERIFY(log.mid(lastFill).filter(QStringLiteral("LATER-1.zip")).size() > 0);
}

void tst_verifiedhistory::wallClockStepIsNoGap_data()
{
    QTest::addColumn<int>("seconds");
    QTest::newRow("a time synchronisation 20 s ahead") << 20;
    QTest::newRow("the clock set two hours ahead") << 7200;
    QTest::newRow("the clock set an hour back") << -3600;
}

void tst_verifiedhistory::wallClockStepIsNoGap()
{
    QFETCH(int, seconds);
    QVERIFY(startFeed({ "ACC", "SBIN" }));
    setWallClockAhead(seconds);
    // The feed's clocks held from here and moved on 700 ms with each answer, as the poll does: however slow the
    // machine, the rules see answers 700 ms apart, with the wall clock stepped and both other clocks going on.
    HeldClocks clocks;
    clocks.hold(m_window->linkWatch);
    QObject pace;
    connect(m_window->liveDownloader, &MyDownloader::downloadfinished, &pace, [&clocks] { clocks.advance(700); });
    // Enough answers for gapSeconds to pass twice over; with both clocks going on, nothing was missed.
    QSignalSpy answers(m_window->liveDownloader, &MyDownloader::downloadfinished);
    QTRY_VERIFY_WITH_TIMEOUT(answers.count() >= 8, limit);
    QCOMPARE(messagesWith(QStringLiteral("Link lost: no quotes since ")), 0);
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 0);
    QVERIFY(backfills().isEmpty());
    QVERIFY(m_window->historyHoles.isEmpty());
}

void tst_verifiedhistory::sleepSeenByTheBootClockIsFilled()
{
    // The backfill service keeps the time the machine woke up at: two hours on from vendor-sim's.
    std::atomic<bool> whole { true };
    VERIFY_STEP(serveBars(QStringLiteral("whole"), whole, 7200));
    QVERIFY(startFeed({ "ACC", "SBIN" }, m_http->hostPort() + QStringLiteral("/bf")));
    const QDateTime before = QDateTime::currentDateTime();
    // The machine slept two hours: the boot clock and the wall clock are that far ahead of the awake clock.
    setWallClockAhead(7200);
    m_window->linkWatch->bootClock = [] { return Platform::bootMilliseconds() + 7200 * 1000; };
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), limit);
    QCOMPARE(messagesWith(QStringLiteral("Link lost: no quotes since ")), 1);
    QCOMPARE(messagesWith(QStringLiteral("Link back after 2 h 00 min; filling the gap for 2 symbols")), 1);
    const QString days = QString::number(LinkGaps::daysToCover(before, before.addSecs(7200).date()));
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=" + days, "SBIN d=" + days }));
    QCOMPARE(intradayImports(), 2);
}

void tst_verifiedhistory::fillThatDidNotReachTheGapIsOwed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("linesImported"); // the answer's complete lines reach the store
    QTest::addColumn<bool>("byUser"); // the user's Backfill asks next, rather than the fill after its wait
    QTest::newRow("cut inside a line") << "cut" << true << false;
    QTest::newRow("bars then an HTML page") << "bars then HTML" << true << false;
    QTest::newRow("bars of the day before") << "another day" << true << false;
    QTest::newRow("empty, though the symbol traded") << "empty" << false << false;
    QTest::newRow("cut, then the user's Backfill") << "cut" << true << true;
}

void tst_verifiedhistory::fillThatDidNotReachTheGapIsOwed()
{
    QFETCH(QString, kind);
    QFETCH(bool, linesImported);
    QFETCH(bool, byUser);
    // The gap's last minute is over as soon as it has ended: the feed's wall clock then steps on a minute, and
    // the local server's bars are those of that clock.
    std::atomic<bool> whole { false };
    VERIFY_STEP(serveBars(kind, whole, 62));
    QVERIFY(startFeed({ "ACC", "SBIN" }, m_http->hostPort() + QStringLiteral("/bf")));
    const QDateTime start = QDateTime::currentDateTime();
    QVERIFY(m_sim->startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link back after ")), 1, limit);
    setWallClockAhead(62);
    const QString notFilled = QStringLiteral("Gap not filled for 2 of 2 symbols: the answers did not reach the gap");
    QTRY_COMPARE_WITH_TIMEOUT(barText(), notFilled, limit);
    QCOMPARE(messagesWith(notFilled), 1);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 0);
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=1", "SBIN d=1" }));
    QCOMPARE(m_window->historyHoles.size(), 2);
    const QString ended = lastLogged(QStringLiteral("fill"));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Gap of \\d\\d:\\d\\d:\\d\\d to \\d\\d:\\d\\d:\\d\\d filled for 0 of 2 symbols; owed: "
                                "ACC \\(the answers did not reach the gap\\), SBIN \\(the answers did "
                                "not reach the gap\\); "))
                 .match(ended)
                 .hasMatch(),
        qPrintable(ended));
    // What was imported is whole: the complete lines, never the one cut off.
    QCOMPARE(quoteStoreValue(QStringLiteral("SELECT COUNT(*) FROM quotes WHERE ticker IN ('ACC', 'SBIN') AND "
                                            "(close < low OR close > high OR open < low OR open > high)"))
                 .toInt(),
        0);
    // The live feed made bars of the last minutes only; those long before are the answer's.
    const QDateTime longBefore = start.addSecs(kind == QLatin1String("another day") ? -86400 + 600 : -20 * 60);
    QCOMPARE(barsBefore(longBefore) > 0, linesImported);

    if (byUser) {
        // The user's Backfill of the day settles what it covers only with answers that reach the gap.
        auto runEnded = [this](int requests) {
            return m_log->backfills().size() == requests
                && m_window->ui->backfillButton->text() == QLatin1String("Backfill");
        };
        m_window->ui->daysBox->setCurrentText(QStringLiteral("1"));
        m_window->on_backfillButton_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(runEnded(4), limit);
        QCOMPARE(m_window->historyHoles.size(), 2);
        QCOMPARE(loggedTexts(QStringLiteral("backfill"))
                     .filter(QStringLiteral(
                         " (d=1): the answers did not reach the gap; the symbol stays owed to the gap fill"))
                     .size(),
            2);
        whole = true;
        m_window->on_backfillButton_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(runEnded(6) && m_window->historyHoles.isEmpty(), limit);
        QCOMPARE(m_log->backfills().mid(2), QStringList({ "ACC d=1", "SBIN d=1", "ACC d=1", "SBIN d=1" }));
        QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 0);
        return;
    }
    // A whole answer comes with the next attempt, a minute on: the gap is filled and nothing is owed.
    whole = true;
    setWallClockAhead(62 + 61);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), limit);
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=1", "SBIN d=1", "ACC d=1", "SBIN d=1" }));
    QVERIFY(m_window->historyHoles.isEmpty());
    const QString filled = lastLogged(QStringLiteral("fill"));
    QVERIFY2(filled.contains(QLatin1String(" filled for all 2 symbols; 2 symbols and 60 bars imported")),
        qPrintable(filled));
    QVERIFY2(loggedTexts(QStringLiteral("fill"))
                 .filter(QStringLiteral("Gap fill of 2 symbols (2 asked again): d=1 x 2: ACC, SBIN"))
                 .size()
            == 1,
        qPrintable(loggedTexts(QStringLiteral("fill")).join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_verifiedhistory)
#include "tst_verifiedhistory.moc"
