// A TCP relay that gives a real server the faults it has no switch for: silence and going away.
#include "support/tcpproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Relays TCP bytes between clients on a loopback port and the target, pairing each client socket
// with a server socket. The constructor opens a wake pipe and the listener, then starts a thread
// in run(), which polls, accepts and copies. setMode() runs on the caller's thread and shares the
// mode, listener and pairs with run() under m_mutex; a byte in the pipe ends the current poll, so
// the next round uses the new state.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    return address;
}

} // namespace

TcpProxy::TcpProxy(const QString& targetHost, quint16 targetPort)
    : m_targetHost(targetHost)
    , m_targetPort(targetPort)
{
    // If either step fails, no thread starts and port() stays 0.
    if (::pipe(m_wake) != 0 || !listenOn(0))
        return;
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    // Set before the wake byte, so the woken thread sees it. The join must precede closeAll(),
    // which takes no lock.
    m_stop = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    closeAll();
    if (m_listener >= 0)
        ::close(m_listener);
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

bool TcpProxy::listenOn(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(port);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_listener = fd;
    // Read back from the socket because port 0 lets the kernel choose; setMode() needs the number
    // to listen there again.
    m_port = ntohs(address.sin_port);
    return true;
}

// Takes no lock: the caller holds m_mutex or has already joined the relay thread.
void TcpProxy::closeAll()
{
    for (const Pair& pair : m_pairs) {
        ::close(pair.client);
        ::close(pair.server);
    }
    m_pairs.clear();
}

void TcpProxy::setMode(Mode mode)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Only entering or leaving Gone touches the sockets, so a repeated Gone does not close the
        // listener twice.
        if (mode == Mode::Gone && m_mode != Mode::Gone) {
            closeAll();
            ::close(m_listener);
            m_listener = -1;
        } else if (mode != Mode::Gone && m_mode == Mode::Gone) {
            listenOn(m_port);
        }
        m_mode = mode;
    }
    (void)!::write(m_wake[1], "x", 1);
}

void TcpProxy::run()
{
    char buffer[16384];
    while (!m_stop) {
        std::vector<pollfd> fds;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            fds.push_back({ m_wake[0], POLLIN, 0 });
            if (m_listener >= 0)
                fds.push_back({ m_listener, POLLIN, 0 });
            // Silent: nothing is read, so nothing passes and the peers wait.
            if (m_mode == Mode::Forward)
                for (const Pair& pair : m_pairs) {
                    fds.push_back({ pair.client, POLLIN, 0 });
                    fds.push_back({ pair.server, POLLIN, 0 });
                }
        }
        // Polls without the lock so that setMode() can get in meanwhile.
        if (::poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const pollfd& p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == m_wake[0]) {
                (void)!::read(m_wake[0], buffer, sizeof buffer);
            } else if (p.fd == m_listener) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in target = loopback(m_targetPort);
                ::inet_pton(AF_INET, m_targetHost.toLatin1().constData(), &target.sin_addr);
                // When the target refuses, the client was already accepted, so it sees a closed
                // connection, not a refused one.
                if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
                    ::close(client);
                    ::close(server);
                    continue;
                }
                m_pairs.push_back({ client, server });
            } else if (m_mode == Mode::Forward) {
                for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it) {
                    if (p.fd != it->client && p.fd != it->server)
                        continue;
                    const int to = p.fd == it->client ? it->server : it->client;
                    const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
                    // End of stream, an error or a short send ends both sides. MSG_NOSIGNAL makes
                    // writing to a closed peer an error instead of a SIGPIPE, which would by
                    // default kill the process.
                    if (n <= 0 || ::send(to, buffer, size_t(n), MSG_NOSIGNAL) != n) {
                        ::close(it->client);
                        ::close(it->server);
                        m_pairs.erase(it);
                    }
                    // After erase() the iterator is invalid, so the loop must not go on.
                    break;
                }
            }
        }
    }
}
