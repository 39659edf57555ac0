#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// One TCP connection attempt to a host, made without blocking: the name is resolved and the connection made
// by the event loop, and finished() tells within the time limit whether it came about. Nothing is sent or
// received; the connection is closed at once.
class ConnectionProbe : public QObject {
    Q_OBJECT
public:
    explicit ConnectionProbe(QObject* parent = nullptr);
    ~ConnectionProbe() override;

    // Begins an attempt; does nothing while one is under way.
    void start(const QString& host, quint16 port, int timeLimitMs);
    bool isRunning() const { return m_socket != nullptr; }

signals:
    void finished(bool connected);

private:
    void end(bool connected);

    QTcpSocket* m_socket = nullptr;
    QTimer m_limit;
};
