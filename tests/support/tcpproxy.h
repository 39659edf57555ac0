#pragma once

// A TCP relay that gives a real server the faults it has no switch for.
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 in front of a real server (the test MariaDB), to give that server faults it has
// no switch for: silence (connections are accepted, and nothing passes either way, as with a server that
// hangs or a link that stalls) and going away (every connection cut and the port closed, so new attempts are
// refused). A relay thread of its own does the work; the destructor stops it.
class TcpProxy {
public:
    enum class Mode { Forward, Silent, Gone };

    TcpProxy(const QString& targetHost, quint16 targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    quint16 port() const { return m_port; } // 0 when it could not listen
    void setMode(Mode mode); // Gone cuts every connection; Forward after Gone listens again on the same port

private:
    struct Pair {
        int client = -1;
        int server = -1;
    };
    void run();
    bool listenOn(quint16 port);
    void closeAll();

    QString m_targetHost;
    quint16 m_targetPort;
    quint16 m_port = 0;
    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    std::mutex m_mutex;
    Mode m_mode = Mode::Forward;
    std::vector<Pair> m_pairs;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};
