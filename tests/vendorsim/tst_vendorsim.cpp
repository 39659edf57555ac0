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

// Checks the simulator's answers over real HTTP: quotes, backfills, archives, update files, the
// log and the faults it can imitate. Most tests of normal behaviour share one process, started in
// initTestCase() with fixed credentials and seed, and its log grows from test to test. Tests of
// faults or of a special clock start their own process with other options, so they cannot disturb
// the shared one. The helpers send requests and split answers into lines, and the regular
// expressions define the accepted line formats.
const QString uid = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
// A key with characters that need escaping, as real request keys have.
const QString key = QStringLiteral("s3cr&t=K+y/%");

// Needed wherever the key goes into a query or form body: a bare & would end the value, so it is
// sent as %26, and + as %2B.
QByteArray escaped(const QString& text) { return QUrl::toPercentEncoding(text); }

// Makes a new connection for each request. The target must already hold escaped values, and the
// result is false when no answer came, so callers test it before using ->.
httplib::Result httpGet(const VendorSim& sim, const QByteArray& target)
{
    httplib::Client client("127.0.0.1", sim.port());
    client.set_read_timeout(10, 0);
    return client.Get(target.constData());
}

// The body is sent as a form, so its values need the same escaping as those of a query.
httplib::Result httpPost(const VendorSim& sim, const QByteArray& target, const QByteArray& body)
{
    httplib::Client client("127.0.0.1", sim.port());
    client.set_read_timeout(10, 0);
    return client.Post(
        target.constData(), body.constData(), static_cast<size_t>(body.size()), "application/x-www-form-urlencoded");
}

