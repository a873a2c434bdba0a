/*
 * Derives and checks salted PBKDF2-HMAC-SHA256 digests through OpenSSL. make(), matches() and
 * spendDerivation() all run derive(), which counts each run in a process-wide atomic that
 * derivationCount() reads.
 */
#include "passwords.h"

#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::atomic<quint64> derivations{0};

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    // Relaxed ordering suffices: the value is only a count.
    derivations.fetch_add(1, std::memory_order_relaxed);
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(kHashBytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), kHashBytes,
                                     reinterpret_cast<unsigned char *>(key.data()));
    // PKCS5_PBKDF2_HMAC returns 1 on success; on failure the hash is empty, which matches()
    // refuses.
    return ok == 1 ? key : QByteArray();
}

} // namespace

namespace Passwords {

Digest make(const QString &password, int iterations)
{
    Digest digest;
    // Round counts below 1 become 1.
    digest.iterations = qMax(1, iterations);
    // Four 32-bit random words make the 16-byte salt.
    std::array<quint32, kSaltBytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    digest.salt = QByteArray(reinterpret_cast<const char *>(words.data()), kSaltBytes);
    digest.hash = derive(password, digest.salt, digest.iterations);
    return digest;
}

bool matches(const Digest &digest, const QString &password)
{
    // A digest with no salt, no hash or no positive round count is refused without deriving.
    if (digest.salt.isEmpty() || digest.hash.isEmpty() || digest.iterations <= 0)
        return false;
    const QByteArray derived = derive(password, digest.salt, digest.iterations);
    // Compared without stopping at the first difference, so the time taken tells nothing.
    return derived.size() == digest.hash.size()
           && CRYPTO_memcmp(derived.constData(), digest.hash.constData(), size_t(derived.size())) == 0;
}

void spendDerivation(int iterations)
{
    static const QByteArray salt(kSaltBytes, '\x5a');
    derive(QString(), salt, qMax(1, iterations));
}

quint64 derivationCount()
{
    return derivations.load(std::memory_order_relaxed);
}

} // namespace Passwords
