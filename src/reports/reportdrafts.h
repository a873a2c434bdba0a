#pragma once

#include <QString>

#include <optional>

// What keeps a typed report from being lost before the server has it. While a report window holds
// text the server has not confirmed, the text is kept in the folder Drafts of the application folder,
// one file per examination UID (UTF-8, so nothing typed is lost to the code page): written a moment
// after each change and before every save, removed once the server answers "DATA SAVED" or the user
// cancels the report. A time-out, "FAILED DATA", a server restart or a crash of the client leave it,
// and the report window offers it again when it next opens the report of that examination.
class ReportDrafts
{
public:
    explicit ReportDrafts(QString appFolder);

    QString folder() const;
    QString path(const QString &uid) const;

    // Keeps (replaces) the text of the examination `uid`; false, with the reason, when it cannot.
    bool keep(const QString &uid, const QString &text, QString *error);
    // The text kept for `uid`; nothing when there is none.
    std::optional<QString> find(const QString &uid) const;
    void discard(const QString &uid);

private:
    QString m_appFolder;
};
