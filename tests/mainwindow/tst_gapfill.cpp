// Gaps of the live feed and their fill, seen from a real main window: vendor-sim's outages (or a moved wall clock)
// make the gaps, the fill goes to vendor-sim or to a local server that shows each request, the stand-in broker
// imports for real.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "feed/linkgaps.h"
#include "feed/linkwatch.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "mainwindow/quotetableview.h"
#include "net/mydownloader.h"
#include "standin/standinbroker.h"

#include "support/backfillfixture.h"
#include "support/lists.h"
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"
#include "support/vendorsim.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

#include <memory>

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

private:
    void configure(int gapSeconds, bool gapFill = true, int staleSeconds = 10);
    void startFeed(const QStringList& symbols, const QStringList& exchanges);
    // The live feed on vendor-sim for the CASH symbols, and the user's three-day run on the local server, whose
    // answers take delayMs each.
    void startUserRun(const VendorSim& sim, const QStringList& symbols, int delayMs);
    // A local backfill server: every answer holds one bar of the symbol asked for, after the delay (only for
    // requests of slowDays, when given) and with the status.
    void serveBackfill(int delayMs, const std::string& slowDays = std::string(), int status = 200);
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
    QString buttonText() const { return m_window->ui->backfillButton->text(); }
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

void tst_gapfill::startFeed(const QStringList& symbols, const QStringList& exchanges)
{
    WindowTests::storeWatchList(symbols, exchanges);
    m_window->enableInterface(userId, { "1", "3", "5", "10" }, QString());
    QCOMPARE(m_window->ui->displayTableWidget->rowCount(), symbols.size());
    // The feed answers before anything else happens.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->linkWatch->lastAnswer().isValid(), 10000);
}

void tst_gapfill::startUserRun(const VendorSim& sim, const QStringList& symbols, int delayMs)
{
    serveBackfill(delayMs, "3");
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH")));
    m_window->ui->daysBox->setCurrentText(QStringLiteral("3"));
    m_window->on_backfillButton_clicked();
}

void tst_gapfill::serveBackfill(int delayMs, const std::string& slowDays, int status)
{
    RequestLog& log = *m_log;
    m_http->server().Get("/bf", [&log, delayMs, slowDays, status](const httplib::Request& r, httplib::Response& a) {
        log.add(r);
        if (delayMs > 0 && (slowDays.empty() || r.get_param_value("d") == slowDays))
            QThread::msleep(static_cast<unsigned long>(delayMs));
        a.status = status;
        a.set_content(r.get_param_value("send") + ",20261217,09:15:00,1,2,0.5,1.5,10,0\n", "text/plain");
    });
    QVERIFY(m_http->start());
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
    VendorSim sim({ "--port", "0", "--verbose", "--uid", userId, "--hash", key, "--around-the-clock" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    // CRUDEOIL's segment is switched off: it is watched, but no backfill asks for it.
    startFeed({ "ACC", "SBIN", "CRUDEOIL", "INFY", "ACC" }, { "CASH", "CASH", "MCX", "CASH", "CASH" });
    m_window->ui->commBox->setEnabled(false);

    if (acrossAMinute) {
        // Begin at second 42 to 50, so the minute the outage begins in has ended before the fill asks for it.
        QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime().second() >= 42 && QTime::currentTime().second() < 50, 60000);
    }
    const QDateTime outageStart = QDateTime::currentDateTime();
    QVERIFY(sim.startOutage(seconds, mode));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link lost at ")), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Gap filled")), 1, (seconds + 20) * 1000);
    QCOMPARE(barText(), QStringLiteral("Gap filled"));
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));

    QCOMPARE(messagesWith(QStringLiteral("Link lost at ")), 1);
    QCOMPARE(messagesWith(QStringLiteral("; filling the gap for 3 symbols")), 1);
    QVERIFY2(messagesWith(QStringLiteral("Link back after %1 s;").arg(seconds)) == 1
            || messagesWith(QStringLiteral("Link back after %1 s;").arg(seconds + 1)) == 1,
        qPrintable(messages().join(QLatin1Char('\n'))));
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
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    startFeed({ "ACC", "SBIN" }, { "CASH", "CASH" });

    QVERIFY(sim.startOutage(outageSeconds));
    QTest::qWait((qMax(gapSeconds, outageSeconds) + 3) * 1000);
    QCOMPARE(messagesWith(QStringLiteral("Link lost at ")), gap ? 1 : 0);
    QCOMPARE(messagesWith(QStringLiteral("Link back after ")), gap ? 1 : 0);
    QCOMPARE(messagesWith(QStringLiteral("filling")), 0);
    QVERIFY(simBackfills(sim).isEmpty());

    // The user's own button works as ever.
    m_window->on_backfillButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), 10000);
    QCOMPARE(simBackfills(sim), QStringList({ "ACC d=1", "SBIN d=1" }));
}

