/*
 * Keeps one UTF-8 text file per examination UID in the Drafts folder under the application folder.
 * keep replaces it through QSaveFile, find reads it back and discard deletes it. All three refuse,
 * or do nothing, for an empty UID.
 */
#include "reportdrafts.h"

#include "recorderworkfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

ReportDrafts::ReportDrafts(QString appFolder) : m_appFolder(std::move(appFolder)) {}

QString ReportDrafts::folder() const
{
    return QDir(m_appFolder).filePath(u"Drafts"_s);
}

QString ReportDrafts::path(const QString &uid) const
{
    // The same naming as an unsent dictation's: the UID itself when it is a plain one.
    QString name = RecorderWorkFile::asideName(uid);
    name.chop(4); // ".wav"
    return QDir(folder()).filePath(name + u".txt"_s);
}

bool ReportDrafts::keep(const QString &uid, const QString &text, QString *error)
{
    if (uid.isEmpty()) {
        *error = u"No examination is chosen."_s;
        return false;
    }
    // mkpath also succeeds when the folder is already there, so only a real failure stops the
    // draft.
    if (!QDir().mkpath(folder())) {
        *error = u"The folder "_s + folder() + u" cannot be created."_s;
        return false;
    }
    QSaveFile file(path(uid));
    // QSaveFile writes beside the target and replaces it only on commit, so a failed open, write
    // or commit leaves the earlier draft whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<QString> ReportDrafts::find(const QString &uid) const
{
    if (uid.isEmpty())
        return std::nullopt;
    QFile file(path(uid));
    // A missing or unreadable file reads as no draft.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

void ReportDrafts::discard(const QString &uid)
{
    if (!uid.isEmpty())
        QFile::remove(path(uid));
}
