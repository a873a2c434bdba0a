#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// What typed text may go into a request: the one rule every window's fields are checked by before a
// command is started. A request is one line of "|"-separated fields that "/CMD" ends, in the wire's
// code page, so a field must hold neither "|" nor "/CMD" (any case), nor a line break unless its box
// is one of several lines whose request carries them, nor a character the code page cannot carry (it
// would arrive as "?"). A field the server reads as a number must be a whole number.
namespace TypedText {

enum class Lines { One, Many };
enum class Form { Text, WholeNumber };

struct Field
{
    QString name; // as the window labels it: the message names it
    QString text;
    Lines lines = Lines::One;
    Form form = Form::Text;
    // Said instead of the plain "must hold a whole number" where the window has words of its own.
    QString notANumber = {};
};

// The message for the first field, in order, that cannot travel; empty when every one can.
QString problem(const QList<Field> &fields);

// A whole number as the server reads ids and counts: decimal digits only, at least one, and, leading
// zeros aside, no larger than a 32-bit signed number holds.
bool isWholeNumber(QStringView text);

} // namespace TypedText
