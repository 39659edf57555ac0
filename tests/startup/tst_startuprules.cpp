// Update rules: version order and the signed statement of an update archive.
#include "app/updatefiles.h"
#include "app/updatename.h"
#include "app/updatenote.h"
#include "app/updatesignature.h"
#include "app/version.h"
#include "net/backfillurl.h"
#include "net/updatedownload.h"
#include "startup/authdialog.h"
#include "support/testfiles.h"
#include "testsigner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The rules of the start-up and the self-update that need no window: version order, the signature check,
// the update's file name and the progress bar.
class tst_startuprules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared here and pairs a test with its table by
    // name: versionOrder() runs once for each row of versionOrder_data(). Renaming one of a pair
    // without the other separates the test from its rows.
    void versionOrder_data();
    void versionOrder();

    void goodSignatureVerifies();
    void badSignatureFails_data();
    void badSignatureFails();
    void signatureFileText_data();
    void signatureFileText();
    void releaseSignerSignaturesVerify();
    void stagedFilesCheck_data();
    void stagedFilesCheck();
    void failedUpdateNote_data();
    void failedUpdateNote();

    void archiveName_data();
    void archiveName();

    void progressBar_data();
    void progressBar();

    void oneDayBackfillUrl();
};

// Each row gives the running version, the offered one and two answers. The part after the dot is
// read as a decimal fraction and not as a counter: 4.1 means 4.10 and so sorts after 4.02, while
// 4.009 sorts before 4.01. Text that is not a version gives false for both answers, so it is
// neither an update nor equal.
void tst_startuprules::versionOrder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("updateDue");
    QTest::addColumn<bool>("same");
    QTest::newRow("same") << "4.02"
                          << "4.02" << false << true;
    QTest::newRow("newer fraction") << "4.02"
                                    << "4.10" << true << false;
    QTest::newRow("4.1 is 4.10, newer than 4.02") << "4.02"
                                                  << "4.1" << true << false;
    QTest::newRow("4.2 is 4.20, newer than 4.02") << "4.02"
                                                  << "4.2" << true << false;
    QTest::newRow("4.1 and 4.10 are the same") << "4.1"
                                               << "4.10" << false << true;
    QTest::newRow("4.10 is not older than 4.1") << "4.10"
                                                << "4.1" << false << true;
    QTest::newRow("trailing zero is the same") << "4.02"
                                               << "4.020" << false << true;
    QTest::newRow("a thousandth more") << "4.02"
                                       << "4.021" << true << false;
    QTest::newRow("4.009 is older than 4.01") << "4.01"
                                              << "4.009" << false << false;
    // The whole part compares as a number. As text "10.0" would sort before "9.99", and the update
    // would not be offered.
    QTest::newRow("10.0 newer than 9.99") << "9.99"
                                          << "10.0" << true << false;
    QTest::newRow("9.99 older than 10.0") << "10.0"
                                          << "9.99" << false << false;
    QTest::newRow("leading zero of the whole part") << "4.02"
                                                    << "04.02" << false << true;
    QTest::newRow("older") << "4.02"
                           << "4.01" << false << false;
    QTest::newRow("older whole part") << "4.02"
                                      << "3.99" << false << false;
    QTest::newRow("whole part alone") << "4.02"
                                      << "5" << true << false;
    QTest::newRow("whole part alone is .0") << "5"
                                            << "5.00" << false << true;
    // Blanks, tabs and line breaks around the number are ignored, because the text may come with
    // them. A blank inside the number, as in "4. 10" below, makes it invalid.
    QTest::newRow("trailing blank") << "4.02"
                                    << "4.02 " << false << true;
    QTest::newRow("trailing line break") << "4.02"
                                         << "4.02\r\n"
                                         << false << true;
    QTest::newRow("newer with blanks around") << "4.02"
                                              << " 4.10\t" << true << false;
    // From here on the rows hold text that is no version. Both answers are false, so a missing or
    // garbled version neither starts an update nor passes for the installed one.
    QTest::newRow("empty") << "4.02"
                           << "" << false << false;
    QTest::newRow("blank") << "4.02"
                           << "   " << false << false;
    QTest::newRow("letters") << "4.02"
                             << "4.10b" << false << false;
    QTest::newRow("two dots") << "4.02"
                              << "4.02.1" << false << false;
    QTest::newRow("empty side") << "4.02"
                                << "4..10" << false << false;
    QTest::newRow("trailing dot") << "4.02"
                                  << "5." << false << false;
    QTest::newRow("leading dot") << "4.02"
                                 << ".5" << false << false;
    QTest::newRow("sign") << "4.02"
                          << "+5" << false << false;
    QTest::newRow("inner blank") << "4.02"
                                 << "4. 10" << false << false;
    // Eleven digits on either side of the dot are refused outright, so an overlong number cannot
    // wrap round or be cut to a value that looks valid.
    QTest::newRow("fraction too long") << "4.02"
                                       << "4.12345678901" << false << false;
    QTest::newRow("whole part too long") << "4.02"
                                         << "12345678901.0" << false << false;
    // The bytes are UTF-8 for an Arabic-Indic five, which QChar::isDigit() accepts. Only a test
    // for ASCII digits refuses it.
    QTest::newRow("non-ASCII digit") << "4.02" << QString::fromUtf8("\xd9\xa5.0") << false << false;
    // The running version must be valid as well: 4.10 is not taken as newer than "4.02b".
    QTest::newRow("program version not a number") << "4.02b"
                                                  << "4.10" << false << false;
}

