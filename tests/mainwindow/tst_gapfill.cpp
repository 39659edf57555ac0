// Gaps of the live feed and their fill, seen from a real main window: vendor-sim's outages, held until the test
// ends them, make the gaps (or a moved wall clock does), the feed's clocks move only when the test moves them,
// the fill goes to vendor-sim or to a local server that shows each request and holds its answers until the test
// lets them go, and the stand-in broker imports for real.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "feed/feedstatus.h"
#include "feed/historyholes.h"
#include "feed/holefile.h"
#include "feed/linkgaps.h"
#include "feed/linkwatch.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "mainwindow/quotetableview.h"
#include "net/mydownloader.h"
#include "standin/standinbroker.h"

#include "support/backfillfixture.h"
#include "support/heldclocks.h"
#include "support/lists.h"
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"
#include "support/teststep.h"
#include "support/vendorsim.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <mutex>
#include <optional>

namespace {

const QString userId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString key = QStringLiteral("GAPKEY");

// The intraday requests vendor-sim logged, as "SYMBOL d=N".
QStringList simBackfills(VendorSim& sim)
{
    QStringList list;
    for (const QString& line : sim.requestLog()) {
        if (!line.startsWith(QLatin1String("GET /backfill ")))
            continue;
        const QString request = line.section(QLatin1String(" -> "), 0, 0);
        const QString days = request.section(QLatin1String(" d="), 1).section(QLatin1Char(' '), 0, 0);
        const QString symbol = request.section(QLatin1String(" send="), 1).section(QLatin1Char(' '), 0, 0);
        list << symbol + QStringLiteral(" d=") + days;
    }
    return list;
}

int intradayImports()
{
    const QByteArray text = readFile(StandInBroker::journalFile());
    return text == "<missing>" ? 0 : int(text.count("autobackfill.txt"));
}

// The stored minute bar's high, low and close, "H/L/C"; empty when there is none.
QString storedBar(const QString& ticker, const QString& date, const QString& time)
{
    QString bar;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst-gapfill"));
        db.setDatabaseName(Paths::databaseFolder() + QStringLiteral("/quotes.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT high, low, close FROM quotes WHERE ticker = ? AND date = ? AND time = ?"));
            q.addBindValue(ticker);
            q.addBindValue(date);
            q.addBindValue(time);
            if (q.exec() && q.next())
                bar = QStringLiteral("%1/%2/%3")
                          .arg(q.value(0).toDouble())
                          .arg(q.value(1).toDouble())
                          .arg(q.value(2).toDouble());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst-gapfill"));
    return bar;
}

// The symbols a local live server leaves out of its answers, set by the test while the server's thread answers.
class LeftOut {
public:
    void set(const QStringList& symbols)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_symbols = symbols;
    }
    bool contains(const QString& symbol) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_symbols.contains(symbol);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_symbols;
};

// The hole file of the data root as the next start would read it; a missing file reads as no holes.
HoleFile::Content keptHoles() { return HoleFile::read(Paths::inRoot(HoleFile::fileName)).content; }

} // namespace

class tst_gapfill : public QObject, private BackfillFixture {
    Q_OBJECT
public:
    tst_gapfill()
        : BackfillFixture(key)
    { }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outageIsFilled_data();
    void outageIsFilled();
    void noFill_data();
    void noFill();
    void userRunIsFinishedFirst();
    void twoGapsBeforeTheFillMakeOne();
    void newGapDuringTheFillAsksTheRestOnce();
    void userGoesFirstDuringAFill();
    void failingFillBacksOffAndIsReported();
    void staleRowsAreGreyUntilTheirNextLine();
    void symbolLeftOutIsFilledOnceItIsBack();
    void linkGapTakesInASymbolsHole_data();
    void linkGapTakesInASymbolsHole();
    void gapOfAWindowThatWentIsFilledByTheNext();
    void damagedHoleFileIsSetAside();

private:
    enum class Clocks { held, real };
    // Which answers of the local backfill server wait for the gate.
    enum class Hold { nothing, everything, threeDays };

    void configure(int gapSeconds, bool gapFill = true, int staleSeconds = 10);
    // Starts the feed on the stored watch list and waits for its first answer; with held clocks, the feed's
    // clocks stand still from then on until the test moves them.
    QString startFeed(const QStringList& symbols, const QStringList& exchanges, Clocks clocks = Clocks::held);
    // The live feed on vendor-sim for the CASH symbols, and the user's three-day run on the local server, whose
    // answers wait for the gate.
    QString startUserRun(const VendorSim& sim, const QStringList& symbols);
    // A local backfill server: every answer holds one bar of the symbol asked for, with the status; the answers
    // named wait for the gate.
    QString serveBackfill(Hold hold, int status = 200);
    // A local live server: a line for each symbol of the list that is not left out, at the time of the answer.
    QString serveLive(const QStringList& symbols, const std::shared_ptr<const LeftOut>& leftOut);

