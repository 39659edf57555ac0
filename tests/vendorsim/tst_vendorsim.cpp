// The vendor simulation, run as the separate program it is, spoken to over HTTP.
#include "support/vendorsim.h"

#include <httplib.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The shared simulation is started with this uid and key, so requests to it have to carry both;
// the simulations that single tests start get neither option and are asked with made-up values.
const QString uid = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
// A key with characters that need escaping, as real request keys have.
const QString key = QStringLiteral("s3cr&t=K+y/%");

// Turns the key into "s3cr%26t%3DK%2By%2F%25". Sent raw, its "&" would end the hash parameter
// after "s3cr".
QByteArray escaped(const QString& text) { return QUrl::toPercentEncoding(text); }

// The read limit is no expectation of speed: a sanitizer build may take many seconds over an archive of years.
constexpr int readLimitSeconds = 120;

// Sends the target as given, so the caller escapes its values first. A falsy result means that no
// answer arrived, which is different from an answer with an error status.
httplib::Result httpGet(const VendorSim& sim, const QByteArray& target)
{
    httplib::Client client("127.0.0.1", sim.port());
    client.set_read_timeout(readLimitSeconds, 0);
    return client.Get(target.constData());
}

// The parameters travel in the body as a form, in the same "name=value&..." shape that the GET
// requests put behind the question mark.
httplib::Result httpPost(const VendorSim& sim, const QByteArray& target, const QByteArray& body)
{
    httplib::Client client("127.0.0.1", sim.port());
    client.set_read_timeout(readLimitSeconds, 0);
    return client.Post(
        target.constData(), body.constData(), static_cast<size_t>(body.size()), "application/x-www-form-urlencoded");
}

// Drops the one empty piece that a closing newline leaves. An empty body therefore counts as no
// lines, while a blank line in the middle stays and fails the line patterns.
QStringList linesOf(const std::string& body)
{
    QStringList lines = QString::fromStdString(body).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Takes the first field of each two-field line whose second field is one of the exchanges, in the
// catalogue's order. An unreadable catalogue gives an empty list, which endOfDayArchive() rejects
// before it compares anything.
QStringList catalogueSymbols(const QStringList& exchanges)
{
    QFile file(QStringLiteral(VENDORSIM_CATALOGUE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).trimmed().split(QLatin1Char(','));
        if (f.size() == 2 && exchanges.contains(f[1]))
            out << f[0];
    }
    return out;
}

// Captures symbol, date, price and quantity. The time is matched but not captured, so tests take
// it from the split line: field 2 is the date, 3 the time, 4 the price and 5 the quantity. More
// fields may follow.
const QRegularExpression liveLine(
    QStringLiteral("^[A-Z]+,([^,]+),(\\d{8}),\\d\\d:\\d\\d:\\d\\d,(\\d+\\.\\d\\d),(\\d+)(,[^,]*)*$"));
// Captures symbol, date, "HH:mm", then open, high, low, close, volume and open interest as groups
// 4 to 9. The seconds are fixed at 00, so a bar that does not start on a whole minute fails to
// match.
const QRegularExpression intradayLine(QStringLiteral("^([^,]+),(\\d{8}),(\\d\\d:\\d\\d):00,(\\d+\\.\\d\\d),(\\d+\\."
                                                     "\\d\\d),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+),(\\d+)$"));
// The intraday format without its time field, which moves open, high, low and close to groups 3 to
// 6.
const QRegularExpression dailyLine(
    QStringLiteral("^([^,]+),(\\d{8}),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+),(\\d+)$"));

// A line's local date "yyyyMMdd" and time "HH:mm:ss".
QDateTime stampOf(const QString& date, const QString& time)
{
    // Parses as local time. Text that is no date and time gives an invalid QDateTime, which the
    // callers can test with isValid().
    return QDateTime::fromString(date + time, QStringLiteral("yyyyMMddHH:mm:ss"));
}

// Cuts the seconds off: 10:15:42 becomes 10:15:00, the start of the minute that is still going on
// at that moment.
QDateTime minuteOf(const QDateTime& t) { return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute())); }

// A bar line without its last field, the open interest, which no trade carries.
QString withoutOpenInterest(const QString& line) { return line.section(QLatin1Char(','), 0, -2); }

// Two decimals, as in the simulation's lines, so that computed prices can be compared as text:
// 101.5 becomes "101.50".
QString price(double value) { return QString::number(value, 'f', 2); }

// Open, high, low and close of a bar agree with one another.
bool barHolds(double open, double high, double low, double close)
{
    // Equality is allowed, since a bar made of a single trade has four equal prices. A price of
    // zero is refused.
    return low <= open && low <= close && high >= open && high >= close && low > 0;
}

} // namespace

// Tests that only ask questions share m_sim, which initTestCase() starts with credentials, a probe
// port and an update folder. Tests that need other options, a stepped clock, faults or outages
// start a simulation of their own, so their changes do not reach the others. Qt Test runs the
// private slots as tests and feeds each one the rows of the slot with the same name and "_data".
class TestVendorSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void liveQuotes_data();
    void liveQuotes();
    void liveClockOfAFastMovingDay();
    void liveLineIsTheLastTrade_data();
    void liveLineIsTheLastTrade();
    void refusesWrongCredentials_data();
    void refusesWrongCredentials();
    void intradayBackfill_data();
    void intradayBackfill();
    void intradayBackfillRejectsBadDayCount();
    void endOfDayArchive_data();
    void endOfDayArchive();
    void dailyBarsAreTheDaysMinuteBars_data();
    void dailyBarsAreTheDaysMinuteBars();
    void unknownArchiveIsNotFound_data();
    void unknownArchiveIsNotFound();
    void updateFilesStayInsideTheirFolder();
    void probeAcceptsConnections();
    void logNeverHoldsTheKey();
    void errorStatusFault();
    void truncateFault();
    void garbageFault();
    void faults_data();
    void faults();
    void faultWindowsEnd();
    void outages_data();
    void outages();
    void outagesFollowOneAnother();
    void outageFromTheStartEnds();
    void aroundTheClockBarsCoverEveryMinute();

private:
    // Lives from initTestCase() to cleanupTestCase(). Its collected error output spans all tests
    // that use it, which logNeverHoldsTheKey() builds on.
    std::unique_ptr<VendorSim> m_sim;
    // Holds the served "update" folder and, beside it, a file that must not be reachable over
    // HTTP.
    QTemporaryDir m_dir;
};

