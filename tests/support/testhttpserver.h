#pragma once

// A real HTTP server on loopback for the tests.
#include <httplib.h>

#include <QString>

#include <atomic>
#include <thread>

// A real HTTP server on 127.0.0.1 with a free port, served from a thread of its own.
// Register handlers on server() before start(); stop() (or the destructor) ends it.
class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();

    httplib::Server& server() { return m_server; }
    bool start(); // false when no port could be bound
    void stop();

    int port() const { return m_port; }
    QString hostPort() const; // "127.0.0.1:<port>", the form the account record uses
    QString url(const QString& path) const; // "http://127.0.0.1:<port>" + path

    int requestCount() const { return m_requests.load(); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    std::atomic<int> m_requests { 0 };
};