    // An outage of vendor-sim's live service that lasts until linkBack(); it has begun once a live request has
    // failed in it.
    QString outage(VendorSim& sim, const QString& mode = QStringLiteral("error"));
    // An outage that the feed's clocks say has lasted that long: the link is lost when this returns.
    QString loseLink(VendorSim& sim, int seconds, const QString& mode = QStringLiteral("error"));
    // Ends the outage once the real time has caught up with the feed's held clock, which then names the gap's end
    // no later than vendor-sim's clock: a live answer has come when this returns, and with gapEnds the gap has
    // ended with it.
    QString linkBack(VendorSim& sim, bool gapEnds = true);
    QString gap(VendorSim& sim, int seconds)
    {
        const QString lost = loseLink(sim, seconds);
        return lost.isEmpty() ? linkBack(sim) : lost;
    }
    // Waits for the link watch's next tick, which sees the clocks as they are now.
    QString nextTick();
    // Where the fill's answers come from: vendor-sim, whose bars of a minute exist once the minute is over by the
    // real clock, or the local server, which always has the bar of the minute now.
    enum class Bars { realMinutes, any };
    // Steps the feed's held wall clock on to the moment the fill may ask for every hole that has ended: once its
    // last minute is over; with vendor-sim's bars, once the real time has got there too. The fill may then begin.
    QString pastLastMinutes(Bars bars);

