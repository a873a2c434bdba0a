/*
 * Turns a configuration file into command-line arguments, reading it line by line: each accepted
 * setting becomes "--key=value", or just "--key" for a flag that is switched on. The first bad
 * line stops the read with an error that names the file and the line, and the arguments are
 * written only when the whole file has been read.
 */
#include "configfile.h"

#include <QFile>

using namespace Qt::StringLiterals;

bool readConfigFile(const QString &path, const QSet<QString> &allowed, QStringList *arguments, QString *error,
                    const QSet<QString> &flags)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = u"cannot read the configuration file "_s + path + u": "_s + file.errorString();
        return false;
    }
    QStringList result;
    int number = 0;
    while (!file.atEnd()) {
        // Skipped blank and comment lines are counted too, so the number in an error matches the
        // line in the file.
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const auto where = [&]() -> QString { return path + u':' + QString::number(number) + u": "_s; };
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            *error = where() + u"expected 'key = value', found '"_s + line + u'\'';
            return false;
        }
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // Quotes come off only when they stand at both ends, after trimming, so "  a " keeps its
        // inner spaces.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (!allowed.contains(key)) {
            *error = where() + u"'"_s + key + u"' is not a setting of a running server"_s;
            return false;
        }
        // A flag given as no adds no argument at all.
        if (flags.contains(key)) {
            const QString word = value.toLower();
            if (word == u"yes"_s || word == u"true"_s || word == u"on"_s || word == u"1"_s) {
                result << u"--"_s + key;
            } else if (!(word == u"no"_s || word == u"false"_s || word == u"off"_s || word == u"0"_s)) {
                *error = where() + u"'"_s + key + u"' takes yes or no, found '"_s + value + u'\'';
                return false;
            }
            continue;
        }
        result << u"--"_s + key + u'=' + value;
    }
    *arguments = result;
    return true;
}
