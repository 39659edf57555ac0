// Reading ferolux.ini.
#include "app/config.h"
#include "app/paths.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_config : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void completeFileIsRead();
    void safetyKeysAreRead();
    void refusedFiles_data();
    void refusedFiles();
    void passwordIsTakenVerbatim();
    void notepadFileIsRead();
    void encodings_data();
    void encodings();
    void missingFileIsNamed();
    void dataRootFollowsEnvironment();

private:
    QMap<QString, QString> complete() const;
    std::unique_ptr<TestEnvironment> m_env;
};

void tst_config::initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

QMap<QString, QString> tst_config::complete() const
{
    return {
        { QStringLiteral("database/host"), QStringLiteral("db.vendor.example") },
        { QStringLiteral("database/name"), QStringLiteral("accounts") },
        { QStringLiteral("database/user"), QStringLiteral("reader") },
        { QStringLiteral("database/password"), QStringLiteral("s3cr3t") },
        { QStringLiteral("services/probeHost"), QStringLiteral("probe.example") },
        { QStringLiteral("services/backfillFileServer"), QStringLiteral("files.example:8080") },
        { QStringLiteral("services/vendorSite"), QStringLiteral("www.vendor.example") },
    };
}

void tst_config::completeFileIsRead()
{
    const ConfigLoadResult r = loadConfig(m_env->writeConfigFile(complete()));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.config.databaseHost, QStringLiteral("db.vendor.example"));
    QCOMPARE(r.config.databasePort, 3307); // the default
    QCOMPARE(r.config.probePort, 80);
    QCOMPARE(r.config.backfillFileServer, QStringLiteral("files.example:8080"));
    QVERIFY(r.config.updatePublicKey.isEmpty());
    // The account database's time-outs, in seconds, when the file names none.
    QCOMPARE(r.config.databaseConnectTimeout, 10);
    QCOMPARE(r.config.databaseReadTimeout, 30);
    QCOMPARE(r.config.databaseWriteTimeout, 30);

    QMap<QString, QString> values = complete();
    values.insert(QStringLiteral("database/connectTimeout"), QStringLiteral("3"));
    values.insert(QStringLiteral("database/readTimeout"), QStringLiteral("7"));
    values.insert(QStringLiteral("database/writeTimeout"), QStringLiteral("5"));
    const ConfigLoadResult timed = loadConfig(m_env->writeConfigFile(values));
    QVERIFY2(timed.ok, qPrintable(timed.error));
    QCOMPARE(timed.config.databaseConnectTimeout, 3);
    QCOMPARE(timed.config.databaseReadTimeout, 7);
    QCOMPARE(timed.config.databaseWriteTimeout, 5);

    // Left out, the safety keys take their defaults: the services' plain HTTP, no database TLS, and limits
    // that suit each kind of answer.
    QCOMPARE(r.config.serviceScheme, QStringLiteral("http"));
    QVERIFY(!r.config.databaseTls);
    QVERIFY(r.config.databaseCaFile.isEmpty());
    QCOMPARE(r.config.liveBytes, qint64(64) << 20);
    QCOMPARE(r.config.backfillBytes, qint64(32) << 20);
    QCOMPARE(r.config.archiveBytes, qint64(2) << 30);
    QCOMPARE(r.config.updateBytes, qint64(512) << 20);
    QCOMPARE(r.config.updateStallSeconds, 60);
    QCOMPARE(r.config.archiveUnpackedBytes, qint64(1) << 30);
    QCOMPARE(r.config.archiveEntries, 20000);
    QCOMPARE(r.config.unpackStallSeconds, 60);
    QCOMPARE(r.config.updateRateBytes, qint64(16384));
    QCOMPARE(r.config.updateRateSeconds, 60);
    QCOMPARE(r.config.gapSeconds, 15);
    QVERIFY(r.config.gapFill);
    QCOMPARE(r.config.staleSeconds, 10);
}