    QStringList messages() const
    {
        return m_window->ui->messageBox->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int messagesWith(const QString& text) const
    {
        int n = 0;
        for (const QString& line : messages())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QString barText() const { return m_window->ui->progressBarRT->format(); }
    QString statusText() const { return m_window->ui->statusLabel->text(); }
    QString buttonText() const { return m_window->ui->backfillButton->text(); }

    HeldClocks m_clocks;
    // The limit of a wait that spans the end of a minute of the real clock.
    static constexpr int pastAMinute = eventually + 62 * 1000;
};

void tst_gapfill::initTestCase()
{
    const QString problem = setUpCase();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_gapfill::init()
{
    setUpTest();
    configure(2);
}

void tst_gapfill::cleanup() { tearDownTest(); }

void tst_gapfill::configure(int gapSeconds, bool gapFill, int staleSeconds)
{
    FeroluxConfig config = m_db->config();
    config.gapSeconds = gapSeconds;
    config.gapFill = gapFill;
    config.staleSeconds = staleSeconds;
    FeroluxConfig::setCurrent(config);
}

QString tst_gapfill::startFeed(const QStringList& symbols, const QStringList& exchanges, Clocks clocks)
{
    WindowTests::storeWatchList(symbols, exchanges);
    m_window->enableInterface(userId, { "1", "3", "5", "10" }, QString());
    if (m_window->ui->displayTableWidget->rowCount() != symbols.size())
        return QStringLiteral("the table has %1 rows").arg(m_window->ui->displayTableWidget->rowCount());
    // The feed answers before anything else happens.
    if (!QTest::qWaitFor([this] { return m_window->linkWatch->lastAnswer().isValid(); }, eventually))
        return QStringLiteral("the live feed never answered");
    if (clocks == Clocks::real)
        return QString();
    // The rows' lines and the last answer then bear the held time.
    QSignalSpy answered(m_window->liveDownloader, &MyDownloader::downloadfinished);
    m_clocks.hold(m_window->linkWatch);
    return answered.wait(eventually) ? QString() : QStringLiteral("no live answer on the held clocks");
}

QString tst_gapfill::startUserRun(const VendorSim& sim, const QStringList& symbols)
{
    const QString served = serveBackfill(Hold::threeDays);
    if (!served.isEmpty())
        return served;
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    const QString fed = startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH")));
    if (!fed.isEmpty())
        return fed;
    m_window->ui->daysBox->setCurrentText(QStringLiteral("3"));
    m_window->on_backfillButton_clicked();
    // The run's first answer is held: the run goes on for as long as the test wants.
    if (!QTest::qWaitFor([this] { return m_gate->arrived() == 1; }, eventually))
        return QStringLiteral("the user's run asked for nothing");
    return QString();
}

QString tst_gapfill::serveBackfill(Hold hold, int status)
{
    RequestLog& log = *m_log;
    AnswerGate& gate = *m_gate;
    m_http->server().Get("/bf", [&log, &gate, hold, status](const httplib::Request& r, httplib::Response& a) {
        log.add(r);
        if (hold == Hold::everything || (hold == Hold::threeDays && r.get_param_value("d") == "3"))
            gate.pass();
        a.status = status;
        // The user's runs of three days bring an old bar, which reaches no gap; the others the bar of the minute now
        // (the feed's held clocks are never a minute ahead of it), which reaches any gap that ended by now.
        const QDateTime now = QDateTime::currentDateTime();
        const std::string bar = r.get_param_value("d") == "3"
            ? std::string(",20261217,09:15:00")
            : now.toString(QStringLiteral(",yyyyMMdd,HH:mm:00")).toStdString();
        a.set_content(r.get_param_value("send") + bar + ",1,2,0.5,1.5,10,0\n", "text/plain");
    });
    return m_http->start() ? QString() : QStringLiteral("the local server found no port");
}

QString tst_gapfill::serveLive(const QStringList& symbols, const std::shared_ptr<const LeftOut>& leftOut)
{
    auto answer = [symbols, leftOut](const httplib::Request&, httplib::Response& a) {
        const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd,HH:mm:ss")).toLatin1();
        QByteArray body;
        for (const QString& symbol : symbols) {
            if (!leftOut->contains(symbol))
                body += "NSE," + symbol.toLatin1() + "," + stamp + ",2451.75,75,2451.70,2451.80\n";
        }
        a.set_content(body.toStdString(), "text/plain");
    };
    m_http->server().Get("/rt", answer);
    m_http->server().Post("/rt", answer);
    return m_http->start() ? QString() : QStringLiteral("the local server found no port");
}

QString tst_gapfill::outage(VendorSim& sim, const QString& mode)
{
    QSignalSpy failed(m_window->liveDownloader, &MyDownloader::responseError);
    if (!sim.startOutage(3600, mode))
        return QStringLiteral("vendor-sim began no outage");
    // From this failure on, no live answer comes until the outage ends.
    if (!QTest::qWaitFor([&failed] { return !failed.isEmpty(); }, eventually))
        return QStringLiteral("no live request failed in the outage");
    return QString();
}

QString tst_gapfill::loseLink(VendorSim& sim, int seconds, const QString& mode)
{
    QSignalSpy lost(m_window->linkWatch, &LinkWatch::gapBegan);
    const QString begun = outage(sim, mode);
    if (!begun.isEmpty())
        return begun;
    m_clocks.advance(qint64(seconds) * 1000);
    if (!QTest::qWaitFor([&lost] { return !lost.isEmpty(); }, eventually))
        return QStringLiteral("the link was not lost after %1 s").arg(seconds);
    return QString();
}

QString tst_gapfill::linkBack(VendorSim& sim, bool gapEnds)
{
    QSignalSpy answered(m_window->liveDownloader, &MyDownloader::downloadfinished);
    QSignalSpy back(m_window->linkWatch, &LinkWatch::gapEnded);
    const QDateTime held = m_clocks.wall();
    if (!QTest::qWaitFor([&held] { return !held.isValid() || QDateTime::currentDateTime() >= held; }, pastAMinute))
        return QStringLiteral("the real time never reached the held clock");
    if (!sim.endOutages())
        return QStringLiteral("vendor-sim did not end the outage");
    if (!QTest::qWaitFor([&] { return !answered.isEmpty() && (!gapEnds || !back.isEmpty()); }, eventually))
        return answered.isEmpty() ? QStringLiteral("no live answer after the outage")
                                  : QStringLiteral("the gap did not end with the live answer");
    return QString();
}

QString tst_gapfill::nextTick()
{
    QSignalSpy ticked(m_window->linkWatch, &LinkWatch::ticked);
    return ticked.wait(eventually) ? QString() : QStringLiteral("the link watch did not tick");
}

QString tst_gapfill::pastLastMinutes(Bars bars)
{
    QDateTime askable;
    const HistoryHoles& holes = m_window->historyHoles;
    for (const QString& symbol : holes.symbols()) {
        const std::optional<HistoryHoles::Span> span = holes.span(symbol);
        const QDateTime at = span ? HistoryHoles::askableAt(*span) : QDateTime();
        if (at.isValid() && (!askable.isValid() || at > askable))
            askable = at;
    }
    if (!askable.isValid())
        return QStringLiteral("no hole waits for its last minute");
    if (bars == Bars::realMinutes
        && !QTest::qWaitFor([&askable] { return QDateTime::currentDateTime() >= askable; }, pastAMinute))
        return QStringLiteral("the real time never reached %1").arg(askable.toString(Qt::ISODate));
    // A step of the wall clock alone, which opens no gap as time without answers would.
    const qint64 ms = m_clocks.wall().msecsTo(askable);
    if (ms > 0)
        m_clocks.stepWall(ms);
    return nextTick();
}

void tst_gapfill::outageIsFilled_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("acrossAMinute"); // the outage spans a minute's end, whose bar the fill must bring

    QTest::newRow("20 s of errors") << "error" << 20 << true;
    QTest::newRow("refused for 5 s") << "refuse" << 5 << false;
}

void tst_gapfill::outageIsFilled()
{
    QFETCH(QString, mode);
    QFETCH(int, seconds);
    QFETCH(bool, acrossAMinute);
    VendorSim sim({ "--port", "0", "--verbose", "--uid", userId, "--hash", key, "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    // CRUDEOIL's segment is switched off: it is watched, but no backfill asks for it.
    VERIFY_STEP(startFeed({ "ACC", "SBIN", "CRUDEOIL", "INFY", "ACC" }, { "CASH", "CASH", "MCX", "CASH", "CASH" }));
    m_window->ui->commBox->setEnabled(false);

    // vendor-sim keeps the real time: the minute the outage begins in, by its clock.
    const QDateTime outageStart = QDateTime::currentDateTime();
    const QDateTime lastAnswer = m_clocks.wall();
    VERIFY_STEP(loseLink(sim, seconds, mode));
    // The line is stamped with the moment the feed found the gap, and tells the last answer's.
    const QString since = lastAnswer.toString(QStringLiteral("HH:mm:ss"));
    QCOMPARE(messages().last(),
        m_clocks.wall().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" Link lost: no quotes since ") + since);
    QCOMPARE(
        statusText(), FeedStatus::richText({ QStringLiteral("No quotes since ") + since, FeedStatus::Tone::Warning }));
    if (acrossAMinute) {
        // The outage lasts past the end of its minute, so that no live line comes into that minute after it
        // and the service has the minute's whole bar when the fill asks for it.
        const QDateTime minuteEnd
            = QDateTime(outageStart.date(), QTime(outageStart.time().hour(), outageStart.time().minute())).addSecs(60);
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >= minuteEnd, 90000);
    }
    VERIFY_STEP(linkBack(sim));
    // Nothing is asked before the minute the gap ended in is over, and its bar is then in the answers.
    QVERIFY(simBackfills(sim).isEmpty());
    VERIFY_STEP(pastLastMinutes(Bars::realMinutes));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 1, eventually);
    QCOMPARE(barText(), QStringLiteral("Gap filled"));
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    // The feed is well again: the probe's word is back.
    m_window->showProbeResult(true);
    QCOMPARE(statusText(), QStringLiteral("<span style=\"color:#005605;\"><b>Connected</b></span>"));

    QCOMPARE(messagesWith(QStringLiteral("Link lost: no quotes since ")), 1);
    // The outage's length as the feed's clocks measured it.
    QCOMPARE(messagesWith(QStringLiteral("Link back after %1 s; filling the gap for 3 symbols").arg(seconds)), 1);
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 1);
    // One request per watched symbol of the enabled segments, each for today only, in row order.
    QCOMPARE(simBackfills(sim), QStringList({ "ACC d=1", "SBIN d=1", "INFY d=1" }));
    QCOMPARE(intradayImports(), 3);

