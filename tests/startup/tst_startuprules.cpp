#include "app/updatesignature.h"
#include "app/version.h"
#include "dialogs/updator.h"
#include "net/backfillurl.h"
#include "startup/authdialog.h"
#include "testsigner.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The rules of the start-up and the self-update that need no window: version order, the signature check,
// the update's file name and the progress bar.
class tst_startuprules : public QObject {
    Q_OBJECT
private slots:
    void versionOrder_data();
    void versionOrder();

    void goodSignatureVerifies();
    void badSignatureFails_data();
    void badSignatureFails();
    void signatureFileText_data();
    void signatureFileText();
    void releaseSignerSignaturesVerify();

    void plainFileName_data();
    void plainFileName();

    void progressBar_data();
    void progressBar();

    void oneDayBackfillUrl();
};

void tst_startuprules::versionOrder_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("updateDue");
    QTest::newRow("same") << "4.02" << false;
    QTest::newRow("newer minor") << "4.10" << true;
    QTest::newRow("newer major with more digits") << "10.0" << true;
    QTest::newRow("older") << "4.01" << false;
    QTest::newRow("older major") << "3.99" << false;
    QTest::newRow("a part more") << "4.02.1" << true;
    QTest::newRow("a zero part more is the same") << "4.02.0" << false;
    QTest::newRow("leading zero is the same number") << "4.2" << false;
    QTest::newRow("4.021 is part 21") << "4.021" << true;
    QTest::newRow("major alone") << "5" << true;
    QTest::newRow("trailing blank") << "4.02 " << false;
    QTest::newRow("trailing line break") << "4.02\r\n" << false;
    QTest::newRow("newer with blanks around") << " 4.10\t" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("letters") << "4.10b" << false;
    QTest::newRow("empty part") << "4..10" << false;
    QTest::newRow("trailing dot") << "5." << false;
    QTest::newRow("sign") << "+5" << false;
    QTest::newRow("inner blank") << "4. 10" << false;
    QTest::newRow("part too long") << "4.12345678901" << false;
    QTest::newRow("too many parts") << "4.0.0.0.0.0.0.0.1" << false;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa5.0") << false;
}

void tst_startuprules::versionOrder()
{
    QFETCH(QString, latest);
    QFETCH(bool, updateDue);
    QCOMPARE(Version::sortsBefore(QStringLiteral("4.02"), latest), updateDue);
    // Never both ways round.
    if (updateDue)
        QVERIFY(!Version::sortsBefore(latest, QStringLiteral("4.02")));
}

void tst_startuprules::goodSignatureVerifies()
{
    TestSigner signer;
    QVERIFY(signer.isValid());
    const QByteArray archive = QByteArrayLiteral("PK\x03\x04 release archive").repeated(100);
    QVERIFY(UpdateSignature::verify(archive, signer.sign(archive), signer.publicKey()));
    QVERIFY(UpdateSignature::verifyWithSignatureFile(archive, signer.signatureFile(archive), signer.publicKey()));
    // The .sig file may lose its final line break, or gain a carriage return on Windows.
    QVERIFY(UpdateSignature::verifyWithSignatureFile(archive, signer.sign(archive).toBase64(), signer.publicKey()));
    QVERIFY(UpdateSignature::verifyWithSignatureFile(
        archive, QByteArray(signer.sign(archive).toBase64() + "\r\n"), signer.publicKey()));
}

void tst_startuprules::badSignatureFails_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("signatureText");
    QTest::addColumn<QByteArray>("publicKey");

    TestSigner signer;
    TestSigner other;
    const QByteArray archive("the update archive");
    const QByteArray signature = signer.sign(archive);
    QByteArray flipped = signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);

    QTest::newRow("tampered archive") << QByteArray("the update archivE") << signature.toBase64() << signer.publicKey();
    QTest::newRow("archive with a byte more")
        << QByteArray(archive + '\n') << signature.toBase64() << signer.publicKey();
    QTest::newRow("wrong key") << archive << signature.toBase64() << other.publicKey();
    QTest::newRow("altered signature") << archive << flipped.toBase64() << signer.publicKey();
    QTest::newRow("short signature") << archive << signature.left(63).toBase64() << signer.publicKey();
    QTest::newRow("long signature") << archive << QByteArray(signature + 'x').toBase64() << signer.publicKey();
    QTest::newRow("not base64") << archive << QByteArray("not a signature!") << signer.publicKey();
    QTest::newRow("base64 with junk") << archive << QByteArray(signature.toBase64() + "*") << signer.publicKey();
    QTest::newRow("two lines") << archive << QByteArray(signature.toBase64() + "\n" + signature.toBase64())
                               << signer.publicKey();
    QTest::newRow("empty signature file") << archive << QByteArray() << signer.publicKey();
    QTest::newRow("no key configured") << archive << signature.toBase64() << QByteArray();
    QTest::newRow("short key") << archive << signature.toBase64() << signer.publicKey().left(31);
    QTest::newRow("all-zero key") << archive << signature.toBase64() << QByteArray(32, '\0');
}

void tst_startuprules::badSignatureFails()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, signatureText);
    QFETCH(QByteArray, publicKey);
    QVERIFY(!UpdateSignature::verifyWithSignatureFile(archive, signatureText, publicKey));
}