// Drops only the empty piece after a final newline: "a\nb\n" gives two lines and an empty body
// gives none. Blank lines in the middle stay and so fail the format checks.
QStringList linesOf(const std::string& body)
{
    QStringList lines = QString::fromStdString(body).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Reads "symbol,exchange" lines and keeps the file's order. Lines with another number of fields
// are skipped. A file that cannot be opened gives an empty list, which endOfDayArchive() turns
// into a failure.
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

// Captures the symbol, the date, the price with exactly two decimals and a whole number. More
// fields may follow, with any content.
const QRegularExpression liveLine(
    QStringLiteral("^[A-Z]+,([^,]+),(\\d{8}),\\d\\d:\\d\\d:\\d\\d,(\\d+\\.\\d\\d),(\\d+)(,[^,]*)*$"));
// Captures the symbol, date, hour and minute, then open, high, low and close, then two whole
// numbers. The seconds must be 00, and nothing may follow.
const QRegularExpression intradayLine(QStringLiteral("^([^,]+),(\\d{8}),(\\d\\d:\\d\\d):00,(\\d+\\.\\d\\d),(\\d+\\."
                                                     "\\d\\d),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+),(\\d+)$"));
// The same layout without a time, so the four prices are groups 3 to 6 here and not 4 to 7.
const QRegularExpression dailyLine(
    QStringLiteral("^([^,]+),(\\d{8}),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),(\\d+),(\\d+)$"));

// Open, high, low and close of a bar agree with one another.
bool barHolds(double open, double high, double low, double close)
{
    // As low is above zero and the others are not below it, all four prices are positive. A flat
    // bar with four equal prices passes.
    return low <= open && low <= close && high >= open && high >= close && low > 0;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot ending in
// _data first to fill the table of the test it is named after. The order matters to
// logNeverHoldsTheKey(), which also sees the log of the tests before it.
class TestVendorSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void liveQuotes_data();
    void liveQuotes();
    void liveClockOfAFastMovingDay();
    void refusesWrongCredentials_data();
    void refusesWrongCredentials();
    void intradayBackfill();
    void intradayBackfillRejectsBadDayCount();
    void endOfDayArchive_data();
    void endOfDayArchive();
    void unknownArchiveIsNotFound_data();
    void unknownArchiveIsNotFound();
    void updateFilesStayInsideTheirFolder();
    void probeAcceptsConnections();
    void logNeverHoldsTheKey();
    void errorStatusFault();
    void truncateFault();
    void garbageFault();
    void outages_data();
    void outages();
    void outagesFollowOneAnother();
    void outageFromTheStartEnds();
    void aroundTheClockBarsCoverEveryMinute();

private:
    std::unique_ptr<VendorSim> m_sim;
    QTemporaryDir m_dir;
};

// Lays out the folder first, because the simulator is given its path at the start. One file lies
// inside the update folder and one beside it, a single level up, for
// updateFilesStayInsideTheirFolder() to try to reach.
void TestVendorSim::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(QStringLiteral("update")));
    QFile update(m_dir.filePath(QStringLiteral("update/update45.zip")));
    QVERIFY(update.open(QIODevice::WriteOnly));
    update.write("archive bytes");
    update.close();
    QFile secret(m_dir.filePath(QStringLiteral("outside.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("not to be served");
    secret.close();

    // Giving a uid and a hash makes this process check them; the ones started without these
    // options accept any. Port 0 for the probe lets it choose a free one, and the verbose log is
    // what logNeverHoldsTheKey() reads.
    m_sim = std::make_unique<VendorSim>(QStringList { QStringLiteral("--uid"), uid, QStringLiteral("--hash"), key,
        QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--probe-port"), QStringLiteral("0"),
        QStringLiteral("--update-dir"), m_dir.filePath(QStringLiteral("update")), QStringLiteral("--verbose") });
    QVERIFY2(m_sim->isReady(), "vendor-sim did not start");
}

// Stops the process here, while the temporary folder still exists: m_dir is declared after m_sim
// and would otherwise be destroyed first.
void TestVendorSim::cleanupTestCase() { m_sim.reset(); }

// The rows mix encoded and bare separators on purpose, as both must split the list. An unknown
// name must not stop the known ones around it from being answered in their places.
void TestVendorSim::liveQuotes_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<QString>("send"); // as it goes on the wire, already escaped
    QTest::addColumn<QStringList>("expected"); // symbol of each line, "!" + name for a failure notice

    QTest::newRow("GET, encoded separators")
        << false << QStringLiteral("ACC-I%7CNIFTY-I%7CINDIAVIX") << QStringList { "ACC-I", "NIFTY-I", "INDIAVIX" };
    QTest::newRow("GET, unknown between known")
        << false << QStringLiteral("SBIN|NOSUCH|USDINR-I") << QStringList { "SBIN", "!NOSUCH", "USDINR-I" };
    QTest::newRow("GET, %26 stands for &")
        << false << QStringLiteral("M%26M%7CM%26M-I") << QStringList { "M&M", "M&M-I" };
    // The first decoding turns %2526 into %26, and only a second one gives the & of M&M.
    QTest::newRow("GET, %26 escaped twice") << false << QStringLiteral("M%2526M") << QStringList { "M&M" };
    QTest::newRow("GET, names are case-sensitive") << false << QStringLiteral("sbin") << QStringList { "!sbin" };
    // An empty list is answered with status 200 and no lines, not with an error.
    QTest::newRow("GET, empty list") << false << QString() << QStringList {};
    QTest::newRow("POST, form body") << true << QStringLiteral("CRUDEOIL-I|GOLDM-I|M%26M")
                                     << QStringList { "CRUDEOIL-I", "GOLDM-I", "M&M" };
    QTest::newRow("POST, unknown") << true << QStringLiteral("ZZZ") << QStringList { "!ZZZ" };
}

void TestVendorSim::liveQuotes()
{
    QFETCH(bool, post);
    QFETCH(QString, send);
    QFETCH(QStringList, expected);

    // The send value goes in as the row wrote it; escaping it here would add a second layer and
    // spoil the rows about escaping. GET and POST carry the same text, once as query and once as
    // body.
    const QByteArray query = "uid=" + uid.toLatin1() + "&send=" + send.toLatin1() + "&hash=" + escaped(key);
    const httplib::Result result = post ? httpPost(*m_sim, "/rt/post", query) : httpGet(*m_sim, "/rt/get?" + query);
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    const QStringList lines = linesOf(result->body);
    // Comparing the counts first keeps the index into expected within range below.
    QCOMPARE(lines.size(), expected.size());
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    for (int i = 0; i < lines.size(); ++i) {
        // A failure notice has no quote format, so it is checked only for the word and the name
        // after the "!".
        if (expected[i].startsWith(QLatin1Char('!'))) {
            QVERIFY2(lines[i].contains(QStringLiteral("Failed")), qPrintable(lines[i]));
            QVERIFY2(lines[i].contains(expected[i].mid(1)), qPrintable(lines[i]));
            continue;
        }
        const auto m = liveLine.match(lines[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(m.captured(1), expected[i]);
        QCOMPARE(m.captured(2), today);
        QVERIFY(m.captured(3).toDouble() > 0);
    }
}

void TestVendorSim::liveClockOfAFastMovingDay()
{
    // A minute an answer: each answer's time is 60 s after the one before, whatever the wall clock does.
    VendorSim sim({ QStringLiteral("--live-step-ms"), QStringLiteral("60000") });
    QVERIFY(sim.isReady());
    QList<QDateTime> times;
    for (int i = 0; i < 3; ++i) {
        // This process was started without credentials, so the placeholders U and K are accepted.
        const httplib::Result result = httpGet(sim, "/rt/get?uid=U&send=ACC-I&hash=K");
        QVERIFY(result);
        // value(0) gives an empty string when there is no line, which splits into one field and
        // fails the size check instead of reading past the end.
        const QStringList fields = linesOf(result->body).value(0).split(QLatin1Char(','));
        QVERIFY(fields.size() > 3);
        // Date and time are separate fields and are joined without a gap: "20260105" and
        // "09:15:00" give "2026010509:15:00", which the format string matches.
        times << QDateTime::fromString(fields[2] + fields[3], QStringLiteral("yyyyMMddHH:mm:ss"));
        QVERIFY(times.last().isValid());
    }
    QCOMPARE(times[0].secsTo(times[1]), 60);
    QCOMPARE(times[1].secsTo(times[2]), 60);
}

// Each row spoils one thing and leaves the rest of the request valid, so a refusal can be traced
// to that one fault.
void TestVendorSim::refusesWrongCredentials_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    const QByteArray goodUid = "uid=" + uid.toLatin1();
    const QByteArray goodKey = "hash=" + escaped(key);

    QTest::newRow("GET, wrong hash") << QByteArray("GET") << "/rt/get?" + goodUid + "&send=SBIN&hash=wrong"
                                     << QByteArray();
    // The bare & inside the key ends the value early, so the server sees only "s3cr" as the hash
    // and takes the rest for another parameter.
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
    // The refusal must hold no quote, and must not repeat the requested symbol either.
    QVERIFY(!QString::fromStdString(result->body).contains(QStringLiteral("SBIN")));
}

// A session from 09:15 to 15:30 has 6 x 60 + 15 = 375 one-minute bars, so three days give at most
// 1125. The lower limit of 750 allows for a current day that has no bars yet.
void TestVendorSim::intradayBackfill()
{
    const QByteArray target = "/backfill?uid=" + uid.toLatin1() + "&hash=" + escaped(key) + "&d=3&send=RELIANCE";
    const httplib::Result first = httpGet(*m_sim, target);
    QVERIFY(first);
    QCOMPARE(first->status, 200);
    const QStringList lines = linesOf(first->body);
    // Three trading days of a 09:15-15:30 session, the current one only up to now.
    QVERIFY2(lines.size() >= 2 * 375 && lines.size() <= 3 * 375, qPrintable(QString::number(lines.size())));

    // Starts empty, so the first stamp of any line compares as greater.
    QString previous;
    QSet<QString> days;
    for (const QString& line : lines) {
        const auto m = intradayLine.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(1), QStringLiteral("RELIANCE"));
        // Date and time have a fixed width with leading zeros, so comparing the text puts the
        // stamps in order of time, across days too.
        const QString stamp = m.captured(2) + m.captured(3);
        QVERIFY2(stamp > previous, qPrintable(line)); // oldest first, one bar per minute
        previous = stamp;
        // The end is exclusive: a bar is named after the minute it starts in, so the last one of a
        // session is 15:29.
        QVERIFY(m.captured(3) >= QStringLiteral("09:15") && m.captured(3) < QStringLiteral("15:30"));
        QVERIFY2(barHolds(m.captured(4).toDouble(), m.captured(5).toDouble(), m.captured(6).toDouble(),
                     m.captured(7).toDouble()),
            qPrintable(line));
        const QDate day = QDate::fromString(m.captured(2), QStringLiteral("yyyyMMdd"));
        // Qt counts Monday as 1, so 5 is Friday and weekend bars fail.
        QVERIFY2(day.dayOfWeek() <= 5, qPrintable(line));
        days.insert(m.captured(2));
    }
    // Two days are enough when the current one has not produced a bar yet.
    QVERIFY(days.size() >= 2 && days.size() <= 3);

    // History does not change between requests, so a repeated backfill imports the same bars.
    const httplib::Result second = httpGet(*m_sim, target);
    QVERIFY(second);
    QCOMPARE(second->body, first->body);

    // An unknown symbol is no error in a backfill: the status is 200 and the body empty, unlike
    // the live service, which sends a failure notice.
    const httplib::Result unknown
        = httpGet(*m_sim, "/backfill?uid=" + uid.toLatin1() + "&hash=" + escaped(key) + "&d=3&send=NOSUCH");
    QVERIFY(unknown);
    QCOMPARE(unknown->status, 200);
    QVERIFY(unknown->body.empty());
}

void TestVendorSim::intradayBackfillRejectsBadDayCount()
{
    // Covers a missing number, zero, a negative one and digits followed by a letter. The last
    // would pass a parser that stops at the first character it cannot read.
    for (const QByteArray& days : { QByteArray(""), QByteArray("0"), QByteArray("-5"), QByteArray("5x") }) {
        const httplib::Result result = httpGet(
            *m_sim, "/backfill?uid=" + uid.toLatin1() + "&hash=" + escaped(key) + "&d=" + days + "&send=SBIN");
        QVERIFY(result);
        // QVERIFY2 is used for its message, which names the value that was not refused.
        QVERIFY2(result->status == 400, days.constData());
    }
}

// The limits hold for each symbol's file by itself. Where both are 20 the number of days is exact;
// the other rows depend on the calendar and get a range.
void TestVendorSim::endOfDayArchive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<int>("minDays");
    QTest::addColumn<int>("maxDays");

    // A feed for the current year cannot have more daily bars than days gone by: on 1 February the
    // limit is 32.
    const int daysThisYear = QDate::currentDate().dayOfYear();
    QTest::newRow("CASH recent") << QStringLiteral("CASH-1.zip") << QStringList { "CASH" } << 20 << 20;
    QTest::newRow("FUTURE current year") << QStringLiteral("FUTURE-2.zip") << QStringList { "FUTURE" } << 1
                                         << daysThisYear;
    // A year has 52 full weeks, or 260 weekdays, and one or two days more, so at most 262. Three
    // years give between 750 and 786 bars. This feed joins the symbols of two exchanges.
    QTest::newRow("COMM past years") << QStringLiteral("COMM-3.zip") << QStringList { "MCX", "NCDEX" } << 3 * 250
                                     << 3 * 262;
    QTest::newRow("SPOT recent") << QStringLiteral("SPOT-1.zip") << QStringList { "SPOTINDEX" } << 20 << 20;
}

