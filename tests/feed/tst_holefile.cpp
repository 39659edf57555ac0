// The file that keeps the holes not filled yet across the program's runs: what it keeps comes back whole, it is
// written aside and then put in the old one's place, and a damaged or unknown file is set aside, never read.
#include "feed/holefile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Local times of a zone away from UTC, and half an hour off it (the test runs with TZ=Asia/Kolkata): the file keeps
// each moment with its offset, and what it gives back must be the same moment in the feed's local time, where the
// bars' minutes are.
const QDateTime now(QDate(2026, 12, 18), QTime(11, 30, 0));

// The holes' state as a test compares it: "SYM began ended tradeAfter open|due|waits d=N" per symbol, in order,
// with times as seconds before now ("-" for none) and the days asked an hour from now.
QStringList stateOf(const HistoryHoles& holes)
{
    QStringList due;
    for (const HistoryHoles::Due& d : holes.due(now))
        due << d.symbol;
    QStringList state;
    auto secs = [](const QDateTime& t) { return t.isValid() ? QString::number(t.secsTo(now)) : QStringLiteral("-"); };
    for (const QString& symbol : holes.symbols()) {
        const HistoryHoles::Span span = *holes.span(symbol);
        QString days;
        for (const HistoryHoles::Due& d : holes.due(now.addSecs(3600)))
            days += d.symbol == symbol ? QStringLiteral(" d=%1").arg(d.days) : QString();
        state << QStringLiteral("%1 %2 %3 %4 %5%6")
                     .arg(symbol, secs(span.began), secs(span.ended), secs(span.tradeAfter),
                         holes.isOpen(symbol)       ? QStringLiteral("open")
                             : due.contains(symbol) ? QStringLiteral("due")
                                                    : QStringLiteral("waits"),
                         days);
    }
    return state;
}

HoleFile::Content sample(bool linkGap)
{
    HoleFile::Content content;
    if (linkGap)
        content.linkGap = HoleFile::LinkGap { now.addSecs(-90), LinkGaps::Cause::AnswersWithoutQuotes };
    content.holes.add(now.addSecs(-600), { "ACC", "SBIN" }, now.addSecs(-500));
    content.holes.noteTrade(QStringLiteral("ACC"), now.addSecs(-700));
    content.holes.retryLater(QStringLiteral("SBIN"), now);
    content.holes.owe(now.addDays(-2), QStringLiteral("TCS"), 10);
    content.holes.open(QStringLiteral("INFY"), now.addSecs(-40));
    return content;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_holefile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptWhole_data();
    void keptWhole();
    void theRepeatedHourKeepsEachOffset();
    void writtenAsideThenRenamed();
    void damagedOrUnknownIsSetAside_data();
    void damagedOrUnknownIsSetAside();
};

void tst_holefile::initTestCase()
{
    QVERIFY2(now.offsetFromUtc() == 5 * 3600 + 1800, "the test runs with TZ=Asia/Kolkata");
}

void tst_holefile::keptWhole_data()
{
    QTest::addColumn<bool>("linkGap");
    QTest::newRow("holes and the link's open gap") << true;
    QTest::newRow("holes, the link whole") << false;
}

void tst_holefile::keptWhole()
{
    QFETCH(bool, linkGap);
    QTemporaryDir dir;
    const QString path = dir.filePath(HoleFile::fileName);
    const HoleFile::Content written = sample(linkGap);
    const QStringList expected { "ACC 600 500 700 due d=1", "SBIN 600 500 - waits d=1", "TCS 172800 - - due d=10",
        "INFY 40 - - open" };
    QCOMPARE(stateOf(written.holes), expected);

    QString problem;
    QVERIFY2(HoleFile::write(path, written, now, &problem), qPrintable(problem));
    const HoleFile::Read read = HoleFile::read(path);
    QCOMPARE(int(read.outcome), int(HoleFile::Read::Outcome::Read));
    QCOMPARE(stateOf(read.content.holes), expected);
    QCOMPARE(read.content.holes.openCount(), 1);
    // The open hole waits for no trade time; the ended ones without one do.
    QCOMPARE(read.content.holes.awaitingTrades(), QStringList({ "SBIN", "TCS" }));
    QCOMPARE(bool(read.content.linkGap), linkGap);
    if (linkGap) {
        QCOMPARE(read.content.linkGap->began, now.addSecs(-90));
        QCOMPARE(int(read.content.linkGap->cause), int(LinkGaps::Cause::AnswersWithoutQuotes));
    }
    // SBIN's wait goes on from where it was: due a minute after its failure, then waits two.
    HistoryHoles holes = read.content.holes;
    QCOMPARE(holes.due(now.addSecs(59)).size(), 2); // ACC and TCS
    QCOMPARE(holes.due(now.addSecs(60)).size(), 3);
    QCOMPARE(holes.retryLater(QStringLiteral("SBIN"), now), HistoryHoles::firstRetryMs * 2);
    QVERIFY(!QFile::exists(path + HoleFile::asideSuffix));
}

