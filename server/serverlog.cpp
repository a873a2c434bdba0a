/*
 * Routes every Qt message to standard error as one line built by serverLogLine. writeLine decides
 * once whether to use the journal form, and a mutex keeps lines from different threads from
 * interleaving. Each line is flushed at once.
 */
#include "serverlog.h"

#include <QString>

#include <cstdio>
#include <mutex>

namespace {

bool underJournal()
{
    return !qEnvironmentVariableIsEmpty("JOURNAL_STREAM");
}

void writeLine(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Both statics are set up by the first message and kept for the life of the process.
    static const bool journal = underJournal();
    static std::mutex mutex;
    const QByteArray line = serverLogLine(type, text, journal);
    const std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QByteArray serverLogLine(QtMsgType type, const QString &text, bool journal)
{
    // syslog priorities: 3 error, 4 warning, 6 info, 7 debug.
    int priority = 6;
    const char *level = "info";
    switch (type) {
    case QtDebugMsg:
        priority = 7;
        level = "debug";
        break;
    case QtInfoMsg:
        break;
    case QtWarningMsg:
        priority = 4;
        level = "warning";
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        priority = 3;
        level = "error";
        break;
    }
    QByteArray body = text.toUtf8();
    // Line breaks become spaces before trimming, so "a\r\nb" becomes "a  b" and a trailing newline
    // is trimmed away.
    for (char &c : body) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    QByteArray line;
    // A warning under the journal becomes, for example, "<4>text".
    if (journal)
        line = '<' + QByteArray::number(priority) + '>';
    else
        line = "zelserver: " + QByteArray(level) + ": ";
    return line + body.trimmed() + '\n';
}

void installServerLog()
{
    qInstallMessageHandler(writeLine);
}
