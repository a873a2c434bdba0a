#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Certificates made at test time with OpenSSL's command line, never kept in the repository, and the
// switch that runs the end-to-end tests over TLS with workstation certificates (ZEL_TEST_TLS=1).
namespace TestTls {

// Whether this run is the TLS one.
bool enabled();

struct Identity
{
    QString certificate; // PEM file
    QString key;         // unencrypted PEM file
};

// A throw-away certificate authority in a temporary folder of its own.
class Authority
{
public:
    explicit Authority(const QString &commonName);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString certificate() const;
    // A certificate it signs for `commonName`; `altNames` like "IP:127.0.0.1,DNS:localhost" (empty:
    // none); an expired one ran out a day ago.
    Identity sign(const QString &commonName, const QString &altNames = {}, bool expired = false);

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
    int m_signed = 0;
};

// The department of this test run, made once: its CA, the server's certificate for 127.0.0.1 and
// localhost, and a workstation's certificate.
struct Department
{
    std::unique_ptr<Authority> authority;
    Identity server;
    Identity workstation;
};
const Department &department();

// The ports of servers started over TLS in this run; a desk pointed at one goes there over TLS.
void markSecure(quint16 port);
bool isSecure(quint16 port);

// Puts Tls.ini, the department CA and the workstation's certificate into a client's folder.
void equipClient(const QString &appFolder);

} // namespace TestTls
