/*
 * Converts between text and the wire's one-byte code page: bytes 0x80..0x9F go through a table,
 * every other byte is the code unit of the same value, and unencodable lists what encode would
 * turn into '?'.
 */
#include "wire/wirecodec.h"

#include <array>

namespace {

// 0x80..0x9F; the undefined positions keep their own value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Units below 0x80 or from 0xA0 to 0xFF are their own byte; others are searched in the table,
// index i giving byte 0x80 + i, so U+0081 comes back as byte 0x81.
char encodeOne(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

namespace WireCodec {

QString decode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char b : bytes) {
        // E.g. byte 0xE9 gives U+00E9, while byte 0x81 takes the table's entry at index 1.
        const auto u = static_cast<unsigned char>(b);
        *dst++ = QChar((u >= 0x80 && u < 0xA0) ? kHigh[u - 0x80] : char16_t(u));
    }
    return out;
}

QByteArray encode(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    // One byte per UTF-16 unit, so a character outside the basic plane becomes two '?'.
    for (const QChar c : text)
        *dst++ = encodeOne(c.unicode());
    return out;
}

QString unencodable(QStringView text)
{
    QString lost;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A typed '?' is skipped because it travels as itself; a high surrogate takes its low half
        // along, so a pair is reported once as one character.
        if (c == u'?' || encodeOne(c) != '?')
            continue;
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView one = text.sliced(i, length);
        if (!lost.contains(one))
            lost += one;
        i += length - 1;
    }
    return lost;
}

} // namespace WireCodec