// Checks the order in one direction and equality in both. A due or equal pair is also compared the
// other way round, so a comparison that answers true for both orders fails here. Rows with both
// answers false skip that last step, because "older" and "invalid" look the same in the table.
void tst_startuprules::versionOrder()
{
    QFETCH(QString, program);
    QFETCH(QString, latest);
    QFETCH(bool, updateDue);
    QFETCH(bool, same);
    QCOMPARE(Version::sortsBefore(program, latest), updateDue);
    QCOMPARE(Version::isSame(program, latest), same);
    QCOMPARE(Version::isSame(latest, program), same);
    // Never both ways round.
    if (updateDue || same)
        QVERIFY(!Version::sortsBefore(latest, program));
}

namespace {
// Gives the 32 raw bytes of the digest, the form verifyRelease() is called with. The text of
// signature files and file lists needs toHex() on top.
QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }
} // namespace

// Covers two ways of signing: verify() takes a signature over the archive's bytes, while
// verifyRelease() takes a text whose signed statement names the file, the version and the digest.
// The later checks change only the form of that text or of the version, which must not matter.
void tst_startuprules::goodSignatureVerifies()
{
    TestSigner signer;
    QVERIFY(signer.isValid());
    // Twenty bytes repeated 100 times make an archive of 2000 bytes that include the control
    // characters 3 and 4, so the data is not plain text.
    const QByteArray archive = QByteArrayLiteral("PK\x03\x04 release archive").repeated(100);
    QVERIFY(UpdateSignature::verify(archive, signer.sign(archive), signer.publicKey()));
    const QByteArray sig = signer.signatureFile(archive, QStringLiteral("update45.zip"), QStringLiteral("4.10"));
    const QByteArray key = signer.publicKey();
    QVERIFY(UpdateSignature::verifyRelease(sig, key, "update45.zip", "4.10", sha256(archive)));
    // The record's version text may carry blanks, or leave out the fraction's trailing zero; it is the same version.
    QVERIFY(UpdateSignature::verifyRelease(sig, key, "update45.zip", " 4.1\r\n", sha256(archive)));
    // The .sig file may lose its final line break, or gain carriage returns on Windows.
    QVERIFY(UpdateSignature::verifyRelease(sig.chopped(1), key, "update45.zip", "4.10", sha256(archive)));
    // A copy is changed, so sig keeps its plain line breaks. The check passes only if the carriage
    // returns are left out of both the parsed values and the signed statement.
    QByteArray crlf = sig;
    crlf.replace("\n", "\r\n");
    QVERIFY(UpdateSignature::verifyRelease(crlf, key, "update45.zip", "4.10", sha256(archive)));
}

