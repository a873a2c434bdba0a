#include "reportfilestore.h"

#include "database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// How much of an upload may wait in the page cache before the disk is asked to start writing it.
constexpr qint64 kWritebackBytes = 4 * 1024 * 1024;

// A UID that may name its file itself: the characters UIDs are made of, no more. Everything else,
// and a UID that looks like the name of another UID's file, is named by a digest.
bool isPlain(const QString &uid)
{
    if (uid.isEmpty() || uid.size() > 100 || uid.startsWith(u'.'))
        return false;
    for (QChar c : uid) {
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
                        || c == u'.' || c == u'-' || c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

QString digestName(const QString &uid)
{
    return u"uid-"_s + QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The names this store gave before every UID had a name of its own; still read.
QString earlierFileName(const QString &uid, const QString &format)
{
    return (isPlain(uid) ? uid : digestName(uid)) + u'.' + format.toLower();
}

} // namespace

ReportFileStore::ReportFileStore(QString folder)
    : m_folder(std::move(folder))
{
}

QString ReportFileStore::fileName(const QString &uid, const QString &format)
{
    const QString extension = u'.' + format.toLower();
    // A UID is digits and dots; anything else the client sends never becomes part of a path. Two
    // UIDs never share a name: not "uid-" followed by another UID's digest, and not two that differ
    // only in case, which a files folder on a share may not tell apart.
    const bool ownName = isPlain(uid) && !uid.startsWith(u"uid-"_s, Qt::CaseInsensitive) && uid == uid.toLower();
    return (ownName ? uid : digestName(uid)) + extension;
}

ReportFileStore::Upload::Upload(ReportFileStore &store, QString uid, QString format, std::optional<qint64> status,
                                const QString &path)
    : m_store(store)
    , m_uid(std::move(uid))
    , m_format(std::move(format))
    , m_status(status)
    , m_file(path)
{
}

bool ReportFileStore::Upload::write(QByteArrayView bytes)
{
    if (m_failed)
        return false;
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        m_failed = true;
        m_file.cancelWriting();
        return false;
    }
    m_bytes += bytes.size();
    if (m_bytes - m_writtenBack >= kWritebackBytes)
        startWriteback();
    return true;
}

void ReportFileStore::Upload::startWriteback()
{
    m_writtenBack = m_bytes;
#ifdef Q_OS_LINUX
    // Starts the disk writing what has come so far without waiting for it; the commit's sync then
    // finds little left to do.
    if (!m_failed && m_file.flush())
        ::sync_file_range(m_file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool ReportFileStore::Upload::commit(Database &database, QString *error)
{
    QSqlQuery study = database.prepare(u"SELECT COUNT(*) FROM tblStudies WHERE StudyUID = :uid"_s);
    study.bindValue(u":uid"_s, m_uid);
    if (!Database::run(study, error)) {
        m_file.cancelWriting();
        return false;
    }
    if (!study.next() || study.value(0).toLongLong() == 0) {
        if (error)
            *error = u"no examination has the UID "_s + m_uid.left(64);
        m_file.cancelWriting();
        return false;
    }
    study.finish();
    if (m_failed || !m_file.commit()) {
        if (error)
            *error = u"cannot write "_s + m_file.fileName() + u": "_s + m_file.errorString();
        return false;
    }
    return ReportFileStore::record(database, *this, error);
}

std::unique_ptr<ReportFileStore::Upload> ReportFileStore::begin(const QString &uid, const QString &format,
                                                                std::optional<qint64> status, QString *error)
{
    const QString path = QDir(m_folder).filePath(fileName(uid, format));
    std::unique_ptr<Upload> upload(new Upload(*this, uid, format.toUpper(), status, path));
    if (!upload->m_file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = u"cannot create "_s + path + u": "_s + upload->m_file.errorString();
        return nullptr;
    }
    return upload;
}

bool ReportFileStore::record(Database &database, const Upload &upload, QString *error)
{
    QSqlQuery row = database.prepare(
        u"INSERT INTO tblReportFiles (StudyUID, Format, Status, FileName, ByteCount, SavedAt)"
        u" VALUES (:uid, :format, :status, :file, :bytes, "_s + database.dialect().currentTimestamp() + u")"
        u" ON CONFLICT (StudyUID, Format) DO UPDATE SET Status = excluded.Status, FileName = excluded.FileName,"
        u" ByteCount = excluded.ByteCount, SavedAt = excluded.SavedAt"_s);
    row.bindValue(u":uid"_s, upload.m_uid);
    row.bindValue(u":format"_s, upload.m_format);
    row.bindValue(u":status"_s, upload.m_status ? QVariant(*upload.m_status) : QVariant());
    row.bindValue(u":file"_s, fileName(upload.m_uid, upload.m_format));
    row.bindValue(u":bytes"_s, upload.m_bytes);
    return Database::run(row, error);
}

std::optional<std::unique_ptr<QFile>> ReportFileStore::open(Database &database, const QString &uid,
                                                            const QString &format, QString *error)
{
    QSqlQuery row = database.prepare(
        u"SELECT FileName FROM tblReportFiles WHERE StudyUID = :uid AND Format = :format"_s);
    row.bindValue(u":uid"_s, uid);
    row.bindValue(u":format"_s, format.toUpper());
    if (!Database::run(row, error))
        return std::nullopt;
    if (!row.next())
        return std::unique_ptr<QFile>();
    const QString name = row.value(0).toString();
    row.finish();
    // Only names this store gives: a row cannot point the server at another file. A file stored
    // under the earlier name of its UID is read there, unless that name could be another UID's.
    const bool earlier = name == earlierFileName(uid, format) && name != fileName(uid, format)
                         && !uid.startsWith(u"uid-"_s, Qt::CaseInsensitive) && isPlain(uid);
    if (name != fileName(uid, format) && !earlier)
        return std::unique_ptr<QFile>();
    auto file = std::make_unique<QFile>(QDir(m_folder).filePath(name));
    if (!file->exists())
        return std::unique_ptr<QFile>();
    if (!file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"cannot read "_s + file->fileName() + u": "_s + file->errorString();
        return std::nullopt;
    }
    return file;
}