void TestVendorSim::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(QStringLiteral("update")));
    QFile update(m_dir.filePath(QStringLiteral("update/update45.zip")));
    QVERIFY(update.open(QIODevice::WriteOnly));
    update.write("archive bytes");
    update.close();
    // Lies one level above the served folder, so a request that climbs out with ".." would find a
    // real file and its text would show up in the answer.
    QFile secret(m_dir.filePath(QStringLiteral("outside.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("not to be served");
    secret.close();

    // The key goes in as plain text here, while requests carry it percent-encoded, so the
    // simulation has to decode before it compares. "--verbose" writes the request lines that the
    // log test reads.
    m_sim = std::make_unique<VendorSim>(QStringList { QStringLiteral("--uid"), uid, QStringLiteral("--hash"), key,
        QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--probe-port"), QStringLiteral("0"),
        QStringLiteral("--update-dir"), m_dir.filePath(QStringLiteral("update")), QStringLiteral("--verbose") });
    QVERIFY2(m_sim->isReady(), "vendor-sim did not start");
}

// Stops the process explicitly while the folder it serves still exists; m_dir is removed only
// later, with the test object.
void TestVendorSim::cleanupTestCase() { m_sim.reset(); }

void TestVendorSim::liveQuotes_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<QString>("send"); // as it goes on the wire, already escaped
    QTest::addColumn<QStringList>("expected"); // symbol of each line, "!" + name for a failure notice

    QTest::newRow("GET, encoded separators")
        << false << QStringLiteral("ACC-I%7CNIFTY-I%7CINDIAVIX") << QStringList { "ACC-I", "NIFTY-I", "INDIAVIX" };
    // An unknown name has to keep its place among the known ones, so the expected list checks the
    // order as well as the notice.
    QTest::newRow("GET, unknown between known")
        << false << QStringLiteral("SBIN|NOSUCH|USDINR-I") << QStringList { "SBIN", "!NOSUCH", "USDINR-I" };
    // A raw "&" in a name would end the send parameter, so the client has to escape it.
    QTest::newRow("GET, %26 stands for &")
        << false << QStringLiteral("M%26M%7CM%26M-I") << QStringList { "M&M", "M&M-I" };
    // "%2526" decodes to "%26" with the query and only a second decoding of the name turns that
    // into "&", so this row needs both steps.
    QTest::newRow("GET, %26 escaped twice") << false << QStringLiteral("M%2526M") << QStringList { "M&M" };
    QTest::newRow("GET, names are case-sensitive") << false << QStringLiteral("sbin") << QStringList { "!sbin" };
    // No names asked for means status 200 with no lines, not an error.
    QTest::newRow("GET, empty list") << false << QString() << QStringList {};
    QTest::newRow("POST, form body") << true << QStringLiteral("CRUDEOIL-I|GOLDM-I|M%26M")
                                     << QStringList { "CRUDEOIL-I", "GOLDM-I", "M&M" };
    QTest::newRow("POST, unknown") << true << QStringLiteral("ZZZ") << QStringList { "!ZZZ" };
}

// Sends each row as GET or POST with the same parameters and compares line by line, so both ways
// have to give the same format, order and failure notices.
void TestVendorSim::liveQuotes()
{
    QFETCH(bool, post);
    QFETCH(QString, send);
    QFETCH(QStringList, expected);

    // Only the key is escaped here. The symbols are already in wire form, and escaping them again
    // would change what the rows test.
    const QByteArray query = "uid=" + uid.toLatin1() + "&send=" + send.toLatin1() + "&hash=" + escaped(key);
    const httplib::Result result = post ? httpPost(*m_sim, "/rt/post", query) : httpGet(*m_sim, "/rt/get?" + query);
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    const QStringList lines = linesOf(result->body);
    // One line for each name asked, whether known or not. The loop below depends on this, because
    // it pairs lines and expectations by index.
    QCOMPARE(lines.size(), expected.size());
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < lines.size(); ++i) {
        // For "!NOSUCH" the line has to hold "Failed" and the name itself; the live format is not
        // asked of it.
        if (expected[i].startsWith(QLatin1Char('!'))) {
            QVERIFY2(lines[i].contains(QStringLiteral("Failed")), qPrintable(lines[i]));
            QVERIFY2(lines[i].contains(expected[i].mid(1)), qPrintable(lines[i]));
            continue;
        }
        const auto m = liveLine.match(lines[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(m.captured(1), expected[i]);
        // The symbol's last trade, of this session or of one before it.
        const QDateTime traded = stampOf(m.captured(2), lines[i].section(QLatin1Char(','), 3, 3));
        // Weekends are why an old trade is accepted: Friday's last trade seen on Monday is three
        // days old. Seven days or more fails, and so does a trade in the future.
        QVERIFY2(traded.isValid() && traded <= now && traded.daysTo(now) < 7, qPrintable(lines[i]));
        QVERIFY(m.captured(3).toDouble() > 0);
    }
}

void TestVendorSim::liveClockOfAFastMovingDay()
{
    // A minute an answer: each answer is read at a clock 60 s after the one before, whatever the wall clock does,
    // and carries the last trade up to that clock. A spot index moves nearly every second, never a minute not.
    VendorSim sim({ QStringLiteral("--live-step-ms"), QStringLiteral("60000"), QStringLiteral("--around-the-clock") });
    QVERIFY(sim.isReady());
    // vendor-sim reads the time of day with time(), whose coarse clock may still show the second before for a
    // few milliseconds after the precise clock has moved on.
    const qint64 before = QDateTime::currentSecsSinceEpoch() - 1;
    qint64 after = 0; // the first answer's clock is the time of day it was read at, in [before, after]
    for (int i = 0; i < 3; ++i) {
        const httplib::Result result = httpGet(sim, "/rt/get?uid=U&send=NIFTY&hash=K");
        // Only the first answer depends on the wall clock. From then on the simulation's clock
        // moves 60 s an answer, so this one upper limit serves all rounds.
        if (i == 0)
            after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(result);
        const QStringList fields = linesOf(result->body).value(0).split(QLatin1Char(','));
        QVERIFY(fields.size() > 3);
        const QDateTime traded = stampOf(fields[2], fields[3]);
        QVERIFY(traded.isValid());
        // The window moves a minute with each answer. With before = 1000 and after = 1002, the
        // third answer (i = 2) must hold a trade later than 1060 and not later than 1122.
        QVERIFY2(traded.toSecsSinceEpoch() <= after + 60 * i && traded.toSecsSinceEpoch() > before + 60 * i - 60,
            qPrintable(fields.join(QLatin1Char(','))));
    }
}

// In every row the polls are no further apart than the trades can be, so that no trade slips
// between two answers. The minute bars at the end of the test can be rebuilt only under that
// condition.
void TestVendorSim::liveLineIsTheLastTrade_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("stepMs"); // the market's time between two answers
    QTest::addColumn<int>("spacing"); // --trade-spacing
    QTest::addColumn<bool>("liquid"); // --liquid: every second of the grid trades

    QTest::newRow("cash share, a poll every 700 ms") << QStringLiteral("SBIN") << 700 << 1 << false;
    QTest::newRow("cash share with quiet minutes") << QStringLiteral("TCS") << 700 << 1 << false;
    QTest::newRow("thin option") << QStringLiteral("BANKNIFTY-48000-CE") << 700 << 1 << false;
    QTest::newRow("commodity in lots") << QStringLiteral("CRUDEOIL-I") << 700 << 1 << false;
    QTest::newRow("spot index without quantity") << QStringLiteral("NIFTY") << 700 << 1 << false;
    QTest::newRow("a poll every second") << QStringLiteral("SBIN") << 1000 << 1 << false;
    // Three seconds between polls is less than the four between trades, so each trade is still the
    // latest one in at least one answer.
    QTest::newRow("trades 4 s apart, a poll every 3 s") << QStringLiteral("SBIN") << 3000 << 4 << false;
    QTest::newRow("spot index, trades 7 s apart") << QStringLiteral("NIFTY") << 700 << 7 << false;
    // The same share as in the row with quiet minutes, now with "--liquid", where the gap between
    // neighbouring trades has to be exactly the spacing.
    QTest::newRow("liquid: a quiet share trades every second") << QStringLiteral("TCS") << 700 << 1 << true;
    QTest::newRow("liquid, trades 3 s apart") << QStringLiteral("BANKNIFTY-48000-CE") << 700 << 3 << true;
}

// Polls the live service as a client would, collects the trades it saw, and checks them three
// ways: each answer against its clock, the gaps against the grid, and the bars built from them
// against trueBars(). Live quotes and backfill thus have to describe the same market.
void TestVendorSim::liveLineIsTheLastTrade()
{
    QFETCH(QString, symbol);
    QFETCH(int, stepMs);
    QFETCH(int, spacing);
    QFETCH(bool, liquid);

    // The market's clock moves on by the step with each answer, so the polls are exactly that far apart in its
    // time however the machine keeps up; four minutes of it.
    QStringList arguments { QStringLiteral("--around-the-clock"), QStringLiteral("--live-step-ms"),
        QString::number(stepMs), QStringLiteral("--trade-spacing"), QString::number(spacing) };
    if (liquid)
        arguments << QStringLiteral("--liquid");
    VendorSim sim(arguments);
    QVERIFY(sim.isReady());
    httplib::Client client("127.0.0.1", sim.port());
    client.set_read_timeout(readLimitSeconds, 0);
    const QByteArray target = "/rt/get?uid=U&send=" + escaped(symbol) + "&hash=K";
    // Four minutes of steps and two answers more, so that the span is a little over four minutes:
    // 344 answers at 700 ms, 82 at 3000 ms.
    const int answers = 4 * 60000 / stepMs + 2;
    // Sorted by second and without duplicates, which the searches with upperBound() and
    // lowerBound() below need. Repeated answers with the same trade fall together here, so its
    // volume is counted once.
    QMap<qint64, QString> trades; // second -> "price,quantity"
    QList<qint64> traded; // each answer's trade
    // vendor-sim reads the time of day with time(), whose coarse clock may still show the second before for a
    // few milliseconds after the precise clock has moved on.
    const qint64 before = QDateTime::currentSecsSinceEpoch() - 1;
    qint64 after = 0; // the first answer's clock is the time of day it was read at, in [before, after]
    for (int i = 0; i < answers; ++i) {
        const httplib::Result result = client.Get(target.constData());
        // Taken right after the first answer, this is the latest moment at which its clock can
        // have been read. Later clocks follow from it by counting steps.
        if (i == 0)
            after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(result);
        const QString line = linesOf(result->body).value(0);
        const auto m = liveLine.match(line);
        QVERIFY2(m.hasMatch() && m.captured(1) == symbol, qPrintable(line));
        const QStringList f = line.split(QLatin1Char(','));
        const qint64 second = stampOf(f[2], f[3]).toSecsSinceEpoch();
        // Not after the clock the answer was read at; the same second is always the same trade.
        QVERIFY2(second <= after + qint64(i) * stepMs / 1000, qPrintable(line));
        const QString trade = f[4] + QLatin1Char(',') + f[5];
        // For a second not seen before, value() returns the trade itself and the check passes.
        // When the second is already there, price and quantity both have to be the same as before.
        QVERIFY2(trades.value(second, trade) == trade, qPrintable(line));
        trades.insert(second, trade);
        traded << second;
    }
    // No trade seen at all lies after an answer's trade and not after its clock: each answer holds the latest
    // trade, and the next answer, a step later, the one after it if there was one.
    for (int i = 0; i < traded.size(); ++i) {
        // The first collected trade later than this answer's. It has to lie after the earliest
        // clock the answer can have had: answer 10 at 700 ms is read at least 7 s after "before",
        // so a trade at before + 6 that it did not show would fail.
        const auto next = trades.upperBound(traded[i]);
        QVERIFY2(next == trades.end() || next.key() > before + qint64(i) * stepMs / 1000,
            qPrintable(QStringLiteral("answer %1 holds %2, %3 followed").arg(i).arg(traded[i]).arg(next.key())));
    }
    // Spaced trades lie on a grid of the spacing: any two are a whole number of spacings apart, and in a liquid
    // market exactly one.
    QVERIFY(trades.size() >= 10);
    // Starts at the second trade and looks back to the one before; the required ten trades make
    // sure that there is one.
    for (auto t = std::next(trades.cbegin()); t != trades.cend(); ++t) {
        const qint64 apart = t.key() - std::prev(t).key();
        // With a spacing of 4, trades 8 s apart pass and trades 6 s apart fail. In a liquid market
        // 8 s fails too, since a trade between them would have been left out.
        QVERIFY2(liquid ? apart == spacing : apart % spacing == 0,
            qPrintable(QStringLiteral("trades at %1 and %2").arg(std::prev(t).key()).arg(t.key())));
    }

    // Clocks closer together than the trades (a second, or less than their spacing) saw every trade of the whole
    // minutes between the first clock and the last: those trades make the market's own minute bars.
    const QDateTime from = minuteOf(QDateTime::fromSecsSinceEpoch(after)).addSecs(60);
    // The start is reckoned from the latest possible first clock and the end from the earliest
    // possible last one, so both cuts are on the careful side. Clocks from 10:00:20 to 10:04:21
    // leave the minutes 10:01 to 10:03, with 10:04 as the exclusive end.
    const QDateTime to = minuteOf(QDateTime::fromSecsSinceEpoch(before + qint64(answers - 1) * stepMs / 1000));
    // At least two whole minutes must be left, or the comparison of bars would prove little.
    QVERIFY(from.secsTo(to) >= 120);
    QStringList aggregated;
    for (QDateTime minute = from; minute < to; minute = minute.addSecs(60)) {
        const auto first = trades.lowerBound(minute.toSecsSinceEpoch());
        const auto end = trades.lowerBound(minute.toSecsSinceEpoch() + 60);
        // The simulation has no bar for a minute without trades, so none may be made up here.
        if (first == end)
            continue;
        // Start values that the first trade replaces; the check above has made sure there is one.
        double high = 0, low = 1e300;
        qint64 volume = 0;
        for (auto t = first; t != end; ++t) {
            // Each value is "price,quantity", so section 0 is the price and section 1 the
            // quantity.
            high = qMax(high, t.value().section(QLatin1Char(','), 0, 0).toDouble());
            low = qMin(low, t.value().section(QLatin1Char(','), 0, 0).toDouble());
            volume += t.value().section(QLatin1Char(','), 1, 1).toLongLong();
        }
        // Open and close keep the text of the first and last trade, high and low are formatted
        // again by price(). The result has the fields of a bar line without open interest and is
        // compared as text.
        aggregated << QStringList { symbol, minute.toString(QStringLiteral("yyyyMMdd,HH:mm:00")),
            first.value().section(QLatin1Char(','), 0, 0), price(high), price(low),
            std::prev(end).value().section(QLatin1Char(','), 0, 0), QString::number(volume) }
                          .join(QLatin1Char(','));
    }
    QStringList bars;
    for (const QString& bar : sim.trueBars({ symbol }, from, to))
        bars << withoutOpenInterest(bar);
    // Two empty lists would be equal, so the bars must not be empty for the comparison to count.
    QVERIFY(!bars.isEmpty());
    QCOMPARE(aggregated, bars);
}

// Each row breaks one part of the credentials and leaves the rest right, across GET, POST and
// backfill, so an answer of 403 can be traced to that part.
void TestVendorSim::refusesWrongCredentials_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    const QByteArray goodUid = "uid=" + uid.toLatin1();
    const QByteArray goodKey = "hash=" + escaped(key);

    QTest::newRow("GET, wrong hash") << QByteArray("GET") << "/rt/get?" + goodUid + "&send=SBIN&hash=wrong"
                                     << QByteArray();
    // The raw "&" cuts the hash short after "s3cr", and what follows reads as another parameter.
    // The piece that is left is not the key, so the request has to be refused.
    QTest::newRow("GET, key sent unescaped")
        << QByteArray("GET") << "/rt/get?" + goodUid + "&send=SBIN&hash=" + key.toLatin1() << QByteArray();
    QTest::newRow("GET, no hash") << QByteArray("GET") << "/rt/get?" + goodUid + "&send=SBIN" << QByteArray();
    QTest::newRow("GET, wrong uid") << QByteArray("GET") << "/rt/get?uid=FFFF&send=SBIN&" + goodKey << QByteArray();
    QTest::newRow("POST, wrong hash") << QByteArray("POST") << QByteArray("/rt/post") << goodUid + "&send=SBIN&hash=x";
    QTest::newRow("backfill, wrong hash")
        << QByteArray("GET") << "/backfill?" + goodUid + "&hash=x&d=1&send=SBIN" << QByteArray();
}