// Each row starts from a valid set of archive, signature text, key, name and version and spoils
// one thing, so that the refusal can be traced to one rule. When adding a row, keep the other
// values matching, or it may be refused for another reason than its title says.
void tst_startuprules::badSignatureFails_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("signatureText");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QString>("name"); // as the record's URL names the archive
    QTest::addColumn<QString>("version"); // as the record names it

    TestSigner signer;
    TestSigner other;
    const QByteArray archive("the update archive");
    const QString name = QStringLiteral("update45.zip");
    const QString version = QStringLiteral("4.10");
    const QByteArray sig = signer.signatureFile(archive, name, version);
    const QByteArray key = signer.publicKey();
    QByteArray flipped = sig;
    // "signature: " has 11 characters, so adding 20 lands on the tenth character of the base64
    // text. All six bits of a character there count, so the decoded signature is sure to change.
    // In the last character before the padding some bits are ignored, and a change could go
    // unnoticed.
    const int signatureAt = sig.indexOf("signature: ") + 20;
    // The replacement depends on what stands there: an A becomes B, anything else becomes A. A
    // fixed letter would sometimes leave the signature as it was, since the signature is not known
    // beforehand.
    flipped[signatureAt] = flipped[signatureAt] == 'A' ? 'B' : 'A';
    QByteArray edited = sig;
    edited.replace("version: 4.10", "version: 4.11"); // the statement changed after signing

    QTest::newRow("tampered archive") << QByteArray("the update archivE") << sig << key << name << version;
    QTest::newRow("archive with a byte more") << QByteArray(archive + '\n') << sig << key << name << version;
    QTest::newRow("wrong key") << archive << sig << other.publicKey() << name << version;
    QTest::newRow("altered signature") << archive << flipped << key << name << version;
    // The record's version is 4.11 too, so it agrees with the edited statement. That leaves the
    // signature as the thing that must refuse it.
    QTest::newRow("statement edited after signing") << archive << edited << key << name << "4.11";
    // The signature is genuine and covers these very bytes, but the statement says 4.01 while the
    // record offers 4.10. Comparing the two keeps an old signed release from being served as a new
    // one.
    QTest::newRow("rollback: an older release signed for 4.01")
        << archive << signer.signatureFile(archive, name, "4.01") << key << name << version;
    QTest::newRow("release signed under another name")
        << archive << signer.signatureFile(archive, "update44.zip", version) << key << name << version;
    QTest::newRow("name differs in case") << archive << sig << key << "Update45.zip" << version;
    // Statement and record agree on "latest" and the signature is genuine. It is refused all the
    // same, so equal text is not enough: the signed version must be a real version.
    QTest::newRow("signed version not a version")
        << archive << signer.signatureFile(archive, name, "latest") << key << name << "latest";
    // This signs the archive's bytes without a statement. It says nothing about name or version,
    // so verifyRelease() must not fall back to accepting it.
    QTest::newRow("old detached signature of the bytes alone")
        << archive << QByteArray(signer.sign(archive).toBase64() + '\n') << key << name << version;
    QTest::newRow("a line more") << archive << QByteArray(sig + "comment: x\n") << key << name << version;
    // Adding as many line breaks as the limit allows to a text that is not empty exceeds the limit
    // whatever its value, so the row stays right if the constant changes.
    QTest::newRow("over the size limit") << archive
                                         << QByteArray(sig + QByteArray(UpdateSignature::maxSignatureFileSize, '\n'))
                                         << key << name << version;
    QTest::newRow("empty signature file") << archive << QByteArray() << key << name << version;
    QTest::newRow("no key configured") << archive << sig << QByteArray() << name << version;
    // The public key has 32 bytes. A key one byte short must be refused by its length before it is
    // used.
    QTest::newRow("short key") << archive << sig << key.left(31) << name << version;
    QTest::newRow("all-zero key") << archive << sig << QByteArray(32, '\0') << name << version;
}

// verifyRelease() gets the digest and not the archive, so the rows with changed archive bytes
// reach it as a digest that differs from the signed one.
void tst_startuprules::badSignatureFails()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, signatureText);
    QFETCH(QByteArray, publicKey);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QVERIFY(!UpdateSignature::verifyRelease(signatureText, publicKey, name, version, sha256(archive)));
}