// Downloads an archive, unpacks it in a folder of its own and compares the file names with the
// catalogue before looking into the files. A symbol that is missing or too many therefore fails by
// name.
void TestVendorSim::endOfDayArchive()
{
    QFETCH(QString, name);
    QFETCH(QStringList, exchanges);
    QFETCH(int, minDays);
    QFETCH(int, maxDays);

    const httplib::Result result = httpGet(*m_sim, "/backfillS21/e/20261217/oneday/" + name.toLatin1());
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QTemporaryDir dir;
    QFile archive(dir.filePath(QStringLiteral("backfilldata.zip")));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(result->body.data(), static_cast<qint64>(result->body.size()));
    // Closing writes out the buffered bytes before another process opens the file.
    archive.close();

    // The program unpacks archives with 7-Zip, so 7-Zip is the judge here too.
    QProcess unzip;
    unzip.setWorkingDirectory(dir.path());
    // The target folder must follow -o without a space, and -y answers questions that would
    // otherwise wait for input until the timeout.
    unzip.start(QStringLiteral("7za"),
        { QStringLiteral("x"), archive.fileName(), QStringLiteral("-o") + dir.filePath(QStringLiteral("out")),
            QStringLiteral("-y") });
    // Also false when 7za could not be started, so a machine without it fails at this point.
    QVERIFY(unzip.waitForFinished(30000));
    QCOMPARE(unzip.exitCode(), 0);

    QStringList expected;
    for (const QString& symbol : catalogueSymbols(exchanges))
        expected << symbol + QStringLiteral(".txt");
    // Without this check an unreadable catalogue and an empty archive would agree with each other.
    QVERIFY(!expected.isEmpty());
    QDir out(dir.filePath(QStringLiteral("out")));
    // Folders are listed as well, so an archive that packs its files into a subfolder fails the
    // comparison.
    QStringList listed = out.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Both lists are sorted by the same rule, as the catalogue's order need not be that of the
    // folder.
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);

    for (const QString& file : listed) {
        QFile text(out.filePath(file));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= minDays && lines.size() <= maxDays,
            qPrintable(file + QStringLiteral(": ") + QString::number(lines.size())));
        QString previous;
        for (const QString& line : lines) {
            const auto m = dailyLine.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(file + QStringLiteral(": ") + line));
            // The symbol inside the file must be the one that the file is named after, so data
            // under a wrong name is caught.
            QCOMPARE(m.captured(1) + QStringLiteral(".txt"), file);
            // Dates of the form yyyyMMdd sort as text, so this demands oldest first and no day
            // twice.
            QVERIFY2(m.captured(2) > previous, qPrintable(line));
            previous = m.captured(2);
            QVERIFY2(barHolds(m.captured(3).toDouble(), m.captured(4).toDouble(), m.captured(5).toDouble(),
                         m.captured(6).toDouble()),
                qPrintable(line));
        }
    }
}