    if (acrossAMinute) {
        // The bar of the minute the outage began in, as the backfill service has it, is in the store now.
        const QDateTime minute(outageStart.date(), QTime(outageStart.time().hour(), outageStart.time().minute()));
        httplib::Client client("127.0.0.1", sim.port());
        const auto answer = client.Get(
            QStringLiteral("/backfill?uid=%1&hash=%2&d=1&send=SBIN").arg(userId, key).toStdString().c_str());
        QVERIFY(answer && answer->status == 200);
        const QString time = minute.time().toString(QStringLiteral("HH:mm:ss"));
        QString expected;
        for (const QString& line : QString::fromStdString(answer->body).split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char(','));
            if (f.size() >= 7 && f.at(2) == time)
                expected = QStringLiteral("%1/%2/%3")
                               .arg(f.at(4).toDouble())
                               .arg(f.at(5).toDouble())
                               .arg(f.at(6).toDouble());
        }
        QVERIFY2(!expected.isEmpty(), qPrintable(time));
        QCOMPARE(storedBar(QStringLiteral("SBIN"), minute.date().toString(Qt::ISODate), time), expected);
    }
}

void tst_gapfill::noFill_data()
{
    QTest::addColumn<int>("gapSeconds");
    QTest::addColumn<bool>("gapFill");
    QTest::addColumn<int>("outageSeconds");
    QTest::addColumn<bool>("gap");

    QTest::newRow("outage shorter than gapSeconds") << 4 << true << 2 << false;
    QTest::newRow("gapFill = false") << 2 << false << 4 << true;
}

void tst_gapfill::noFill()
{
    QFETCH(int, gapSeconds);
    QFETCH(bool, gapFill);
    QFETCH(int, outageSeconds);
    QFETCH(bool, gap);
    configure(gapSeconds, gapFill);
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    VERIFY_STEP(startFeed({ "ACC", "SBIN" }, { "CASH", "CASH" }));

    QSignalSpy lost(m_window->linkWatch, &LinkWatch::gapBegan);
    VERIFY_STEP(outage(sim));
    m_clocks.advance(qint64(outageSeconds) * 1000);
    VERIFY_STEP(nextTick());
    QCOMPARE(lost.count(), gap ? 1 : 0);
    VERIFY_STEP(linkBack(sim, gap));
    VERIFY_STEP(nextTick());
    QCOMPARE(messagesWith(QStringLiteral("Link lost: no quotes since ")), gap ? 1 : 0);
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), gap ? 1 : 0);
    QCOMPARE(messagesWith(QStringLiteral("filling")), 0);
    QVERIFY(simBackfills(sim).isEmpty());

    // The user's own button works as ever, and a fill would have come before its requests or been ended by it.
    m_window->on_backfillButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QCOMPARE(simBackfills(sim), QStringList({ "ACC d=1", "SBIN d=1" }));
}