// These rows test the parser alone, so the signature is just 64 equal bytes and nothing is
// verified. The layout is strict: fixed head line, fixed order of lines, lower-case hex and exact
// lengths after decoding.
void tst_startuprules::signatureFileText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    // Thirty-two bytes of 0xab give 64 lower-case hex digits, and the 64 signature bytes give 88
    // base64 characters. signatureFileText() compares the parsed values with the same raw bytes.
    const QByteArray hash = QByteArray(32, '\xab').toHex();
    const QByteArray signature = QByteArray(64, 'S').toBase64();
    auto file = [&](const QByteArray& name, const QByteArray& h, const QByteArray& s) -> QByteArray {
        return "Ferolux release\nfile: " + name + "\nversion: 4.10\nsha256: " + h + "\nsignature: " + s + "\n";
    };
    QTest::newRow("as written") << file("update45.zip", hash, signature) << true;
    QTest::newRow("name with blanks") << file("Ferolux 4.10.zip", hash, signature) << true;
    QTest::newRow("hash in capitals") << file("u.zip", hash.toUpper(), signature) << false;
    QTest::newRow("short hash") << file("u.zip", hash.left(62), signature) << false;
    // 63 bytes make 84 characters of faultless base64, so only a check of the decoded length can
    // refuse this row.
    QTest::newRow("63-byte signature") << file("u.zip", hash, QByteArray(63, 'S').toBase64()) << false;
    QTest::newRow("signature not base64") << file("u.zip", hash, "not*base64") << false;
    QTest::newRow("empty name") << file("", hash, signature) << false;
    // The explicit length of 6 keeps the bytes after the NUL. Without it the QByteArray would end
    // at "u" and the row would test an ordinary name.
    QTest::newRow("NUL in the name") << file(QByteArray("u\0.zip", 6), hash, signature) << false;
    QTest::newRow("other head line") << QByteArray(file("u.zip", hash, signature)).replace("Ferolux", "Other") << false;
    // File and version have changed places. The missing final line break is not what refuses this
    // text, since goodSignatureVerifies() accepts a file without one.
    QTest::newRow("lines swapped") << QByteArray(
        "Ferolux release\nversion: 4.10\nfile: u.zip\nsha256: " + hash + "\nsignature: " + signature)
                                   << false;
    QTest::newRow("blank") << QByteArray(" \n") << false;

    // Release 2: the same lines, then one entry per file before the signature.
    auto listed = [&](const QByteArray& entries) -> QByteArray {
        return "Ferolux release 2\nfile: u.zip\nversion: 4.10\nsha256: " + hash + "\n" + entries
            + "signature: " + signature + "\n";
    };
    // An entry holds the size in bytes, the hex digest and the path, parted by single blanks.
    const QByteArray entry = "entry: 16 " + hash + " update/Qt5Network.dll\n";
    // The second entry shows two limits that are allowed: a size of 0, and blanks in the path. The
    // path is therefore everything after the digest and must not be split at blanks.
    QTest::newRow("release 2 as written")
        << listed(entry + "entry: 0 " + hash + " update/plat forms/q w.dll\n") << true;
    // The head line decides whether entries belong: "release 2" needs at least one, and the first
    // form below may have none.
    QTest::newRow("release 2 without entries") << listed("") << false;
    QTest::newRow("first form with an entry") << QByteArray(listed(entry)).replace("release 2", "release") << false;
    QTest::newRow("entry with a short digest") << listed("entry: 16 " + hash.left(62) + " update/a.dll\n") << false;
    QTest::newRow("entry without a size") << listed("entry: " + hash + " update/a.dll\n") << false;
    // Paths must stay inside the unpacked folder and use forward slashes. This row and the next
    // two refuse a step upwards, a backslash and a path from the root.
    QTest::newRow("entry leaving the folder") << listed("entry: 16 " + hash + " update/../a.dll\n") << false;
    QTest::newRow("entry with a backslash") << listed("entry: 16 " + hash + " update\\a.dll\n") << false;
    QTest::newRow("absolute entry") << listed("entry: 16 " + hash + " /etc/a\n") << false;
    // Windows does not tell these two names apart, so both entries would stand for one file.
    // Duplicates are therefore looked for without regard to case.
    QTest::newRow("a path listed twice, case aside")
        << listed(entry + "entry: 16 " + hash + " update/QT5NETWORK.dll\n") << false;
}

// For accepted texts it also checks that the parser hands out decoded bytes and not the hex or
// base64 text. For refused ones only the flag counts, and the other fields are left unchecked.
void tst_startuprules::signatureFileText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    const UpdateSignature::SignatureFile parsed = UpdateSignature::parseSignatureFile(text);
    QCOMPARE(parsed.ok, ok);
    if (ok) {
        QCOMPARE(parsed.statement.version, QStringLiteral("4.10"));
        QCOMPARE(parsed.statement.sha256, QByteArray(32, '\xab'));
        QCOMPARE(parsed.signature, QByteArray(64, 'S'));
    }
}

