/*
 * Reads Tls.ini, a key=value file in the application folder, into a LinkSecurity. A missing file
 * or a tls value other than yes, 1, on or true gives TLS off. With TLS on, the CA file must hold
 * at least one PEM certificate, and when a client certificate is named or its default file exists,
 * its key must load as an unencrypted PEM private key. Any failure returns with enabled set and
 * problem filled, and only full success assigns the configuration.
 */
#include "tlsini.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

using namespace Qt::StringLiterals;

namespace TlsIni {

namespace {

// On failure bytes stays untouched and problem gets the path and the file's error text.
bool readFile(const QString &path, QByteArray *bytes, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = u"cannot read "_s + QDir::toNativeSeparators(path) + u" ("_s + file.errorString() + u')';
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

QString path(const QString &appFolder)
{
    return QDir(appFolder).filePath(FileName.toString());
}

LinkSecurity read(const QString &appFolder)
{
    LinkSecurity security;
    QFile file(path(appFolder));
    if (!file.open(QIODevice::ReadOnly))
        return security;
    QHash<QString, QString> values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Lines without '=' or with an empty key are skipped; keys are lowercased, values keep
        // their case, and a repeated key keeps its last value.
        if (equals > 0)
            values.insert(line.left(equals).trimmed().toLower(), line.mid(equals + 1).trimmed());
    }
    const QString switchedOn = values.value(u"tls"_s).toLower();
    security.enabled = switchedOn == u"yes"_s || switchedOn == u"1"_s || switchedOn == u"on"_s
                       || switchedOn == u"true"_s;
    if (!security.enabled)
        return security;

    const QDir folder(appFolder);
    // Relative paths from the file, or the defaults, resolve against the application folder;
    // absolute ones are kept.
    const auto place = [&](const QString &key, QStringView fallback) {
        return folder.absoluteFilePath(values.value(key, fallback.toString()));
    };
    if (!QSslSocket::supportsSsl()) {
        security.problem = u"this computer has no OpenSSL library for TLS"_s;
        return security;
    }
    QByteArray bytes;
    if (!readFile(place(u"ca"_s, DefaultCa), &bytes, &security.problem))
        return security;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (authorities.isEmpty()) {
        security.problem = QDir::toNativeSeparators(place(u"ca"_s, DefaultCa)) + u" holds no certificate"_s;
        return security;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // The department's CA alone vouches for its servers; a certificate from a public CA does not.
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);

    const QString certificatePath = place(u"certificate"_s, DefaultCertificate);
    // A certificate named in the file must be readable, while the default one is used only if it
    // exists.
    const bool named = values.contains(u"certificate"_s);
    if (named || QFile::exists(certificatePath)) {
        if (!readFile(certificatePath, &bytes, &security.problem))
            return security;
        const QList<QSslCertificate> chain = QSslCertificate::fromData(bytes, QSsl::Pem);
        if (chain.isEmpty()) {
            security.problem = QDir::toNativeSeparators(certificatePath) + u" holds no certificate"_s;
            return security;
        }
        const QString keyPath = place(u"key"_s, DefaultKey);
        if (!readFile(keyPath, &bytes, &security.problem))
            return security;
        QSslKey key;
        // Each algorithm is tried in turn, RSA first, until one parses the key.
        for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
            key = QSslKey(bytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
            if (!key.isNull())
                break;
        }
        if (key.isNull()) {
            security.problem = QDir::toNativeSeparators(keyPath) + u" is not an unencrypted PEM private key"_s;
            return security;
        }
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
    }
    security.configuration = configuration;
    return security;
}

} // namespace TlsIni
