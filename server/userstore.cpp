/*
 * Keeps the users in tblUsers through prepared queries on the shared Database. Names match without
 * regard to case, because UPPER(UserName) is compared with the dialect's upper-cased form of the
 * given name. Password digests come from Passwords at the store's work factor; an empty password
 * is stored as NULL salt and hash, which reads back as an empty hash. Updates go through
 * changedOneRow, so an update that touches no row is reported as a failure naming the user.
 */
#include "userstore.h"

#include "database.h"
#include "sqldialect.h"

#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMaxNameLength = 64;

QVariant blobOrNull(const QByteArray &bytes)
{
    // An empty array is bound as a typed NULL byte array, so an empty digest is stored as NULL
    // rather than as a zero-length blob.
    return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
}

bool changedOneRow(QSqlQuery &query, const QString &name, QString *error)
{
    if (!Database::run(query, error))
        return false;
    // Any count of changed rows other than one is a failure, reported as no user by that name.
    if (query.numRowsAffected() != 1) {
        if (error)
            *error = u"no user named "_s + name;
        return false;
    }
    return true;
}

} // namespace

UserStore::UserStore(Database &database, int iterations)
    : m_database(database)
    , m_iterations(qMax(1, iterations))
{
}

UserStore::Lookup UserStore::find(const QString &name, UserRecord *user, QString *error) const
{
    QSqlQuery query = m_database.prepare(
        u"SELECT UserID, UserName, PasswordSalt, PasswordHash, PasswordIterations, RightUtilities,"
        u" RightStatistics, Disabled, PasswordChangeDay, PasswordChangeCount"
        u" FROM tblUsers WHERE UPPER(UserName) = :name"_s);
    // Both sides are upper-cased, so "alice" finds a row stored as "Alice"; only the first row
    // returned is read.
    query.bindValue(u":name"_s, SqlDialect::upper(name));
    if (!Database::run(query, error))
        return Lookup::Failed;
    if (!query.next())
        return Lookup::Missing;
    user->id = query.value(0).toInt();
    user->name = query.value(1).toString();
    user->digest.salt = query.value(2).toByteArray();
    user->digest.hash = query.value(3).toByteArray();
    user->digest.iterations = query.value(4).toInt();
    user->rights.utilities = query.value(5).toInt() != 0;
    user->rights.statistics = query.value(6).toInt() != 0;
    user->disabled = query.value(7).toInt() != 0;
    user->changeDay = query.value(8).toString();
    user->changeCount = query.value(9).toInt();
    return Lookup::Found;
}

bool UserStore::verify(const UserRecord &user, const QString &password) const
{
    if (user.hasEmptyPassword())
        return password.isEmpty();
    return Passwords::matches(user.digest, password);
}

bool UserStore::checkPassword(const UserRecord *user, const QString &password, bool upgrade)
{
    // An unknown user or an empty stored password still spends one derivation at the current
    // factor, so the answer takes as long as a real check; only a known user with an empty
    // password, given an empty attempt, is accepted.
    if (!user || user->hasEmptyPassword()) {
        Passwords::spendDerivation(m_iterations);
        return user && password.isEmpty();
    }
    const bool matches = Passwords::matches(user->digest, password);
    // Besides the check itself, one more derivation at the current factor runs either way: the new
    // digest stored after a match with `upgrade`, or one spent and discarded, so a right and a
    // wrong password take equal work.
    if (user->digest.iterations < m_iterations) {
        if (matches && upgrade)
            storeDigestOf(user->id, Passwords::make(password, m_iterations), nullptr);
        else
            Passwords::spendDerivation(m_iterations);
    }
    return matches;
}

bool UserStore::addUser(const QString &name, const QString &password, UserRights rights, QString *error)
{
    if (!isValidName(name)) {
        if (error)
            *error = u"a user name must have 1 to 64 printable characters"_s;
        return false;
    }
    // An empty password gives a default digest whose empty salt and hash are stored as NULL.
    const Passwords::Digest digest =
        password.isEmpty() ? Passwords::Digest{} : Passwords::make(password, m_iterations);
    QSqlQuery query = m_database.prepare(
        u"INSERT INTO tblUsers (UserName, PasswordSalt, PasswordHash, PasswordIterations,"
        u" RightUtilities, RightStatistics) VALUES (:name, :salt, :hash, :iterations, :utilities, :statistics)"_s);
    query.bindValue(u":name"_s, name);
    query.bindValue(u":salt"_s, blobOrNull(digest.salt));
    query.bindValue(u":hash"_s, blobOrNull(digest.hash));
    query.bindValue(u":iterations"_s, digest.iterations);
    query.bindValue(u":utilities"_s, rights.utilities ? 1 : 0);
    query.bindValue(u":statistics"_s, rights.statistics ? 1 : 0);
    return Database::run(query, error);
}

bool UserStore::setPassword(const QString &name, const QString &password, QString *error)
{
    const Passwords::Digest digest =
        password.isEmpty() ? Passwords::Digest{} : Passwords::make(password, m_iterations);
    return storeDigest(name, digest, error);
}