// Runs the real release-signer as a separate process and feeds its output to the program's own
// verifyRelease(), so the two cannot drift apart in format. The steps build on each other: the
// key, the archive and later the .files list stay in one temporary folder and are used by the
// calls that follow.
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
    // waitForFinished() also returns false if the tool could not be started, so this line catches
    // that case as well as a tool that hangs for ten seconds.
    QVERIFY(keygen.waitForFinished(10000));
    QCOMPARE(keygen.exitCode(), 0);
    const QByteArray line = keygen.readAllStandardOutput().trimmed();
    QVERIFY2(line.startsWith("publicKey = "), line.constData());
    // "publicKey = " is 12 characters long. What follows is the base64 text of the raw 32-byte
    // key, which verifyRelease() takes below.
    const QByteArray publicKey = QByteArray::fromBase64(line.mid(12));
    QCOMPARE(publicKey.size(), 32);
    // The private key must not be readable by the group or by others. Masking with the two read
    // bits must leave nothing.
    QCOMPARE(QFileInfo(key).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The key is written beside its final name and renamed into place: nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("publisher.pem") });

    QFile archive(dir.filePath(QStringLiteral("update45.zip")));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    const QByteArray data("an archive to release");
    archive.write(data);
    // The file must be closed before the tool runs, because buffered bytes might not be on disk
    // yet and the tool would sign a shorter archive.
    archive.close();

    // Without the release step's file list nothing is signed: no program would install it.
    QProcess unlisted;
    unlisted.start(tool, { QStringLiteral("sign"), key, archive.fileName(), QStringLiteral("4.10") });
    QVERIFY(unlisted.waitForFinished(10000));
    QVERIFY(unlisted.exitCode() != 0);
    // A failed run must leave no .sig beside the archive, where it could be taken for a finished
    // release.
    QVERIFY(!QFile::exists(archive.fileName() + QStringLiteral(".sig")));

    // The list as the release step writes it beside the archive.
    const QByteArray list = "5 " + sha256("a.exe").toHex() + " update/Ferolux.exe\n12 "
        + sha256("FeroluxUpdator").toHex() + " FeroluxUpdator.bat\n";
    // Called without a list argument, the tool looks for the archive's name with ".files" added.
    // The lines hold size, digest and path as in the signed entries, but without the word
    // "entry:".
    QVERIFY(writeFile(archive.fileName() + QStringLiteral(".files"), list));
    QProcess sign;
    sign.start(tool, { QStringLiteral("sign"), key, archive.fileName(), QStringLiteral("4.10") });
    QVERIFY(sign.waitForFinished(10000));
    QCOMPARE(sign.exitCode(), 0);
    QFile sig(archive.fileName() + QStringLiteral(".sig"));
    QVERIFY(sig.open(QIODevice::ReadOnly));
    const QByteArray sigText = sig.readAll();
    // Seven lines: head, file, version, sha256, two entries and the signature, each with its line
    // break.
    QCOMPARE(sigText.count('\n'), 7);
    QList<UpdateSignature::FileEntry> files;
    // The last argument receives the signed file list. The digest is computed from data in memory,
    // so this also shows that the tool hashed exactly the bytes written above.
    QVERIFY(UpdateSignature::verifyRelease(sigText, publicKey, "update45.zip", "4.10", sha256(data), &files));
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(0).path, QStringLiteral("update/Ferolux.exe"));
    QCOMPARE(files.at(0).size, qint64(5));
    QCOMPARE(files.at(0).sha256, sha256("a.exe"));
    QCOMPARE(files.at(1).path, QStringLiteral("FeroluxUpdator.bat"));
    // A list the program could not read is refused, and so is one named on the command line that is missing.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("bad.files")), "5 nothex update/Ferolux.exe\n"));
    // The valid list still lies beside the archive. A tool that fell back to it when the named
    // list is bad or missing would succeed here and fail the test.
    for (const QString& listName : { QStringLiteral("bad.files"), QStringLiteral("missing.files") }) {
        QProcess refused;
        refused.start(
            tool, { QStringLiteral("sign"), key, archive.fileName(), QStringLiteral("4.10"), dir.filePath(listName) });
        QVERIFY(refused.waitForFinished(10000));
        QVERIFY2(refused.exitCode() != 0, qPrintable(listName));
    }
    QVERIFY(!UpdateSignature::verifyRelease(sigText, publicKey, "update45.zip", "4.10", sha256(data + "!")));
    QVERIFY(!UpdateSignature::verifyRelease(sigText, publicKey, "update45.zip", "4.11", sha256(data)));

    // A version that is not one is refused, so no release goes out that no program would install.
    QProcess badVersion;
    // Key, archive and list are the ones that worked before, so the version is what the tool must
    // refuse.
    badVersion.start(tool, { QStringLiteral("sign"), key, archive.fileName(), QStringLiteral("latest") });
    QVERIFY(badVersion.waitForFinished(10000));
    QVERIFY(badVersion.exitCode() != 0);

    // A second keygen onto the same file would lose the publisher's key.
    QProcess again;
    again.start(tool, { QStringLiteral("keygen"), key });
    QVERIFY(again.waitForFinished(10000));
    QVERIFY(again.exitCode() != 0);
}

// The expected refusals are compared word for word, so a changed message in UpdateFiles needs the
// same change here. Rows with statementOk false end at the signature check, and their empty reason
// is not used.
void tst_startuprules::stagedFilesCheck_data()
{
    QTest::addColumn<QString>("change"); // done to the unpacked folder, or to the statement
    QTest::addColumn<bool>("statementOk"); // whether the statement still verifies
    QTest::addColumn<QString>("why"); // the check's refusal; empty: it passes
    QTest::newRow("as released") << "" << true << "";
    QTest::newRow("missing file") << "missing" << true << "update/Qt5Network.dll is missing";
    QTest::newRow("short file, as a cut archive leaves it")
        << "short" << true << "update/Qt5Network.dll has 7 bytes, the list says 16";
    QTest::newRow("changed file of the same size")
        << "changed" << true << "update/Qt5Network.dll differs from the list";
    QTest::newRow("extra file") << "extra" << true << "update/version.dll is not in the list";
    QTest::newRow("extra folder") << "folder" << true << "the folder update/imageformats is not in the list";
    QTest::newRow("a link in place of a file") << "link" << true << "update/Qt5Network.dll is a link";
    QTest::newRow("bad digest in the list") << "digest" << false << "";
    QTest::newRow("list edited after signing") << "edited" << false << "";
    // A statement without entries is still validly signed, so verifyRelease() accepts it. The
    // later check of the folder must refuse it, because there is nothing to compare the files
    // with.
    QTest::newRow("statement without a list") << "unlisted" << true << "the statement lists no files";
}