// Each row departs in one respect from a path that endOfDayArchive() gets served, such as the
// feed, the period or the file extension. The valid periods used there are 1 to 3, so 4 is the
// first one beyond them.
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

void TestVendorSim::unknownArchiveIsNotFound()
{
    QFETCH(QByteArray, target);
    const httplib::Result result = httpGet(*m_sim, target);
    QVERIFY(result);
    QCOMPARE(result->status, 404);
}

void TestVendorSim::updateFilesStayInsideTheirFolder()
{
    const httplib::Result served = httpGet(*m_sim, "/update/update45.zip");
    QVERIFY(served);
    QCOMPARE(served->status, 200);
    QCOMPARE(QByteArray::fromStdString(served->body), QByteArray("archive bytes"));

    // Three spellings try to climb out of the folder: an encoded slash, plain dots and encoded
    // dots. The last target is an ordinary name that does not exist.
    for (const QByteArray& target : { QByteArray("/update/..%2Foutside.txt"), QByteArray("/update/../outside.txt"),
             QByteArray("/update/%2e%2e/outside.txt"), QByteArray("/update/missing.zip") }) {
        const httplib::Result result = httpGet(*m_sim, target);
        QVERIFY(result);
        // Either status will do, because a path may be refused as malformed or simply not found.
        // What counts is that the file's content does not appear.
        QVERIFY2(result->status == 404 || result->status == 400, target.constData());
        QVERIFY(!QString::fromStdString(result->body).contains(QStringLiteral("not to be served")));
    }
}