void TestVendorSim::refusesWrongCredentials()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    const httplib::Result result = method == "POST" ? httpPost(*m_sim, target, body) : httpGet(*m_sim, target);
    QVERIFY(result);
    QCOMPARE(result->status, 403);
    // The body is looked at too, because a quote sent along with status 403 would still give the
    // data away.
    QVERIFY(!QString::fromStdString(result->body).contains(QStringLiteral("SBIN")));
}

// Each row gives the hours its segment trades, so that a bar outside them is noticed: a commodity
// may have one at 23:29, a cash share none after 15:29.
void TestVendorSim::intradayBackfill_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("opens"); // the segment's session, end exclusive
    QTest::addColumn<QString>("closes");

    QTest::newRow("cash share") << QStringLiteral("RELIANCE") << QStringLiteral("09:15") << QStringLiteral("15:30");
    QTest::newRow("cash share with quiet minutes")
        << QStringLiteral("SBIN") << QStringLiteral("09:15") << QStringLiteral("15:30");
    QTest::newRow("future") << QStringLiteral("NIFTY-I") << QStringLiteral("09:15") << QStringLiteral("15:30");
    QTest::newRow("thin option") << QStringLiteral("NIFTY-24000-CE") << QStringLiteral("09:15")
                                 << QStringLiteral("15:30");
    QTest::newRow("commodity, evening session")
        << QStringLiteral("CRUDEOIL-I") << QStringLiteral("09:00") << QStringLiteral("23:30");
    QTest::newRow("currency") << QStringLiteral("USDINR-I") << QStringLiteral("09:00") << QStringLiteral("17:00");
}

