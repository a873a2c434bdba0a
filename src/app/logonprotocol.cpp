/*
 * Builds the logon request and interprets the logon server's answers. A request is five tagged
 * pieces, each value WireCodec-encoded between an opening and a closing tag. An answer is a
 * decimal number read into 16 bits, which loginReaction and passwordReaction map to an outcome, an
 * icon and a message for the windows to act on. Rights come back as a string whose characters are
 * read by position.
 */
#include "logonprotocol.h"

#include "wire/wirecodec.h"

#include <QHostInfo>
#include <QLocale>

#include <limits>

using namespace Qt::StringLiterals;

namespace LogonProtocol {

namespace {

constexpr QStringView kNotAllowed = u"You are not allowed to run this application.";
constexpr QStringView kWrong = u"Username/Password wrong, please try again.";
constexpr QStringView kNoUser = u"Please insert username";
constexpr QStringView kFull = u"Maximum connections reached on LogonServer, please try again later!";

QByteArray tagged(const char *tag, const QString &value)
{
    const QByteArray t(tag);
    // Example: tag USERNAME with value v gives USERNAME, then the encoded v, then /USERNAME.
    return t + WireCodec::encode(value) + '/' + t;
}

bool acceptedId(std::int16_t v)
{
    // Every positive id and every value below -12 counts as accepted. Zero and -1 to -12 are
    // codes, and codes without a case of their own fall to Stays with no message.
    return v > 0 || v < -12;
}

} // namespace

QList<QByteArray> pieces(const Request &r)
{
    return {tagged("USERNAME", r.userName), tagged("PASSWORD", r.password), tagged("PASSWRD2", r.newPassword),
            tagged("ANWENDUNG", r.application), tagged("COMPUTER", r.computer)};
}

QString computerName()
{
    // The environment variable wins; the host name is only the fallback when it is unset or empty.
    const QString fromEnv = qEnvironmentVariable("Computername");
    return fromEnv.isEmpty() ? QHostInfo::localHostName() : fromEnv;
}

Answer readAnswer(const QByteArray &text)
{
    bool ok = false;
    // Surrounding whitespace is trimmed and the C locale is used, so digits read the same on any
    // system; any non-numeric text is NotANumber.
    const qlonglong value = QLocale::c().toLongLong(QString::fromLatin1(text.trimmed()), &ok);
    if (!ok)
        return {AnswerKind::NotANumber};
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        return {AnswerKind::OutOfRange};
    return {AnswerKind::Number, std::int16_t(value)};
}

Rights readRights(const QString &answer)
{
    Rights rights;
    // The second character is the utilities flag and the last the statistics flag. Example: "0101"
    // gives both rights, while a one-character "1" gives only statistics.
    rights.utilities = answer.size() >= 2 && answer.at(1) == u'1';
    rights.statistics = !answer.isEmpty() && answer.back() == u'1';
    return rights;
}

Reaction loginReaction(const Answer &a)
{
    using I = Prompter::Icon;
    if (a.kind == AnswerKind::NotANumber)
        return {Outcome::Closes, I::Error, kFull.toString()};
    // A number that does not fit the protocol's 16 bits: the logon server is not behaving.
    if (a.kind == AnswerKind::OutOfRange)
        return {Outcome::Closes, I::Error, u"Internal error on 'LogonServer', please call service"_s};
    if (acceptedId(a.value))
        return {Outcome::Accepted};
    switch (a.value) {
    case -12: return {Outcome::PasswordEmpty, I::Information, u"Your password is empty, please change password."_s};
    case -10: return {Outcome::Closes, I::Error, kNotAllowed.toString()};
    case -9:
    case -8: return {Outcome::Stays, I::Error, kWrong.toString()};
    case -4: return {Outcome::Closes, I::Error, u"Internal error on 'LogonServer', please call service"_s};
    case -1: return {Outcome::Stays, I::Warning, kNoUser.toString()};
    default: return {Outcome::Stays};
    }
}

Reaction passwordReaction(const Answer &a)
{
    using I = Prompter::Icon;
    if (a.kind == AnswerKind::NotANumber)
        return {Outcome::Closes, I::Error, kFull.toString()};
    if (a.kind == AnswerKind::OutOfRange)
        return {Outcome::Closes, I::Error, u"Internal 'LogonServer error, please call service"_s};
    if (acceptedId(a.value))
        return {Outcome::Accepted};
    switch (a.value) {
    case -7: return {Outcome::Changed, I::Information, u"Password has been changed successfully."_s};
    case -12: return {Outcome::MustChangeEnds};
    case -10: return {Outcome::Closes, I::Error, kNotAllowed.toString()};
    case -9:
    case -8: return {Outcome::Stays, I::Error, kWrong.toString()};
    case -6: return {Outcome::Stays, I::Error, u"Too many passwords changed, plase call service."_s};
    case -5: return {Outcome::Stays, I::Error, u"Password not changed, please check old password"_s};
    case -4: return {Outcome::Closes, I::Error, u"Internal 'LogonServer error, please call service"_s};
    case -1: return {Outcome::Stays, I::Warning, kNoUser.toString()};
    default: return {Outcome::Stays};
    }
}

} // namespace LogonProtocol
