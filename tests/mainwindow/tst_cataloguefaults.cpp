// The account database going away, or falling silent, between the start and a catalogue query: the query's
// box (empty title and text), an empty symbol list, and a fresh link at the next choice of a segment once the
// server answers again.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "mainwindow/amibrokerlivedata2.h"

#include "support/modalcloser.h"
#include "support/tcpproxy.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"

#include "ui_amibrokerlivedata2.h"

#include <QListWidget>
#include <QtTest>

#include <memory>

class tst_cataloguefaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->addContracts(QStringLiteral("CASH"), { QStringLiteral("SBIN"), QStringLiteral("TCS") }));
        QVERIFY(m_db->addContracts(QStringLiteral("FUTURE"), { QStringLiteral("NIFTY-I") }));
    }

    void serverLostBeforeAQuery_data()
    {
        QTest::addColumn<bool>("silent"); // false: gone, connections cut and the port closed
        QTest::newRow("server goes away") << false;
        QTest::newRow("server stops answering") << true;
    }

    void serverLostBeforeAQuery()
    {
        QFETCH(bool, silent);
        FeroluxConfig config = m_db->config();
        TcpProxy proxy(config.databaseHost, static_cast<quint16>(config.databasePort));
        QVERIFY(proxy.port());
        config.databasePort = proxy.port();
        config.databaseConnectTimeout = 1;
        config.databaseReadTimeout = 1;
        config.databaseWriteTimeout = 1;
        FeroluxConfig::setCurrent(config);

        Cycle cycle;
        auto* window = new amibrokerlivedata2;
        Cycle::adopt(window);
        QVERIFY(window->accountDatabase.isOpen());
        QListWidget* list = window->ui->symbolsListWidget;

        proxy.setMode(silent ? TcpProxy::Mode::Silent : TcpProxy::Mode::Gone);
        ModalCloser closer;
        window->ui->cashBox->click();
        QCOMPARE(closer.boxes().size(), 1);
        QCOMPARE(closer.boxes().first().title, QString());
        QCOMPARE(closer.boxes().first().text, QString());
        QCOMPARE(list->count(), 0);

        // The server is back: the next choice opens a fresh link and the list fills.
        proxy.setMode(TcpProxy::Mode::Forward);
        window->ui->futureBox->click();
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("NIFTY-I"));
        window->ui->cashBox->click();
        QCOMPARE(list->count(), 2);
        QCOMPARE(closer.boxes().size(), 1);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
};

QTEST_MAIN(tst_cataloguefaults)
#include "tst_cataloguefaults.moc"
