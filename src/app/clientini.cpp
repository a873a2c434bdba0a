/*
 * Reads and writes the client's settings file, one value per line in a fixed order: the main
 * server's host, its port and two timeouts are required, while the logon port, a switch, a second
 * host and its port are optional. read() decodes the whole file with WireCodec, splits it into
 * lines and fills the Settings in that order. It stops at the first required value that fails,
 * returning a numbered error that names the line. linesOf() gives the values back in the same
 * order, for write() to store.
 */
#include "clientini.h"

#include "wire/wirecodec.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kFileNotFound = u"File not found";
constexpr QStringView kFileAccess = u"Path/File access error";
constexpr QStringView kPastEndOfFile = u"Input past end of file";
constexpr QStringView kTypeMismatch = u"Type mismatch";
constexpr QStringView kOverflow = u"Overflow";

ClientIni::Result lineError(std::int32_t number, QStringView text, int line)
{
    return {number, text + u" (line "_s + QString::number(line) + u" of "_s + ClientIni::FileName.toString()
                        + u")"_s};
}

// Lines end with CR LF; a bare LF is accepted too, for files edited with other tools. The break after
// the last line does not start another line.
QStringList splitLines(const QString &text)
{
    // Example: "a\r\nb\r\n" splits into "a\r", "b\r" and "", so the empty last piece is dropped
    // before the CRs are chopped. Empty text gives one empty piece, so the result is an empty
    // list.
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

// A required whole number in lines 2 to 4.
template <typename T>
std::optional<ClientIni::Result> readRequired(const QStringList &lines, int line, T &target)
{
    if (lines.size() < line)
        return lineError(ClientIni::ErrPastEndOfFile, kPastEndOfFile, line);
    const std::optional<qint64> value = parseUserNumber(lines.at(line - 1));
    if (!value)
        return lineError(ClientIni::ErrTypeMismatch, kTypeMismatch, line);
    // The number is checked against T's range before the cast, so a value too large for the field
    // is reported as Overflow instead of wrapping.
    if (*value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
        return lineError(ClientIni::ErrOverflow, kOverflow, line);
    target = static_cast<T>(*value);
    return std::nullopt;
}

// An optional whole number in lines 5 and 8: anything unreadable leaves the setting as it was.
void readOptional(const QStringList &lines, int line, std::int32_t &target)
{
    if (lines.size() < line)
        return;
    if (const auto value = parseUserNumberAs<std::int32_t>(lines.at(line - 1)))
        target = *value;
}

void readSwitch(const QStringList &lines, int line, bool &target)
{
    // A blank or missing line leaves the switch as it was.
    if (lines.size() < line || lines.at(line - 1).trimmed().isEmpty())
        return;
    const std::optional<qint64> value = parseUserNumber(lines.at(line - 1));
    if (!value)
        target = true; // a word such as "yes" or "True" means on
    else if (*value == 0)
        target = false;
    else if (*value == 1)
        target = true;
    // any other number leaves the switch as it is
}

} // namespace

namespace ClientIni {

QString path(const QString &appFolder)
{
    return QDir(appFolder).filePath(FileName.toString());
}

Result read(const QString &filePath, Settings &settings)
{
    QFile file(filePath);
    // A missing file and one that exists but cannot be opened give different error numbers.
    if (!file.exists())
        return {ErrFileNotFound, kFileNotFound + u" ("_s + QDir::toNativeSeparators(filePath) + u")"_s};
    if (!file.open(QIODevice::ReadOnly))
        return {ErrFileAccess, kFileAccess + u" ("_s + QDir::toNativeSeparators(filePath) + u"): "_s
                                   + file.errorString()};
    const QStringList lines = splitLines(WireCodec::decode(file.readAll()));
    file.close();

    if (lines.isEmpty())
        return lineError(ErrPastEndOfFile, kPastEndOfFile, 1);
    // The host is taken as written, after trimming; an empty line gives an empty host without an
    // error.
    settings.MainServerHost = lines.at(0).trimmed();
    if (auto failed = readRequired(lines, 2, settings.MainServerPort))
        return *failed;
    if (auto failed = readRequired(lines, 3, settings.ConnectTimeout))
        return *failed;
    if (auto failed = readRequired(lines, 4, settings.CommandTimeout))
        return *failed;

    readOptional(lines, 5, settings.LogonPort);
    readSwitch(lines, 6, settings.UseAppSystem);
    if (lines.size() >= 7)
        settings.SecondServerHost = lines.at(6).trimmed();
    readOptional(lines, 8, settings.SecondServerPort);
    return {};
}

QStringList linesOf(const Settings &settings)
{
    return {settings.MainServerHost,
            QString::number(settings.MainServerPort),
            QString::number(settings.ConnectTimeout),
            QString::number(settings.CommandTimeout),
            QString::number(settings.LogonPort),
            settings.UseAppSystem ? u"1"_s : u"0"_s,
            settings.SecondServerHost,
            QString::number(settings.SecondServerPort)};
}

Result write(const QString &filePath, const QStringList &lines)
{
    QByteArray bytes;
    // Lines past LineCount are not written.
    for (QString line : lines.mid(0, LineCount)) {
        // A line break inside a value would shift every following value to the wrong line.
        line.replace(u'\r', u' ').replace(u'\n', u' ');
        bytes += WireCodec::encode(line) + "\r\n";
    }

    QSaveFile file(filePath);
    // QSaveFile replaces the file only on commit, so a failed or short write leaves the old file
    // as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return {};
    return {ErrFileAccess,
            kFileAccess + u" ("_s + QDir::toNativeSeparators(filePath) + u"): "_s + file.errorString()};
}

} // namespace ClientIni

ClientIni::Result ReadINI(Session &session, const QString &appFolder)
{
    ClientIni::Result result = ClientIni::read(ClientIni::path(appFolder), session.settings);
    // The session's server changes only when the whole read succeeded.
    if (result.ok())
        session.ServerHost = session.settings.MainServerHost;
    return result;
}