void tst_startuprules::signatureFileText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    const QByteArray sixtyFour(64, 'S');
    QTest::newRow("one line") << QByteArray(sixtyFour.toBase64() + '\n') << 64;
    QTest::newRow("surrounding blanks") << QByteArray("  " + sixtyFour.toBase64() + " \n") << 64;
    QTest::newRow("63 bytes") << QByteArray(63, 'S').toBase64() << 0;
    QTest::newRow("blank") << QByteArray(" \n") << 0;
}

void tst_startuprules::signatureFileText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QCOMPARE(UpdateSignature::parseSignatureFile(text).size(), size);
}

void tst_startuprules::releaseSignerSignaturesVerify()
{
    const QString tool = QStringLiteral(FEROLUX_BINARY_DIR "/tools/release-signer/release-signer");
    if (!QFileInfo::exists(tool))
        QSKIP("release-signer is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString key = dir.filePath(QStringLiteral("publisher.pem"));

    QProcess keygen;
    keygen.start(tool, { QStringLiteral("keygen"), key });
    QVERIFY(keygen.waitForFinished(10000));
    QCOMPARE(keygen.exitCode(), 0);
    const QByteArray line = keygen.readAllStandardOutput().trimmed();
    QVERIFY2(line.startsWith("publicKey = "), line.constData());
    const QByteArray publicKey = QByteArray::fromBase64(line.mid(12));
    QCOMPARE(publicKey.size(), 32);
    QCOMPARE(QFileInfo(key).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The key is written beside its final name and renamed into place: nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("publisher.pem") });

    QFile archive(dir.filePath(QStringLiteral("update45.zip")));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    const QByteArray data("an archive to release");
    archive.write(data);
    archive.close();

    QProcess sign;
    sign.start(tool, { QStringLiteral("sign"), key, archive.fileName() });
    QVERIFY(sign.waitForFinished(10000));
    QCOMPARE(sign.exitCode(), 0);
    QFile sig(archive.fileName() + QStringLiteral(".sig"));
    QVERIFY(sig.open(QIODevice::ReadOnly));
    const QByteArray sigText = sig.readAll();
    QCOMPARE(sigText.count('\n'), 1);
    QVERIFY(UpdateSignature::verifyWithSignatureFile(data, sigText, publicKey));
    QVERIFY(!UpdateSignature::verifyWithSignatureFile(QByteArray(data + "!"), sigText, publicKey));

    // A second keygen onto the same file would lose the publisher's key.
    QProcess again;
    again.start(tool, { QStringLiteral("keygen"), key });
    QVERIFY(again.waitForFinished(10000));
    QVERIFY(again.exitCode() != 0);
}

void tst_startuprules::plainFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("plain");
    QTest::newRow("archive") << "http://host/releases/update45.zip" << true;
    QTest::newRow("name with blanks and dots") << "http://host/r/Ferolux 4.10.update.zip" << true;
    QTest::newRow("url ending in a slash") << "http://host/releases/" << false;
    QTest::newRow("empty url") << "" << false;
    QTest::newRow("dot") << "http://host/releases/." << false;
    QTest::newRow("dot dot") << "http://host/releases/.." << false;
    QTest::newRow("backslash path") << "http://host/r/..\\..\\Windows\\evil.zip" << false;
    QTest::newRow("drive") << "http://host/r/C:evil.zip" << false;
    QTest::newRow("no slash at all") << "update45.zip" << true;
}

void tst_startuprules::plainFileName()
{
    QFETCH(QString, url);
    QFETCH(bool, plain);
    QCOMPARE(UpdateSignature::isPlainFileName(url.split(QLatin1Char('/')).last()), plain);
}

void tst_startuprules::progressBar_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("expected");
    // The bar stands at 7 before each report.
    QTest::newRow("50 of 200") << qint64(50) << qint64(200) << 25;
    QTest::newRow("37 of 300 cuts to 12") << qint64(37) << qint64(300) << 12;
    QTest::newRow("nothing yet") << qint64(0) << qint64(300) << 0;
    QTest::newRow("all") << qint64(300) << qint64(300) << 100;
    QTest::newRow("no total size") << qint64(500) << qint64(-1) << 7;
    QTest::newRow("zero total") << qint64(500) << qint64(0) << 7;
    QTest::newRow("more than announced") << qint64(400) << qint64(300) << 7;
    QTest::newRow("large archive") << qint64(3000000000LL) << qint64(4000000000LL) << 75;
}

void tst_startuprules::progressBar()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, expected);
    QCOMPARE(updator::progressValue(received, total, 7), expected);
}

void tst_startuprules::oneDayBackfillUrl()
{
    QCOMPARE(BackfillUrl::oneDayBase(
                 QStringLiteral("files.example:8080"), QStringLiteral("2024-05-17"), QStringLiteral("oneday")),
        QStringLiteral("http://files.example:8080/backfillS21/1/2024-05-17/oneday/"));
    // A settings table without rows gives empty pieces, and the base ends in three slashes.
    QCOMPARE(BackfillUrl::oneDayBase(QStringLiteral("h"), QString(), QString()),
        QStringLiteral("http://h/backfillS21/1///"));
}

QTEST_GUILESS_MAIN(tst_startuprules)
#include "tst_startuprules.moc"