void TestVendorSim::probeAcceptsConnections()
{
    QVERIFY(m_sim->probePort() > 0);
    // Each pass opens a connection and drops it, so the port has to go on listening after a client
    // has left.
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
    // This wrong key is the right one with an x added. If the log wrote out refused hashes, the
    // real key would appear in it and the checks below would find it.
    QVERIFY(httpGet(*m_sim, "/rt/get?uid=" + uid.toLatin1() + "&send=SBIN&hash=" + escaped(key + QStringLiteral("x"))));
    // The log comes through a pipe from another process and can arrive after the answers, so the
    // count is polled.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->errorOutput().count("send=SBIN") >= 3, 5000);

    const QByteArray log = m_sim->errorOutput();
    QVERIFY(log.contains("GET /rt/get uid=" + uid.toLatin1() + " send=SBIN hash=ok -> 200"));
    QVERIFY(log.contains("POST /rt/post uid=" + uid.toLatin1() + " send=SBIN hash=ok -> 200"));
    QVERIFY(log.contains("hash=wrong -> 403"));
    // The key is looked for bare, escaped and by its first four letters. Those letters are all
    // that the server receives as hash from the row with the unescaped key in
    // refusesWrongCredentials(), whose log lines are still in this text.
    QVERIFY(!log.contains(key.toLatin1()));
    QVERIFY(!log.contains(escaped(key)));
    QVERIFY(!log.contains("s3cr"));
}