void tst_gapfill::userRunIsFinishedFirst()
{
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    const QStringList symbols { "ACC", "SBIN", "INFY", "ITC" };
    VERIFY_STEP(startUserRun(sim, symbols));
    VERIFY_STEP(gap(sim, 3));
    QCOMPARE(messagesWith(QStringLiteral("Link back after 3 s; filling the gap for 4 symbols")), 1);
    VERIFY_STEP(pastLastMinutes(Bars::any));
    // The link is back; the user's run goes on and is not cut short.
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    QCOMPARE(m_log->backfills(), QStringList { "ACC d=3" });
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), eventually);
    QCOMPARE(m_log->backfills(),
        QStringList({ "ACC d=3", "SBIN d=3", "INFY d=3", "ITC d=3", "ACC d=1", "SBIN d=1", "INFY d=1", "ITC d=1" }));
    QCOMPARE(intradayImports(), 8);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 1);
    // Each run's end in the event log says what it imported: one bar of each symbol.
    QCOMPARE(lastRunEnd(QStringLiteral("backfill")),
        QStringLiteral("user run ended: Backfill Done; 4 answers, 4 symbols and 4 bars imported, 0 given up, 0 lines "
                       "of other symbols dropped"));
    const QString filled = lastLogged(QStringLiteral("fill"));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Gap of \\d\\d:\\d\\d:\\d\\d to \\d\\d:\\d\\d:\\d\\d filled for all 4 symbols; 4 "
                                "symbols and 4 bars imported$"))
                 .match(filled)
                 .hasMatch(),
        qPrintable(filled));
}

void tst_gapfill::twoGapsBeforeTheFillMakeOne()
{
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    // Two outages while the user's run is on its way; the fill waits for it.
    VERIFY_STEP(startUserRun(sim, { "ACC", "SBIN", "INFY", "ITC" }));
    VERIFY_STEP(gap(sim, 3));
    VERIFY_STEP(gap(sim, 3));
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 2);
    VERIFY_STEP(pastLastMinutes(Bars::any));
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    QCOMPARE(m_log->backfills(), QStringList { "ACC d=3" });
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), eventually);

    QCOMPARE(messagesWith(QStringLiteral("Link lost: no quotes since ")), 2);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 1);
    QCOMPARE(m_log->backfills(),
        QStringList({ "ACC d=3", "SBIN d=3", "INFY d=3", "ITC d=3", "ACC d=1", "SBIN d=1", "INFY d=1", "ITC d=1" }));
}

void tst_gapfill::newGapDuringTheFillAsksTheRestOnce()
{
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    VERIFY_STEP(serveBackfill(Hold::everything));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    const QStringList symbols { "ACC", "SBIN", "INFY" };
    VERIFY_STEP(startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH"))));

    VERIFY_STEP(gap(sim, 3));
    VERIFY_STEP(pastLastMinutes(Bars::any));
    // ACC's answer goes; the fill is on its second symbol, whose answer is still held, when the link goes again.
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);
    QCOMPARE(statusText(), FeedStatus::richText({ QStringLiteral("Filling gap: 1 of 3"), FeedStatus::Tone::Busy }));
    m_gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 2, eventually);
    QCOMPARE(statusText(), FeedStatus::richText({ QStringLiteral("Filling gap: 2 of 3"), FeedStatus::Tone::Busy }));
    // The bar names the fill and its place, as the last transfer left it.
    QTRY_VERIFY2_WITH_TIMEOUT(
        QRegularExpression(QStringLiteral("^Gap fill 1 of 3: ACC at [0-9.]+ (bytes/sec|kB/s|MB/s)$"))
            .match(barText())
            .hasMatch(),
        qPrintable(barText()), eventually);
    VERIFY_STEP(loseLink(sim, 3));
    QVERIFY2(statusText().contains(QStringLiteral(">No quotes since ")), qPrintable(statusText()));
    QCOMPARE(messagesWith(QStringLiteral("Link lost: no quotes since ")), 2);
    QCOMPARE(buttonText(), QStringLiteral("Backfill")); // the fill waits for the link
    VERIFY_STEP(linkBack(sim));
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 2);
    VERIFY_STEP(pastLastMinutes(Bars::any));
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), eventually);

    // ACC was fetched before the second gap and is asked again for it; SBIN's answer on its way was dropped; every
    // symbol is asked once after the second gap, and one fill reports.
    const QStringList requests = m_log->backfills();
    QCOMPARE(requests.mid(0, 2), QStringList({ "ACC d=1", "SBIN d=1" }));
    QCOMPARE(requests.mid(2), QStringList({ "SBIN d=1", "INFY d=1", "ACC d=1" }));
    QCOMPARE(messagesWith(QStringLiteral("; filling the gap for 3 symbols")), 2);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 1);
    QCOMPARE(intradayImports(), 4);
}

