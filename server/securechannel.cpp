#include "securechannel.h"

#include "serveroptions.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(tlsLog, "zelserver.tls")

namespace {

// The first byte of a TLS handshake record.
constexpr char kHandshakeRecord = 0x16;
// How long a refused TLS peer has to take the alert that says why.
constexpr int kAlertMs = 1000;

bool readFile(const QString &path, const QString &what, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the "_s + what + u' ' + path + u": "_s + file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

QList<QSslCertificate> readCertificates(const QString &path, const QString &what, QString *error)
{
    QByteArray bytes;
    if (!readFile(path, what, &bytes, error))
        return {};
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (certificates.isEmpty())
        *error = u"the "_s + what + u' ' + path + u" holds no PEM certificate"_s;
    return certificates;
}

// Whether `keyPem` is the private key of `certificate`. Qt cannot tell; without this check a key
// that is another's shows only as every handshake failing.
bool belongTogether(const QSslCertificate &certificate, const QByteArray &keyPem)
{
    const QByteArray certificatePem = certificate.toPem();
    const std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(
        BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())), BIO_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())),
                                                           BIO_free);
    if (!certificateBio || !keyBio)
        return false;
    const std::unique_ptr<X509, decltype(&X509_free)> x509(
        PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr), X509_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    const bool match = x509 && key && X509_check_private_key(x509.get(), key.get()) == 1;
    // What failed here is said above; nothing of it is left for the TLS connections to trip over.
    ERR_clear_error();
    return match;
}

} // namespace

