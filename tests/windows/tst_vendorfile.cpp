// The release step's check of a vendor's ferolux.ini: a file the program would refuse stops the build before
// anything is packed, naming the keys but never a value.
#include "support/testfiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray complete = "; Example Markets\n[database]\nhost = db.example\nname = accounts\nuser = reader\n"
                            "password = s3cr3t=;x\n[services]\nprobeHost = probe.example\n"
                            "backfillFileServer = files.example\nvendorSite = www.example.com\n";

QByteArray utf16le(const QByteArray& text)
{
    QByteArray bytes("\xFF\xFE");
    for (const char c : text)
        bytes += QByteArray(1, c) + '\0';
    return bytes;
}

} // namespace

class tst_vendorfile : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

void tst_vendorfile::check_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("lacking"); // empty: accepted

    QTest::newRow("complete") << complete << QString();
    QTest::newRow("Notepad's UTF-8 with mark and CRLF")
        << QByteArray("\xEF\xBB\xBF") + complete.mid(complete.indexOf('[')).replace("\n", "\r\n") << QString();
    QTest::newRow("Notepad's Unicode") << utf16le(QByteArray(complete).replace("\n", "\r\n")) << QString();
    QTest::newRow("no password") << QByteArray(complete).replace("password = s3cr3t=;x\n", "password =\n")
                                 << QStringLiteral("database/password");
    QTest::newRow("site in the wrong section") << QByteArray(complete).replace("vendorSite",
        "x = 1\n[update]\nvendorSite") << QStringLiteral("services/vendorSite");
    QTest::newRow("commented out") << QByteArray(complete).replace("host = db", ";host = db")
                                   << QStringLiteral("database/host");
}

void tst_vendorfile::check()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, lacking);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("vendor.ini")), content));

    // No executable to pack: an accepted file gets as far as that, and fails there.
    QProcess package;
    package.setProcessChannelMode(QProcess::MergedChannels);
    package.start(QStringLiteral("bash"),
        { QStringLiteral(FEROLUX_SOURCE_DIR "/tools/release/package.sh"), dir.filePath(QStringLiteral("none.exe")),
            QStringLiteral("4.02"), QStringLiteral("4.2.0.0"), dir.filePath(QStringLiteral("win64")),
            QStringLiteral(FEROLUX_SOURCE_DIR), dir.filePath(QStringLiteral("out")),
            dir.filePath(QStringLiteral("vendor.ini")) });
    QVERIFY(package.waitForFinished(30000));
    const QString output = QString::fromUtf8(package.readAll());
    QVERIFY2(package.exitCode() != 0, qPrintable(output));
    QVERIFY2(
        !output.contains(QStringLiteral("s3cr3t")) && !output.contains(QStringLiteral("reader")), qPrintable(output));
    QVERIFY2(!QFile::exists(dir.filePath(QStringLiteral("out/vendor.ini"))), "the packed copy is left behind");
    if (lacking.isEmpty()) {
        QVERIFY2(!output.contains(QStringLiteral("vendor file")) && output.contains(QStringLiteral("none.exe")),
            qPrintable(output));
    } else {
        QVERIFY2(
            output.contains(QStringLiteral("lacks values for: ") + lacking + QLatin1Char(' ')), qPrintable(output));
    }
}

QTEST_GUILESS_MAIN(tst_vendorfile)
#include "tst_vendorfile.moc"
