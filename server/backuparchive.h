#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QByteArrayView>

#include <functional>
#include <optional>

// One backup as one file, written and read with Qt alone:
//
//     "ZELBAK01"                       8 bytes
//     the entries' data, back to back  (the database copy, then each report text and dictation)
//     the manifest                     UTF-8 JSON: every entry's name, size and SHA-256 in file order
//     the manifest's length            8 bytes, big-endian
//     the manifest's SHA-256           32 bytes
//     "ZELEND01"                       8 bytes
//
// Every byte of the file is covered by a check: the two marks are compared, the entries and the
// manifest have their digests, and the manifest's length and the entries' sizes must add up to the
// file's size exactly, so a changed length or digest in the end shows as a manifest that no longer
// matches. A backup with any byte changed is therefore told apart from a sound one, and the check
// that fails names the part.
struct BackupEntry
{
    QString name;
    qint64 offset = 0;
    qint64 size = 0;
    QByteArray sha256;
};

class BackupArchiveWriter
{
public:
    // The file appears under `path` only once commit() has written it whole and flushed it to disk;
    // until then it is a temporary file beside it, removed if the writer is dropped.
    explicit BackupArchiveWriter(const QString &path);

    bool open(QString *error);
    // Copies a file into the archive as the entry `name`, hashing it on the way.
    bool addFile(const QString &name, const QString &sourcePath, QString *error);
    // Writes the manifest (`description` with the list of entries added) and the end, syncs the file
    // to disk, renames it into place and syncs its folder.
    bool commit(QJsonObject description, QString *error);

    qsizetype entryCount() const { return m_entries.size(); }

private:
    bool put(const char *data, qint64 size, QString *error);

    QSaveFile m_file;
    QList<BackupEntry> m_entries;
    qint64 m_offset = 0;
};

class BackupArchiveReader
{
public:
    // Opens a backup and checks its frame: both marks, the manifest against its digest, and that the
    // entries the manifest lists fill the file up to the manifest exactly. The entries' own data is
    // checked by checkEntry() or as it is extracted.
    bool open(const QString &path, QString *error);

    const QJsonObject &manifest() const { return m_manifest; }
    const QList<BackupEntry> &entries() const { return m_entries; }
    std::optional<BackupEntry> entry(const QString &name) const;

    // Reads the entry and compares it with its digest.
    bool checkEntry(const BackupEntry &entry, QString *error);
    // Writes the entry to `target` (under a temporary name, renamed and synced once whole) only if
    // its data matches its digest; else nothing is left at `target`.
    bool extract(const BackupEntry &entry, const QString &target, QString *error, const QByteArray &prefix = {});
    // The first `bytes` bytes of the entry (fewer when it is shorter), unchecked.
    std::optional<QByteArray> head(const BackupEntry &entry, qint64 bytes, QString *error);

private:
    bool readEntry(const BackupEntry &entry, const std::function<bool(QByteArrayView)> &sink, QString *error);
    QString damaged(const BackupEntry &entry) const;

    QString m_path;
    QJsonObject m_manifest;
    QList<BackupEntry> m_entries;
    QHash<QString, qsizetype> m_byName;
};

// Flushes a written file's folder to disk, so a rename into it survives a power cut.
bool syncFolderOf(const QString &path, QString *error);