void TestVendorSim::errorStatusFault()
{
    VendorSim sim({ QStringLiteral("--error-status"), QStringLiteral("503") });
    QVERIFY(sim.isReady());
    // One request for each kind of service: live, backfill and archive. The fault must reach all
    // three.
    for (const QByteArray& target : { QByteArray("/rt/get?uid=A&send=SBIN&hash=B"),
             QByteArray("/backfill?uid=A&hash=B&d=1&send=SBIN"), QByteArray("/backfillS21/e/d/p/CASH-1.zip") }) {
        const httplib::Result result = httpGet(sim, target);
        QVERIFY(result);
        QCOMPARE(result->status, 503);
        QVERIFY(!QString::fromStdString(result->body).contains(QStringLiteral("SBIN")));
    }
}

void TestVendorSim::truncateFault()
{
    const QByteArray target = "/backfill?uid=A&hash=B&d=2&send=TCS";
    // Both processes get the same seed, so their bars are the same and the cut answer can be
    // compared byte for byte with the whole one.
    VendorSim whole({ QStringLiteral("--seed"), QStringLiteral("3") });
    VendorSim cut({ QStringLiteral("--seed"), QStringLiteral("3"), QStringLiteral("--truncate") });
    QVERIFY(whole.isReady() && cut.isReady());
    const httplib::Result full = httpGet(whole, target);
    const httplib::Result half = httpGet(cut, target);
    QVERIFY(full && half);
    // An empty or tiny answer would make the comparison of halves prove little.
    QVERIFY(full->body.size() > 1000);
    // Integer division rounds down: 1001 bytes are cut to 500.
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
    int junk = 0;
    // Sorts the lines by format alone: what looks like a quote gives its symbol, and the rest
    // counts as junk.
    for (const QString& line : lines) {
        const auto m = liveLine.match(line);
        if (m.hasMatch())
            quoted << m.captured(1);
        else
            ++junk;
    }
    // Every quote is still there, in order, with garbage between.
    QCOMPARE(quoted, QStringList({ "SBIN", "TCS", "INFY" }));
    // At least one junk line for each of the three quotes asked for.
    QVERIFY(junk >= 3);
}

// Each row is one control query with the shape expected from both services. Unless a row says
// otherwise the mode is error and only the live service is affected.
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
    // An outage of no length leaves both services answering, which is what endOutages() relies on.
    QTest::newRow("over at once") << QByteArray("seconds=0") << "quote"
                                  << "bars";
    QTest::newRow("a captive portal answers both") << QByteArray("seconds=30&mode=portal&backfill=1") << "portal"
                                                   << "portal";
    QTest::newRow("empty live answers") << QByteArray("seconds=30&mode=empty") << "empty"
                                        << "bars";
    QTest::newRow("only Failed lines from both") << QByteArray("seconds=30&mode=failed&backfill=1") << "failed"
                                                 << "failed";
    // Here live=0 takes the live service out of the outage, so only the backfill shows the portal.
    QTest::newRow("backfill alone") << QByteArray("seconds=30&mode=portal&backfill=1&live=0") << "quote"
                                    << "portal";
    // The outage is accepted but begins an hour later, so the requests made now are answered
    // normally.
    QTest::newRow("not yet begun") << QByteArray("seconds=30&after=3600") << "quote"
                                   << "bars";
}

