#pragma once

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

    // Starts an outage of the live service at once, for that long: answers of 503 ("error") or connections
    // closed without an answer ("refuse"); with backfill, of the intraday backfill service too.
    bool startOutage(int seconds, const QString& mode = QStringLiteral("error"), bool backfill = false);
    bool endOutage() { return startOutage(0); }

    QByteArray errorOutput(); // standard error so far
    QStringList requestLog(); // the lines of errorOutput() that log a request, oldest first

private:
    QProcess m_process;
    QByteArray m_errorOutput;
    int m_port = -1;
    int m_probePort = -1;
};
