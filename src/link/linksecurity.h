#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

class QTcpSocket;

// How this workstation reaches the department's servers: in clear text, or over TLS, trusting only
// the department's CA and showing the workstation's own certificate to a server that asks for one.
// Kept in the session (Session::state), read at start-up from the application folder; the command
// link and the logon exchange both follow it, so a workstation switched to TLS never falls back to
// clear text.
struct LinkSecurity
{
    bool enabled = false;
    QSslConfiguration configuration;
    // Why TLS was asked for but cannot be used (a missing or unreadable file): every connection is
    // refused with it rather than made in clear text.
    QString problem;
};

namespace SecureLink {

// A socket for one connection: a QSslSocket set up for TLS when `security` says so, else a plain one.
QTcpSocket *makeSocket(const LinkSecurity &security, QObject *parent);
// Connects it, with the TLS handshake where it is set up for it (its `encrypted` signal then
// says the connection is ready, not `connected`).
void connectSocket(QTcpSocket *socket, const LinkSecurity &security, const QString &host, quint16 port);

// What the handshake's certificate errors come to, in words a user can pass on to the service:
// an expired certificate, one made out to another host, one the department CA did not sign.
QString certificateReason(const QList<QSslError> &errors, const QString &host);
// The reason a handshake failed without a certificate error of ours: the server turned the
// workstation away (no certificate, or one the department CA did not sign) or spoke no TLS.
QString handshakeReason(const QTcpSocket &socket);
// The line the link-error box adds under its message.
QString failureLine(const QString &reason);

} // namespace SecureLink