// Follows the path of an update: the signed statement is verified and yields the file list, then
// the unpacked folder is checked against that list. The change named by the row is made either to
// the signature text before the first step or to the folder before the second.
void tst_startuprules::stagedFilesCheck()
{
    QFETCH(QString, change);
    QFETCH(bool, statementOk);
    QFETCH(QString, why);

    // The DLL is the one file of exactly 16 bytes; the others have 11, 14 and 8. The edits below
    // search for "entry: 16 " and rely on that, so keep the sizes distinct when changing this
    // content.
    const QMap<QString, QByteArray> release { { "FeroluxUpdator.bat", "@echo off\r\n" },
        { "update/Ferolux.exe", "MZ the program" }, { "update/Qt5Network.dll", "sixteen bytes..." },
        { "update/platforms/qwindows.dll", "platform" } };
    TestSigner signer;
    const QByteArray archive("the archive");
    QByteArray sig = signer.signatureFile(
        archive, "update45.zip", "4.10", change == "unlisted" ? QMap<QString, QByteArray>() : release);
    if (change == "digest") {
        // "entry: 16 " is 10 characters long, so the position is that of the first hex digit. "zz"
        // is not hex, and the text is refused.
        const int at = sig.indexOf("entry: 16 ") + 10;
        sig.replace(at, 2, "zz");
    }
    // 17 is a well-formed size, so the statement can still be parsed, but it is no longer the text
    // that was signed.
    if (change == "edited")
        sig.replace("entry: 16 ", "entry: 17 ");
    QList<UpdateSignature::FileEntry> files;
    QCOMPARE(UpdateSignature::verifyRelease(sig, signer.publicKey(), "update45.zip", "4.10", sha256(archive), &files),
        statementOk);
    if (!statementOk)
        return;

    QTemporaryDir staging;
    QVERIFY(staging.isValid());
    for (auto it = release.begin(); it != release.end(); ++it) {
        // The parent folder has to exist before the file can be written, and two of the paths lie
        // in "update" and one a level deeper.
        QVERIFY(QDir().mkpath(QFileInfo(staging.filePath(it.key())).path()));
        QVERIFY(writeFile(staging.filePath(it.key()), it.value()));
    }
    const QString dll = staging.filePath(QStringLiteral("update/Qt5Network.dll"));
    if (change == "missing")
        QVERIFY(QFile::remove(dll));
    if (change == "short")
        QVERIFY(QFile::resize(dll, 7));
    // Also 16 bytes long, so the size check passes and only the digest can tell the difference.
    if (change == "changed")
        QVERIFY(writeFile(dll, "sixteen bytes!!!"));
    if (change == "extra")
        QVERIFY(writeFile(staging.filePath(QStringLiteral("update/version.dll")), "planted"));
    if (change == "folder")
        QVERIFY(QDir(staging.path()).mkpath(QStringLiteral("update/imageformats")));
    // The folder is declared outside the condition so that the link's target still exists when the
    // check runs. It lies outside staging, or the moved file would be reported as an extra one.
    QTemporaryDir elsewhere;
    // The link leads to the original bytes, so size and digest would match if it were followed. It
    // must be refused for being a link, since its target can change after the check.
    if (change == "link") {
        QVERIFY(QFile::rename(dll, elsewhere.filePath(QStringLiteral("Qt5Network.dll"))));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("Qt5Network.dll")), dll));
    }
    // The order matters: files was filled by verifyRelease() above, so the folder is measured
    // against a list whose signature has been checked.
    const UpdateFiles::Check check = UpdateFiles::check(staging.path(), files);
    QCOMPARE(check.why, why);
    QCOMPARE(check.ok, why.isEmpty());
}

