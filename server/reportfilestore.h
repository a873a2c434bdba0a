#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <memory>
#include <optional>

class Database;
class QFile;

// The report texts and dictations of the examinations, one file per examination UID and format in
// the server's files folder, each with its row in tblReportFiles. A new file is written under a
// temporary name and takes the place of the old one only once it is complete, so a reader never
// sees half a file and an upload that breaks off leaves the stored one as it was.
class ReportFileStore
{
public:
    explicit ReportFileStore(QString folder);

    // One file on its way in.
    class Upload
    {
    public:
        bool write(QByteArrayView bytes);
        // The disk starts writing what has come, while more comes or before the commit: the
        // commit's sync, which the client waits for, then has little left to write. Done by
        // write() every few megabytes.
        void startWriteback();
        // Puts the file in place and records it in the database; false (the old file kept) when
        // anything failed, or no examination has the upload's UID.
        bool commit(Database &database, QString *error);

    private:
        friend class ReportFileStore;
        Upload(ReportFileStore &store, QString uid, QString format, std::optional<qint64> status, const QString &path);

        ReportFileStore &m_store;
        QString m_uid;
        QString m_format;
        std::optional<qint64> m_status;
        QSaveFile m_file;
        qint64 m_bytes = 0;
        qint64 m_writtenBack = 0;
        bool m_failed = false;
    };

    // An upload for the examination `uid` (checked when it is committed); nothing (and `error` says
    // why) when the file cannot be created. Needs no database: the data is written as it comes.
    std::unique_ptr<Upload> begin(const QString &uid, const QString &format, std::optional<qint64> status,
                                  QString *error);

    // The stored file, open for reading, or no file (a null pointer) when there is none; nothing
    // (and `error`) when it cannot be opened. The file stays the one opened, even when an upload
    // takes its place meanwhile.
    std::optional<std::unique_ptr<QFile>> open(Database &database, const QString &uid, const QString &format,
                                               QString *error);

    // The file name of an examination's file: its UID when that is a plain one, else a digest.
    static QString fileName(const QString &uid, const QString &format);

private:
    static bool record(Database &database, const Upload &upload, QString *error);

    QString m_folder;
};
