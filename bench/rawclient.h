#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

// One blocking POSIX client connection to zelserver for the benchmarks: raw bytes with send() and
// recv(), no Qt event loop, so what it measures is the server. `from` (any of 127.0.0.0/8) makes the
// connection come from another host as the server sees it.
class RawClient
{
public:
    explicit RawClient(quint16 port, const char *from = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool ok() const { return m_ok; }
    void send(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += n;
        }
    }
    // Reads until the reply ends with `end` (a data block or an error line); the time of the first
    // byte is kept. Returns the number of bytes of the reply, 0 when the connection ended first.
    qsizetype readUntil(QByteArrayView end)
    {
        m_buffer.clear();
        bool first = true;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return 0;
            if (first) {
                firstByte = std::chrono::steady_clock::now();
                first = false;
            }
            m_buffer.append(chunk, n);
            if (m_buffer.endsWith(end) || (m_buffer.startsWith("ERROR|") && m_buffer.endsWith("\r\n")))
                return m_buffer.size();
        }
    }
    qsizetype reply() { return readUntil("/CMDDATA\r\n"); }
    // A logon answer arrives in one piece: a short number.
    QByteArray answer()
    {
        char chunk[256];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        return n > 0 ? QByteArray(chunk, n) : QByteArray();
    }
    const QByteArray &buffer() const { return m_buffer; }

    std::chrono::steady_clock::time_point firstByte;

private:
    int m_fd = -1;
    bool m_ok = false;
    QByteArray m_buffer;
};

// Logs a user on from this machine (or from the loopback address `from`), as a workstation does
// before the server serves its commands.
inline bool logOn(quint16 logonPort, const QByteArray &user, const QByteArray &password, const char *from = nullptr)
{
    RawClient client(logonPort, from);
    QByteArray attempt("USERNAME");
    attempt.append(user).append("/USERNAMEPASSWORD").append(password);
    attempt.append("/PASSWORDPASSWRD2/PASSWRD2ANWENDUNGZELCLIENT/ANWENDUNGCOMPUTERbench/COMPUTER");
    client.send(attempt);
    return client.answer().toInt() > 0;
}