// The running version is 4.02 in each row. An update is due if the offer is newer and is not the
// version the note says has failed. The note is outdated once the account offers another version
// than the one it names.
void tst_startuprules::failedUpdateNote_data()
{
    QTest::addColumn<QByteArray>("note"); // as the update script left it; empty: no note
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("outdated");
    QTest::newRow("no note") << QByteArray() << "4.10" << true << false;
    QTest::newRow("the version that did not start") << QByteArray("4.10\n") << "4.10" << false << false;
    // Versions are compared by value, so 4.1 in the note blocks the offer "4.10 ". The second
    // line, "told", does not lift the block.
    QTest::newRow("the same version, written otherwise") << QByteArray("4.1\ntold\n") << "4.10 " << false << false;
    QTest::newRow("the account names another") << QByteArray("4.10\ntold\n") << "4.20" << true << true;
    // The two answers are independent: 4.02 is already running, so nothing is due, yet the note
    // about 4.10 no longer fits the offer.
    QTest::newRow("the account names the running version") << QByteArray("4.10\n") << "4.02" << false << true;
    // Unreadable content gives the same answers as no note, so a damaged file cannot hold back
    // updates.
    QTest::newRow("a note that is no version") << QByteArray("garbage\n") << "4.10" << true << false;
}

void tst_startuprules::failedUpdateNote()
{
    QFETCH(QByteArray, note);
    QFETCH(QString, offered);
    QFETCH(bool, due);
    QFETCH(bool, outdated);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FeroluxUpdateFailed.txt"));
    // Without a note the file is not created, so read() meets a missing path and not an empty
    // file.
    if (!note.isEmpty())
        QVERIFY(writeFile(path, note));
    UpdateNote::Note read = UpdateNote::read(path);
    QCOMPARE(UpdateNote::isDue(QStringLiteral("4.02"), offered, read), due);
    QCOMPARE(UpdateNote::isOutdated(offered, read), outdated);
    // Told once: the line that says so is kept with the version.
    if (!read.version.isEmpty() && !read.told) {
        // Writes the flag and reads it back, which must keep the version too: losing it would
        // offer the failed update again. Rows whose note already has the "told" line skip this.
        read.told = true;
        QVERIFY(UpdateNote::write(path, read));
        const UpdateNote::Note again = UpdateNote::read(path);
        QCOMPARE(again.version, read.version);
        QVERIFY(again.told);
    }
}

// The name comes from a URL and becomes a file name on Windows, so the table covers reserved
// device names, characters with a special meaning, and files the update itself uses. The first six
// rows guard against rules that are too wide.
void tst_startuprules::archiveName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("archive") << "http://host/releases/update45.zip" << true;
    QTest::newRow("name with blanks and dots") << "http://host/r/Ferolux 4.10.update.zip" << true;
    QTest::newRow("7z archive") << "http://host/r/update-4.10.7z" << true;
    QTest::newRow("no slash at all") << "update45.zip" << true;
    // Device names match only as a whole: CONSOLE merely begins with CON, and the COM ports run
    // from 1 to 9, so COM10 is an ordinary name.
    QTest::newRow("console lookalike") << "http://host/r/CONSOLE.zip" << true;
    QTest::newRow("COM10 is no device") << "http://host/r/COM10.zip" << true;

    QTest::newRow("url ending in a slash") << "http://host/releases/" << false;
    QTest::newRow("empty url") << "" << false;
    QTest::newRow("dot") << "http://host/releases/." << false;
    QTest::newRow("dot dot") << "http://host/releases/.." << false;
    // The test splits at forward slashes only, so the whole "..\..\Windows\evil.zip" arrives as
    // one name and the backslashes must be refused there.
    QTest::newRow("backslash path") << "http://host/r/..\\..\\Windows\\evil.zip" << false;
    QTest::newRow("drive") << "http://host/r/C:evil.zip" << false;
    QTest::newRow("update script") << "http://host/r/FeroluxUpdator.bat" << false;
    // Windows ignores case in file names, so this would overwrite the same script as the row
    // above.
    QTest::newRow("update script, other case") << "http://host/r/feroluxupdator.BAT" << false;
    QTest::newRow("POSIX update script") << "http://host/r/FeroluxUpdator.sh" << false;
    QTest::newRow("7-Zip") << "http://host/r/7za.exe" << false;
    QTest::newRow("7-Zip without extension") << "http://host/r/7za" << false;
    QTest::newRow("the program") << "http://host/r/Ferolux.exe" << false;
    QTest::newRow("configuration") << "http://host/r/ferolux.ini" << false;
    QTest::newRow("import definition") << "http://host/r/dataFormatRT.dll" << false;
    QTest::newRow("the local archive name") << "http://host/r/FeroluxUpdate.zip" << false;
    QTest::newRow("a program's extension") << "http://host/r/setup.exe" << false;
    QTest::newRow("a library") << "http://host/r/Qt5Core.dll" << false;
    // Windows takes CON for the console even with an extension. What counts is the part before the
    // first dot, as prn.tar.gz below shows, without blanks at its end.
    QTest::newRow("CON with extension") << "http://host/r/CON.zip" << false;
    QTest::newRow("con lower case") << "http://host/r/con" << false;
    QTest::newRow("NUL with blank before the dot") << "http://host/r/NUL .zip" << false;
    QTest::newRow("PRN") << "http://host/r/prn.tar.gz" << false;
    QTest::newRow("AUX") << "http://host/r/Aux.7z" << false;
    QTest::newRow("COM1") << "http://host/r/COM1.zip" << false;
    QTest::newRow("COM9") << "http://host/r/com9" << false;
    QTest::newRow("LPT1") << "http://host/r/LPT1.zip" << false;
    // The bytes are UTF-8 for a superscript one, which Windows also accepts as the digit of a port
    // name.
    QTest::newRow("LPT superscript") << QString::fromUtf8("http://host/r/LPT\xc2\xb9.zip") << false;
    // On a 7-Zip command line a leading "-" starts a switch and a leading "@" names a list file,
    // so such names would not be read as archives.
    QTest::newRow("7-Zip switch") << "http://host/r/-aoa.zip" << false;
    QTest::newRow("7-Zip list file") << "http://host/r/@list.txt" << false;
    QTest::newRow("double quote") << "http://host/r/a\".zip" << false;
    // The name is not cleaned of a query or fragment. It arrives as "update45.zip?x=1" and is
    // refused.
    QTest::newRow("query string") << "http://host/r/update45.zip?x=1" << false;
    QTest::newRow("fragment") << "http://host/r/update45.zip#top" << false;
    QTest::newRow("wildcard") << "http://host/r/*.zip" << false;
    QTest::newRow("pipe") << "http://host/r/a|b.zip" << false;
    // Windows drops dots and blanks at the end of a name, so the file on disk would be called
    // something else than the name that was checked.
    QTest::newRow("trailing dot") << "http://host/r/update45.zip." << false;
    QTest::newRow("trailing blank") << "http://host/r/update45.zip " << false;
    QTest::newRow("control character") << "http://host/r/update\t45.zip" << false;
}