// Checks the format and order of three days of bars, then compares them with the market's own
// bars, and last asks again to see that history stands still. The current minute may end at any
// point in between, so the times around the request are kept.
void TestVendorSim::intradayBackfill()
{
    QFETCH(QString, symbol);
    QFETCH(QString, opens);
    QFETCH(QString, closes);

    const QByteArray target
        = "/backfill?uid=" + uid.toLatin1() + "&hash=" + escaped(key) + "&d=3&send=" + symbol.toLatin1();
    // "asked" and "answered" enclose the moment at which the simulation read its clock. Bars
    // between the two minutes may be there or not, and the test accepts both.
    const QDateTime asked = QDateTime::currentDateTime();
    const httplib::Result first = httpGet(*m_sim, target);
    const QDateTime answered = QDateTime::currentDateTime();
    QVERIFY(first);
    QCOMPARE(first->status, 200);
    const QStringList lines = linesOf(first->body);
    QVERIFY(!lines.isEmpty());

    QString previous;
    QSet<QString> days;
    for (const QString& line : lines) {
        const auto m = intradayLine.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(1), symbol);
        // Date and time have a fixed width, as in "2026010509:15", so comparing the text compares
        // the times. The empty start value sorts before the first stamp.
        const QString stamp = m.captured(2) + m.captured(3);
        QVERIFY2(stamp > previous, qPrintable(line)); // oldest first, one bar per minute
        previous = stamp;
        // The closing time is exclusive: with a session until 15:30 the last possible bar is
        // 15:29.
        QVERIFY2(m.captured(3) >= opens && m.captured(3) < closes, qPrintable(line));
        QVERIFY2(barHolds(m.captured(4).toDouble(), m.captured(5).toDouble(), m.captured(6).toDouble(),
                     m.captured(7).toDouble()),
            qPrintable(line));
        const QDate day = QDate::fromString(m.captured(2), QStringLiteral("yyyyMMdd"));
        // Qt counts Monday as 1, so 6 and 7 are the weekend, on which this simulation has no
        // trading because it was started without "--around-the-clock".
        QVERIFY2(day.dayOfWeek() <= 5, qPrintable(line));
        days.insert(m.captured(2));
    }
    // Three trading days, the current one only up to now.
    QVERIFY(days.size() >= 2 && days.size() <= 3);

    // The bars are the market's: every minute that had trades up to the last one completed, and no other.
    const QDate firstDay = QDate::fromString(lines.first().section(QLatin1Char(','), 1, 1), QStringLiteral("yyyyMMdd"));
    // trueBars() leaves out its end, so a request made at 10:15:42 is compared up to and including
    // the bar of 10:14.
    const QDateTime completed = minuteOf(asked);
    const QStringList expected = m_sim->trueBars({ symbol }, QDateTime(firstDay, QTime(0, 0)), completed);
    // In the same "date, then HH:mm" form as the stamps below, so that it can be compared with
    // them as text.
    const QString cut = completed.toString(QStringLiteral("yyyyMMddHH:mm"));
    QStringList before;
    for (const QString& line : lines) {
        const QString stamp = line.section(QLatin1Char(','), 1, 1) + line.section(QLatin1Char(','), 2, 2).left(5);
        if (stamp < cut)
            before << line;
        else // a minute completed while the request was on its way
            QVERIFY2(stamp < minuteOf(answered).toString(QStringLiteral("yyyyMMddHH:mm")), qPrintable(line));
    }
    QCOMPARE(before, expected);

    // History does not change between requests, so a repeated backfill imports the same bars.
    const httplib::Result second = httpGet(*m_sim, target);
    QVERIFY(second);
    // Within the same minute both answers must be equal byte for byte. If a minute has ended
    // since, the second may be longer but has to begin with the whole of the first, since new bars
    // are only added at the end.
    if (minuteOf(QDateTime::currentDateTime()) == minuteOf(answered))
        QCOMPARE(second->body, first->body);
    else
        QVERIFY(second->body.compare(0, first->body.size(), first->body) == 0);

    // An unknown symbol gives status 200 with an empty body here, while the live service names it
    // in a failure notice.
    const httplib::Result unknown
        = httpGet(*m_sim, "/backfill?uid=" + uid.toLatin1() + "&hash=" + escaped(key) + "&d=3&send=NOSUCH");
    QVERIFY(unknown);
    QCOMPARE(unknown->status, 200);
    QVERIFY(unknown->body.empty());
}

void TestVendorSim::intradayBackfillRejectsBadDayCount()
{
    // Missing, zero, negative and only partly numeric counts all have to be refused. "5x" is there
    // for a parser that would stop at the first letter and take 5.
    for (const QByteArray& days : { QByteArray(""), QByteArray("0"), QByteArray("-5"), QByteArray("5x") }) {
        const httplib::Result result = httpGet(
            *m_sim, "/backfill?uid=" + uid.toLatin1() + "&hash=" + escaped(key) + "&d=" + days + "&send=SBIN");
        QVERIFY(result);
        QVERIFY2(result->status == 400, days.constData());
    }
}

namespace {

// The weekdays an archive of the period holds: 1 the last 20 up to today, 2 this year's, 3 the three years
// before this one.
QStringList archiveDays(int period)
{
    // Finds the first and last date of the period and lists the weekdays between them, oldest
    // first, in the archive's date format. Holidays are not considered: each weekday counts as a
    // trading day.
    const QDate today = QDate::currentDate();
    QDate first(today.year(), 1, 1), last = today;
    if (period == 1) {
        first = today;
        // Counts today if it is a weekday, then steps back a day at a time until 20 weekdays are
        // reached. From a Friday, "first" ends on the Monday 25 days earlier.
        for (int weekdays = first.dayOfWeek() <= 5 ? 1 : 0; weekdays < 20;)
            weekdays += (first = first.addDays(-1)).dayOfWeek() <= 5 ? 1 : 0;
    } else if (period == 3) {
        // In 2026 this gives 1 January 2023 to 31 December 2025.
        first = QDate(today.year() - 3, 1, 1);
        last = QDate(today.year(), 1, 1).addDays(-1);
    }
    QStringList days;
    for (QDate d = first; d <= last; d = d.addDays(1))
        if (d.dayOfWeek() <= 5)
            days << d.toString(QStringLiteral("yyyyMMdd"));
    return days;
}

// The text files of an archive as 7-Zip unpacks them (the program unpacks archives with 7-Zip, so 7-Zip is the
// judge here too): file name -> lines. Empty when it could not be fetched or unpacked.
QMap<QString, QStringList> unpacked(const VendorSim& sim, const QString& name)
{
    // The path segments before the file name stand where the program puts its server settings;
    // unknownArchiveIsNotFound_data() has forms of this path that are refused.
    const httplib::Result result = httpGet(sim, "/backfillS21/e/20261217/oneday/" + name.toLatin1());
    QTemporaryDir dir;
    QFile archive(dir.filePath(QStringLiteral("backfilldata.zip")));
    if (!result || result->status != 200 || !archive.open(QIODevice::WriteOnly))
        return {};
    archive.write(result->body.data(), static_cast<qint64>(result->body.size()));
    // Closing writes out the buffered bytes, which has to happen before another process reads the
    // file.
    archive.close();
    QProcess unzip;
    unzip.setWorkingDirectory(dir.path());
    unzip.start(QStringLiteral("7za"),
        { QStringLiteral("x"), archive.fileName(), QStringLiteral("-o") + dir.filePath(QStringLiteral("out")),
            QStringLiteral("-y") });
    // 7za has to be on the search path. If it cannot be started, takes longer than the limit or
    // ends with an error, the map stays empty and the caller's checks fail.
    if (!unzip.waitForFinished(readLimitSeconds * 1000) || unzip.exitCode() != 0)
        return {};
    QMap<QString, QStringList> files;
    QDir out(dir.filePath(QStringLiteral("out")));
    // Folders are listed as well. A folder in the archive cannot be opened as a file, so it
    // appears as an entry whose only line is "unreadable" and fails the tests instead of passing
    // unseen.
    for (const QString& entry : out.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile text(out.filePath(entry));
        files[entry] = text.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            : QStringList { QStringLiteral("unreadable") };
    }
    return files;
}

} // namespace

// The rows cover all three periods, and the commodity archive also has to bring two exchanges
// together in one file.
void TestVendorSim::endOfDayArchive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<int>("period");

    QTest::newRow("CASH recent") << QStringLiteral("CASH-1.zip") << QStringList { "CASH" } << 1;
    QTest::newRow("FUTURE current year") << QStringLiteral("FUTURE-2.zip") << QStringList { "FUTURE" } << 2;
    QTest::newRow("COMM past years") << QStringLiteral("COMM-3.zip") << QStringList { "MCX", "NCDEX" } << 3;
    QTest::newRow("SPOT recent") << QStringLiteral("SPOT-1.zip") << QStringList { "SPOTINDEX" } << 1;
}

// Checks the archive at three levels: the list of files against the catalogue, each line against
// the format and its file's name, and each file's dates against the calendar.
void TestVendorSim::endOfDayArchive()
{
    QFETCH(QString, name);
    QFETCH(QStringList, exchanges);
    QFETCH(int, period);

    const QMap<QString, QStringList> files = unpacked(*m_sim, name);
    QStringList expected;
    // One text file for each catalogue symbol of the exchanges, named after the symbol.
    for (const QString& symbol : catalogueSymbols(exchanges))
        expected << symbol + QStringLiteral(".txt");
    QVERIFY(!expected.isEmpty());
    QStringList listed = files.keys();
    listed.sort();
    // Both lists are sorted, so the order of the catalogue does not matter, but a file too many or
    // too few does.
    expected.sort();
    QCOMPARE(listed, expected);

    const QStringList days = archiveDays(period);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        QStringList dates;
        for (const QString& line : file.value()) {
            const auto m = dailyLine.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(file.key() + QStringLiteral(": ") + line));
            // The symbol inside each line has to agree with the file name, which would show bars
            // written to the wrong file.
            QCOMPARE(m.captured(1) + QStringLiteral(".txt"), file.key());
            dates << m.captured(2);
            QVERIFY2(barHolds(m.captured(3).toDouble(), m.captured(4).toDouble(), m.captured(5).toDouble(),
                         m.captured(6).toDouble()),
                qPrintable(line));
        }
        // One bar a trading day, oldest first; today's only once it has had a trade.
        if (dates.size() == days.size() - 1 && days.last() == today)
            dates << today;
        // Comparing the whole lists finds gaps, repeated days, wrong order and bars on weekends in
        // one step.
        QCOMPARE(dates, days);
    }
}

