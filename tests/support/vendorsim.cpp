// Starting vendor-sim for a test.
#include "vendorsim.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A Result is falsy when no HTTP response arrived, so that is tested before the status is read.
bool answered(const httplib::Result& answer) { return answer && answer->status == 200; }

} // namespace

// Blocks until the announcement has been read. A failed start leaves both ports at -1, so a test
// checks isReady() before anything else.
VendorSim::VendorSim(const QStringList& arguments)
{
    m_process.setProgram(QStringLiteral(VENDORSIM_BINARY));
    m_process.setArguments(arguments);
    m_process.start();
    // Limits, not expectations: a busy machine may take seconds to start it.
    if (!m_process.waitForStarted(60000))
        return;
    // The probe port comes first when there is one; the main port's line ends the announcement.
    const QRegularExpression line(
        QStringLiteral("^(probe )?listening on 127\\.0\\.0\\.1:(\\d+)$"), QRegularExpression::MultilineOption);
    // The closing newline is part of the pattern, so a port number that arrived only in part does
    // not end the wait. A probe line does not match, because "listening" has to begin the line.
    const QRegularExpression mainLine(QStringLiteral("(^|\\n)listening on [^\\n]*\\n"));
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!mainLine.match(QString::fromLatin1(out)).hasMatch() && !deadline.hasExpired()
        && m_process.state() == QProcess::Running) {
        // Short waits let the loop look again at the deadline and at whether the process still
        // runs.
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    auto it = line.globalMatch(QString::fromLatin1(out));
    while (it.hasNext()) {
        const auto m = it.next();
        (m.captured(1).isEmpty() ? m_port : m_probePort) = m.captured(2).toInt();
    }
}

VendorSim::~VendorSim()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first and kills after ten seconds; the last wait reaps the process before its QProcess
    // is destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
}

bool VendorSim::startOutage(int seconds, const QString& mode, bool backfill, bool live, int afterSeconds)
{
    httplib::Client control("127.0.0.1", m_port);
    // The two optional parts go in with one arg() call. startOutage(2) gives
    // "/control/outage?seconds=2&mode=error&after=0".
    const QString query
        = QStringLiteral("/control/outage?seconds=%1&mode=%2&after=%3%4%5")
              .arg(seconds)
              .arg(mode)
              .arg(afterSeconds)
              .arg(backfill ? QStringLiteral("&backfill=1") : QString(), live ? QString() : QStringLiteral("&live=0"));
    const auto answer = control.Get(query.toStdString());
    return answer && answer->status == 200;
}

bool VendorSim::endOutages() { return startOutage(0); }

bool VendorSim::startFault(const QString& kind, const QString& mode, int seconds, const QStringList& symbols)
{
    httplib::Client control("127.0.0.1", m_port);
    QByteArray form = "kind=" + QUrl::toPercentEncoding(kind) + "&mode=" + QUrl::toPercentEncoding(mode)
        + "&seconds=" + QByteArray::number(seconds);
    if (symbols.isEmpty())
        return answered(control.Get(QByteArray("/control/fault?" + form).constData()));
    // As a form body: thousands of names do not fit a request line.
    form += "&symbols=" + QUrl::toPercentEncoding(symbols.join(QLatin1Char(',')));
    return answered(
        control.Post("/control/fault", form.constData(), size_t(form.size()), "application/x-www-form-urlencoded"));
}

QStringList VendorSim::trueBars(const QStringList& symbols, const QDateTime& from, const QDateTime& to)
{
    const QString minute = QStringLiteral("yyyyMMddHHmm");
    const QByteArray query = "/control/bars?symbols=" + QUrl::toPercentEncoding(symbols.join(QLatin1Char(',')))
        + "&from=" + from.toLocalTime().toString(minute).toLatin1()
        + "&to=" + to.toLocalTime().toString(minute).toLatin1();
    httplib::Client control("127.0.0.1", m_port);
    control.set_read_timeout(60, 0);
    const auto answer = control.Get(query.constData());
    // Failures come back as a single line of text, so a comparison with expected bars fails and
    // shows the cause.
    if (!answer)
        return { QStringLiteral("vendor-sim did not answer /control/bars") };
    const QString body = QString::fromStdString(answer->body);
    if (answer->status != 200)
        return {
            QStringLiteral("vendor-sim answered /control/bars with %1: %2").arg(answer->status).arg(body.trimmed())
        };
    QStringList lines = body.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray VendorSim::errorOutput()
{
    // Reading empties the process's buffer, so the bytes are kept in m_errorOutput and every call
    // returns the whole output from the start.
    m_errorOutput += m_process.readAllStandardError();
    return m_errorOutput;
}

QStringList VendorSim::requestLog()
{
    QStringList lines;
    for (const QByteArray& line : errorOutput().split('\n'))
        if (line.startsWith("GET ") || line.startsWith("POST "))
            lines << QString::fromUtf8(line);
    return lines;
}
