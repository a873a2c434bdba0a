#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The server's configuration file: one option a line, `key = value`, where the key is the long name
// of a command-line option without its dashes; blank lines and lines starting with '#' are skipped,
// and a value may stand in double quotes (to keep its outer spaces). A key may be given more than
// once where the option may (--silent, --fail).
//
// The file becomes command-line arguments that go before the real ones: an option given on the
// command line as well is taken from there (the last value wins), so that a site's file holds the
// settings and a one-off start can still change one of them.
//
// Only options that configure a running server belong in it: `allowed` names them. What a key that
// is not allowed or a line without '=' is, is said with the file's name and the line's number.
//
// An option that takes no value (`flags`, --require-tls) is switched on with `yes` (or `true`, `on`,
// `1`) and left off with `no` (`false`, `off`, `0`); any other value is named as wrong.
bool readConfigFile(const QString &path, const QSet<QString> &allowed, QStringList *arguments, QString *error,
                    const QSet<QString> &flags = {});
