#pragma once

// One running vendor-sim, started and stopped by a test.
#include "support/childprocess.h"

#include <QByteArray>
#include <QDateTime>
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

    // Damages the answers of one kind of request ("live" or "backfill") for that many seconds from now, in one
    // mode: live "omit" (the symbols given left out of every answer, or without symbols every one but the first
    // asked) or "goodthenhtml" (the first symbol's line, then an HTML error page); backfill "cutline" (cut inside
    // a line, with a matching length), "barsthenhtml" (the first third of the bars, then an HTML error page),
    // "otherday" (the bars of the trading days before those asked) or "empty". With symbols, a backfill fault
    // (and "goodthenhtml") damages only the requests for them. A new fault replaces the kind's last one;
    // seconds 0 ends it.
    bool startFault(const QString& kind, const QString& mode, int seconds, const QStringList& symbols = {});

    // The market's true minute bars of the symbols, from `from` up to, not including, `to` (local time, whole
    // minutes), in the intraday backfill's line format "SYMBOL,YYYYMMDD,HH:MM:00,O,H,L,C,V,OI": minutes with
    // trades only, symbol by symbol, oldest first. When vendor-sim refuses, one line that says why, which
    // matches no bar.
    QStringList trueBars(const QStringList& symbols, const QDateTime& from, const QDateTime& to);

    QByteArray errorOutput(); // standard error so far
    QStringList requestLog(); // the lines of errorOutput() that log a request, oldest first

private:
    ChildProcess m_process;
    QByteArray m_errorOutput;
    int m_port = -1;
    int m_probePort = -1;
};
