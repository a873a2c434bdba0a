#pragma once

#include <QDate>
#include <QList>
#include <QString>

// The rules the registration and update windows share.

// The sex letter of a race/sex entry: the first character of its second word, the words being
// separated by single spaces; empty for an entry of one word.
QString SexFromRace(const QString &entry);

// What the initials field holds after a name has changed: initials already there are kept; empty
// initials become the first letters of the first name and the surname once both are given.
QString autoInitials(const QString &initials, const QString &firstName, const QString &surname);

// Birth dates as the windows show them and the user types them.
namespace BirthDate {

// The short date the windows show ("dd.mm.yyyy"); also the input mask of the date boxes.
QString shortText(const QDate &date);
QString inputMask();
// Reads a date in any form the windows accept: the short date (with or without leading zeros, and
// the blanks a half-filled mask leaves), the date as the server sends it (yyyy-mm-dd, optionally with
// a time) and the system's short date with a four-digit year. Anything else is a null date.
QDate parse(const QString &text);

} // namespace BirthDate
