// The support link rule.
#include "net/supportlink.h"

#include <QtTest>

// Which support links the "Contact Support" button may hand to the desktop.
class tst_supportlink : public QObject {
    Q_OBJECT
private slots:
    void links_data();
    void links();
};

// Qt Test runs this before links() and then calls links() once per row, so a new case needs only a
// new row. The rows that must open come first, then the refused ones, with the mail rules in
// between.
void tst_supportlink::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: refused

    QTest::newRow("bare host, as records hold it") << "www.vendor.example"
                                                   << "http://www.vendor.example";
    QTest::newRow("bare host with path") << "support.example/help"
                                         << "http://support.example/help";
    // The blanks, carriage return and line feed have to go before the scheme is added, or they
    // would end up inside the host.
    QTest::newRow("surrounding blanks") << "  support.example \r\n"
                                        << "http://support.example";
    QTest::newRow("http") << "http://support.example/a?b=c"
                          << "http://support.example/a?b=c";
    QTest::newRow("https with port") << "https://support.example:8443/"
                                     << "https://support.example:8443/";
    // Schemes compare without regard to case, and QUrl stores them in lower case, hence the
    // expected https.
    QTest::newRow("scheme in capitals") << "HTTPS://support.example"
                                        << "https://support.example";

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "   "
                           << "";
    // Handing a file URL to the desktop can start the program it names, so the scheme is refused
    // whatever the path.
    QTest::newRow("file URL of a program") << "file:///C:/Windows/System32/calc.exe"
                                           << "";
    QTest::newRow("file URL of a share") << "file://host/share/setup.exe"
                                         << "";
    QTest::newRow("UNC path") << "\\\\host\\share\\setup.exe"
                              << "";
    // The drive letter and colon have the shape of a scheme, while the UNC path above has none;
    // neither may pass as a bare host.
    QTest::newRow("Windows path") << "C:\\Windows\\System32\\calc.exe"
                                  << "";
    QTest::newRow("POSIX path") << "/usr/bin/xterm"
                                << "";
    // Schemes like this one start a Windows program with arguments taken from the link.
    QTest::newRow("ms-msdt handler") << "ms-msdt:/id PCWDiagnostic /skip force"
                                     << "";
    QTest::newRow("search-ms handler") << "search-ms:query=setup&crumb=location:\\\\host\\share"
                                       << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("mail") << "mailto:support@vendor.example"
                          << "mailto:support@vendor.example";
    QTest::newRow("mail with subject and body") << "mailto:support@vendor.example?subject=Ferolux%204.02&body=Hi"
                                                << "mailto:support@vendor.example?subject=Ferolux%204.02&body=Hi";
    // A mail program may attach a named file or read other headers: only the address, subject and body go.
    QTest::newRow("mail that would attach a file")
        << "mailto:support@vendor.example?attach=C:\\Ferolux\\ferolux.ini&subject=x&bcc=a@b.example"
        << "mailto:support@vendor.example?subject=x";
    QTest::newRow("mail in capitals") << "MAILTO:support@vendor.example"
                                      << "mailto:support@vendor.example";
    QTest::newRow("mail without address") << "mailto:"
                                          << "";
    QTest::newRow("mail without @") << "mailto:support"
                                    << "";
    // The %20 decodes to a blank, so the address would split in two, with -x left as a word of its
    // own.
    QTest::newRow("mail with a blank") << "mailto:support@vendor.example%20-x"
                                       << "";
    // This one is well formed and has a host, so the scheme alone must be the reason to refuse it.
    QTest::newRow("ftp") << "ftp://files.vendor.example/"
                         << "";
    // The third slash starts the path, which leaves the host empty.
    QTest::newRow("http without host") << "http:///etc/passwd"
                                       << "";
    QTest::newRow("http with an empty authority") << "http://"
                                                  << "";
}

void tst_supportlink::links()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    const QUrl url = SupportLink::openableUrl(link);
    // An empty expectation means the returned URL must be empty; on failure the message shows the
    // URL that was let through. Otherwise both sides are compared as parsed QUrl values, not as
    // text.
    if (opened.isEmpty())
        QVERIFY2(url.isEmpty(), qPrintable(url.toString()));
    else
        QCOMPARE(url, QUrl(opened));
}

QTEST_GUILESS_MAIN(tst_supportlink)
#include "tst_supportlink.moc"