namespace {

// What an answer is, in the words of outages_data().
QString shapeOf(const httplib::Result& result, const QString& good)
{
    // Must come first, because a result without an answer has no status or body to read.
    if (!result)
        return QStringLiteral("refused");
    const QString body = QString::fromStdString(result->body);
    if (result->status == 503)
        return QStringLiteral("error");
    if (result->status != 200)
        return QString::number(result->status);
    // Has to stand before the check for Failed lines: an empty body has no lines, so the loop
    // below would leave failed true and report the wrong shape.
    if (body.isEmpty())
        return QStringLiteral("empty");
    // Both the page and its content type must be right, since a client may go by either.
    if (body.startsWith(QLatin1String("<!DOCTYPE html>")) && result->get_header_value("Content-Type") == "text/html")
        return QStringLiteral("portal");
    // Stays true only while each line is exactly the notice; a single quote or bar among them
    // makes it false.
    bool failed = true;
    for (const QString& line : linesOf(result->body))
        failed = failed && line == QLatin1String("Failed,SBIN");
    if (failed)
        return QStringLiteral("failed");
    // The comma after the symbol tells data from a notice: quotes and bars go on with more fields,
    // while "Failed,SBIN" ends there. The caller passes the word for a good answer, as this check
    // does not tell a quote from a bar.
    return body.contains(QStringLiteral("SBIN,")) ? good : QStringLiteral("unknown");
}

} // namespace

