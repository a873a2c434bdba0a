/*
 * Reads the worklist's site table into a WorklistSites. Each line loses everything after '#' and
 * is split on whitespace into four words: a kind, a non-negative code, a modality and an AE title.
 * Each entry is stored under its modality or its department. The first bad line ends the read with
 * the path and the line's number, and `*sites` is replaced only after the whole file has been
 * read.
 */
#include "worklistsites.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// DICOM's code strings and AE titles: at most 16 characters; a code string of upper-case letters,
// digits, '_' and space, an AE title of printable ASCII without the backslash.
bool isModality(const QString &text)
{
    static const QRegularExpression pattern(u"^[A-Z0-9_]{1,16}$"_s);
    return pattern.match(text).hasMatch();
}

bool isAeTitle(const QString &text)
{
    // The length is counted in UTF-16 units; all_of then refuses space, control characters,
    // anything past '~', and the backslash.
    if (text.isEmpty() || text.size() > 16)
        return false;
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F && c != u'\\'; });
}

} // namespace

bool WorklistSites::read(const QString &path, WorklistSites *sites, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = u"cannot read the worklist's site table "_s + path + u": "_s + file.errorString();
        return false;
    }
    WorklistSites result;
    // Counts blank and comment lines too, so an error's number is the line in the file.
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        QString line = QString::fromUtf8(file.readLine());
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        // simplified() folds tabs and runs of spaces, so "modality  3\tCT X" gives four words.
        const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const auto fail = [&](const QString &why) {
            *error = path + u':' + QString::number(number) + u": "_s + why;
            return false;
        };
        if (words.size() != 4)
            return fail(u"expected 'modality|department CODE MODALITY AE_TITLE'"_s);
        bool ok = false;
        const qint64 code = words.at(1).toLongLong(&ok);
        if (!ok || code < 0)
            return fail(u"'"_s + words.at(1) + u"' is not a modality id or department code"_s);
        if (!isModality(words.at(2)))
            return fail(u"'"_s + words.at(2) + u"' is not a DICOM modality (upper-case letters and digits, up to 16)"_s);
        if (!isAeTitle(words.at(3)))
            return fail(u"'"_s + words.at(3) + u"' is not an AE title (up to 16 printable characters, no '\\')"_s);
        const Station station{words.at(2), words.at(3)};
        // The kind ignores case; a code given twice keeps its later entry, since QHash::insert
        // replaces.
        const QString kind = words.at(0).toLower();
        if (kind == u"modality"_s)
            result.setModality(code, station);
        else if (kind == u"department"_s)
            result.setDepartment(code, station);
        else
            return fail(u"'"_s + words.at(0) + u"' is neither 'modality' nor 'department'"_s);
    }
    *sites = std::move(result);
    return true;
}