void tst_gapfill::userGoesFirstDuringAFill()
{
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    VERIFY_STEP(serveBackfill(Hold::everything));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    VERIFY_STEP(startFeed({ "ACC", "SBIN", "INFY" }, { "CASH", "CASH", "CASH" }));
    m_window->ui->daysBox->setCurrentText(QStringLiteral("3"));

    VERIFY_STEP(gap(sim, 3));
    VERIFY_STEP(pastLastMinutes(Bars::any));
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    // A row's Backfill goes first: the fill's answer on its way is dropped, and the fill goes on after the row.
    m_window->ui->displayTableWidget->clickButton(2, QuoteTableModel::BackfillColumn);
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 2, eventually);
    m_gate->release(2); // the dropped answer and the row's
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 3, eventually);
    m_gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 4, eventually);
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=1", "INFY d=3", "ACC d=1", "SBIN d=1" }));
    QCOMPARE(buttonText(), QStringLiteral("Stop"));

    // The Backfill button ends the fill: SBIN's answer on its way is dropped, and nothing more is asked.
    m_window->on_backfillButton_clicked();
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    const QString stopped = QStringLiteral("Gap fill stopped, 2 symbols not filled");
    QCOMPARE(barText(), stopped);
    QCOMPARE(messagesWith(stopped), 1);
    QVERIFY(m_window->historyHoles.isEmpty());
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());
    QVERIFY(!m_window->backfillDownloader->currentReply);
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->passed(), 4, eventually);
    QCOMPARE(intradayImports(), 2);
    // The next requests are those of the user's next run.
    m_window->on_backfillButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QCOMPARE(m_log->backfills().mid(4), QStringList({ "ACC d=3", "SBIN d=3", "INFY d=3" }));
    QCOMPARE(intradayImports(), 5);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 0);
}

void tst_gapfill::failingFillBacksOffAndIsReported()
{
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    VERIFY_STEP(serveBackfill(Hold::nothing, 503));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    VERIFY_STEP(startFeed({ "ACC", "SBIN" }, { "CASH", "CASH" }));
    recordRetryWaits();

    VERIFY_STEP(gap(sim, 3));
    VERIFY_STEP(pastLastMinutes(Bars::any));
    const QString failure = QStringLiteral("Gap not filled for 2 of 2 symbols: the backfill service failed");
    QTRY_COMPARE_WITH_TIMEOUT(barText(), failure, eventually);
    QCOMPARE(messagesWith(failure), 1);
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=1", "ACC d=1", "ACC d=1", "SBIN d=1", "SBIN d=1", "SBIN d=1" }));
    // Each symbol's waits grow, and the symbol after one given up waits longer still before its first request.
    QTRY_COMPARE_WITH_TIMEOUT(m_retryWaits.size(), 6, eventually);
    QStringList waits;
    for (int ms : m_retryWaits)
        waits << QString::number(ms);
    const QString shown = waits.join(QStringLiteral(", "));
    QVERIFY2(m_retryWaits.at(1) > m_retryWaits.at(0), qPrintable(shown));
    QVERIFY2(m_retryWaits.at(2) > m_retryWaits.at(1), qPrintable(shown));
    QVERIFY2(m_retryWaits.at(4) > m_retryWaits.at(3), qPrintable(shown));
    QCOMPARE(m_retryWaits.at(5), -1);
    QCOMPARE(intradayImports(), 0);
    // The log names the gap, what is owed and why, down to the status the service answered.
    const QString logged = lastLogged(QStringLiteral("fill"));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Gap of \\d\\d:\\d\\d:\\d\\d to \\d\\d:\\d\\d:\\d\\d filled for 0 of 2 symbols; "
                                "owed: ACC \\(the backfill service failed \\(HTTP 503\\)\\), SBIN "
                                "\\(the backfill service failed \\(HTTP 503\\)\\); 0 symbols and 0 "
                                "bars imported$"))
                 .match(logged)
                 .hasMatch(),
        qPrintable(logged));
    // Both stay owed, to be asked again after their wait.
    QCOMPARE(m_window->historyHoles.size(), 2);
}

void tst_gapfill::staleRowsAreGreyUntilTheirNextLine()
{
    configure(30, true, 2);
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    // NOSUCH gets only a failure notice, never a line.
    VERIFY_STEP(startFeed({ "ACC", "NOSUCH", "SBIN" }, { "CASH", "CASH", "CASH" }));
    QuoteTableView* table = m_window->ui->displayTableWidget;
    const QBrush grey = QuoteTableModel::staleBrush();
    auto isGrey = [&](int row) {
        return table->foreground(row, QuoteTableModel::LtpColumn) == grey
            && table->foreground(row, QuoteTableModel::LtqColumn) == grey;
    };
    auto isNormal = [&](int row) {
        return table->foreground(row, QuoteTableModel::LtpColumn) == QBrush()
            && table->foreground(row, QuoteTableModel::LtqColumn) == QBrush();
    };

    // Every tick from here on, once the table has taken it, must find the rows with fresh lines normal.
    int ticks = 0;
    int freshGrey = 0;
    QObject watching;
    connect(m_window->linkWatch, &LinkWatch::ticked, &watching, [&] {
        ++ticks;
        freshGrey += isNormal(0) && isNormal(2) ? 0 : 1;
    });
    // Four times three quarters of staleSeconds, each with a live answer: NOSUCH's silence grows past it, while
    // the others' lines are never older than 1.5 s.
    for (int step = 0; step < 4; ++step) {
        QSignalSpy answered(m_window->liveDownloader, &MyDownloader::downloadfinished);
        m_clocks.advance(1500);
        QVERIFY(answered.wait(eventually));
        VERIFY_STEP(nextTick());
    }
    QVERIFY(ticks >= 4);
    QCOMPARE(freshGrey, 0);
    QVERIFY(isGrey(1));
    QVERIFY(table->foreground(1, QuoteTableModel::SymbolColumn) == QBrush());
    QVERIFY(m_window->ui->statusLabel->toolTip().startsWith(QStringLiteral("Last live answer at ")));

    // Without answers every row turns grey on its own colour, and is normal again with its next line.
    const QBrush shade = table->background(0, QuoteTableModel::LtpColumn);
    const QString lastAnswer = m_window->ui->statusLabel->toolTip();
    VERIFY_STEP(outage(sim));
    m_clocks.advance(2500);
    VERIFY_STEP(nextTick());
    QVERIFY(isGrey(0) && isGrey(2));
    QCOMPARE(table->background(0, QuoteTableModel::LtpColumn), shade);
    QCOMPARE(m_window->ui->statusLabel->toolTip(), lastAnswer);
    VERIFY_STEP(linkBack(sim, false));
    QTRY_VERIFY_WITH_TIMEOUT(isNormal(0) && isNormal(2), eventually);
    QVERIFY(isGrey(1));
    QVERIFY(m_window->ui->statusLabel->toolTip() != lastAnswer);
}

