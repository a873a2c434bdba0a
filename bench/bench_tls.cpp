// What TLS costs a large list: the 100 000-row PATLIST from the zelserver program over TLS 1.2+ with
// a workstation certificate (A) against the same server, the same port and the same client code in
// clear text (B), from connecting (and the handshake) to the last byte, A B A B (bench/abrun.h).
// The server takes both on one port, so the only difference is the encryption. The CA and the
// certificates are made for the run with the openssl command line.

#include "abrun.h"
#include "patientrows.h"
#include "database.h"
#include "transaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPatients = 100000;
constexpr QByteArrayView kRequest = "CMDPATLIST|%|%/CMD";
constexpr QByteArrayView kEnd = "/CMDDATA\r\n";
// How far the socket reads ahead of its reader, as the client's own link sets it: over TLS an
// unbounded read buffer takes in whatever has arrived at once, and decrypts it through buffers
// of that size, fresh memory each time.
constexpr qint64 kReadAhead = 512 * 1024;

bool openssl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"openssl"_s, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "openssl %s: %s\n", qPrintable(arguments.join(u' ')), process.readAll().constData());
    return ok;
}

// A CA, and a certificate it signs for `name` (with `extensions`), in `dir`.
bool makeCertificates(const QTemporaryDir &dir)
{
    const auto sign = [&dir](const QString &name, const QByteArray &extensions) {
        QFile ext(dir.filePath(name + u".ext"_s));
        if (!ext.open(QIODevice::WriteOnly) || ext.write(extensions) < 0)
            return false;
        ext.close();
        return openssl({u"req"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s,
                        u"-keyout"_s, dir.filePath(name + u".key"_s), u"-out"_s, dir.filePath(name + u".csr"_s),
                        u"-subj"_s, u"/CN="_s + name})
               && openssl({u"x509"_s, u"-req"_s, u"-in"_s, dir.filePath(name + u".csr"_s), u"-CA"_s,
                           dir.filePath(u"ca.pem"_s), u"-CAkey"_s, dir.filePath(u"ca.key"_s), u"-CAcreateserial"_s,
                           u"-days"_s, u"2"_s, u"-extfile"_s, ext.fileName(), u"-out"_s, dir.filePath(name + u".pem"_s)});
    };
    return openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                    u"-nodes"_s, u"-keyout"_s, dir.filePath(u"ca.key"_s), u"-out"_s, dir.filePath(u"ca.pem"_s),
                    u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=Bench CA"_s})
           && sign(u"server"_s, "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
           && sign(u"workstation"_s, "basicConstraints=CA:FALSE\n");
}

// The list on a new connection, as the client asks for it; its bytes, empty on failure.
QByteArray fetch(quint16 port, const QSslConfiguration *tls)
{
    QSslSocket socket;
    // As the client's link does: on the connected descriptor, where the option holds.
    QObject::connect(&socket, &QSslSocket::connected, &socket,
                     [&socket] { socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    socket.setReadBufferSize(kReadAhead);
    if (tls) {
        socket.setSslConfiguration(*tls);
        socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
        if (!socket.waitForEncrypted(30000)) {
            std::fprintf(stderr, "handshake: %s\n", qPrintable(socket.errorString()));
            return {};
        }
    } else {
        socket.connectToHost(u"127.0.0.1"_s, port);
        if (!socket.waitForConnected(30000))
            return {};
    }
    socket.write(kRequest.data(), kRequest.size());
    QByteArray reply;
    while (!reply.endsWith(kEnd)) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(30000))
            return {};
        reply += socket.readAll();
    }
    return reply;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bench::printHeadline("100 000-row PATLIST from zelserver over TLS with a workstation certificate (A) against the"
                         " same server, port and client in clear text (B), connect and handshake to last byte");
    std::fflush(stdout); // before the server's log lines
    QTemporaryDir dir;
    QString error;
    const QString db = dir.filePath(u"department.sqlite"_s);
    if (!makeCertificates(dir) || !bench::fillPatients(db, kPatients, &error)) {
        std::fprintf(stderr, "setting up failed %s\n", qPrintable(error));
        return 1;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                 {u"--db"_s, db, u"--port"_s, u"0"_s, u"--logon-port"_s, u"0"_s, u"--tls-certificate"_s,
                  dir.filePath(u"server.pem"_s), u"--tls-key"_s, dir.filePath(u"server.key"_s), u"--tls-ca"_s,
                  dir.filePath(u"ca.pem"_s), u"--require-client-certificates"_s, u"--require-logon"_s, u"no"_s});
    QByteArray out;
    while (out.count('\n') < 2 && server.waitForReadyRead(30000))
        out += server.readAllStandardOutput();
    const quint16 port = out.split('\n').value(0).mid(13).toUShort();
    if (port == 0) {
        std::fprintf(stderr, "zelserver did not start\n");
        return 1;
    }

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setCaCertificates(QSslCertificate::fromPath(dir.filePath(u"ca.pem"_s)));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setLocalCertificate(QSslCertificate::fromPath(dir.filePath(u"workstation.pem"_s)).value(0));
    QFile keyFile(dir.filePath(u"workstation.key"_s));
    keyFile.open(QIODevice::ReadOnly);
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));

    // Both ways give the same bytes before anything is timed.
    const QByteArray secure = fetch(port, &tls);
    const QByteArray clear = fetch(port, nullptr);
    if (secure.isEmpty() || secure != clear) {
        std::fprintf(stderr, "the replies differ (%lld bytes over TLS, %lld in clear text)\n",
                     static_cast<long long>(secure.size()), static_cast<long long>(clear.size()));
        return 1;
    }
    std::printf("reply %.1f MB\n", double(clear.size()) / 1e6);
    const auto timed = [port](const QSslConfiguration *configuration) {
        const auto start = bench::Clock::now();
        const QByteArray bytes = fetch(port, configuration);
        const double ms = bench::msSince(start);
        return bytes.isEmpty() ? -1 : ms;
    };
    const bench::Comparison c = bench::alternate(9, [&] { return timed(&tls); }, [&] { return timed(nullptr); });
    bench::report("100 000-row PATLIST, connect to last byte", "over TLS, workstation certificate", "clear text", c, 1.3);
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
