// Copying the installed files into the data root.
#include "app/installedfiles.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs InstalledFiles::copyMissing between two temporary folders, one playing the installed files
// and one the data root, and checks both the list it returns and the bytes on disk. Files already
// in the target must keep their own content, and a second run must find nothing to copy. A source
// folder that does not exist must give an empty list and leave the target as it was.
class tst_installedfiles : public QObject {
    Q_OBJECT
private slots:
    void copiesOnlyWhatIsMissing();
    void missingSourceCopiesNothing();
};

void tst_installedfiles::copiesOnlyWhatIsMissing()
{
    QTemporaryDir from, to;
    QVERIFY(writeFile(from.filePath(QStringLiteral("dataFormatRT.dll")), "installed RT"));
    QVERIFY(writeFile(from.filePath(QStringLiteral("dataFormat.dll")), "installed backfill"));
    QVERIFY(writeFile(from.filePath(QStringLiteral("dbfiles/broker.master")), "installed master"));
    QVERIFY(writeFile(from.filePath(QStringLiteral("dbfiles/broker.watch")), "installed watch"));
    // The user's: an edited definition and AmiBroker's own watch lists; and an empty folder of the target.
    QVERIFY(writeFile(to.filePath(QStringLiteral("dataFormatRT.dll")), "edited by the user"));
    QVERIFY(writeFile(to.filePath(QStringLiteral("dbfiles/broker.watch")), "AmiBroker's"));

    QStringList copied = InstalledFiles::copyMissing(from.path(), to.path());
    // Sorted so that the comparison does not depend on the order in which the source is walked.
    // The names are relative to the source, as in dbfiles/broker.master.
    copied.sort();
    QCOMPARE(copied, QStringList({ "dataFormat.dll", "dbfiles/broker.master" }));
    QCOMPARE(readFile(to.filePath(QStringLiteral("dataFormatRT.dll"))), QByteArray("edited by the user"));
    QCOMPARE(readFile(to.filePath(QStringLiteral("dataFormat.dll"))), QByteArray("installed backfill"));
    QCOMPARE(readFile(to.filePath(QStringLiteral("dbfiles/broker.master"))), QByteArray("installed master"));
    QCOMPARE(readFile(to.filePath(QStringLiteral("dbfiles/broker.watch"))), QByteArray("AmiBroker's"));

    // A second start finds everything there.
    QVERIFY(InstalledFiles::copyMissing(from.path(), to.path()).isEmpty());
}

void tst_installedfiles::missingSourceCopiesNothing()
{
    QTemporaryDir to;
    QVERIFY(InstalledFiles::copyMissing(to.filePath(QStringLiteral("no-such-folder")), to.path()).isEmpty());
    // Not even an empty subfolder may have been made.
    QVERIFY(QDir(to.path()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_installedfiles)
#include "tst_installedfiles.moc"
