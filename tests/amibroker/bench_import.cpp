/*
 * Times the steps of one live import with Qt's benchmark macro, against a 10000-line answer built
 * once at the start. Reading and writing that answer unchanged gives the floor; the filter run
 * does the same file work plus the selection, so the difference between the two is the price of
 * filtering. A third run has the broker import the whole answer, unfiltered. The runs share the
 * answer, its file and the symbol list, which initTestCase must have filled first.
 */
#include "amibroker/quotelines.h"
#include "platform/posix/standinbroker.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

// The live import's share of each 700 ms poll: filtering one answer for the watch list, beside merely reading
// and writing the same bytes; and the stand-in broker's import of a whole answer.
class BenchImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readAndWriteOnly();
    void filter_data();
    void filter();
    void standInImport();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QByteArray m_answer;
    QStringList m_symbols;
    QString m_answerFile;
    QString m_importFile;
};

void BenchImport::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->installDataFiles();
    const int lines = 10000;
    for (int i = 0; i < lines; ++i) {
        const QString symbol = QStringLiteral("SYM%1-I").arg(i);
        m_symbols << symbol;
        // Each symbol gets one line, with the fields kept in range by the remainders: i = 123
        // gives second 33, price 1123.25 and quantity 124.
        m_answer += "NFO," + symbol.toUtf8() + ",20261218,11:45:" + QByteArray::number(10 + i % 50) + ','
            + QByteArray::number(1000 + i) + ".25," + QByteArray::number(i % 500 + 1) + ",1000.00,1000.50\n";
    }
    m_answerFile = m_env->root() + QStringLiteral("/rt.txt");
    m_importFile = m_env->root() + QStringLiteral("/rtimport.txt");
    QFile f(m_answerFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_answer);
    qInfo("answer: %d lines, %d bytes", lines, int(m_answer.size()));
}

void BenchImport::readAndWriteOnly()
{
    QBENCHMARK
    {
        QFile in(m_answerFile);
        QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray bytes = in.readAll();
        QFile out(m_importFile);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        out.write(bytes);
    }
}

void BenchImport::filter_data()
{
    QTest::addColumn<int>("watched");
    QTest::newRow("10 watched") << 10;
    QTest::newRow("1000 watched") << 1000;
    QTest::newRow("10000 watched") << 10000;
}

void BenchImport::filter()
{
    QFETCH(int, watched);
    // Every 10th, 100th ... symbol, so the watched lines are spread over the whole answer.
    QStringList list;
    const int step = m_symbols.size() / watched;
    // With 10 watched the step is 1000, giving SYM0-I, SYM1000-I and so on up to SYM9000-I. A row
    // must not ask for more symbols than exist, or the step becomes 0.
    for (int i = 0; i < m_symbols.size() && list.size() < watched; i += step)
        list << m_symbols[i];
    int copied = 0;
    QBENCHMARK
    {
        QFile in(m_answerFile);
        QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray lines = QuoteLines::importLines(in.readAll(), QuoteLines::Watched(list));
        QFile out(m_importFile);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        out.write(lines);
        copied = lines.count('\n');
    }
    QCOMPARE(copied, watched);
}

void BenchImport::standInImport()
{
    const QString folder = m_env->root() + QStringLiteral("/db");
    QVERIFY(QDir().mkpath(folder));
    StandInBroker broker;
    broker.loadDatabase(folder);
    // Without a loaded database import stores nothing, and the benchmark would time that instead.
    QVERIFY(!broker.databaseFile().isEmpty());
    const QString definition = m_env->root() + QStringLiteral("/dataFormatRT.dll");
    // The database is not emptied between passes, so those after the first import over stored
    // quotes.
    QBENCHMARK { broker.import(0, m_answerFile, definition); }
}

QTEST_GUILESS_MAIN(BenchImport)
#include "bench_import.moc"
