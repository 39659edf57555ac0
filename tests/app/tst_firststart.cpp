// A start without ferolux.ini in the data root: the folder is made, a vendor's file beside the program is taken
// over privately, and otherwise the user is told, with the platform's own paths, which template to copy where.
#include "app/firststart.h"
#include "app/paths.h"
#include "platform/platform.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class tst_firststart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void prepareConfig_data();
    void prepareConfig();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
};

void tst_firststart::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A data root that is not there yet, as on a machine where only the zip was unpacked.
    qputenv("FEROLUX_ROOT", QFile::encodeName(m_dir->filePath(QStringLiteral("root"))));
    m_program = m_dir->filePath(QStringLiteral("Ferolux-4.02"));
    QVERIFY(writeFile(m_program + QStringLiteral("/ferolux.ini.template"), "[database]\r\nhost =\r\n"));
}

void tst_firststart::cleanup() { qunsetenv("FEROLUX_ROOT"); }

void tst_firststart::prepareConfig_data()
{
    QTest::addColumn<QByteArray>("users"); // ferolux.ini already in the data root; empty: none
    QTest::addColumn<QByteArray>("vendors"); // ferolux.ini beside the program; empty: none
    QTest::addColumn<QByteArray>("expected"); // the data root's ferolux.ini afterwards; empty: none

    QTest::newRow("only the template") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("a vendor's file") << QByteArray() << QByteArray("[database]\r\npassword = s3cr3t\r\n")
                                     << QByteArray("[database]\r\npassword = s3cr3t\r\n");
    QTest::newRow("the user's file stays")
        << QByteArray("[database]\r\nhost = mine\r\n") << QByteArray("[database]\r\npassword = s3cr3t\r\n")
        << QByteArray("[database]\r\nhost = mine\r\n");
}

void tst_firststart::prepareConfig()
{
    QFETCH(QByteArray, users);
    QFETCH(QByteArray, vendors);
    QFETCH(QByteArray, expected);
    if (!users.isEmpty())
        QVERIFY(writeFile(Paths::configFile(), users));
    if (!vendors.isEmpty())
        QVERIFY(writeFile(m_program + QStringLiteral("/ferolux.ini"), vendors));

    const QString message = FirstStart::prepareConfig(m_program);
    QVERIFY(QFileInfo(Paths::dataRoot()).isDir());
    QVERIFY(!QFile::exists(Paths::configFile() + QStringLiteral(".part")));
    if (expected.isEmpty()) {
        QVERIFY(!QFile::exists(Paths::configFile()));
        // Every path as the platform writes it, and the template by name.
        for (const QString& part : { QDir::toNativeSeparators(Paths::configFile()), QDir::toNativeSeparators(m_program),
                 QDir::toNativeSeparators(Paths::dataRoot()), QStringLiteral("ferolux.ini.template") })
            QVERIFY2(message.contains(part), qPrintable(message + QStringLiteral("\nlacks ") + part));
        if (QDir::separator() == QLatin1Char('\\'))
            QVERIFY2(!message.contains(QLatin1Char('/')), qPrintable(message));
        return;
    }
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QCOMPARE(readFile(Paths::configFile()), expected);
    if (users.isEmpty())
        QVERIFY(!Platform::othersMayAccess(Paths::configFile()));
    // Asked again, as at every start, it finds the file and leaves it be.
    QVERIFY(FirstStart::prepareConfig(m_program).isEmpty());
    QCOMPARE(readFile(Paths::configFile()), expected);
}

QTEST_GUILESS_MAIN(tst_firststart)
#include "tst_firststart.moc"
