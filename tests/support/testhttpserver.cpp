// A local HTTP server for a test.
#include "testhttpserver.h"

#include <chrono>

// Runs an httplib server on its own thread and counts requests through the logger callback.
// start() binds before the thread begins to listen, so the port is known to the caller, and stop()
// ends the listening and joins the thread.
TestHttpServer::TestHttpServer()
{
    m_server.set_logger([this](const httplib::Request&, const httplib::Response&) { ++m_requests; });
}

TestHttpServer::~TestHttpServer() { stop(); }

bool TestHttpServer::start()
{
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Returning earlier would let a stop() come before the server is running.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void TestHttpServer::stop()
{
    // Makes a second stop(), or one without a start(), do nothing.
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

QString TestHttpServer::hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
QString TestHttpServer::url(const QString& path) const { return QStringLiteral("http://") + hostPort() + path; }