void tst_gapfill::symbolLeftOutIsFilledOnceItIsBack()
{
    VendorSim sim({ "--port", "0", "--verbose", "--uid", userId, "--hash", key, "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    const QStringList symbols { "ACC", "SBIN", "INFY" };
    // Shared with the server's handler, which may still answer a request on its way when the test has ended.
    const auto leftOut = std::make_shared<LeftOut>();
    VERIFY_STEP(serveLive(symbols, leftOut));
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), m_http->hostPort() + QStringLiteral("/rt"));
    VERIFY_STEP(startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH"))));

    leftOut->set({ "SBIN" });
    // The answer on its way may still hold SBIN; the next one does not.
    {
        QSignalSpy answered(m_window->liveDownloader, &MyDownloader::downloadfinished);
        QTRY_VERIFY_WITH_TIMEOUT(answered.count() >= 2, eventually);
    }
    // Answers go on, each 1.5 s later by the feed's clocks, so that the link holds (gapSeconds is 2) while
    // SBIN's silence grows past it, and goes on after it.
    for (int step = 0; step < 5; ++step) {
        QSignalSpy answered(m_window->liveDownloader, &MyDownloader::downloadfinished);
        m_clocks.advance(1500);
        QVERIFY(answered.wait(eventually));
    }
    QCOMPARE(messagesWith(QStringLiteral("No quotes for SBIN since ")), 1);
    QCOMPARE(messagesWith(QStringLiteral("No quotes for")), 1);
    QCOMPARE(messagesWith(QStringLiteral("Link lost")), 0);
    QCOMPARE(statusText(),
        FeedStatus::richText({ QStringLiteral("Quotes missing for 1 symbol"), FeedStatus::Tone::Warning }));
    QVERIFY(simBackfills(sim).isEmpty());
    // The open hole is on disk already, for a start after a kill.
    QVERIFY(keptHoles().holes.isOpen(QStringLiteral("SBIN")));

    leftOut->set({});
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Quotes for SBIN back after ")), 1, eventually);
    VERIFY_STEP(pastLastMinutes(Bars::realMinutes));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 1, eventually);
    // SBIN alone, once, for today.
    QCOMPARE(simBackfills(sim), QStringList { "SBIN d=1" });
    QCOMPARE(intradayImports(), 1);
    QVERIFY(m_window->historyHoles.isEmpty());
    QCOMPARE(statusText(), FeedStatus::richText({ QStringLiteral("Checking the link") })); // no probe in this test
    QTRY_VERIFY_WITH_TIMEOUT(keptHoles().holes.isEmpty(), eventually);
    QCOMPARE(messagesWith(QStringLiteral("Quotes for")), 1);
    QCOMPARE(messagesWith(QStringLiteral("Link back")), 0);
}

void tst_gapfill::linkGapTakesInASymbolsHole_data()
{
    QTest::addColumn<bool>("backWithTheLink"); // SBIN's lines come back with the link's first answer
    QTest::newRow("its lines back with the link: one fill") << true;
    QTest::newRow("its lines back after the link: its own fill") << false;
}