void tst_config::safetyKeysAreRead()
{
    QMap<QString, QString> values = complete();
    QTemporaryDir dir;
    const QString caCopy = dir.filePath(QStringLiteral("ca.pem"));
    QVERIFY(writeFile(caCopy, "-----BEGIN CERTIFICATE-----\n"));
    values.insert(QStringLiteral("services/scheme"), QStringLiteral("HTTPS"));
    values.insert(QStringLiteral("database/tls"), QStringLiteral("required"));
    values.insert(QStringLiteral("database/caFile"), caCopy);
    values.insert(QStringLiteral("limits/liveBytes"), QStringLiteral("1000"));
    values.insert(QStringLiteral("limits/backfillBytes"), QStringLiteral("2000"));
    values.insert(QStringLiteral("limits/archiveBytes"), QStringLiteral("5000000000"));
    values.insert(QStringLiteral("limits/updateBytes"), QStringLiteral("4000"));
    values.insert(QStringLiteral("limits/updateStallSeconds"), QStringLiteral("2"));
    values.insert(QStringLiteral("limits/archiveUnpackedBytes"), QStringLiteral("3000000000"));
    values.insert(QStringLiteral("limits/archiveEntries"), QStringLiteral("50"));
    values.insert(QStringLiteral("limits/unpackStallSeconds"), QStringLiteral("5"));
    values.insert(QStringLiteral("limits/updateRateBytes"), QStringLiteral("1024"));
    values.insert(QStringLiteral("limits/updateRateSeconds"), QStringLiteral("9"));
    values.insert(QStringLiteral("backfill/gapSeconds"), QStringLiteral("3"));
    values.insert(QStringLiteral("backfill/gapFill"), QStringLiteral("False"));
    values.insert(QStringLiteral("backfill/staleSeconds"), QStringLiteral("2"));
    const ConfigLoadResult r = loadConfig(m_env->writeConfigFile(values));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.config.serviceScheme, QStringLiteral("https"));
    QVERIFY(r.config.databaseTls);
    QCOMPARE(r.config.databaseCaFile, caCopy);
    QCOMPARE(r.config.liveBytes, qint64(1000));
    QCOMPARE(r.config.backfillBytes, qint64(2000));
    QCOMPARE(r.config.archiveBytes, qint64(5000000000));
    QCOMPARE(r.config.updateBytes, qint64(4000));
    QCOMPARE(r.config.updateStallSeconds, 2);
    QCOMPARE(r.config.archiveUnpackedBytes, qint64(3000000000));
    QCOMPARE(r.config.archiveEntries, 50);
    QCOMPARE(r.config.unpackStallSeconds, 5);
    QCOMPARE(r.config.updateRateBytes, qint64(1024));
    QCOMPARE(r.config.updateRateSeconds, 9);
    QCOMPARE(r.config.gapSeconds, 3);
    QVERIFY(!r.config.gapFill);
    QCOMPARE(r.config.staleSeconds, 2);
}

void tst_config::refusedFiles_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // "<drop>" removes the key
    QTest::addColumn<bool>("groupReadable");
    QTest::addColumn<QString>("expected"); // must appear in the message

    QTest::newRow("no host") << "database/host"
                             << "<drop>" << false << "database/host";
    QTest::newRow("no password") << "database/password"
                                 << "<drop>" << false << "database/password";
    QTest::newRow("no probe host") << "services/probeHost"
                                   << "" << false << "services/probeHost";
    QTest::newRow("bad port") << "database/port"
                              << "99999" << false << "database/port";
    QTest::newRow("no time-out at all") << "database/readTimeout"
                                        << "0" << false << "database/readTimeout";
    QTest::newRow("time-out not a number") << "database/connectTimeout"
                                           << "ten" << false << "database/connectTimeout";
    QTest::newRow("short key") << "update/publicKey"
                               << "AAAA" << false << "update/publicKey";
    QTest::newRow("scheme not http or https") << "services/scheme"
                                              << "ftp" << false << "services/scheme";
    QTest::newRow("tls neither required nor off") << "database/tls"
                                                  << "yes" << false << "database/tls";
    QTest::newRow("missing CA file") << "database/caFile"
                                     << "/nonexistent/ca.pem" << false << "database/caFile";
    QTest::newRow("limit not a number") << "limits/liveBytes"
                                        << "64M" << false << "limits/liveBytes";
    // A text answer is held in one byte array: past 1 GiB a large answer would end in a crash, not a failed request.
    QTest::newRow("live limit past 1 GiB")
        << "limits/liveBytes"
        << "1073741825" << false << "limits/liveBytes (not a number from 1 to 1073741824)";
    QTest::newRow("backfill limit of 2^40")
        << "limits/backfillBytes"
        << "1099511627776" << false << "limits/backfillBytes (not a number from 1 to 1073741824)";
    QTest::newRow("limit zero") << "limits/updateBytes"
                                << "0" << false << "limits/updateBytes";
    QTest::newRow("limit negative") << "limits/archiveBytes"
                                    << "-1" << false << "limits/archiveBytes";
    QTest::newRow("entries not a number") << "limits/archiveEntries"
                                          << "20k" << false << "limits/archiveEntries";
    QTest::newRow("gap fill neither true nor false") << "backfill/gapFill"
                                                     << "yes" << false << "backfill/gapFill";
    QTest::newRow("gap of no seconds") << "backfill/gapSeconds"
                                       << "0" << false << "backfill/gapSeconds";
    QTest::newRow("readable by the group") << "database/port"
                                           << "3307" << true << "chmod 600";
}