void TestVendorSim::outages()
{
    QFETCH(QByteArray, control);
    QFETCH(QString, live);
    QFETCH(QString, backfill);

    // A new process for each row, so no outage is left over from the row before.
    VendorSim sim({});
    QVERIFY(sim.isReady());
    const httplib::Result started = httpGet(sim, "/control/outage?" + control);
    QVERIFY(started);
    QCOMPARE(started->status, 200);

    QCOMPARE(shapeOf(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B"), QStringLiteral("quote")), live);
    // GET and POST belong to the same live service and must fail in the same way.
    QCOMPARE(shapeOf(httpPost(sim, "/rt/post", "uid=A&send=SBIN&hash=B"), QStringLiteral("quote")), live);
    QCOMPARE(shapeOf(httpGet(sim, "/backfill?uid=A&hash=B&d=1&send=SBIN"), QStringLiteral("bars")), backfill);
    // The archives and the control itself are never part of an outage.
    QCOMPARE(httpGet(sim, "/backfillS21/e/20261218/p/CASH-1.zip")->status, 200);
    // The control must still answer while the services refuse connections, or an outage could not
    // be ended early. The live request after it shows that normal answers return at once.
    const httplib::Result again = httpGet(sim, "/control/outage?seconds=0");
    QVERIFY(again);
    QCOMPARE(again->status, 200);
    QCOMPARE(shapeOf(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B"), QStringLiteral("quote")), QStringLiteral("quote"));

    // A length that is no number, an unknown mode and a negative delay must each be refused with
    // 400.
    for (const char* bad : { "seconds=ten", "seconds=5&mode=html", "seconds=5&after=-1" }) {
        const httplib::Result refused = httpGet(sim, QByteArray("/control/outage?") + bad);
        QVERIFY(refused);
        QCOMPARE(refused->status, 400);
    }
}

void TestVendorSim::outagesFollowOneAnother()
{
    VendorSim sim({ QStringLiteral("--verbose") });
    QVERIFY(sim.isReady());
    // Two seconds of errors come first, and the portal outage is set to begin as they end. The
    // second call must not replace the first, which the next request checks.
    QVERIFY(sim.startOutage(2));
    QVERIFY(sim.startOutage(600, QStringLiteral("portal"), true, true, 2));
    const QByteArray live = "/rt/get?uid=A&send=SBIN&hash=B";
    QCOMPARE(shapeOf(httpGet(sim, live), QStringLiteral("quote")), QStringLiteral("error"));
    // Each try sends a new request, so this waits for the change from one outage to the next and
    // not for one late answer.
    QTRY_COMPARE_WITH_TIMEOUT(shapeOf(httpGet(sim, live), QStringLiteral("quote")), QStringLiteral("portal"), 10000);
    // The portal outage would last ten minutes, so the normal answer right after this call can
    // only come from ending it.
    QVERIFY(sim.endOutages());
    QCOMPARE(shapeOf(httpGet(sim, live), QStringLiteral("quote")), QStringLiteral("quote"));
    // The log names the fault that answered each request. Its lines are written by the server's threads, so only
    // what they say is checked, not their order.
    const QRegularExpression unfaulted(QStringLiteral(" -> 200 \\d+$"));
    // Fetches the log again at each call, so a repeated check sees lines that have arrived since.
    const auto holds = [&sim](const std::function<bool(const QString&)>& wanted) {
        const QStringList log = sim.requestLog();
        return std::any_of(log.begin(), log.end(), wanted);
    };
    const auto errorLine = [](const QString& line) { return line.endsWith(QLatin1String(" -> 503 17 error")); };
    const auto portalLine = [](const QString& line) { return line.endsWith(QLatin1String(" portal")); };
    // An unfaulted line ends with a number after the status, while a faulted one has the fault's
    // name behind it and so does not match.
    const auto quoteLine = [&unfaulted](const QString& line) { return unfaulted.match(line).hasMatch(); };
    QTRY_VERIFY_WITH_TIMEOUT(holds(errorLine) && holds(portalLine) && holds(quoteLine), 10000);
}

void TestVendorSim::outageFromTheStartEnds()
{
    // The outage is set by the start options and begins at once, so the first request has to be
    // made within its two seconds.
    VendorSim sim({ QStringLiteral("--outage-after"), QStringLiteral("0"), QStringLiteral("--outage-seconds"),
        QStringLiteral("2") });
    QVERIFY(sim.isReady());
    QCOMPARE(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B")->status, 503);
    // The outage must end by itself, without a call to the control; polling leaves time for that.
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(sim, "/rt/get?uid=A&send=SBIN&hash=B")->status, 200, 10000);
}

void TestVendorSim::aroundTheClockBarsCoverEveryMinute()
{
    VendorSim sim({ QStringLiteral("--around-the-clock") });
    QVERIFY(sim.isReady());
    // Taken before the request, so the server's clock can only be later and its answer can only
    // have more minutes than expected, not fewer.
    const QDateTime asked = QDateTime::currentDateTime();
    const httplib::Result result = httpGet(sim, "/backfill?uid=A&hash=B&d=2&send=SBIN");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    const QStringList lines = linesOf(result->body);
    // Yesterday whole and today up to the last complete minute, whatever the day of the week.
    const QDateTime first = QDateTime(asked.date().addDays(-1), QTime(0, 0));
    QStringList expected;
    // A minute counts once 60 seconds have passed since its start. Asked at 10:05:30, the last one
    // is 10:04, as 10:05 is only 30 seconds old. That makes 605 minutes for today.
    for (QDateTime t = first; t.secsTo(asked) >= 60; t = t.addSecs(60))
        expected << t.toString(QStringLiteral("yyyyMMddHH:mm"));
    QStringList stamps;
    for (const QString& line : lines) {
        const auto m = intradayLine.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        stamps << m.captured(2) + m.captured(3);
    }
    // The request may have crossed a minute boundary on its way.
    QVERIFY2(stamps.size() == expected.size() || stamps.size() == expected.size() + 1,
        qPrintable(QStringLiteral("%1 bars, %2 minutes").arg(stamps.size()).arg(expected.size())));
    // Compares only the expected part, so one more bar at the end is allowed while a gap, a repeat
    // or a wrong order before it fails.
    QCOMPARE(stamps.mid(0, expected.size()), expected);
}

// Creates a QCoreApplication, which gives the processes and sockets their event handling without
// needing a display.
QTEST_GUILESS_MAIN(TestVendorSim)
#include "tst_vendorsim.moc"
