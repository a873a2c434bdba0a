#pragma once

#include <QByteArray>
#include <QString>

// Salted PBKDF2-HMAC-SHA256 digests of passwords, derived by OpenSSL. Only the salt, the digest and
// the number of rounds are kept; the password itself never reaches the database. Digests made with
// fewer rounds than the server's current work factor still verify, and are replaced at the next
// successful login.
namespace Passwords {

// The work factor for new digests: the rounds currently recommended for PBKDF2-HMAC-SHA256.
inline constexpr int kRecommendedIterations = 600000;

struct Digest
{
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};

// A fresh random salt for every call, so equal passwords get different digests.
Digest make(const QString &password, int iterations);
bool matches(const Digest &digest, const QString &password);
// Spends the time of one derivation with `iterations` rounds and throws the result away, so a
// refusal for an unknown user or an empty password costs what a wrong password costs.
void spendDerivation(int iterations);

// How many derivations this process has run; the logon tests read it to see that every answer
// costs the same work.
quint64 derivationCount();

} // namespace Passwords
