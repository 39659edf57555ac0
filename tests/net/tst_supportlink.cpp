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

void tst_supportlink::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: refused

    QTest::newRow("bare host, as records hold it") << "www.vendor.example"
                                                   << "http://www.vendor.example";
    QTest::newRow("bare host with path") << "support.example/help"
                                         << "http://support.example/help";
    QTest::newRow("surrounding blanks") << "  support.example \r\n"
                                        << "http://support.example";
    QTest::newRow("http") << "http://support.example/a?b=c"
                          << "http://support.example/a?b=c";
    QTest::newRow("https with port") << "https://support.example:8443/"
                                     << "https://support.example:8443/";
    QTest::newRow("scheme in capitals") << "HTTPS://support.example"
                                        << "https://support.example";

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("file URL of a program") << "file:///C:/Windows/System32/calc.exe"
                                           << "";
    QTest::newRow("file URL of a share") << "file://host/share/setup.exe"
                                         << "";
    QTest::newRow("UNC path") << "\\\\host\\share\\setup.exe"
                              << "";
    QTest::newRow("Windows path") << "C:\\Windows\\System32\\calc.exe"
                                  << "";
    QTest::newRow("POSIX path") << "/usr/bin/xterm"
                                << "";
    QTest::newRow("ms-msdt handler") << "ms-msdt:/id PCWDiagnostic /skip force"
                                     << "";
    QTest::newRow("search-ms handler") << "search-ms:query=setup&crumb=location:\\\\host\\share"
                                       << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("mailto") << "mailto:support@vendor.example"
                            << "";
    QTest::newRow("ftp") << "ftp://files.vendor.example/"
                         << "";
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
    if (opened.isEmpty())
        QVERIFY2(url.isEmpty(), qPrintable(url.toString()));
    else
        QCOMPARE(url, QUrl(opened));
}

QTEST_GUILESS_MAIN(tst_supportlink)
#include "tst_supportlink.moc"
