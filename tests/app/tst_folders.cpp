// Emptying a folder: what goes, what stays outside it, and how the path may be spelled.
#include "app/folders.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_folders : public QObject {
    Q_OBJECT
private slots:
    void emptiesWithoutReachingOutside_data();
    void emptiesWithoutReachingOutside();
    void fullFolderGoesAsideAndAway();
};

void tst_folders::emptiesWithoutReachingOutside_data()
{
    QTest::addColumn<QString>("layout"); // "link": the folder is a link to outside; "inner": links inside it
    QTest::addColumn<QString>("suffix"); // how the caller spells the end of the path
    for (const char* suffix : { "", "/", "//", "/." }) {
        QTest::addRow("folder is a link, spelled '%s'", suffix) << "link" << suffix;
        QTest::addRow("links inside, spelled '%s'", suffix) << "inner" << suffix;
    }
    QTest::newRow("a file where the folder belongs") << "file"
                                                     << "";
    QTest::newRow("missing folder") << "missing"
                                    << "/";
}

void tst_folders::emptiesWithoutReachingOutside()
{
    QFETCH(QString, layout);
    QFETCH(QString, suffix);
    QTemporaryDir base;
    const QString outside = base.filePath(QStringLiteral("moved"));
    QVERIFY(writeFile(outside + QStringLiteral("/RELIANCE.txt"), "the user's"));
    QVERIFY(writeFile(outside + QStringLiteral("/sub/TCS.txt"), "the user's too"));
    const QStringList outsideBefore = treeOf(outside);
    const QString folder = base.filePath(QStringLiteral("Backfill"));

    if (layout == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, folder));
    } else if (layout == QLatin1String("inner")) {
        QVERIFY(writeFile(folder + QStringLiteral("/ACC.txt"), "unpacked"));
        QVERIFY(writeFile(folder + QStringLiteral("/deep/er/M&M.txt"), "unpacked"));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/dirlink")));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/deep/dirlink")));
        QVERIFY(QFile::link(outside + QStringLiteral("/RELIANCE.txt"), folder + QStringLiteral("/filelink")));
        QVERIFY(QFile::link(base.filePath(QStringLiteral("nowhere")), folder + QStringLiteral("/dangling")));
        QVERIFY(writeFile(folder + QStringLiteral("/readonly.txt"), "r"));
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/readonly.txt"), QFile::ReadOwner));
    } else if (layout == QLatin1String("file")) {
        QVERIFY(writeFile(folder, "not a folder"));
    }

    QVERIFY(Folders::emptyFolder(folder + suffix));
    const QFileInfo info(folder);
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isDir());
    QCOMPARE(treeOf(folder), QStringList());
    QCOMPARE(treeOf(outside), outsideBefore);
    QCOMPARE(readFile(outside + QStringLiteral("/RELIANCE.txt")), QByteArray("the user's"));
    // Whatever was set aside is gone soon after, and only it.
    QTRY_COMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ "Backfill", "moved" }));
    QCOMPARE(treeOf(outside), outsideBefore);
}

void tst_folders::fullFolderGoesAsideAndAway()
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("Backfill"));
    for (int i = 0; i < 3000; ++i)
        QVERIFY(writeFile(folder + QStringLiteral("/S%1.txt").arg(i), "x"));
    // One left by a program that ended while it was deleting; a look-alike of another folder stays.
    QVERIFY(writeFile(Folders::asidePrefix(folder) + QStringLiteral("1234/OLD.txt"), "x"));
    QVERIFY(writeFile(base.filePath(QStringLiteral(".Other.removing-1/KEEP.txt")), "x"));

    QVERIFY(Folders::emptyFolder(folder));
    QCOMPARE(treeOf(folder), QStringList());
    QTRY_COMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ ".Other.removing-1", "Backfill" }));
}

QTEST_GUILESS_MAIN(tst_folders)
#include "tst_folders.moc"