void tst_gapfill::userRunIsFinishedFirst()
{
    VendorSim sim({ "--port", "0", "--verbose" });
    QVERIFY(sim.isReady());
    const QStringList symbols { "ACC", "SBIN", "INFY", "ITC" };
    startUserRun(sim, symbols, 1500);
    QVERIFY(sim.startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("; filling the gap for 4 symbols")), 1, 10000);
    // The link is back; the user's run goes on and is not cut short.
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    QVERIFY(m_log->backfills().size() < symbols.size());
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), 20000);
    QCOMPARE(m_log->backfills(),
        QStringList({ "ACC d=3", "SBIN d=3", "INFY d=3", "ITC d=3", "ACC d=1", "SBIN d=1", "INFY d=1", "ITC d=1" }));
    QCOMPARE(intradayImports(), 8);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 1);
}

void tst_gapfill::twoGapsBeforeTheFillMakeOne()
{
    VendorSim sim({ "--port", "0", "--verbose" });
    QVERIFY(sim.isReady());
    // Two outages while the user's run of about 10 s is on its way; the fill waits for it.
    startUserRun(sim, { "ACC", "SBIN", "INFY", "ITC" }, 2500);
    QVERIFY(sim.startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link back after ")), 1, 10000);
    QVERIFY(sim.startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link back after ")), 2, 10000);
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), 20000);

    QCOMPARE(messagesWith(QStringLiteral("Link lost at ")), 2);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 1);
    QCOMPARE(m_log->backfills(),
        QStringList({ "ACC d=3", "SBIN d=3", "INFY d=3", "ITC d=3", "ACC d=1", "SBIN d=1", "INFY d=1", "ITC d=1" }));
}

