/*
 * Makes test certificates by running the openssl command line in a temporary folder, and keeps
 * per-process TLS state for the tests. An Authority creates its self-signed CA in its constructor,
 * then sign() issues leaf certificates from it. Any failure is stored in m_error and makes every
 * later openssl call return false at once. department() builds one authority with a server and a
 * workstation identity on first use and aborts if any step failed; equipClient() copies those
 * files into a client folder.
 */
#include "testtls.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

using namespace Qt::StringLiterals;

namespace TestTls {

bool enabled()
{
    // Only exactly "1" turns the TLS run on; values like "yes" or "true" do not.
    return qEnvironmentVariable("ZEL_TEST_TLS") == u"1"_s;
}

Authority::Authority(const QString &commonName)
{
    // A failed temporary folder is recorded as the error, so ok() is false and every openssl call
    // is skipped.
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder"_s;
        return;
    }
    // A P-256 EC key with no passphrase (-nodes), valid for 30 days; ca.key and ca.pem live in
    // m_dir as long as the Authority does.
    openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
             u"-nodes"_s, u"-keyout"_s, m_dir.filePath(u"ca.key"_s), u"-out"_s, certificate(), u"-days"_s,
             u"30"_s, u"-subj"_s, u"/CN="_s + commonName});
}

QString Authority::certificate() const
{
    return m_dir.filePath(u"ca.pem"_s);
}

bool Authority::openssl(const QStringList &arguments)
{
    // Once recorded, an error stays, so the first failure is the one reported.
    if (!ok())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    // The wait is 60 seconds. A timeout, a crash or a non-zero exit each record openssl's merged
    // output plus QProcess's error string.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = u"openssl "_s + arguments.join(u' ') + u": "_s + QString::fromLocal8Bit(process.readAll())
                  + process.errorString();
        return false;
    }
    return true;
}

Identity Authority::sign(const QString &commonName, const QString &altNames, bool expired)
{
    // m_signed numbers each request's files (signed1, signed2, ...) so identities never overwrite
    // each other. The serial is 1000 plus that number, e.g. 1001 for the first.
    const QString base = m_dir.filePath(u"signed"_s + QString::number(++m_signed));
    Identity identity{base + u".pem"_s, base + u".key"_s};
    QFile extensions(base + u".ext"_s);
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_error = u"cannot write "_s + extensions.fileName();
        // An Identity with empty paths marks failure, and error() says why.
        return {};
    }
    // CA:FALSE keeps the leaf certificate from acting as an authority.
    extensions.write("basicConstraints=CA:FALSE\n");
    if (!altNames.isEmpty())
        extensions.write("subjectAltName=" + altNames.toUtf8() + '\n');
    extensions.close();
    // "-days -1" ends its validity a day before it begins: expired from the start.
    if (!openssl({u"req"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s,
                  u"-keyout"_s, identity.key, u"-out"_s, base + u".csr"_s, u"-subj"_s, u"/CN="_s + commonName})
        || !openssl({u"x509"_s, u"-req"_s, u"-in"_s, base + u".csr"_s, u"-CA"_s, certificate(), u"-CAkey"_s,
                     m_dir.filePath(u"ca.key"_s), u"-set_serial"_s, QString::number(1000 + m_signed),
                     u"-out"_s, identity.certificate, u"-days"_s, expired ? u"-1"_s : u"30"_s, u"-extfile"_s,
                     extensions.fileName()})) {
        return {};
    }
    return identity;
}

const Department &department()
{
    // Built on the first call only. The authority sits behind a unique_ptr, so Department can be
    // moved out of the lambda while the Authority and its temporary folder stay put.
    static const Department made = [] {
        Department d;
        d.authority = std::make_unique<Authority>(u"Test Department CA"_s);
        d.server = d.authority->sign(u"zelserver"_s, u"IP:127.0.0.1,DNS:localhost"_s);
        d.workstation = d.authority->sign(u"workstation-01"_s);
        // One ok() check covers all three steps, because a failed step leaves its error in place
        // and skips the rest.
        if (!d.authority->ok())
            qFatal("cannot make the test certificates: %s", qPrintable(d.authority->error()));
        return d;
    }();
    return made;
}

namespace {
QSet<quint16> &securePorts()
{
    // A function-local static exists on first use, whatever the order of static initialization.
    static QSet<quint16> ports;
    return ports;
}
} // namespace

void markSecure(quint16 port)
{
    securePorts().insert(port);
}

bool isSecure(quint16 port)
{
    return securePorts().contains(port);
}

void equipClient(const QString &appFolder)
{
    const Department &d = department();
    const QDir folder(appFolder);
    const auto copy = [&folder](const QString &from, const QString &to) {
        // Removing first lets a repeated call replace the files, since QFile::copy does not
        // overwrite an existing target.
        QFile::remove(folder.filePath(to));
        if (!QFile::copy(from, folder.filePath(to)))
            qFatal("cannot copy %s into the client's folder", qPrintable(from));
    };
    copy(d.authority->certificate(), u"DepartmentCA.pem"_s);
    copy(d.workstation.certificate, u"Workstation.pem"_s);
    copy(d.workstation.key, u"Workstation.key"_s);
    QFile ini(folder.filePath(u"Tls.ini"_s));
    // Tls.ini is written with a CRLF line ending.
    if (!ini.open(QIODevice::WriteOnly) || ini.write("TLS=yes\r\n") < 0)
        qFatal("cannot write Tls.ini");
}

} // namespace TestTls
