// The single-instance count on recorded listings.
#include "app/singleinstance.h"

#include <QtTest>

// The count of the single-instance check, on listings as the platforms print them.
class tst_singleinstancecount : public QObject {
    Q_OBJECT
private slots:
    void count_data();
    void count();
};

void tst_singleinstancecount::count_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<int>("count");

    // As Windows' tasklist prints it: a header, then one line per process with its image name.
    const QString tasklist
        = QStringLiteral("\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
                         "========================= ======== ================ =========== ============\r\n"
                         "System Idle Process              0 Services                   0          8 K\r\n"
                         "explorer.exe                  4321 Console                    1    120,332 K\r\n"
                         "Ferolux.exe                   5120 Console                    1     64,100 K\r\n"
                         "Broker.exe                    6000 Console                    1    210,000 K\r\n");
    // The one line found is the running copy's own, so this count means no other copy.
    QTest::newRow("tasklist with this copy") << tasklist << 1;
    QTest::newRow("tasklist with two copies")
        << tasklist + QStringLiteral("Ferolux.exe                   7777 Console                    1     60,000 K\r\n")
        << 2;
    // Zero is no error: anotherCopyRuns must answer false for it too.
    QTest::newRow("empty listing") << QString() << 0;
    QTest::newRow("any letter case") << QStringLiteral("ferolux\nFEROLUX.EXE\nFeRoLuX") << 3;
    // The name counts wherever it occurs, also within a longer word, so both lines add one.
    QTest::newRow("inside other names") << QStringLiteral("myferoluxhelper\nferolux-dummy") << 2;
    QTest::newRow("split by white space does not count")
        << QStringLiteral("Fero\nlux") << 0; // simplified to "Fero lux"
    // The NUL is added as a QChar because it would end a literal's text for many readers. The name
    // occurs twice, but the one behind the NUL must not count.
    QTest::newRow("the listing ends at its first NUL")
        << QStringLiteral("Ferolux.exe\n") + QChar(0) + QStringLiteral("Ferolux.exe\n") << 1;
}

void tst_singleinstancecount::count()
{
    QFETCH(QString, listing);
    QFETCH(int, count);
    // Both functions get the same listing, so the yes-or-no answer is tied to the count.
    QCOMPARE(SingleInstance::programNameCount(listing), count);
    // The caller is itself in the listing, so another copy runs only from two on: 1 gives false, 2
    // gives true.
    QCOMPARE(SingleInstance::anotherCopyRuns(listing), count > 1);
}

QTEST_GUILESS_MAIN(tst_singleinstancecount)
#include "tst_singleinstancecount.moc"