void tst_holefile::theRepeatedHourKeepsEachOffset()
{
    // New York's clocks go back at 02:00 on 3 November 2024: 01:30 comes twice, an hour apart. Holes whose moments
    // read alike on the clock come back each at its own moment.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    const qint64 daylight = QDateTime(QDate(2024, 11, 3), QTime(5, 30), Qt::UTC).toMSecsSinceEpoch();
    HoleFile::Content written;
    QList<QDateTime> began;
    for (int i = 0; i < 4; ++i) {
        began << QDateTime::fromMSecsSinceEpoch(daylight + (i % 2) * 3600000);
        written.holes.add(
            began.last(), { QStringLiteral("SYM%1").arg(i) }, QDateTime::fromMSecsSinceEpoch(daylight + 7200000));
    }
    QCOMPARE(began.at(0).time(), began.at(1).time());
    QTemporaryDir dir;
    const QString path = dir.filePath(HoleFile::fileName);
    QString problem;
    const bool ok = HoleFile::write(path, written, now, &problem);
    const HoleFile::Read read = HoleFile::read(path);
    // Each moment that came back, taken while the zone is still New York's: a local time is the clock's reading
    // in the zone of the process.
    QList<qint64> readBack;
    for (int i = 0; i < 4; ++i) {
        const auto span = read.content.holes.span(QStringLiteral("SYM%1").arg(i));
        readBack << (span ? span->began.toMSecsSinceEpoch() : -1);
    }
    zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
    tzset();
    QVERIFY2(ok, qPrintable(problem));
    QCOMPARE(int(read.outcome), int(HoleFile::Read::Outcome::Read));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(readBack.at(i), daylight + (i % 2) * 3600000);
}

void tst_holefile::writtenAsideThenRenamed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(HoleFile::fileName);
    QVERIFY(HoleFile::write(path, sample(true), now, nullptr));
    const QByteArray first = bytesOf(path);
    // A reader of the old file, as a kill in the middle of a write would leave it, keeps reading the old bytes
    // whole: the new ones went into another file that took the old one's place.
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(HoleFile::write(path, sample(false), now.addSecs(1), nullptr));
    QCOMPARE(old.readAll(), first);
    const QByteArray second = bytesOf(path);
    QVERIFY(second != first);
    HoleFile::Content content;
    QVERIFY(HoleFile::decode(second, content, nullptr));
    QVERIFY(!content.linkGap);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { HoleFile::fileName });

    // A place that cannot be written leaves the file as it was, and says why.
    QString problem;
    QVERIFY(!HoleFile::write(
        dir.filePath(QStringLiteral("no/such/folder/") + HoleFile::fileName), sample(true), now, &problem));
    QVERIFY(!problem.isEmpty());
    QCOMPARE(bytesOf(path), second);
}

void tst_holefile::damagedOrUnknownIsSetAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = HoleFile::encode(sample(true), now);

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut in the middle") << good.left(good.size() / 2);
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10);
    QTest::newRow("another program's JSON") << QByteArray("{\"holes\":[]}");
    QTest::newRow("a later version") << QByteArray(good).replace("\"version\":1", "\"version\":2");
    QTest::newRow("a hole without its beginning")
        << QByteArray(good).replace("\"began\":\"2026-12-18T11:20", "\"began\":\"x");
    QTest::newRow("a cause unknown") << QByteArray(good).replace("answersWithoutQuotes", "flood");
    QTest::newRow("a symbol twice") << QByteArray(good).replace("\"symbol\":\"SBIN\"", "\"symbol\":\"ACC\"");
    QTest::newRow("negative days owed") << QByteArray(good).replace("\"owedDays\":10", "\"owedDays\":-3");
}

void tst_holefile::damagedOrUnknownIsSetAside()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(HoleFile::fileName);
    // The rows' changes must have hit: a row that left the file good would prove nothing.
    HoleFile::Content probe;
    QVERIFY(!HoleFile::decode(bytes, probe, nullptr));
    // An older file set aside is replaced; every other file of the folder stays.
    for (const QString& name :
        QStringList { HoleFile::fileName + HoleFile::asideSuffix, QStringLiteral("quotes.db") }) {
        QFile other(dir.filePath(name));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("older");
    }
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const HoleFile::Read read = HoleFile::read(path);
    QCOMPARE(int(read.outcome), int(HoleFile::Read::Outcome::SetAside));
    QVERIFY(!read.problem.isEmpty());
    QCOMPARE(read.asidePath, path + HoleFile::asideSuffix);
    QVERIFY(read.content.isEmpty());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(bytesOf(read.asidePath), bytes);
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("quotes.db"))), QByteArray("older"));
    // The next write starts afresh beside it.
    QVERIFY(HoleFile::write(path, sample(false), now, nullptr));
    QCOMPARE(int(HoleFile::read(path).outcome), int(HoleFile::Read::Outcome::Read));
}

QTEST_GUILESS_MAIN(tst_holefile)
#include "tst_holefile.moc"
