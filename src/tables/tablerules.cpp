/*
 * Turns typed and server text into the forms requests carry: line breaks to LF, flags to truth
 * values, numbers to plain decimal text or NULL, and ids to whole numbers within the 32-bit range.
 */
#include "tablerules.h"

#include "wire/wirecodec.h"

#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {


bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString wireLineBreaks(QString text)
{
    // CR LF goes first, since replacing lone CRs first would turn each CR LF into two LFs.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

std::optional<bool> truthValue(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty() || t.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    if (t.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    // A number is false only when it reads as zero: "0.00" and "-0" both come out as "0".
    if (const std::optional<QString> number = plainDecimal(t))
        return *number != u"0"_s;
    return std::nullopt;
}

std::optional<QString> plainDecimal(QStringView typed)
{
    const QStringView t = typed.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    bool separator = false;
    for (; i < t.size(); ++i) {
        if (isAsciiDigit(t[i]))
            ++digits;
        else if ((t[i] == u'.' || t[i] == u',') && !separator)
            separator = true;
        else
            break;
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent needs at least one digit, so "1e" and "1e+" are not numbers.
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        qsizetype exponentDigits = 0;
        for (; i < t.size() && isAsciiDigit(t[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Any text left after the number, as in "12a" or the second point of "1.2.3", makes it no
    // number.
    if (i != t.size())
        return std::nullopt;
    QString c = t.toString();
    c.replace(u',', u'.');
    bool ok = false;
    double value = QLocale::c().toDouble(c, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    if (value == 0)
        value = 0; // no "-0"
    // The shortest digits that give the value back, in fixed notation: "1,50" gives "1.5" and
    // "1e3" gives "1000".
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString numberOrNull(QStringView typed)
{
    return plainDecimal(typed).value_or(u"NULL"_s);
}

std::optional<QString> wholeId(QStringView typed)
{
    const QStringView t = typed.trimmed();
    // At most 18 digits keeps toLongLong within qint64 before the range check; "007" passes and
    // becomes "7".
    if (t.isEmpty() || t.size() > 18)
        return std::nullopt;
    for (QChar c : t) {
        if (!isAsciiDigit(c))
            return std::nullopt;
    }
    const qint64 value = t.toLongLong();
    if (value <= 0 || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return QString::number(value);
}