bool ServerTls::load(const ServerOptions &options, ServerTls *tls, QString *error)
{
    *tls = ServerTls();
    const bool certificateGiven = !options.tlsCertificate.isEmpty() || !options.tlsKey.isEmpty();
    if (!certificateGiven) {
        if (options.requireTls || options.requireClientCertificates) {
            *error = u"--require-tls and --require-client-certificates need the server's certificate"
                     u" (--tls-certificate FILE --tls-key FILE)"_s;
            return false;
        }
        return true;
    }
    if (options.tlsCertificate.isEmpty() || options.tlsKey.isEmpty()) {
        *error = u"TLS needs both the server's certificate (--tls-certificate) and its key (--tls-key)"_s;
        return false;
    }
    if (!QSslSocket::supportsSsl()) {
        *error = u"TLS is not available: Qt found no OpenSSL library"_s;
        return false;
    }
    // The file may hold the certificate followed by the CAs between it and the department CA.
    const QList<QSslCertificate> chain = readCertificates(options.tlsCertificate, u"certificate"_s, error);
    if (chain.isEmpty())
        return false;
    QByteArray keyBytes;
    if (!readFile(options.tlsKey, u"key"_s, &keyBytes, error))
        return false;
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyBytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = u"the key "_s + options.tlsKey + u" is not an unencrypted PEM private key"_s;
        return false;
    }
    const QSslCertificate &own = chain.first();
    if (!belongTogether(own, keyBytes)) {
        *error = u"the key "_s + options.tlsKey + u" does not belong to the certificate "_s + options.tlsCertificate
                 + u": every workstation's handshake would fail"_s;
        return false;
    }
    if (own.expiryDate() < QDateTime::currentDateTimeUtc()) {
        qCWarning(tlsLog, "the server's certificate %s expired on %s: clients will refuse it",
                  qPrintable(options.tlsCertificate), qPrintable(own.expiryDate().toString(Qt::ISODate)));
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    if (options.requireClientCertificates) {
        if (options.tlsCa.isEmpty()) {
            *error = u"--require-client-certificates needs the department CA's certificate (--tls-ca FILE)"_s;
            return false;
        }
        const QList<QSslCertificate> authorities = readCertificates(options.tlsCa, u"CA certificate"_s, error);
        if (authorities.isEmpty())
            return false;
        // Only the department CA vouches for a workstation, never the system's public CAs.
        configuration.setCaCertificates(authorities);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    } else {
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    tls->enabled = true;
    tls->requireTls = options.requireTls;
    tls->requireClientCertificates = options.requireClientCertificates;
    tls->configuration = configuration;
    return true;
}

void SecureTcpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = m_tlsEnabled ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Both protocols answer in a few writes, the last often small (a list's end, a TLS record's
    // tail): with Nagle on, that write waits for the acknowledgement of the one before, which the
    // client's stack may hold back for 40 ms. Set on a socket with a descriptor, or it is lost.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    addPendingConnection(socket);
}

PendingConnection::PendingConnection(QTcpSocket *socket, const ServerTls &tls, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_socket(qobject_cast<QSslSocket *>(socket))
    , m_tls(tls)
{
    Q_ASSERT(m_socket);
    m_since.start();
    m_socket->setParent(this);
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(m_encrypted ? u"no request came after the TLS handshake"_s
             : m_decided ? u"the TLS handshake did not finish in time"_s
                         : u"nothing was sent in time"_s);
    });
    m_timeout.start(qMax(1, timeoutMs));
    connect(m_socket, &QSslSocket::readyRead, this, &PendingConnection::onReadyRead);
    connect(m_socket, &QSslSocket::encrypted, this, &PendingConnection::onEncrypted);
    connect(m_socket, &QSslSocket::sslErrors, this, &PendingConnection::onSslErrors);
    const auto left = [this](const QString &how) {
        fail(m_encrypted ? u"the peer left after the handshake without a request ("_s + how
                               + u"); it may not trust this server's certificate"_s
                         : how);
    };
    connect(m_socket, &QSslSocket::disconnected, this, [left] { left(u"the peer closed the connection"_s); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this, left] { left(m_socket->errorString()); });
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

void PendingConnection::onReadyRead()
{
    if (m_decided)
        return;
    char first = 0;
    if (m_socket->peek(&first, 1) != 1)
        return;
    m_decided = true;
    if (first != kHandshakeRecord) {
        if (m_tls.requireTls)
            handOver(QString());
        else
            emitReady();
        return;
    }
    // The handshake reads the client's hello from where it waits in the socket.
    disconnect(m_socket, &QSslSocket::readyRead, this, &PendingConnection::onReadyRead);
    m_socket->setSslConfiguration(m_tls.configuration);
    m_socket->startServerEncryption();
}

void PendingConnection::onSslErrors(const QList<QSslError> &errors)
{
    // The handshake is let through only to say no over it: onEncrypted turns the connection away.
    for (const QSslError &error : errors)
        m_certificateErrors << error.errorString();
    m_socket->ignoreSslErrors();
}

void PendingConnection::onEncrypted()
{
    if (!m_certificateErrors.isEmpty() || (m_tls.requireClientCertificates && m_socket->peerCertificate().isNull())) {
        const QString why = m_certificateErrors.isEmpty() ? u"The peer did not present any certificate"_s
                                                          : m_certificateErrors.join(u"; "_s);
        qCWarning(tlsLog, "TLS connection from %s refused: %s", qPrintable(m_socket->peerAddress().toString()),
                  qPrintable(why));
        handOver(why);
        return;
    }
    // Both protocols have the client speak first, and a workstation does so as soon as the
    // handshake is through: the connection is handed on with its first request, so that one that
    // leaves without a word, having refused this server's certificate after its side of the
    // handshake, is seen here and put on the record.
    m_encrypted = true;
    if (m_socket->bytesAvailable() > 0)
        emitReady();
    else
        connect(m_socket, &QSslSocket::readyRead, this, &PendingConnection::emitReady);
}

void PendingConnection::fail(const QString &why)
{
    if (!m_socket)
        return;
    // A refused certificate is what a site needs to see, on either side; a peer that merely went away
    // before it began is not.
    if (m_socket->mode() != QSslSocket::UnencryptedMode) {
        QStringList reasons;
        for (const QSslError &error : m_socket->sslHandshakeErrors())
            reasons << error.errorString();
        const QString address = m_socket->peerAddress().toString();
        const QString reason = reasons.isEmpty() ? why : reasons.join(u"; "_s);
        qCWarning(tlsLog, "TLS connection from %s refused: %s", qPrintable(address), qPrintable(reason));
        emit handshakeFailed(address, reason);
    }
    m_timeout.stop();
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    if (socket->mode() != QSslSocket::UnencryptedMode && socket->state() == QAbstractSocket::ConnectedState) {
        // The handshake's alert (a certificate refused) goes out first, so the client can tell its
        // user why; a peer that does not let go is cut off soon after.
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(kAlertMs, this, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    deleteLater();
}

void PendingConnection::emitReady()
{
    m_timeout.stop();
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    // The receiver takes the socket out of this object before it goes.
    emit ready(socket);
    deleteLater();
}

void PendingConnection::handOver(const QString &refusal)
{
    m_timeout.stop();
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    emit refused(socket, refusal);
    deleteLater();
}

qint64 unsentBytes(const QTcpSocket *socket)
{
    const auto *secure = qobject_cast<const QSslSocket *>(socket);
    return socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
}

QString peerCommonName(const QTcpSocket *socket)
{
    const auto *secure = qobject_cast<const QSslSocket *>(socket);
    if (!secure || !secure->isEncrypted())
        return {};
    return secure->peerCertificate().subjectInfo(QSslCertificate::CommonName).join(u' ');
}
