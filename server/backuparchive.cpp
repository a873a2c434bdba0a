/*
 * Writes and reads a backup archive: a start mark, each entry's bytes back to back, a JSON
 * manifest, then a trailer holding the manifest's length, its SHA-256 and an end mark. The writer
 * streams files in through one QSaveFile and records each entry's name, size and digest, and
 * commit() appends the manifest and trailer and syncs the file to disk before renaming it. The
 * reader finds the trailer from the file's end, checks the manifest against its digest, and
 * rebuilds every entry's offset by adding up the sizes in manifest order. Entries are checked or
 * extracted one at a time by streaming them again and comparing each one's digest.
 */
#include "backuparchive.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The two marks are the same length (8 bytes), which the trailer size and the reader's offsets
// rely on.
constexpr QByteArrayView kStartMark = "ZELBAK01";
constexpr QByteArrayView kEndMark = "ZELEND01";
constexpr qint64 kDigestBytes = 32;
// 8 bytes of big-endian manifest length, the manifest's 32-byte SHA-256, then the 8-byte end mark:
// 48 bytes in all.
constexpr qint64 kTrailerBytes = 8 + kDigestBytes + 8;
// 1 MiB read and write buffer, so memory use does not grow with the size of an entry.
constexpr qint64 kChunk = 1 << 20;
// A manifest lists one line or so per file: far below this even for a large department.
constexpr qint64 kLargestManifest = qint64(256) << 20;

// Flushes Qt's buffer first, because fsync only reaches bytes the kernel already holds.
bool syncFile(QFileDevice &file, QString *error)
{
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        *error = u"cannot write "_s + file.fileName() + u" to disk: "_s + file.errorString();
        return false;
    }
    return true;
}

} // namespace

// Syncs the directory that holds `path`, so that a rename or creation within it survives a power
// cut and not just the file's contents.
bool syncFolderOf(const QString &path, QString *error)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        *error = u"cannot write the folder of "_s + path + u" to disk"_s;
        return false;
    }
    ::close(descriptor);
    return true;
}

BackupArchiveWriter::BackupArchiveWriter(const QString &path)
    : m_file(path)
{
}

bool BackupArchiveWriter::open(QString *error)
{
    // A backup holds every patient and the users' password digests: only its owner reads it,
    // whatever the folder it is written to lets others do.
    if (!m_file.open(QIODevice::WriteOnly)
        || !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = u"cannot create "_s + m_file.fileName() + u": "_s + m_file.errorString();
        m_file.cancelWriting();
        return false;
    }
    // The start mark is the first thing written, so every entry offset comes after it.
    return put(kStartMark.data(), kStartMark.size(), error);
}

// Every byte of the archive passes through here, which keeps m_offset equal to the number of bytes
// written so far; any failure discards the temporary file.
bool BackupArchiveWriter::put(const char *data, qint64 size, QString *error)
{
    if (m_file.write(data, size) != size) {
        *error = u"cannot write "_s + m_file.fileName() + u": "_s + m_file.errorString();
        m_file.cancelWriting();
        return false;
    }
    // addFile records this running count as the next entry's offset.
    m_offset += size;
    return true;
}

bool BackupArchiveWriter::addFile(const QString &name, const QString &sourcePath, QString *error)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + sourcePath + u": "_s + source.errorString();
        return false;
    }
    // The entry starts at the current end of the archive; its size and digest are filled in as its
    // bytes are copied.
    BackupEntry entry{name, m_offset, 0, {}};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0) {
            *error = u"cannot read "_s + sourcePath + u": "_s + source.errorString();
            return false;
        }
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        if (!put(buffer.constData(), got, error))
            return false;
        // The size counts the bytes actually read, not what QFileInfo reported, so a file that
        // changes during the copy still gets a size that matches its digest.
        entry.size += got;
    }
    entry.sha256 = hash.result();
    m_entries.append(entry);
    return true;
}