// One symbol from each of the four archives, chosen for different volumes and session lengths,
// because the daily bar has to add up in each case.
void TestVendorSim::dailyBarsAreTheDaysMinuteBars_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("symbol");

    QTest::newRow("cash share with quiet minutes") << QStringLiteral("CASH-1.zip") << QStringLiteral("SBIN");
    QTest::newRow("future in lots") << QStringLiteral("FUTURE-1.zip") << QStringLiteral("NIFTY-I");
    QTest::newRow("commodity's long session") << QStringLiteral("COMM-1.zip") << QStringLiteral("CRUDEOIL-I");
    QTest::newRow("spot index without volume") << QStringLiteral("SPOT-1.zip") << QStringLiteral("NIFTY");
}

// Rebuilds every finished day from its minute bars and compares the result with the archive's
// line, so that end-of-day data and intraday data cannot drift apart.
void TestVendorSim::dailyBarsAreTheDaysMinuteBars()
{
    QFETCH(QString, archive);
    QFETCH(QString, symbol);

    const QStringList daily = unpacked(*m_sim, archive).value(symbol + QStringLiteral(".txt"));
    // The recent archive covers 20 weekdays, but before today's first trade it holds only 19. An
    // archive that could not be unpacked gives an empty list and fails here.
    QVERIFY(daily.size() >= 19);
    const QDate today = QDate::currentDate();
    int compared = 0;
    for (const QString& line : daily) {
        const QDate day = QDate::fromString(line.section(QLatin1Char(','), 1, 1), QStringLiteral("yyyyMMdd"));
        QVERIFY2(day.isValid(), qPrintable(line));
        if (day >= today)
            continue; // today's bar grows while this runs
        // From midnight to midnight, so the same call fits segments with different trading hours.
        const QStringList minutes
            = m_sim->trueBars({ symbol }, QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0)));
        QVERIFY2(!minutes.isEmpty(), qPrintable(line));
        // open of the first minute, the highest high, the lowest low, close of the last minute, summed volume
        double high = 0, low = 1e300;
        qint64 volume = 0;
        for (const QString& minute : minutes) {
            const QStringList f = minute.split(QLatin1Char(','));
            // A bar has nine fields: 3 to 6 are open, high, low and close, 7 the volume. The check
            // also stops a one-line error text from trueBars() before its fields are read.
            QCOMPARE(f.size(), 9);
            high = qMax(high, f[4].toDouble());
            low = qMin(low, f[5].toDouble());
            volume += f[7].toLongLong();
        }
        // The open comes from the first minute and the close from the last, which is right only
        // because trueBars() returns the bars oldest first.
        const QString aggregated = QStringList { symbol, line.section(QLatin1Char(','), 1, 1),
            minutes.first().section(QLatin1Char(','), 3, 3), price(high), price(low),
            minutes.last().section(QLatin1Char(','), 6, 6), QString::number(volume) }
                                       .join(QLatin1Char(','));
        QCOMPARE(withoutOpenInterest(line), aggregated);
        ++compared;
    }
    // On a weekday today's bar is skipped and 19 are left, on a weekend all 20 are compared.
    // Without the count, a loop that skipped everything would pass.
    QVERIFY(compared >= 19);
}

// Each row changes one part of a valid archive path: feed name, period, file type, the form
// segment, empty server segments, or no folder at all.
void TestVendorSim::unknownArchiveIsNotFound_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("unknown feed") << QByteArray("/backfillS21/e/20261217/oneday/GRAIN-1.zip");
    QTest::newRow("period 4") << QByteArray("/backfillS21/e/20261217/oneday/CASH-4.zip");
    QTest::newRow("not a zip") << QByteArray("/backfillS21/e/20261217/oneday/CASH-1.txt");
    QTest::newRow("one-day form") << QByteArray("/backfillS21/1/20261217/oneday/CASH-1.zip");
    QTest::newRow("no server settings") << QByteArray("/backfillS21/e///CASH-1.zip");
    QTest::newRow("bare name") << QByteArray("/CASH-1.zip");
}

// All of them have to give 404, so that a wrongly built download address shows up as an error and
// not as an empty archive.
void TestVendorSim::unknownArchiveIsNotFound()
{
    QFETCH(QByteArray, target);
    const httplib::Result result = httpGet(*m_sim, target);
    QVERIFY(result);
    QCOMPARE(result->status, 404);
}

void TestVendorSim::updateFilesStayInsideTheirFolder()
{
    // A file that may be served comes first. Without it the refusals below would also pass if the
    // update folder were not served at all.
    const httplib::Result served = httpGet(*m_sim, "/update/update45.zip");
    QVERIFY(served);
    QCOMPARE(served->status, 200);
    QCOMPARE(QByteArray::fromStdString(served->body), QByteArray("archive bytes"));

    // Three ways to climb out of the folder, with an encoded slash, with plain dots and with
    // encoded dots, and then a file that does not exist.
    for (const QByteArray& target : { QByteArray("/update/..%2Foutside.txt"), QByteArray("/update/../outside.txt"),
             QByteArray("/update/%2e%2e/outside.txt"), QByteArray("/update/missing.zip") }) {
        const httplib::Result result = httpGet(*m_sim, target);
        QVERIFY(result);
        // The server may turn such a path down as malformed or as not found; both are accepted, as
        // long as the outside file's text is not in the answer.
        QVERIFY2(result->status == 404 || result->status == 400, target.constData());
        QVERIFY(!QString::fromStdString(result->body).contains(QStringLiteral("not to be served")));
    }
}

// Only the connection matters here and no bytes are sent. Three in a row show that the port goes
// on accepting after the first one is closed.
void TestVendorSim::probeAcceptsConnections()
{
    QVERIFY(m_sim->probePort() > 0);
    for (int i = 0; i < 3; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m_sim->probePort()));
        QVERIFY(socket.waitForConnected(5000));
    }
}