void tst_gapfill::linkGapTakesInASymbolsHole()
{
    QFETCH(bool, backWithTheLink);
    VendorSim sim({ "--port", "0", "--verbose", "--uid", userId, "--hash", key, "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    const QStringList symbols { "ACC", "SBIN", "INFY" };
    const auto leftOut = std::make_shared<LeftOut>();
    VERIFY_STEP(serveLive(symbols, leftOut));
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), m_http->hostPort() + QStringLiteral("/rt"));
    VERIFY_STEP(startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH"))));
    auto answers = [this](int count, qint64 stepMs) {
        for (int i = 0; i < count; ++i) {
            QSignalSpy answered(m_window->liveDownloader, &MyDownloader::downloadfinished);
            m_clocks.advance(stepMs);
            if (!answered.wait(eventually))
                return false;
        }
        return true;
    };

    leftOut->set({ "SBIN" });
    QVERIFY(answers(2, 0));
    QVERIFY(answers(3, 1500));
    QCOMPARE(messagesWith(QStringLiteral("No quotes for SBIN since ")), 1);
    // Then the whole link: answers without a quote, past gapSeconds.
    leftOut->set(symbols);
    QVERIFY(answers(2, 0));
    QSignalSpy lost(m_window->linkWatch, &LinkWatch::gapBegan);
    m_clocks.advance(3000);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, eventually);

    QSignalSpy back(m_window->linkWatch, &LinkWatch::gapEnded);
    leftOut->set(backWithTheLink ? QStringList() : QStringList { "SBIN" });
    QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, eventually);
    VERIFY_STEP(pastLastMinutes(Bars::realMinutes));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 1, eventually);
    QStringList asked = simBackfills(sim);
    asked.sort();
    if (backWithTheLink) {
        QCOMPARE(asked, QStringList({ "ACC d=1", "INFY d=1", "SBIN d=1" }));
        QCOMPARE(messagesWith(QStringLiteral("Link back after 3 s; filling the gap for 3 symbols")), 1);
        QCOMPARE(messagesWith(QStringLiteral("Quotes for SBIN back after ")), 1);
    } else {
        // SBIN's hole goes on; it is asked for once its lines are back.
        QCOMPARE(asked, QStringList({ "ACC d=1", "INFY d=1" }));
        QCOMPARE(messagesWith(QStringLiteral("Link back after 3 s; filling the gap for 2 symbols")), 1);
        QVERIFY(m_window->historyHoles.isOpen(QStringLiteral("SBIN")));
        leftOut->set({});
        QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Quotes for SBIN back after ")), 1, eventually);
        VERIFY_STEP(pastLastMinutes(Bars::realMinutes));
        QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 2, eventually);
        QCOMPARE(simBackfills(sim).mid(2), QStringList { "SBIN d=1" });
    }
    // Each symbol once; nothing more is owed.
    QCOMPARE(simBackfills(sim).size(), 3);
    QVERIFY(m_window->historyHoles.isEmpty());
    QCOMPARE(messagesWith(QStringLiteral("No quotes for")), 1);
}

void tst_gapfill::gapOfAWindowThatWentIsFilledByTheNext()
{
    VendorSim sim({ "--port", "0", "--verbose", "--uid", userId, "--hash", key, "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    const QStringList symbols { "ACC", "SBIN" };
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    VERIFY_STEP(startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH"))));
    const QDateTime began = m_clocks.wall();
    VERIFY_STEP(loseLink(sim, 3));
    QVERIFY(keptHoles().linkGap);
    QCOMPARE(keptHoles().linkGap->began, began);

    // The window goes with its cycle during the gap, as at a Restart or the program's end; the services come
    // back, and the next cycle's window starts on the same data root (its start-up backfill is off).
    m_cycle.reset();
    m_window = nullptr;
    QVERIFY(sim.endOutages());
    m_cycle = std::make_unique<Cycle>();
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    VERIFY_STEP(startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH")), Clocks::real));
    // On the real clocks the fill asks once the minute of the gap's end is over.
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 1, pastAMinute);
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), 1);
    QCOMPARE(messagesWith(QStringLiteral("Link lost")), 0);
    QCOMPARE(simBackfills(sim), QStringList({ "ACC d=1", "SBIN d=1" }));

    // One gap in the log, from its first beginning to its end in the next window.
    const QStringList link = loggedTexts(QStringLiteral("link"));
    QCOMPARE(link.filter(QStringLiteral("Gap began at ")),
        QStringList { QStringLiteral("Gap began at %1: no answer").arg(began.toString(Qt::ISODate)) });
    QCOMPARE(link.filter(QStringLiteral("goes on from the last run")).size(), 1);
    QCOMPARE(link.filter(QStringLiteral("Gap ended at ")).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!keptHoles().linkGap && keptHoles().holes.isEmpty(), eventually);
}

void tst_gapfill::damagedHoleFileIsSetAside()
{
    const QString path = Paths::inRoot(HoleFile::fileName);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format":"ferolux-history-holes","version":1,"holes":[{"sym)");
    }
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    VERIFY_STEP(startFeed({ "ACC" }, { "CASH" }));
    QVERIFY(QFile::exists(path + HoleFile::asideSuffix));
    const QStringList unread = loggedTexts(QStringLiteral("fill")).filter(QStringLiteral("could not be read"));
    QCOMPARE(unread.size(), 1);
    QVERIFY2(unread.first().contains(QStringLiteral("set aside as ")), qPrintable(unread.first()));
    // The feed goes on, and the next change is kept in a new file.
    VERIFY_STEP(gap(sim, 3));
    VERIFY_STEP(pastLastMinutes(Bars::realMinutes));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 1, eventually);
    QCOMPARE(int(HoleFile::read(path).outcome), int(HoleFile::Read::Outcome::Read));
}

QTEST_MAIN(tst_gapfill)
#include "tst_gapfill.moc"