// Must come last: entries added after it would not be listed, and the file only takes its final
// name here.
bool BackupArchiveWriter::commit(QJsonObject description, QString *error)
{
    QJsonArray entries;
    for (const BackupEntry &entry : std::as_const(m_entries)) {
        entries.append(QJsonObject{{u"name"_s, entry.name},
                                   {u"size"_s, entry.size},
                                   {u"sha256"_s, QString::fromLatin1(entry.sha256.toHex())}});
    }
    description.insert(u"entries"_s, entries);
    const QByteArray manifest = QJsonDocument(description).toJson(QJsonDocument::Indented);
    QByteArray trailer(8, '\0');
    // Example: a 300-byte manifest gives the length bytes 00 00 00 00 00 00 01 2C.
    qToBigEndian<quint64>(quint64(manifest.size()), trailer.data());
    trailer += QCryptographicHash::hash(manifest, QCryptographicHash::Sha256);
    trailer += kEndMark.toByteArray();
    if (!put(manifest.constData(), manifest.size(), error) || !put(trailer.constData(), trailer.size(), error))
        return false;
    // On disk before it takes its name: a power cut after the rename must not leave a named backup
    // whose data never reached the disk.
    if (!syncFile(m_file, error)) {
        m_file.cancelWriting();
        return false;
    }
    // QSaveFile::commit renames the temporary file onto the target name, so a failed backup never
    // replaces an earlier file of that name.
    if (!m_file.commit()) {
        *error = u"cannot write "_s + m_file.fileName() + u": "_s + m_file.errorString();
        return false;
    }
    // Makes the rename itself durable.
    return syncFolderOf(m_file.fileName(), error);
}

// Resets all state first, so a reader can be opened again on another path; on failure the lists
// may hold nothing or only part of the manifest.
bool BackupArchiveReader::open(const QString &path, QString *error)
{
    m_path = path;
    m_entries.clear();
    m_byName.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + path + u": "_s + file.errorString();
        return false;
    }
    const qint64 size = file.size();
    // The smallest valid file is 56 bytes: the start mark plus the trailer, with no manifest bytes
    // and no entries.
    if (size < kStartMark.size() + kTrailerBytes || file.read(kStartMark.size()) != kStartMark) {
        *error = path + u" is not a zelserver backup (its first bytes are not those of one)"_s;
        return false;
    }
    file.seek(size - kTrailerBytes);
    const QByteArray trailer = file.read(kTrailerBytes);
    // The end mark is checked before anything else in the trailer is trusted.
    if (trailer.size() != kTrailerBytes || QByteArrayView(trailer).sliced(8 + kDigestBytes) != kEndMark) {
        *error = path + u" is cut short or its end is damaged (the end mark is missing)"_s;
        return false;
    }
    const quint64 manifestSize = qFromBigEndian<quint64>(trailer.constData());
    const qint64 manifestEnd = size - kTrailerBytes;
    // The 256 MiB cap is tested first so that the cast to qint64 cannot turn a huge stored length
    // negative; the length also must not reach back into the start mark.
    if (manifestSize > quint64(kLargestManifest) || qint64(manifestSize) > manifestEnd - kStartMark.size()) {
        *error = path + u": the manifest is damaged (its recorded length does not fit the file)"_s;
        return false;
    }
    // Example: a 1000-byte file with a 100-byte manifest has its manifest at 852..951 and its
    // trailer at 952..999, so its entries must fill 8..851.
    const qint64 manifestStart = manifestEnd - qint64(manifestSize);
    file.seek(manifestStart);
    const QByteArray manifest = file.read(qint64(manifestSize));
    if (manifest.size() != qint64(manifestSize)
        || QCryptographicHash::hash(manifest, QCryptographicHash::Sha256) != trailer.mid(8, kDigestBytes)) {
        *error = path + u": the manifest is damaged (its SHA-256 does not match)"_s;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(manifest, &parseError);
    if (!document.isObject()) {
        *error = path + u": the manifest cannot be read: "_s + parseError.errorString();
        return false;
    }
    m_manifest = document.object();
    // Offsets are never stored in the manifest; each one follows from the sizes of the entries
    // listed before it.
    qint64 offset = kStartMark.size();
    for (const QJsonValue &value : m_manifest.value(u"entries"_s).toArray()) {
        const QJsonObject object = value.toObject();
        // A missing or non-numeric size becomes -1, which the check below rejects.
        BackupEntry entry{object.value(u"name"_s).toString(), offset, qint64(object.value(u"size"_s).toDouble(-1)),
                          QByteArray::fromHex(object.value(u"sha256"_s).toString().toLatin1())};
        // Comparing the size with the space left, and not with offset plus size, keeps a very
        // large stored size from overflowing.
        if (entry.name.isEmpty() || entry.size < 0 || entry.sha256.size() != kDigestBytes
            || entry.size > manifestStart - offset) {
            *error = path + u": the manifest's entry "_s + QString::number(m_entries.size() + 1)
                     + u" does not fit the file"_s;
            return false;
        }
        offset += entry.size;
        m_byName.insert(entry.name, m_entries.size());
        m_entries.append(entry);
    }
    // Bytes between the last entry and the manifest that no entry covers also make the file
    // invalid.
    if (offset != manifestStart) {
        *error = path + u": the entries the manifest lists do not fill the file up to it"_s;
        return false;
    }
    return true;
}

