/*
 * Turns a test server secure when the TLS run is on, and does nothing otherwise. Under TLS it puts
 * the test department's server certificate, key and CA into in-process options or program
 * arguments, and requires client certificates.
 */
#include "secureserver.h"

#include "testtls.h"
#include "zelserver.h"

using namespace Qt::StringLiterals;

void secureForTest(ServerOptions &options)
{
    if (!TestTls::enabled())
        return;
    const TestTls::Department &department = TestTls::department();
    options.tlsCertificate = department.server.certificate;
    options.tlsKey = department.server.key;
    options.tlsCa = department.authority->certificate();
    options.requireClientCertificates = true;
}

QStringList secureArgumentsForTest()
{
    if (!TestTls::enabled())
        return {};
    const TestTls::Department &department = TestTls::department();
    return {u"--tls-certificate"_s, department.server.certificate, u"--tls-key"_s, department.server.key,
            u"--tls-ca"_s, department.authority->certificate(), u"--require-client-certificates"_s};
}

// `options` is taken by value, so the caller's copy stays clear text. The ports are marked only
// after a successful start, because only then does the server report them.
bool startTestServer(ZelServer &server, ServerOptions options, QString *error)
{
    secureForTest(options);
    if (!server.start(options, error))
        return false;
    if (TestTls::enabled()) {
        TestTls::markSecure(server.commandPort());
        TestTls::markSecure(server.logonPort());
    }
    return true;
}