bool UserStore::setRights(const QString &name, UserRights rights, QString *error)
{
    QSqlQuery query = m_database.prepare(
        u"UPDATE tblUsers SET RightUtilities = :utilities, RightStatistics = :statistics"
        u" WHERE UPPER(UserName) = :upperName"_s);
    query.bindValue(u":utilities"_s, rights.utilities ? 1 : 0);
    query.bindValue(u":statistics"_s, rights.statistics ? 1 : 0);
    query.bindValue(u":upperName"_s, SqlDialect::upper(name));
    return changedOneRow(query, name, error);
}

bool UserStore::setDisabled(const QString &name, bool disabled, QString *error)
{
    QSqlQuery query = m_database.prepare(u"UPDATE tblUsers SET Disabled = :disabled WHERE UPPER(UserName) = :upperName"_s);
    query.bindValue(u":disabled"_s, disabled ? 1 : 0);
    query.bindValue(u":upperName"_s, SqlDialect::upper(name));
    return changedOneRow(query, name, error);
}

bool UserStore::changePassword(const UserRecord &user, const QString &password, QDate day, QString *error)
{
    // Unlike setPassword, an empty password is passed to Passwords::make here rather than stored
    // empty, and the row is found by id, not by name.
    const Passwords::Digest digest = Passwords::make(password, m_iterations);
    QSqlQuery query = m_database.prepare(
        u"UPDATE tblUsers SET PasswordSalt = :salt, PasswordHash = :hash, PasswordIterations = :iterations,"
        u" PasswordChangeDay = :day, PasswordChangeCount = :count WHERE UserID = :id"_s);
    query.bindValue(u":salt"_s, blobOrNull(digest.salt));
    query.bindValue(u":hash"_s, blobOrNull(digest.hash));
    query.bindValue(u":iterations"_s, digest.iterations);
    query.bindValue(u":day"_s, day.toString(Qt::ISODate));
    // The count goes on only within the same day: a user whose changeDay equals `day` with
    // changeCount 2 gets 3, while any other day restarts the count at 1.
    query.bindValue(u":count"_s, changesOn(user, day) + 1);
    query.bindValue(u":id"_s, user.id);
    return changedOneRow(query, user.name, error);
}

int UserStore::changesOn(const UserRecord &user, QDate day)
{
    // Days are compared as ISO yyyy-MM-dd text, the same form changePassword stores.
    return user.changeDay == day.toString(Qt::ISODate) ? user.changeCount : 0;
}

std::optional<UserRights> UserStore::parseRights(QStringView text)
{
    UserRights rights;
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty() || trimmed.compare(u"none"_s, Qt::CaseInsensitive) == 0)
        return rights;
    // Each comma-separated word is trimmed and matched without case, and repeats are allowed; an
    // empty or unknown word rejects the whole text, so "utilities, Statistics" gives both rights
    // while "utilities,," gives nothing.
    for (const QString &word : trimmed.split(u',')) {
        const QString right = word.trimmed();
        if (right.compare(u"utilities"_s, Qt::CaseInsensitive) == 0)
            rights.utilities = true;
        else if (right.compare(u"statistics"_s, Qt::CaseInsensitive) == 0)
            rights.statistics = true;
        else
            return std::nullopt;
    }
    return rights;
}

QString UserStore::rightsAnswer(UserRights rights)
{
    // Utilities only gives "110"; both rights give "111".
    return u"1"_s + (rights.utilities ? u'1' : u'0') + (rights.statistics ? u'1' : u'0');
}

bool UserStore::isValidName(QStringView name)
{
    // Leading or trailing white space fails because trimming changes the length; a 65-character
    // name fails, as does any unprintable character, such as a tab, inside the name.
    if (name.isEmpty() || name.size() > kMaxNameLength || name.trimmed().size() != name.size())
        return false;
    for (QChar c : name) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

bool UserStore::storeDigestOf(int id, const Passwords::Digest &digest, QString *error)
{
    QSqlQuery query = m_database.prepare(
        u"UPDATE tblUsers SET PasswordSalt = :salt, PasswordHash = :hash, PasswordIterations = :iterations"
        u" WHERE UserID = :id"_s);
    query.bindValue(u":salt"_s, blobOrNull(digest.salt));
    query.bindValue(u":hash"_s, blobOrNull(digest.hash));
    query.bindValue(u":iterations"_s, digest.iterations);
    query.bindValue(u":id"_s, id);
    return changedOneRow(query, QString::number(id), error);
}

bool UserStore::storeDigest(const QString &name, const Passwords::Digest &digest, QString *error)
{
    QSqlQuery query = m_database.prepare(
        u"UPDATE tblUsers SET PasswordSalt = :salt, PasswordHash = :hash, PasswordIterations = :iterations"
        u" WHERE UPPER(UserName) = :upperName"_s);
    query.bindValue(u":salt"_s, blobOrNull(digest.salt));
    query.bindValue(u":hash"_s, blobOrNull(digest.hash));
    query.bindValue(u":iterations"_s, digest.iterations);
    query.bindValue(u":upperName"_s, SqlDialect::upper(name));
    return changedOneRow(query, name, error);
}
