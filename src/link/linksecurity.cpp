/*
 * Creates the socket for one connection, plain or TLS as LinkSecurity says, connects it, and turns
 * TLS failures into sentences a user can pass on. makeSocket builds the socket and connectSocket
 * connects it, starting the handshake only on a socket makeSocket set up for TLS.
 * certificateReason or handshakeReason gives the reason, which failureLine wraps.
 */
#include "linksecurity.h"

#include <QSslSocket>

using namespace Qt::StringLiterals;

namespace SecureLink {

QTcpSocket *makeSocket(const LinkSecurity &security, QObject *parent)
{
    // In clear text a QSslSocket would only carry a second, plain socket inside it, built and wired
    // anew for every request.
    if (!security.enabled)
        return new QTcpSocket(parent);
    auto *socket = new QSslSocket(parent);
    // The configuration must be on the socket before connectSocket starts the handshake, which
    // checks the server against it and shows the workstation's certificate from it.
    socket->setSslConfiguration(security.configuration);
    return socket;
}

void connectSocket(QTcpSocket *socket, const LinkSecurity &security, const QString &host, quint16 port)
{
    // Nagle would hold back a small write (a request line, a TLS record's tail) until the one before
    // it is acknowledged. The option needs the connected descriptor: set before, it is dropped.
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    // The cast gives null for a plain QTcpSocket, so the handshake starts only when TLS is enabled
    // and the socket really is a QSslSocket.
    auto *secure = qobject_cast<QSslSocket *>(socket);
    if (security.enabled && secure)
        secure->connectToHostEncrypted(host, port);
    else
        socket->connectToHost(host, port);
}

QString certificateReason(const QList<QSslError> &errors, const QString &host)
{
    QStringList reasons;
    for (const QSslError &error : errors) {
        QString reason;
        switch (error.error()) {
        case QSslError::CertificateExpired:
            reason = u"the server's certificate has expired"_s;
            break;
        case QSslError::CertificateNotYetValid:
            reason = u"the server's certificate is not valid yet"_s;
            break;
        case QSslError::HostNameMismatch:
            reason = u"the server's certificate is not made out to '"_s + host + u"' (wrong host name)"_s;
            break;
        // Every error of a chain that does not lead to a trusted authority comes to the same
        // sentence.
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateSignatureFailed:
        case QSslError::InvalidCaCertificate:
            reason = u"the server's certificate was not signed by the department's certificate authority"_s;
            break;
        case QSslError::CertificateRevoked:
            reason = u"the server's certificate has been revoked"_s;
            break;
        case QSslError::NoPeerCertificate:
            reason = u"the server showed no certificate"_s;
            break;
        // Any other error keeps Qt's own wording.
        default:
            reason = error.errorString();
            break;
        }
        // Several errors can give one sentence: SelfSignedCertificate plus CertificateUntrusted
        // yields the authority sentence once.
        if (!reasons.contains(reason))
            reasons << reason;
    }
    // An empty error list gives an empty string.
    return reasons.join(u"; "_s);
}

QString handshakeReason(const QTcpSocket &socket)
{
    return u"the server did not accept this workstation's secure connection (is its certificate missing or"
           u" not from the department?): "_s
           + socket.errorString();
}

QString failureLine(const QString &reason)
{
    // For "the server showed no certificate" this gives "The secure connection failed: the server
    // showed no certificate."
    return u"The secure connection failed: "_s + reason + u'.';
}

} // namespace SecureLink
