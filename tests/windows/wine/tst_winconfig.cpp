// The ferolux.ini check on Windows: the file's access list, not its mode bits, tells who may read it.
#include "app/config.h"
#include "platform/win/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <aclapi.h>
#include <sddl.h>

class tst_winconfig : public QObject {
    Q_OBJECT
private slots:
    void accessList_data();
    void accessList();
    void fileEveryoneMayReadIsRefused();
    void messagesNameWindowsPaths_data();
    void messagesNameWindowsPaths();
};

void tst_winconfig::accessList_data()
{
    // Access lists in SDDL: OW the owner, SY SYSTEM, BA Administrators, WD Everyone, BU Users,
    // AU Authenticated Users; FA all file rights, GR generic read, FR file read, 0x80 read attributes only.
    QTest::addColumn<QString>("sddl");
    QTest::addColumn<bool>("othersRead");

    const QString own = QStringLiteral("D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)");
    QTest::newRow("the user, SYSTEM and Administrators") << own << false;
    QTest::newRow("Everyone may read") << own + QStringLiteral("(A;;GR;;;WD)") << true;
    QTest::newRow("Users may read the data") << own + QStringLiteral("(A;;FR;;;BU)") << true;
    QTest::newRow("Authenticated Users, read and execute") << own + QStringLiteral("(A;;0x1200a9;;;AU)") << true;
    QTest::newRow("Everyone may do all") << own + QStringLiteral("(A;;GA;;;WD)") << true;
    QTest::newRow("Users see the attributes only") << own + QStringLiteral("(A;;0x80;;;BU)") << false;
    QTest::newRow("inherited by a folder's files only") << own + QStringLiteral("(A;OIIO;GR;;;BU)") << false;
    QTest::newRow("Everyone denied") << own + QStringLiteral("(D;;GR;;;WD)") << false;
    QTest::newRow("no access list at all (a NULL DACL)") << QString() << true;
}

void tst_winconfig::accessList()
{
    QFETCH(QString, sddl);
    QFETCH(bool, othersRead);
    if (sddl.isEmpty()) {
        QCOMPARE(daclLetsOthersRead(nullptr), othersRead);
        return;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        reinterpret_cast<LPCWSTR>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    QVERIFY(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    QVERIFY(present && dacl);
    const bool verdict = daclLetsOthersRead(dacl);
    LocalFree(descriptor);
    QCOMPARE(verdict, othersRead);
}

void tst_winconfig::fileEveryoneMayReadIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ferolux.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[database]\r\nhost = db.example\r\nname = accounts\r\nuser = reader\r\npassword = s3cr3t\r\n"
               "[services]\r\nprobeHost = probe.example\r\nbackfillFileServer = files.example\r\n"
               "vendorSite = www.vendor.example\r\n");
    file.close();
    // Everyone may read it. (Wine keeps no access lists of its own: it derives them from the mode bits, and a new
    // file there is readable by others already.)
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;OW)(A;;GR;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    QVERIFY(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);

    const ConfigLoadResult r = loadConfig(path);
    QVERIFY(!r.ok);
    // The message names the file and the command that mends it, for the file at hand.
    QVERIFY2(r.error.contains(QDir::toNativeSeparators(path)), qPrintable(r.error));
    QVERIFY2(r.error.contains(QStringLiteral("icacls \"%1\" /inheritance:r").arg(QDir::toNativeSeparators(path))),
        qPrintable(r.error));
    QVERIFY(!r.error.contains(QStringLiteral("s3cr3t")));
}

void tst_winconfig::messagesNameWindowsPaths_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all

    QTest::newRow("missing") << QByteArray();
    QTest::newRow("UTF-32") << QByteArray("\xFF\xFE\0\0[\0\0\0", 8);
    QTest::newRow("values lacking") << QByteArray("[database]\r\nhost = db.example\r\n");
}

void tst_winconfig::messagesNameWindowsPaths()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ferolux.ini"));
    QVERIFY(path.contains(QLatin1Char('/'))); // as Qt hands paths around
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    const ConfigLoadResult r = loadConfig(path);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QDir::toNativeSeparators(path)) && !r.error.contains(path), qPrintable(r.error));
}

QTEST_GUILESS_MAIN(tst_winconfig)
#include "tst_winconfig.moc"
