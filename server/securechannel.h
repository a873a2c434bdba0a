#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSslSocket>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QString>
#include <QTcpServer>
#include <QTimer>

struct ServerOptions;

// The server's side of TLS: the certificate it presents, the department CA that signs the
// workstations' certificates, and whether clear text is still taken.
struct ServerTls
{
    bool enabled = false;           // a certificate and its key were given
    bool requireTls = false;        // clear-text connections are refused on both ports
    bool requireClientCertificates = false; // only workstations with a certificate of the department CA
    QSslConfiguration configuration;

    // Reads the files the options name; nothing to read leaves TLS off. False, and `error` says
    // what is wrong, when a file cannot be read or the options do not go together.
    static bool load(const ServerOptions &options, ServerTls *tls, QString *error);
};

// A listening port whose connections are QSslSockets once TLS is on, so that a session can tell
// whether its client came over TLS and, if so, who it is. Until a connection is handed to TLS it is
// plain TCP. Without TLS its connections are plain QTcpSockets: a QSslSocket in clear text carries a
// second socket inside it, which costs a connection more than its request.
class SecureTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

    void setTlsEnabled(bool enabled) { m_tlsEnabled = enabled; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool m_tlsEnabled = false;
};

// A new connection on a port with TLS, before its session exists. Both protocols have the client
// speak first, so its first byte says what it speaks: a TLS handshake record opens with 0x16, a
// request or a logon with a letter. A TLS client is taken through the handshake here; a clear-text
// one is handed on as it is, or turned away when clear text is refused. A workstation certificate
// that does not check is refused after the handshake, over TLS in the port's own protocol, so the
// client can show why rather than a connection that merely went away; its connection never gets a
// session. A peer that sends nothing
// or never finishes its handshake is cut off by the first-request time-out, so it holds its slot no
// longer than a connection that sends no request.
class PendingConnection : public QObject
{
    Q_OBJECT

public:
    // Takes the socket, which must be a QSslSocket from a SecureTcpServer.
    PendingConnection(QTcpSocket *socket, const ServerTls &tls, int timeoutMs, QObject *parent = nullptr);

    // How long the peer has kept the connection waiting, in nanoseconds.
    qint64 clientWaitNs() const { return m_since.nsecsElapsed(); }

signals:
    // The connection is ready for its session (encrypted, or clear text where that is taken). The
    // receiver takes the socket; this object goes away after it.
    void ready(QTcpSocket *socket);
    // A clear-text client where only TLS is taken (`why` empty), or a TLS client whose certificate
    // the department CA did not vouch for (`why` says what is wrong with it). The receiver takes the
    // socket to answer it, in the clear or over TLS, in its port's protocol.
    void refused(QTcpSocket *socket, const QString &why);
    // A TLS handshake that began and did not lead to a request: the handshake failed, or took too
    // long, or the peer left before its first request (a workstation that does not trust this
    // server's certificate finds out only once its side of the handshake is through, and leaves
    // without a word). The socket is already being closed.
    void handshakeFailed(const QString &address, const QString &why);

private:
    void onReadyRead();
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void fail(const QString &why);
    void emitReady();
    void handOver(const QString &refusal);

    QSslSocket *m_socket;
    const ServerTls &m_tls;
    QTimer m_timeout;
    QElapsedTimer m_since;
    bool m_decided = false;
    bool m_encrypted = false; // the handshake is through; the client's first request is awaited
    QStringList m_certificateErrors; // of the workstation's certificate
};

// What a connection still holds of what was written to it, not yet handed to the network: over TLS
// the encrypted bytes as well, since a QSslSocket counts its data as written once it is encrypted.
qint64 unsentBytes(const QTcpSocket *socket);
// Calls `receiver`'s `slot` whenever the connection hands bytes to the network: over TLS also when
// the encrypted bytes go, which bytesWritten alone does not tell.
template <typename Receiver, typename Slot>
void onBytesSent(QTcpSocket *socket, Receiver *receiver, Slot slot)
{
    QObject::connect(socket, &QTcpSocket::bytesWritten, receiver, slot);
    if (auto *secure = qobject_cast<QSslSocket *>(socket))
        QObject::connect(secure, &QSslSocket::encryptedBytesWritten, receiver, slot);
}

// The subject common name of the certificate the peer of a connection proved over TLS; empty for
// a clear-text connection or a TLS client that showed no certificate. Only certificates that the
// department CA signed get this far when client certificates are required.
QString peerCommonName(const QTcpSocket *socket);