void TestVendorSim::logNeverHoldsTheKey()
{
    const QByteArray query = "uid=" + uid.toLatin1() + "&send=SBIN&hash=" + escaped(key);
    QVERIFY(httpGet(*m_sim, "/rt/get?" + query));
    QVERIFY(httpPost(*m_sim, "/rt/post", query));
    // The refused key contains the right one with an "x" added, so a log that printed wrong hashes
    // would give the right key away.
    QVERIFY(httpGet(*m_sim, "/rt/get?uid=" + uid.toLatin1() + "&send=SBIN&hash=" + escaped(key + QStringLiteral("x"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->errorOutput().count("send=SBIN") >= 3, 5000);

    // This is the output of the shared simulation since its start, so the checks below also cover
    // the requests of the tests before this one.
    const QByteArray log = m_sim->errorOutput();
    QVERIFY(log.contains("GET /rt/get uid=" + uid.toLatin1() + " send=SBIN hash=ok -> 200"));
    QVERIFY(log.contains("POST /rt/post uid=" + uid.toLatin1() + " send=SBIN hash=ok -> 200"));
    QVERIFY(log.contains("hash=wrong -> 403"));
    // Looks for the key as it is, then percent-encoded, and last for its beginning alone, which
    // also finds a key that was cut off at its "&".
    QVERIFY(!log.contains(key.toLatin1()));
    QVERIFY(!log.contains(escaped(key)));
    QVERIFY(!log.contains("s3cr"));
}

void TestVendorSim::errorStatusFault()
{
    VendorSim sim({ QStringLiteral("--error-status"), QStringLiteral("503") });
    QVERIFY(sim.isReady());
    // The option covers live quotes, backfill and archives alike, while an outage leaves the
    // archives working.
    for (const QByteArray& target : { QByteArray("/rt/get?uid=A&send=SBIN&hash=B"),
             QByteArray("/backfill?uid=A&hash=B&d=1&send=SBIN"), QByteArray("/backfillS21/e/d/p/CASH-1.zip") }) {
        const httplib::Result result = httpGet(sim, target);
        QVERIFY(result);
        QCOMPARE(result->status, 503);
        QVERIFY(!QString::fromStdString(result->body).contains(QStringLiteral("SBIN")));
    }
}

// Two simulations with the same seed have the same market, so one can show what the other would
// have sent without the fault.
void TestVendorSim::truncateFault()
{
    const QByteArray target = "/backfill?uid=A&hash=B&d=2&send=TCS";
    VendorSim whole({ QStringLiteral("--seed"), QStringLiteral("3") });
    VendorSim cut({ QStringLiteral("--seed"), QStringLiteral("3"), QStringLiteral("--truncate") });
    QVERIFY(whole.isReady() && cut.isReady());
    const httplib::Result full = httpGet(whole, target);
    const httplib::Result half = httpGet(cut, target);
    QVERIFY(full && half);
    // The answer has to be of some size, since half of an empty body would also equal half of the
    // full one.
    QVERIFY(full->body.size() > 1000);
    // Cut by bytes and rounded down, without regard to lines: 2001 bytes become 1000. The status
    // is not part of the comparison.
    QCOMPARE(half->body.size(), full->body.size() / 2);
    QCOMPARE(half->body, full->body.substr(0, full->body.size() / 2));
}

void TestVendorSim::garbageFault()
{
    VendorSim sim({ QStringLiteral("--garbage") });
    QVERIFY(sim.isReady());
    const httplib::Result result = httpGet(sim, "/rt/get?uid=A&send=SBIN%7CTCS%7CINFY&hash=B");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    const QStringList lines = linesOf(result->body);
    QStringList quoted;
    // Counts the lines that do not have the live format, while the symbols of the others are
    // collected in their order.
    int junk = 0;
    for (const QString& line : lines) {
        const auto m = liveLine.match(line);
        if (m.hasMatch())
            quoted << m.captured(1);
        else
            ++junk;
    }
    // Every quote is still there, in order, with garbage between.
    QCOMPARE(quoted, QStringList({ "SBIN", "TCS", "INFY" }));
    // At least as many junk lines as the three quotes, so that the fault has really been at work.
    QVERIFY(junk >= 3);
}

namespace {

const QRegularExpression unfaultedAnswer(QStringLiteral(" -> 200 \\d+$"));

// The symbols of an answer's live lines, "!" + the first line that is not one.
QStringList liveSymbols(const std::string& body)
{
    QStringList symbols;
    for (const QString& line : linesOf(body)) {
        const auto m = liveLine.match(line);
        // For one good line followed by a page this gives {"SBIN", "!<html>..."}. Reading stops at
        // the first bad line, so only the last entry can start with "!".
        symbols << (m.hasMatch() ? m.captured(1) : QStringLiteral("!") + line);
        if (!m.hasMatch())
            break;
    }
    return symbols;
}

} // namespace

// Rows with "damaged" false name symbols that are not asked for, so the fault is active but this
// answer has to stay whole.
void TestVendorSim::faults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("named"); // the symbols the fault names
    QTest::addColumn<QString>("asked"); // live: symbols joined by "|"; backfill: one symbol
    QTest::addColumn<bool>("damaged"); // whether the answer is the fault's

    QTest::newRow("live: the symbols named left out")
        << "live"
        << "omit" << QStringList { "SBIN", "INFY" } << "SBIN|INFY|TCS|ACC" << true;
    // More names than a request line holds: the control takes them as a form body.
    QStringList many { "SBIN", "INFY" };
    // The two symbols that are asked for stand among 3000 others, so the fault works only if the
    // simulation has received and read the long list.
    for (int i = 0; i < 3000; ++i)
        many << QStringLiteral("NAMED%1").arg(i);
    QTest::newRow("live: thousands named left out") << "live"
                                                    << "omit" << many << "SBIN|INFY|TCS|ACC" << true;
    QTest::newRow("live: all but the first left out") << "live"
                                                      << "omit" << QStringList {} << "SBIN|INFY|TCS" << true;
    QTest::newRow("live: none named asked") << "live"
                                            << "omit" << QStringList { "RELIANCE" } << "SBIN|INFY" << false;
    QTest::newRow("live: one good line, then HTML") << "live"
                                                    << "goodthenhtml" << QStringList {} << "SBIN|INFY|TCS" << true;
    QTest::newRow("live: HTML only for the symbols named")
        << "live"
        << "goodthenhtml" << QStringList { "RELIANCE" } << "SBIN|INFY" << false;
    QTest::newRow("backfill: cut inside a line") << "backfill"
                                                 << "cutline" << QStringList {} << "SBIN" << true;
    QTest::newRow("backfill: a third of the bars, then HTML") << "backfill"
                                                              << "barsthenhtml" << QStringList {} << "SBIN" << true;
    QTest::newRow("backfill: the days before those asked") << "backfill"
                                                           << "otherday" << QStringList {} << "SBIN" << true;
    QTest::newRow("backfill: empty") << "backfill"
                                     << "empty" << QStringList { "SBIN" } << "SBIN" << true;
    QTest::newRow("backfill: another symbol's fault") << "backfill"
                                                      << "empty" << QStringList { "INFY" } << "SBIN" << false;
}

// Asks once without the fault, switches it on, asks again and judges the second answer by the
// rules of the mode. At the end the log must say whether a fault has answered.
void TestVendorSim::faults()
{
    QFETCH(QString, kind);
    QFETCH(QString, mode);
    QFETCH(QStringList, named);
    QFETCH(QString, asked);
    QFETCH(bool, damaged);

    // At any hour, two days of bars and a trade a moment ago.
    VendorSim sim({ QStringLiteral("--around-the-clock"), QStringLiteral("--verbose") });
    QVERIFY(sim.isReady());
    const bool live = kind == QLatin1String("live");
    const QByteArray target = live ? QByteArray("/rt/get?uid=A&send=" + escaped(asked) + "&hash=B")
                                   : QByteArray("/backfill?uid=A&hash=B&d=2&send=" + asked.toLatin1());
    const QStringList symbols = asked.split(QLatin1Char('|'));
    // Kept for the backfill row whose fault names another symbol: there the answer has to be the
    // same before and during the fault.
    const httplib::Result whole = httpGet(sim, target);
    QVERIFY(whole);
    // Ten minutes is far longer than a row needs, so the fault cannot run out by itself while the
    // answer is being judged.
    QVERIFY(sim.startFault(kind, mode, 600, named));
    const httplib::Result result = httpGet(sim, target);
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    // The length has to fit the damaged body. The transfer then looks complete to a client, and
    // only the content can tell it that something is wrong.
    QCOMPARE(result->get_header_value("Content-Length"), std::to_string(result->body.size()));
    const std::string& body = result->body;

    if (!damaged && live) {
        QCOMPARE(liveSymbols(body), symbols);
    } else if (!damaged) {
        // The bodies are compared only if the minute was the same a second ago: at 10:15:05 they
        // are, at 10:15:00 they are not, because a new bar may have been added between the
        // requests.
        const QDateTime now = QDateTime::currentDateTime();
        if (minuteOf(now) == minuteOf(now.addSecs(-1))) // no minute completed between the two requests
            QCOMPARE(body, whole->body);
        QVERIFY(!body.empty());
    } else if (mode == QLatin1String("omit")) {
        // Without names only the first symbol is kept. The damaged rows with names leave out the
        // first two of their four, so the last two stay.
        const QStringList kept = named.isEmpty() ? symbols.mid(0, 1) : QStringList({ "TCS", "ACC" });
        QCOMPARE(liveSymbols(body), kept);
        QCOMPARE(int(linesOf(body).size()), kept.size());
    } else if (mode == QLatin1String("goodthenhtml")) {
        QCOMPARE(liveSymbols(body).value(0), symbols.first());
        // The first byte of the second line, where the page has to start directly after the good
        // quote.
        const std::size_t html = body.find('\n') + 1;
        QVERIFY2(body.compare(html, 6, "<html>") == 0, body.c_str());
        QVERIFY(body.find("</html>") != std::string::npos);
        // The comma makes this look for a quote of the second symbol and not for its mere name.
        QVERIFY(body.find(symbols.at(1).toStdString() + ",") == std::string::npos);
    } else {
        // The whole answer, asked again once the fault has ended, is what the damage is judged against.
        QVERIFY(sim.startFault(kind, QString(), 0));
        const httplib::Result after = httpGet(sim, target);
        QVERIFY(after && after->body.size() > 1000);
        const std::string& full = after->body;
        if (mode == QLatin1String("cutline")) {
            // A prefix of the bars, cut near 60% of them inside a line: its last line lacks more than its end.
            QVERIFY(full.compare(0, body.size(), body) == 0);
            // The last byte sent is no newline and neither is the first one held back, so the cut
            // lies inside a line and not at its end.
            QVERIFY2(body.back() != '\n' && full[body.size()] != '\n', body.substr(body.size() - 40).c_str());
            // The length of the first line with its newline, used as the tolerance around the cut.
            const std::size_t line = full.find('\n') + 1;
            // The size has to lie within one line of 60%. For 10000 bytes and lines of 50, a body
            // of 5951 to 6049 bytes passes.
            QVERIFY2(body.size() + line > full.size() * 6 / 10 && body.size() < full.size() * 6 / 10 + line,
                qPrintable(QStringLiteral("%1 of %2 bytes").arg(body.size()).arg(full.size())));
        } else if (mode == QLatin1String("barsthenhtml")) {
            const std::size_t html = body.find("<html>");
            QVERIFY(html != std::string::npos);
            // Everything before the page has to be whole bars, exactly the first third of the full
            // answer's lines.
            const QStringList bars = linesOf(body.substr(0, html));
            const QStringList all = linesOf(full);
            QCOMPARE(bars, all.mid(0, all.size() / 3));
            QVERIFY(bars.size() > 100);
            QVERIFY(body.find("</html>") > html);
        } else if (mode == QLatin1String("otherday")) {
            // The whole trading days before the ones asked: the day before yesterday and yesterday, not today.
            const QDate today = QDate::currentDate();
            const QStringList lines = linesOf(body);
            QVERIFY(!lines.isEmpty());
            // Around the clock every calendar day trades, so "the days before" can be reckoned
            // with addDays() even after a weekend.
            QCOMPARE(
                lines.first().section(QLatin1Char(','), 1, 1), today.addDays(-2).toString(QStringLiteral("yyyyMMdd")));
            QCOMPARE(
                lines.last().section(QLatin1Char(','), 1, 1), today.addDays(-1).toString(QStringLiteral("yyyyMMdd")));
            // The end is today's midnight, which trueBars() leaves out, so the answer must hold
            // both earlier days completely and nothing of today.
            QCOMPARE(lines,
                sim.trueBars({ asked }, QDateTime(today.addDays(-2), QTime(0, 0)), QDateTime(today, QTime(0, 0))));
        } else {
            // The one mode left is "empty": status 200 and no bytes.
            QVERIFY(body.empty());
        }
    }

    // The log names the fault that answered, and only then.
    const QString path = QString::fromLatin1(target.left(target.indexOf('?')));
    // Looks for a line with this path, status and body size that ends with the mode if the answer
    // was damaged, for example " -> 200 0 empty". For an undamaged answer the size has to come
    // last, so a fault's name behind it would not match.
    const auto logged = [&] {
        for (const QString& line : sim.requestLog())
            if (line.startsWith(QStringLiteral("GET ") + path)
                && line.endsWith(QStringLiteral(" -> 200 %1%2")
                                     .arg(body.size())
                                     .arg(damaged ? QString(QLatin1Char(' ') + mode) : QString())))
                return true;
        return false;
    };
    // The line comes from another process through a pipe and may arrive after the HTTP answer, so
    // the search is repeated for a while.
    QTRY_VERIFY_WITH_TIMEOUT(logged(), 10000);
}

// Follows live and backfill faults on one simulation to show that each kind has a window of its
// own. The order of the steps matters, because every check depends on the faults left active by
// the steps before it.
void TestVendorSim::faultWindowsEnd()
{
    VendorSim sim({ QStringLiteral("--around-the-clock"), QStringLiteral("--verbose") });
    QVERIFY(sim.isReady());
    const QByteArray live = "/rt/get?uid=A&send=SBIN%7CINFY&hash=B";
    const QByteArray backfill = "/backfill?uid=A&hash=B&d=2&send=SBIN";
    // Returns the shape of a fresh answer at each call, so it can be asked repeatedly while a
    // window runs out.
    const auto liveShape = [&] { return liveSymbols(httpGet(sim, live)->body); };
    const auto backfillEmpty = [&] { return httpGet(sim, backfill)->body.empty(); };

    // Each kind's window of its own, and a window that ends by itself.
    QVERIFY(sim.startFault(QStringLiteral("live"), QStringLiteral("omit"), 2));
    QVERIFY(sim.startFault(QStringLiteral("backfill"), QStringLiteral("empty"), 600));
    // "omit" without names keeps only the first symbol asked for.
    QCOMPARE(liveShape(), QStringList { "SBIN" });
    QVERIFY(backfillEmpty());
    // Asks again and again until the two-second window is over and the second symbol is back,
    // without relying on an exact moment.
    QTRY_COMPARE_WITH_TIMEOUT(liveShape(), QStringList({ "SBIN", "INFY" }), 10000);
    QVERIFY(backfillEmpty());
    // Ended at once with seconds=0, the other kind's window untouched.
    QVERIFY(sim.startFault(QStringLiteral("live"), QStringLiteral("goodthenhtml"), 600));
    QVERIFY(sim.startFault(QStringLiteral("backfill"), QString(), 0));
    // Only the backfill fault was ended here; the check after this one shows that the live fault
    // is still active.
    QVERIFY(!backfillEmpty());
    // Entry 1 is the line after the good quote, marked with "!" by liveSymbols(); seven characters
    // are enough to recognise the page.
    QCOMPARE(liveShape().value(1).left(7), QStringLiteral("!<html>"));
    // A new fault replaces the kind's last one.
    QVERIFY(sim.startFault(QStringLiteral("live"), QStringLiteral("omit"), 600, { "SBIN" }));
    // With the named symbol left out, the other one remains. A page after the first line would
    // mean that the older fault was still in force.
    QCOMPARE(liveShape(), QStringList { "INFY" });
    // An outage answers before a fault; the fault is there again when the outage is over.
    QVERIFY(sim.startOutage(600));
    QCOMPARE(httpGet(sim, live)->status, 503);
    QVERIFY(sim.endOutages());
    // Ending the outage does not clear the fault, which was set for 600 s and has been waiting
    // behind it.
    QCOMPARE(liveShape(), QStringList { "INFY" });

    // A mode that belongs to the other kind, in both directions, an unknown kind, a negative
    // duration and no duration at all.
    for (const char* bad : { "kind=live&mode=cutline&seconds=5", "kind=backfill&mode=omit&seconds=5",
             "kind=quotes&mode=omit&seconds=5", "kind=live&mode=omit&seconds=-1", "kind=live&mode=omit" }) {
        const httplib::Result refused = httpGet(sim, QByteArray("/control/fault?") + bad);
        QVERIFY(refused);
        QVERIFY2(refused->status == 400, bad);
    }
    // No end, an unknown symbol, a date that does not exist (30 February), an end before the
    // start, and no symbols.
    for (const char* bad : { "symbols=SBIN&from=202601051000", "symbols=NOSUCH&from=202601051000&to=202601051001",
             "symbols=SBIN&from=202602301000&to=202603011000", "symbols=SBIN&from=202601051001&to=202601051000",
             "from=202601051000&to=202601051001" }) {
        const httplib::Result refused = httpGet(sim, QByteArray("/control/bars?") + bad);
        QVERIFY(refused);
        QVERIFY2(refused->status == 400, bad);
    }
}

// Each row gives the control query and what live and backfill must then answer, in the words that
// shapeOf() returns.
void TestVendorSim::outages_data()
{
    QTest::addColumn<QByteArray>("control"); // the query of /control/outage
    // What each service answers: quote or bars, error (503), refused (no answer), portal, empty or failed (200).
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("backfill");

    QTest::newRow("live fails, backfill answers") << QByteArray("seconds=30") << "error"
                                                  << "bars";
    QTest::newRow("live refused") << QByteArray("seconds=30&mode=refuse") << "refused"
                                  << "bars";
    QTest::newRow("both fail") << QByteArray("seconds=30&backfill=1") << "error"
                               << "error";
    // An outage of no seconds is over as it starts, so both services go on answering.
    QTest::newRow("over at once") << QByteArray("seconds=0") << "quote"
                                  << "bars";
    QTest::newRow("a captive portal answers both") << QByteArray("seconds=30&mode=portal&backfill=1") << "portal"
                                                   << "portal";
    QTest::newRow("empty live answers") << QByteArray("seconds=30&mode=empty") << "empty"
                                        << "bars";
    QTest::newRow("only Failed lines from both") << QByteArray("seconds=30&mode=failed&backfill=1") << "failed"
                                                 << "failed";
    // The only row in which backfill fails while live works; it needs "backfill=1" to include the
    // one and "live=0" to leave out the other.
    QTest::newRow("backfill alone") << QByteArray("seconds=30&mode=portal&backfill=1&live=0") << "quote"
                                    << "portal";
    // Accepted now but starting in an hour, so nothing may have changed yet.
    QTest::newRow("not yet begun") << QByteArray("seconds=30&after=3600") << "quote"
                                   << "bars";
}

namespace {

// What an answer is, in the words of outages_data().
QString shapeOf(const httplib::Result& result, const QString& good)
{
    // The order of the tests matters: without an answer there is no status to read, and an empty
    // body has to be dealt with before the lines are looked at.
    if (!result)
        return QStringLiteral("refused");
    const QString body = QString::fromStdString(result->body);
    if (result->status == 503)
        return QStringLiteral("error");
    if (result->status != 200)
        return QString::number(result->status);
    if (body.isEmpty())
        return QStringLiteral("empty");
    // Both the start of the page and its content type must fit; HTML sent under another type would
    // end as "unknown".
    if (body.startsWith(QLatin1String("<!DOCTYPE html>")) && result->get_header_value("Content-Type") == "text/html")
        return QStringLiteral("portal");
    // Stays true only if every line is the failure notice. A body without lines would leave it
    // true as well, which is why the empty case has returned already.
    bool failed = true;
    for (const QString& line : linesOf(result->body))
        failed = failed && line == QLatin1String("Failed,SBIN");
    if (failed)
        return QStringLiteral("failed");
    return body.contains(QStringLiteral("SBIN,")) ? good : QStringLiteral("unknown");
}

} // namespace

// Starts the outage over the bare control address, not through startOutage(), so that the rows can
// also leave parameters out and rely on their defaults.
void TestVendorSim::outages()
{
    QFETCH(QByteArray, control);
    QFETCH(QString, live);
    QFETCH(QString, backfill);

    // Trading around the clock, today has bars for a d=1 answer at any hour.
    VendorSim sim({ QStringLiteral("--around-the-clock") });
    QVERIFY(sim.isReady());
    const httplib::Result started = httpGet(sim, "/control/outage?" + control);
    QVERIFY(started);
    QCOMPARE(started->status, 200);

    // GET and POST belong to the same live service and have to be hit alike.
    QCOMPARE(shapeOf(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B"), QStringLiteral("quote")), live);
    QCOMPARE(shapeOf(httpPost(sim, "/rt/post", "uid=A&send=SBIN&hash=B"), QStringLiteral("quote")), live);
    QCOMPARE(shapeOf(httpGet(sim, "/backfill?uid=A&hash=B&d=1&send=SBIN"), QStringLiteral("bars")), backfill);
    // The archives and the control itself are never part of an outage.
    QCOMPARE(httpGet(sim, "/backfillS21/e/20261218/p/CASH-1.zip")->status, 200);
    // The control has to answer during an outage of any mode, or the outage could not be ended
    // from outside.
    const httplib::Result again = httpGet(sim, "/control/outage?seconds=0");
    QVERIFY(again);
    QCOMPARE(again->status, 200);
    QCOMPARE(shapeOf(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B"), QStringLiteral("quote")), QStringLiteral("quote"));

    // A duration that is no number, an unknown mode and a negative delay are refused, not replaced
    // by defaults.
    for (const char* bad : { "seconds=ten", "seconds=5&mode=html", "seconds=5&after=-1" }) {
        const httplib::Result refused = httpGet(sim, QByteArray("/control/outage?") + bad);
        QVERIFY(refused);
        QCOMPARE(refused->status, 400);
    }
}

// Plans two outages at once, one starting when the other ends, and sees that neither replaces the
// other.
void TestVendorSim::outagesFollowOneAnother()
{
    VendorSim sim({ QStringLiteral("--verbose") });
    QVERIFY(sim.isReady());
    QVERIFY(sim.startOutage(2));
    // The delay of 2 s equals the length of the first outage, so the portal follows it directly.
    // Ten minutes keep it active until endOutages() is called.
    QVERIFY(sim.startOutage(600, QStringLiteral("portal"), true, true, 2));
    const QByteArray live = "/rt/get?uid=A&send=SBIN&hash=B";
    QCOMPARE(shapeOf(httpGet(sim, live), QStringLiteral("quote")), QStringLiteral("error"));
    // The error turns into the portal after about two seconds; the repeated request waits for that
    // change.
    QTRY_COMPARE_WITH_TIMEOUT(shapeOf(httpGet(sim, live), QStringLiteral("quote")), QStringLiteral("portal"), 10000);
    QVERIFY(sim.endOutages());
    QCOMPARE(shapeOf(httpGet(sim, live), QStringLiteral("quote")), QStringLiteral("quote"));
    // The log names the fault that answered each request. Its lines are written by the server's threads, so only
    // what they say is checked, not their order.
    const QRegularExpression unfaulted(QStringLiteral(" -> 200 \\d+$"));
    // True if at least one logged request fits. It reads the log afresh each time, so lines that
    // arrive late are found on a later try.
    const auto holds = [&sim](const std::function<bool(const QString&)>& wanted) {
        const QStringList log = sim.requestLog();
        return std::any_of(log.begin(), log.end(), wanted);
    };
    // The number after the status is the body's length, as in the lines that faults() looks for,
    // so the error answer is 17 bytes long.
    const auto errorLine = [](const QString& line) { return line.endsWith(QLatin1String(" -> 503 17 error")); };
    const auto portalLine = [](const QString& line) { return line.endsWith(QLatin1String(" portal")); };
    const auto quoteLine = [&unfaulted](const QString& line) { return unfaulted.match(line).hasMatch(); };
    // All three kinds of answer were received above, so all three have to turn up in the log.
    QTRY_VERIFY_WITH_TIMEOUT(holds(errorLine) && holds(portalLine) && holds(quoteLine), 10000);
}

// Sets the outage with command-line options, without any call to the control, and checks that it
// is active from the first request on and then ends by itself.
void TestVendorSim::outageFromTheStartEnds()
{
    VendorSim sim({ QStringLiteral("--outage-after"), QStringLiteral("0"), QStringLiteral("--outage-seconds"),
        QStringLiteral("2") });
    QVERIFY(sim.isReady());
    QCOMPARE(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B")->status, 503);
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B")->status, 200, 10000);
}

void TestVendorSim::aroundTheClockBarsCoverEveryMinute()
{
    VendorSim sim({ QStringLiteral("--around-the-clock") });
    QVERIFY(sim.isReady());
    const QDateTime asked = QDateTime::currentDateTime();
    const httplib::Result result = httpGet(sim, "/backfill?uid=A&hash=B&d=2&send=SBIN");
    const QDateTime answered = QDateTime::currentDateTime();
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    // Yesterday whole and today up to the last complete minute, whatever the day of the week: every minute that
    // had trades, which is nearly every minute.
    const QDateTime first = QDateTime(asked.date().addDays(-1), QTime(0, 0));
    // The end is the minute in which the request was made; it is left out, so the list stops with
    // the last minute completed before asking.
    const QStringList expected = sim.trueBars({ QStringLiteral("SBIN") }, first, minuteOf(asked));
    // At 10:15 this is 1440 minutes of yesterday and 615 of today, 2055 in all. More than 1952 of
    // them then need a bar, and there can be no more bars than minutes.
    const int minutes = int(first.secsTo(minuteOf(asked)) / 60);
    QVERIFY2(expected.size() > minutes * 95 / 100 && expected.size() <= minutes,
        qPrintable(QStringLiteral("%1 bars, %2 minutes").arg(expected.size()).arg(minutes)));
    // Not const, because one bar may have to be taken off the end before the lists are compared.
    QStringList lines = linesOf(result->body);
    for (const QString& line : lines)
        QVERIFY2(intradayLine.match(line).hasMatch(), qPrintable(line));
    // The request may have crossed a minute boundary on its way, but no bar is of a minute still going on.
    if (lines.size() > expected.size()) {
        // Asked at 10:15:59 and answered at 10:16:00, the answer may hold the bar of 10:15 that
        // "expected" lacks. Only one is removed, and it has to be of exactly that minute.
        const QString last = lines.takeLast();
        QVERIFY2(minuteOf(asked) != minuteOf(answered)
                && last.section(QLatin1Char(','), 2, 2) == minuteOf(asked).toString(QStringLiteral("HH:mm:00")),
            qPrintable(last));
    }
    // With the possible extra bar gone, the backfill has to agree with the market's bars line for
    // line, open interest included.
    QCOMPARE(lines, expected);
}

// Runs the slots under a QCoreApplication, which gives processes and sockets an event loop without
// needing a display. The moc file is included because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestVendorSim)
#include "tst_vendorsim.moc"