void tst_config::refusedFiles()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, groupReadable);
    QFETCH(QString, expected);
    QMap<QString, QString> values = complete();
    if (value == QLatin1String("<drop>"))
        values.remove(key);
    else
        values[key] = value;
    const QString path = m_env->writeConfigFile(values);
    if (groupReadable)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const ConfigLoadResult r = loadConfig(path);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(expected), qPrintable(r.error));
    QVERIFY(r.error.contains(QDir::toNativeSeparators(path)));
    QVERIFY(!r.error.contains(QStringLiteral("s3cr3t")));
}

void tst_config::passwordIsTakenVerbatim()
{
    QMap<QString, QString> values = complete();
    values[QStringLiteral("database/password")] = QStringLiteral("a,b=c;d#e\"f");
    values[QStringLiteral("update/publicKey")] = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
    const ConfigLoadResult r = loadConfig(m_env->writeConfigFile(values));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.config.databasePassword, QStringLiteral("a,b=c;d#e\"f"));
    QCOMPARE(r.config.updatePublicKey, QByteArray(32, '\x07'));
}

void tst_config::notepadFileIsRead()
{
    // As Notepad saves it on Windows: a byte-order mark and CR LF line ends.
    const QString path = m_env->writeConfigFile(complete());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = "\xEF\xBB\xBF" + file.readAll().replace("\n", "\r\n");
    file.close();
    QVERIFY(text.startsWith("\xEF\xBB\xBF[database]\r\n"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    const ConfigLoadResult r = loadConfig(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.config.databaseHost, QStringLiteral("db.vendor.example"));
    QCOMPARE(r.config.databasePassword, QStringLiteral("s3cr3t"));
    QCOMPARE(r.config.vendorSite, QStringLiteral("www.vendor.example"));
}

namespace {

QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xff), high = char(c.unicode() >> 8);
        bytes += littleEndian ? QByteArray(1, low) + high : QByteArray(1, high) + low;
    }
    return bytes;
}

} // namespace

void tst_config::encodings_data()
{
    // Notepad's "Unicode" is UTF-16 little-endian with a mark; the other forms come from other editors.
    QTest::addColumn<QByteArray>("prefix"); // byte-order mark
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("cutShort"); // the last byte missing
    QTest::addColumn<QString>("refusal"); // empty: read

    QTest::newRow("UTF-16 LE with mark") << QByteArray("\xFF\xFE") << true << false << QString();
    QTest::newRow("UTF-16 BE with mark") << QByteArray("\xFE\xFF") << false << false << QString();
    QTest::newRow("UTF-16 LE without mark") << QByteArray() << true << false << QString();
    QTest::newRow("UTF-16 BE without mark") << QByteArray() << false << false << QString();
    QTest::newRow("UTF-16 cut short") << QByteArray("\xFF\xFE") << true << true << QStringLiteral("UTF-16");
    QTest::newRow("UTF-32") << QByteArray("\xFF\xFE\0\0", 4) << true << false << QStringLiteral("UTF-32");
}

void tst_config::encodings()
{
    QFETCH(QByteArray, prefix);
    QFETCH(bool, littleEndian);
    QFETCH(bool, cutShort);
    QFETCH(QString, refusal);

    QMap<QString, QString> values = complete();
    values[QStringLiteral("database/password")] = QStringLiteral("p\u00e4ssw\u00f6rd\u20ac"); // beyond Latin-1 too
    const QString path = m_env->writeConfigFile(values);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll()).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray bytes = prefix + utf16(text, littleEndian);
    file.close();
    if (cutShort)
        bytes.chop(1);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    const ConfigLoadResult r = loadConfig(path);
    if (refusal.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.config.databaseHost, QStringLiteral("db.vendor.example"));
        QCOMPARE(r.config.databasePassword, QStringLiteral("p\u00e4ssw\u00f6rd\u20ac"));
        QCOMPARE(r.config.vendorSite, QStringLiteral("www.vendor.example"));
    } else {
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(QDir::toNativeSeparators(path)) && r.error.contains(refusal)
                && r.error.contains(QStringLiteral("UTF-8")),
            qPrintable(r.error));
        QVERIFY(!r.error.contains(QStringLiteral("lacks")));
    }
}

void tst_config::missingFileIsNamed()
{
    const QString path = m_env->root() + QStringLiteral("/nowhere/ferolux.ini");
    const ConfigLoadResult r = loadConfig(path);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(QDir::toNativeSeparators(path)));
}

void tst_config::dataRootFollowsEnvironment()
{
    QCOMPARE(Paths::dataRoot(), m_env->root());
    QCOMPARE(Paths::configFile(), m_env->root() + QStringLiteral("/ferolux.ini"));
    QCOMPARE(Paths::databaseFolder(), m_env->root() + QStringLiteral("/Amibroker/FLX1000"));
    QCOMPARE(Paths::layoutFile(), m_env->root() + QStringLiteral("/Amibroker/FLX1000/Layouts/Default.awl"));
}

QTEST_GUILESS_MAIN(tst_config)
#include "tst_config.moc"