void tst_gapfill::newGapDuringTheFillAsksTheRestOnce()
{
    VendorSim sim({ "--port", "0", "--verbose" });
    QVERIFY(sim.isReady());
    serveBackfill(3000);
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    const QStringList symbols { "ACC", "SBIN", "INFY" };
    startFeed(symbols, repeated(symbols.size(), QStringLiteral("CASH")));

    QVERIFY(sim.startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link back after ")), 1, 10000);
    // The fill is on its second symbol when the link goes again.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->backfills().size(), 2, 10000);
    QVERIFY(sim.startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link lost at ")), 2, 10000);
    QCOMPARE(buttonText(), QStringLiteral("Backfill")); // the fill waits for the link
    QTRY_COMPARE_WITH_TIMEOUT(messagesWith(QStringLiteral("Link back after ")), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Gap filled"), 30000);

    // ACC was fetched before the second gap and is asked again for it; SBIN's answer on its way was dropped; every
    // symbol is asked once after the second gap, and one fill reports.
    const QStringList requests = m_log->backfills();
    QCOMPARE(requests.mid(0, 2), QStringList({ "ACC d=1", "SBIN d=1" }));
    QCOMPARE(requests.mid(2), QStringList({ "SBIN d=1", "INFY d=1", "ACC d=1" }));
    QCOMPARE(messagesWith(QStringLiteral("; filling the gap for 3 symbols")), 2);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 1);
}

void tst_gapfill::userGoesFirstDuringAFill()
{
    VendorSim sim({ "--port", "0", "--verbose" });
    QVERIFY(sim.isReady());
    serveBackfill(1500);
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    startFeed({ "ACC", "SBIN", "INFY" }, { "CASH", "CASH", "CASH" });
    m_window->ui->daysBox->setCurrentText(QStringLiteral("3"));

    QVERIFY(sim.startOutage(3));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->backfills().size(), 1, 10000);
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    // A row's Backfill goes first: the fill's answer on its way is dropped, and the fill goes on after the row.
    m_window->ui->displayTableWidget->clickButton(2, QuoteTableModel::BackfillColumn);
    QTRY_COMPARE_WITH_TIMEOUT(m_log->backfills().size(), 4, 10000);
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=1", "INFY d=3", "ACC d=1", "SBIN d=1" }));
    QCOMPARE(buttonText(), QStringLiteral("Stop"));

    // The Backfill button ends the fill.
    m_window->on_backfillButton_clicked();
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    const QString stopped = QStringLiteral("Gap fill stopped, 2 symbols not filled");
    QCOMPARE(barText(), stopped);
    QCOMPARE(messagesWith(stopped), 1);
    QTest::qWait(2000);
    QCOMPARE(m_log->backfills().size(), 4);
    QCOMPARE(intradayImports(), 2);
    QCOMPARE(messagesWith(QStringLiteral("Gap filled")), 0);
}

void tst_gapfill::failingFillBacksOffAndIsReported()
{
    VendorSim sim({ "--port", "0", "--verbose" });
    QVERIFY(sim.isReady());
    serveBackfill(0, std::string(), 503);
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), sim.hostPort() + QStringLiteral("/rt/get"));
    startFeed({ "ACC", "SBIN" }, { "CASH", "CASH" });

    QVERIFY(sim.startOutage(3));
    const QString failure = QStringLiteral("Gap not filled for 2 of 2 symbols: the backfill service failed");
    QTRY_COMPARE_WITH_TIMEOUT(barText(), failure, 30000);
    QCOMPARE(messagesWith(failure), 1);
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=1", "ACC d=1", "ACC d=1", "SBIN d=1", "SBIN d=1", "SBIN d=1" }));
    // Each symbol's waits grow, and the symbol after one given up waits longer still before its first request.
    const QList<SeenRequest> seen = m_log->seen();
    QVERIFY(seen.at(2).atMs - seen.at(1).atMs > seen.at(1).atMs - seen.at(0).atMs);
    QVERIFY(seen.at(3).atMs - seen.at(2).atMs > seen.at(1).atMs - seen.at(0).atMs);
    QCOMPARE(intradayImports(), 0);
    // Both stay owed, to be asked again after their wait.
    QCOMPARE(m_window->historyHoles.size(), 2);
}

void tst_gapfill::staleRowsAreGreyUntilTheirNextLine()
{
    configure(30, true, 2);
    VendorSim sim({ "--port", "0", "--verbose" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    // NOSUCH gets only a failure notice, never a line.
    startFeed({ "ACC", "NOSUCH", "SBIN" }, { "CASH", "CASH", "CASH" });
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

    QTRY_VERIFY_WITH_TIMEOUT(isGrey(1), 5000);
    // Rows with fresh lines stay normal the whole time.
    QElapsedTimer watching;
    watching.start();
    while (watching.elapsed() < 3000) {
        QVERIFY(isNormal(0) && isNormal(2));
        QTest::qWait(50);
    }
    QVERIFY(isGrey(1));
    QVERIFY(table->foreground(1, QuoteTableModel::SymbolColumn) == QBrush());
    QVERIFY(m_window->ui->statusLabel->toolTip().startsWith(QStringLiteral("Last live answer at ")));

    // Without answers every row turns grey on its own colour, and is normal again with its next line.
    const QBrush shade = table->background(0, QuoteTableModel::LtpColumn);
    QVERIFY(sim.startOutage(5));
    QTRY_VERIFY_WITH_TIMEOUT(isGrey(0) && isGrey(2), 5000);
    const QString lastAnswer = m_window->ui->statusLabel->toolTip();
    QCOMPARE(table->background(0, QuoteTableModel::LtpColumn), shade);
    QTRY_VERIFY_WITH_TIMEOUT(isNormal(0) && isNormal(2), 10000);
    QVERIFY(isGrey(1));
    QVERIFY(m_window->ui->statusLabel->toolTip() != lastAnswer);
}

QTEST_MAIN(tst_gapfill)
#include "tst_gapfill.moc"
