#include "patientrules.h"

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString SexFromRace(const QString &entry)
{
    const QStringList words = entry.split(u' ');
    return words.size() < 2 ? QString() : words.at(1).left(1);
}

QString autoInitials(const QString &initials, const QString &firstName, const QString &surname)
{
    if (!initials.isEmpty() || firstName.isEmpty() || surname.isEmpty())
        return initials;
    return firstName.left(1) + surname.left(1);
}

namespace BirthDate {

QString shortText(const QDate &date)
{
    return date.toString(u"dd.MM.yyyy"_s);
}

QString inputMask()
{
    return u"99.99.9999;_"_s;
}

QDate parse(const QString &text)
{
    // A time after the date (from a server that sends date-times) is not part of a birth date.
    static const QRegularExpression time(u"[ T]\\d{1,2}:\\d{2}(:\\d{2}(\\.\\d+)?)?$"_s);
    QString t = text.trimmed();
    t.remove(time);
    t.remove(u' ');
    if (t.isEmpty())
        return {};
    static const QStringList forms{u"d.M.yyyy"_s, u"yyyy-M-d"_s};
    for (const QString &form : forms) {
        if (const QDate date = QDate::fromString(t, form); date.isValid())
            return date;
    }
    // The system's short date, with the year widened: a two-digit year would guess the century of a
    // birth date.
    QString system = QLocale::system().dateFormat(QLocale::ShortFormat);
    if (!system.contains(u"yyyy"_s))
        system.replace(u"yy"_s, u"yyyy"_s);
    system.remove(u' ');
    return QDate::fromString(t, system);
}

} // namespace BirthDate
