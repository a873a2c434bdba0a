/*
 * Checks a request's typed fields in order against the wire's framing, its code page and, where
 * asked, the whole-number form, and words a message naming the first field that fails.
 */
#include "typedtext.h"

#include "wirecodec.h"

using namespace Qt::StringLiterals;

namespace TypedText {

namespace {

constexpr QStringView kFramingMessage = u"The field '%1' must not contain '|', '/CMD' or line breaks.";
constexpr QStringView kManyLinesFramingMessage = u"The field '%1' must not contain '|' or '/CMD'.";
constexpr QStringView kCodePageMessage = u"The field '%1' contains characters that cannot be sent to the server: %2";
constexpr QStringView kNotANumberMessage = u"The field '%1' must hold a whole number.";

// '|' and "/CMD" in any case always break a field, so "a/cmd" fails in either kind of box; CR or
// LF break it only in a one-line box.
bool breaksTheFraming(const Field &field)
{
    const QString &text = field.text;
    const bool lineBreak = text.contains(u'\r') || text.contains(u'\n');
    return text.contains(u'|') || text.contains(u"/CMD"_s, Qt::CaseInsensitive)
           || (lineBreak && field.lines == Lines::One);
}

} // namespace

QString problem(const QList<Field> &fields)
{
    for (const Field &field : fields) {
        // Within a field the framing is checked before the code page and the number, so a field
        // holding both '|' and an unsendable character gets the framing message.
        if (breaksTheFraming(field))
            return (field.lines == Lines::Many ? kManyLinesFramingMessage : kFramingMessage).toString().arg(field.name);
        if (const QString lost = WireCodec::unencodable(field.text); !lost.isEmpty())
            return kCodePageMessage.toString().arg(field.name, lost);
        if (field.form == Form::WholeNumber && !isWholeNumber(field.text))
            return field.notANumber.isEmpty() ? kNotANumberMessage.toString().arg(field.name) : field.notANumber;
    }
    return {};
}

bool isWholeNumber(QStringView text)
{
    if (text.isEmpty())
        return false;
    qsizetype first = 0;
    // Leading zeros are skipped but the last character is always kept, so "000" leaves "0" and
    // "007" leaves "7"; a sign or a space then fails the digit test.
    while (first + 1 < text.size() && text.at(first) == u'0')
        ++first;
    const QStringView digits = text.sliced(first);
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    constexpr QStringView largest = u"2147483647";
    // Digit strings of equal length compare as their numbers do, so "2147483648" (ten digits,
    // above "2147483647") fails while any nine digits pass.
    return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

} // namespace TypedText
