#pragma once

// One running vendor-sim, started and stopped by a test.
#include "support/childprocess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// One running vendor-sim (tools/vendor-sim), started with exactly the given arguments. It is ready once it has
// named its ports ("--port 0" and "--probe-port 0" let it pick free ones); the destructor stops it.
// Its standard error, where "--verbose" writes one line per request, is collected as events are processed.
class VendorSim {
public:
    explicit VendorSim(const QStringList& arguments);
    ~VendorSim();
    VendorSim(const VendorSim&) = delete;
    VendorSim& operator=(const VendorSim&) = delete;

    bool isReady() const { return m_port > 0; }
    int port() const { return m_port; }
    int probePort() const { return m_probePort; } // -1 without a probe port
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Starts an outage of the live service at once (or afterSeconds from now), for that long: answers of 503
    // ("error"), connections closed without an answer ("refuse"), or answers of status 200 that hold a captive
    // portal's HTML page ("portal"), nothing ("empty") or only "Failed" lines ("failed"); with backfill, of the
    // intraday backfill service too, and without live of that service alone. Outages may follow one another.
    bool startOutage(int seconds, const QString& mode = QStringLiteral("error"), bool backfill = false,
        bool live = true, int afterSeconds = 0);
    // Ends every outage at once.
    bool endOutages();

    QByteArray errorOutput(); // standard error so far
    QStringList requestLog(); // the lines of errorOutput() that log a request, oldest first

private:
    ChildProcess m_process;
    QByteArray m_errorOutput;
    int m_port = -1;
    int m_probePort = -1;
};