// Takes what follows the last slash. A URL ending in a slash, or an empty one, gives an empty
// name, which must be refused too.
void tst_startuprules::archiveName()
{
    QFETCH(QString, url);
    QFETCH(bool, acceptable);
    QCOMPARE(UpdateName::isAcceptable(url.split(QLatin1Char('/')).last()), acceptable);
}

void tst_startuprules::progressBar_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("expected");
    // The bar stands at 7 before each report.
    QTest::newRow("50 of 200") << qint64(50) << qint64(200) << 25;
    // 37 * 100 / 300 is 12.33. The fraction is cut, not rounded, so the bar reaches 100 only when
    // all bytes have arrived.
    QTest::newRow("37 of 300 cuts to 12") << qint64(37) << qint64(300) << 12;
    QTest::newRow("nothing yet") << qint64(0) << qint64(300) << 0;
    QTest::newRow("all") << qint64(300) << qint64(300) << 100;
    // Qt reports a total of -1 when the server names no size. No share can be worked out then, so
    // the bar stays at 7; a total of zero is treated alike and avoids a division by zero.
    QTest::newRow("no total size") << qint64(500) << qint64(-1) << 7;
    QTest::newRow("zero total") << qint64(500) << qint64(0) << 7;
    // 400 of 300 would be 133 percent. The report is ignored and the bar keeps its place.
    QTest::newRow("more than announced") << qint64(400) << qint64(300) << 7;
    // Both numbers exceed the 32-bit limit of 2147483647, so the share has to be worked out in 64
    // bits.
    QTest::newRow("large archive") << qint64(3000000000LL) << qint64(4000000000LL) << 75;
}

void tst_startuprules::progressBar()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, expected);
    // The third argument is the bar's present value, which is returned when the report gives no
    // usable share.
    QCOMPARE(UpdateDownload::progressValue(received, total, 7), expected);
}

void tst_startuprules::oneDayBackfillUrl()
{
    // The port stays part of the host text, and the date comes before the table name. The base
    // ends in a slash.
    QCOMPARE(BackfillUrl::oneDayBase(QStringLiteral("https"), QStringLiteral("files.example:8080"),
                 QStringLiteral("2024-05-17"), QStringLiteral("oneday")),
        QStringLiteral("https://files.example:8080/backfillS21/1/2024-05-17/oneday/"));
    // A settings table without rows gives empty pieces, and the base ends in three slashes.
    QCOMPARE(BackfillUrl::oneDayBase(QStringLiteral("http"), QStringLiteral("h"), QString(), QString()),
        QStringLiteral("http://h/backfillS21/1///"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_startuprules)
#include "tst_startuprules.moc"
