// The connectivity probe's connection to a well-known host.
#include "net/connectionprobe.h"

#include <QTcpSocket>

ConnectionProbe::ConnectionProbe(QObject* parent)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { end(false); });
}

ConnectionProbe::~ConnectionProbe()
{
    // The socket is cut off from the probe before the abort, so that aborting cannot call end()
    // and emit finished() from an object being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void ConnectionProbe::start(const QString& host, quint16 port, int timeLimitMs)
{
    if (m_socket)
        return;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] { end(true); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] { end(false); });
    m_limit.start(timeLimitMs);
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ConnectionProbe::end(bool connected)
{
    // Success, error and time limit all lead here; the first to arrive settles the attempt, and a
    // later one finds no socket and returns.
    if (!m_socket)
        return;
    m_limit.stop();
    QTcpSocket* socket = m_socket;
    // Cleared before finished() is emitted, so a slot connected to it can call start() for the
    // next attempt.
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    // Not deleted here: this may run inside one of the socket's own signals.
    socket->deleteLater();
    emit finished(connected);
}