// With duplicate names the later entry wins in m_byName, though both stay in m_entries.
std::optional<BackupEntry> BackupArchiveReader::entry(const QString &name) const
{
    const auto found = m_byName.constFind(name);
    if (found == m_byName.cend())
        return std::nullopt;
    return m_entries.at(*found);
}

QString BackupArchiveReader::damaged(const BackupEntry &entry) const
{
    return m_path + u": "_s + entry.name + u" is damaged (its SHA-256 does not match the manifest)"_s;
}

// Reads one entry from the archive, hands each piece to `sink` (which may refuse it, having said
// why) and compares the entry's digest; what checking and extracting share.
bool BackupArchiveReader::readEntry(const BackupEntry &entry, const std::function<bool(QByteArrayView)> &sink,
                                    QString *error)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(entry.offset)) {
        *error = u"cannot read "_s + m_path + u": "_s + file.errorString();
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    // Reads at most the entry's size, so the manifest that follows is never passed to the sink.
    for (qint64 left = entry.size; left > 0;) {
        const qint64 got = file.read(buffer.data(), std::min(left, kChunk));
        // Zero bytes read before the entry is complete means the file is shorter than the manifest
        // says.
        if (got <= 0) {
            *error = u"cannot read "_s + m_path + u": "_s + file.errorString();
            return false;
        }
        const QByteArrayView piece(buffer.constData(), got);
        hash.addData(piece);
        if (!sink(piece))
            return false;
        left -= got;
    }
    if (hash.result() != entry.sha256) {
        *error = damaged(entry);
        return false;
    }
    return true;
}

// Reads the whole entry only to compare its digest, with a sink that keeps nothing.
bool BackupArchiveReader::checkEntry(const BackupEntry &entry, QString *error)
{
    return readEntry(entry, [](QByteArrayView) { return true; }, error);
}

// `prefix` is written to the target before the entry's bytes and is not part of the digest that is
// compared.
bool BackupArchiveReader::extract(const BackupEntry &entry, const QString &target, QString *error,
                                  const QByteArray &prefix)
{
    QSaveFile out(target);
    // Writes go to a temporary file; the target's name is only taken by commit() below.
    if (!out.open(QIODevice::WriteOnly) || out.write(prefix) != prefix.size()) {
        *error = u"cannot write "_s + target + u": "_s + out.errorString();
        return false;
    }
    const auto write = [&](QByteArrayView piece) {
        if (out.write(piece.data(), piece.size()) == piece.size())
            return true;
        *error = u"cannot write "_s + target + u": "_s + out.errorString();
        return false;
    };
    // A damaged entry leaves the QSaveFile uncommitted: the target's name is never taken.
    if (!readEntry(entry, write, error) || !syncFile(out, error))
        return false;
    if (!out.commit()) {
        *error = u"cannot write "_s + target + u": "_s + out.errorString();
        return false;
    }
    return syncFolderOf(target, error);
}

// Returns the first `bytes` bytes of an entry, or fewer when the entry is smaller, without
// comparing any digest.
std::optional<QByteArray> BackupArchiveReader::head(const BackupEntry &entry, qint64 bytes, QString *error)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(entry.offset)) {
        *error = u"cannot read "_s + m_path + u": "_s + file.errorString();
        return std::nullopt;
    }
    // May return fewer bytes than asked for if the archive ends early; the caller sees this only
    // from the returned size.
    return file.read(std::min(bytes, entry.size));
}
