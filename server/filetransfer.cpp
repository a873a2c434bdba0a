/*
 * Parses PUT and GET file blocks out of a client's byte stream and turns each one into a reply or
 * into a job for a database worker. feed() takes bytes by phase: the header is gathered and parsed
 * again until readHeader() finishes it, then a PUT's data goes piece by piece into a FileUpload
 * until the "/DATA … /PUT" trailer, and the upload's finish() becomes writer work. A GET becomes
 * reader work whose opened file reaches the network thread through a shared OutgoingFile. A PUT
 * that will be stored waits in the Admission phase until admit() is called, and every ending
 * (stored, refused or failed) passes through complete(), which sets the reply and the Done phase.
 */
#include "filetransfer.h"

#include "commandregistry.h"
#include "replywriter.h"
#include "servererrors.h"

#include "wire/wirecodec.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QThread>
#include <QtEndian>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// A block's header is short: the UID, the format and a status. Past this it is not a header.
constexpr qsizetype kHeaderLimit = 4096;
// Longest UID, format and status values in bytes, enforced by readHeader()'s value() even before
// the closing tag has arrived.
constexpr qsizetype kMaxUid = 128;
constexpr qsizetype kMaxFormat = 16;
constexpr qsizetype kMaxStatus = 20;
// Blanks allowed between "/DATA" and "/PUT".
constexpr qsizetype kMaxTrailerBlanks = 16;
// The function name given with every error reply built here, and returned by function().
constexpr QStringView kFunction = u"FileTransfer";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Partial: the bytes end while still agreeing with the literal, so more input may complete it, and
// callers wait rather than reject.
enum class Match { Partial, No, Complete };

// Whether `literal` stands at `at`; Partial when the bytes end inside it.
Match matchAt(QByteArrayView bytes, qsizetype at, QByteArrayView literal)
{
    // Example: bytes "xxPU", at 2, literal "PUT": have is 2 and "PU" equals the first two bytes of
    // "PUT", so Partial. At the very end (have 0) every literal is Partial.
    const qsizetype have = bytes.size() - at;
    if (have < literal.size())
        return bytes.sliced(at) == literal.first(have) ? Match::Partial : Match::No;
    return bytes.sliced(at, literal.size()) == literal ? Match::Complete : Match::No;
}

// The end of a PUT's data at `at`: "/DATA", blanks, "/PUT". `end` is where it stops.
Match trailerAt(QByteArrayView bytes, qsizetype at, qsizetype *end)
{
    Match m = matchAt(bytes, at, "/DATA");
    if (m != Match::Complete)
        return m;
    qsizetype p = at + 5;
    // Blanks that run to the end of the bytes leave p at bytes.size(), where matchAt gives Partial
    // and the caller waits. Example: "/DATA  /PUT" at 0 gives p 7 and *end 11.
    for (qsizetype blanks = 0; p < bytes.size() && isBlank(bytes[p]); ++p) {
        if (++blanks > kMaxTrailerBlanks)
            return Match::No;
    }
    m = matchAt(bytes, p, "/PUT");
    if (m == Match::Complete)
        *end = p + 4;
    return m;
}

// One pass over the header: NeedMore until enough bytes have come, and consumed holds the header's
// length only when Done.
struct HeaderRead
{
    enum class State { NeedMore, Bad, Done } state = State::NeedMore;
    FileBlock block;
    qsizetype consumed = 0;
    QString why;
};

// Reads a block's header from the start of `bytes`.
HeaderRead readHeader(QByteArrayView bytes)
{
    // Each call parses from the start of the whole gathered header, so nothing carries over
    // between calls.
    HeaderRead read;
    qsizetype p = 0;
    const auto skipBlanks = [&] {
        while (p < bytes.size() && isBlank(bytes[p]))
            ++p;
    };
    const auto bad = [&read](const QString &why) {
        read.state = HeaderRead::State::Bad;
        read.why = why;
        return read;
    };
    // Returns false when the header cannot go on (read.state says why).
    const auto expect = [&](QByteArrayView literal) {
        skipBlanks();
        const Match m = matchAt(bytes, p, literal);
        if (m == Match::Complete) {
            p += literal.size();
            return true;
        }
        if (m == Match::No) {
            read.state = HeaderRead::State::Bad;
            read.why = u"the block lacks "_s + QString::fromLatin1(literal);
        }
        return false;
    };
    // Bad only when the bytes left exceed the limit plus the closing tag, so that no later bytes
    // could make the value fit; otherwise it waits. Example: a UID limit of 128 and "/UID" of 4:
    // 133 bytes without "/UID" are Bad, and 132 still wait.
    const auto value = [&](QByteArrayView close, qsizetype limit, QByteArray *out) {
        const qsizetype end = bytes.indexOf(close, p);
        if (end < 0 || end - p > limit) {
            if (bytes.size() - p > limit + close.size()) {
                read.state = HeaderRead::State::Bad;
                read.why = u"the value before "_s + QString::fromLatin1(close) + u" is too long"_s;
            }
            return false;
        }
        *out = bytes.sliced(p, end - p).toByteArray();
        p = end + close.size();
        return true;
    };

    skipBlanks();
    if (matchAt(bytes, p, "PUT") == Match::Complete)
        read.block.kind = FileBlock::Kind::Put;
    else if (matchAt(bytes, p, "GET") == Match::Complete)
        read.block.kind = FileBlock::Kind::Get;
    else
        return bad(u"not a PUT or GET block"_s);
    p += 3;

    QByteArray uid, format, status;
    if (!expect("UID") || !value("/UID", kMaxUid, &uid))
        return read;
    for (char c : uid) {
        if (uchar(c) < 0x21 || uchar(c) > 0x7e)
            return bad(u"the UID holds a character that is not allowed"_s);
    }
    if (uid.isEmpty())
        return bad(u"the UID is empty"_s);
    if (!expect("FORMAT") || !value("/FORMAT", kMaxFormat, &format))
        return read;
    for (char c : format) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return bad(u"the format is not a word"_s);
    }
    skipBlanks();
    // With nothing after the format yet, it cannot tell whether a STATUS follows, so it waits.
    if (p >= bytes.size())
        return read;
    if (bytes[p] == 'S') {
        if (!expect("STATUS") || !value("/STATUS", kMaxStatus, &status))
            return read;
        bool ok = false;
        const qint64 number = status.trimmed().toLongLong(&ok);
        if (!ok)
            return bad(u"the status is not a number"_s);
        read.block.status = number;
    }
    // A PUT's header ends at the word DATA and its data begins at the very next byte; a GET's
    // header ends at "/GET".
    if (!expect(read.block.kind == FileBlock::Kind::Put ? QByteArrayView("DATA") : QByteArrayView("/GET")))
        return read;
    read.block.uid = WireCodec::decode(uid);
    read.block.format = WireCodec::decode(format);
    read.state = HeaderRead::State::Done;
    read.consumed = p;
    return read;
}

// Takes a PUT that cannot be stored, so the stream stays readable, and answers as told.
class RefusedUpload : public FileUpload
{
public:
    // Its writes discard the data, so a refused PUT is still read through to its trailer, and
    // finish() returns the reply it was given.
    explicit RefusedUpload(QByteArray reply) : m_reply(std::move(reply)) {}
    void write(QByteArrayView) override {}
    QByteArray finish(CommandContext &) override { return m_reply; }

private:
    QByteArray m_reply;
};

} // namespace

// The GET job stores its reply here under the mutex on the worker's thread; the network thread
// takes it with takeFor().
void OutgoingFile::put(FileReply reply)
{
    QMutexLocker lock(&m_mutex);
    m_reply = std::move(reply);
}

std::optional<OutgoingFile::Body> OutgoingFile::takeFor(const QByteArray &reply)
{
    QMutexLocker lock(&m_mutex);
    // The stored reply is cleared even when it does not match, so one put() hands out its file at
    // most once.
    std::optional<FileReply> taken = std::exchange(m_reply, std::nullopt);
    // The body goes only with the reply it was stored with: the caller passes the reply bytes it
    // received, and a reply that is not the stored head yields nothing.
    if (!taken || !taken->file || taken->head != reply)
        return std::nullopt;
    return Body{std::move(taken->file), taken->size, std::move(taken->tail)};
}

FileBlockReader::FileBlockReader(const CommandRegistry &registry, QString filesDirectory, qint64 maxFileBytes)
    : m_registry(registry)
    , m_filesDirectory(std::move(filesDirectory))
    , m_maxFileBytes(maxFileBytes)
{
}

FileBlockReader::~FileBlockReader() = default;

// Example: "P" or an empty view gives false with *incomplete true, since more bytes could still
// make "PUT" or "GET"; "POST" gives false and false.
bool FileBlockReader::opensBlock(QByteArrayView bytes, bool *incomplete)
{
    *incomplete = false;
    for (QByteArrayView word : {QByteArrayView("PUT"), QByteArrayView("GET")}) {
        const Match m = matchAt(bytes, 0, word);
        if (m == Match::Complete)
            return true;
        if (m == Match::Partial)
            *incomplete = true;
    }
    return false;
}

qsizetype FileBlockReader::feed(QByteArrayView bytes)
{
    // Admission and Done take no bytes: a held PUT takes more only after admit(), and a finished
    // block only gives its reply.
    switch (m_phase) {
    case Phase::Header:
        return feedHeader(bytes);
    case Phase::Data:
        return feedData(bytes);
    case Phase::Admission:
    case Phase::Done:
        break;
    }
    return 0;
}

void FileBlockReader::admit()
{
    if (m_phase == Phase::Admission)
        m_phase = Phase::Data;
}

// Ends the block with the given reply instead of storing it, and marks the connection to be closed
// after it.
void FileBlockReader::refuse(QByteArray reply)
{
    m_upload.reset();
    m_work = {};
    m_pending.clear();
    m_closeAfter = true;
    complete(std::move(reply));
}

qsizetype FileBlockReader::feedHeader(QByteArrayView bytes)
{
    // `before` bytes were held from earlier calls, so used is the part of this call's bytes that
    // the header took. Example: 10 held and a 25-byte header give 15 used; the rest is left to the
    // caller or fed on as data.
    const qsizetype before = m_header.size();
    m_header.append(bytes);
    const HeaderRead read = readHeader(m_header);
    switch (read.state) {
    case HeaderRead::State::NeedMore:
        if (m_header.size() > kHeaderLimit)
            fail(ServerErrors::RequestTooLong, u"The block header is longer than 4096 bytes"_s, true);
        return bytes.size();
    case HeaderRead::State::Bad:
        fail(ServerErrors::MalformedRequest, u"The file block cannot be read: "_s + read.why, true);
        return bytes.size();
    case HeaderRead::State::Done:
        break;
    }
    const qsizetype used = read.consumed - before;
    m_header.clear();
    m_block = read.block;
    startBlock(read.block);
    // A GET, or a block answered at once, ends with its header; the bytes after it belong to what
    // follows.
    if (m_phase != Phase::Data)
        return used;
    // A PUT that will be stored waits for its examination to be checked before its data.
    if (!dynamic_cast<RefusedUpload *>(m_upload.get())) {
        m_phase = Phase::Admission;
        return used;
    }
    // A refused upload checks nothing before its data, so the rest of this chunk goes straight on
    // as data.
    return used + feedData(bytes.sliced(used));
}

void FileBlockReader::startBlock(const FileBlock &block)
{
    const FileFormatHandler *handler = m_registry.findFileFormat(block.format);
    const bool put = block.kind == FileBlock::Kind::Put;
    const QByteArray unknown = ReplyWriter::errorReply(
        ServerErrors::BadArgument, QString(u"The server keeps no files of the format '"_s + block.format + u"'"_s),
        kFunction);
    // Only the lookup and the upload's creation run inside this try; the GET handler itself runs
    // later, inside the job.
    try {
        if (!put) {
            if (!handler || !handler->get) {
                complete(unknown);
                return;
            }
            // The file is opened where its name is looked up, so it is the one the database names
            // even if an upload replaces it meanwhile; it is read on this (the network) thread.
            m_outgoing = std::make_shared<OutgoingFile>();
            // The job runs on a worker thread; it captures the network thread so the file can be
            // moved there before the network thread reads it.
            m_work = [get = handler->get, block, outgoing = m_outgoing, network = QThread::currentThread()](
                         const CommandRequest &, ReplyWriter &reply, CommandContext &context) {
                FileReply answer = get(block, context);
                if (answer.file) {
                    answer.file->moveToThread(network);
                    const QByteArray head = answer.head;
                    outgoing->put(std::move(answer));
                    reply.raw(head);
                    return;
                }
                reply.raw(std::move(answer.head));
            };
            // The GET's work is marked as not writing, and its reply is empty because the job
            // writes the reply itself.
            m_workWrites = false;
            complete({});
            return;
        }
        m_upload = handler && handler->put ? handler->put(block, m_filesDirectory) : nullptr;
    } catch (const std::exception &e) {
        const QByteArray broken = ReplyWriter::errorReply(
            ServerErrors::HandlerFailure, QString(u"The file transfer failed: "_s + QString::fromLocal8Bit(e.what())),
            kFunction);
        if (!put) {
            complete(broken);
            return;
        }
        m_upload = std::make_unique<RefusedUpload>(broken);
    }
    // "FAILED DATA" when a handler exists but gave no upload, the unknown-format reply when none
    // exists; either way the data is still read to its end.
    if (!m_upload)
        m_upload = std::make_unique<RefusedUpload>(handler ? QByteArray("FAILED DATA") : unknown);
    m_phase = Phase::Data;
}

bool FileBlockReader::writeData(qsizetype count)
{
    if (count <= 0)
        return true;
    // Example: a limit of 64 MiB, 67108864 bytes, appears in the message as 67108864 >> 20 = 64.
    if (m_written + count > m_maxFileBytes) {
        fail(ServerErrors::FileTooLarge,
             u"The file is larger than the "_s + QString::number(m_maxFileBytes >> 20)
                 + u" MiB the server takes; nothing was stored"_s,
             true);
        return false;
    }
    if (m_expected >= 0 && m_written + count > m_expected) {
        fail(ServerErrors::FileRefused,
             u"The wave file's data goes on past the length its header gives ("_s + QString::number(m_expected)
                 + u" bytes); nothing was stored"_s,
             true);
        return false;
    }
    // Only the first count bytes go out; the rest, which may be the start of the trailer, stay in
    // m_pending.
    m_upload->write(QByteArrayView(m_pending).first(count));
    m_written += count;
    m_pending.remove(0, count);
    return true;
}

qsizetype FileBlockReader::finishData(qsizetype trailerEnd, qsizetype fed)
{
    if (m_expected >= 0 && m_written != m_expected) {
        fail(ServerErrors::FileRefused,
             u"The wave file ends after "_s + QString::number(m_written) + u" bytes, but its header gives "_s
                 + QString::number(m_expected) + u"; nothing was stored"_s,
             true);
        return fed;
    }
    // writeData(p) has already removed everything before the trailer, so trailerEnd is the
    // trailer's end in m_pending and leftover is what follows "/PUT". Example: fed 100, with an
    // 11-byte trailer and 20 more bytes pending: leftover 20, and 80 are returned as taken.
    const qsizetype leftover = m_pending.size() - trailerEnd;
    m_pending.clear();
    // Putting the file in place and recording it is the writer's work; a failure there is the job's
    // error reply.
    m_upload->ended();
    // Moved into a shared_ptr so that the lambda, and with it the std::function, can be copied.
    std::shared_ptr<FileUpload> upload(std::move(m_upload));
    m_work = [upload](const CommandRequest &, ReplyWriter &reply, CommandContext &context) {
        reply.raw(upload->finish(context));
    };
    // The finished PUT is writer work: placing and recording the file changes the database.
    m_workWrites = true;
    complete({});
    return fed - leftover;
}

qsizetype FileBlockReader::feedData(QByteArrayView bytes)
{
    m_pending.append(bytes);
    const qsizetype fed = bytes.size();
    qsizetype end = -1;

    if (!m_kindKnown) {
        // The first bytes say whether the data is a wave file, which gives its own length.
        if (m_pending.size() < 12 && matchAt(m_pending, 0, "RIFF") != Match::No
            && trailerAt(m_pending, 0, &end) != Match::Complete)
            return fed;
        // Fewer than 12 bytes that could still be a RIFF header wait above; a complete trailer at
        // 0 settles it as empty data.
        m_kindKnown = true;
        if (m_pending.size() >= 12 && m_pending.startsWith("RIFF") && QByteArrayView(m_pending).sliced(8, 4) == "WAVE") {
            // The RIFF size field counts the bytes after its own 8. Example: a field of 36 gives
            // 44 expected bytes in all.
            m_expected = 8 + qint64(qFromLittleEndian<quint32>(m_pending.constData() + 4));
            if (m_expected > m_maxFileBytes) {
                fail(ServerErrors::FileTooLarge,
                     u"The wave file says it is "_s + QString::number(m_expected) + u" bytes long, more than the "_s
                         + QString::number(m_maxFileBytes >> 20) + u" MiB the server takes; nothing was stored"_s,
                     true);
                return fed;
            }
        }
    }

    // The data ends at the first end marker, whatever the data is; only bytes that cannot be its
    // beginning are written on.
    for (qsizetype p = m_pending.indexOf('/'); p >= 0; p = m_pending.indexOf('/', p + 1)) {
        // Example: m_pending "abc/DA": the '/' at 3 is Partial, so "abc" is written and "/DA" is
        // held until more bytes come. A '/' that cannot begin the trailer is passed over and
        // written with the data.
        const Match m = trailerAt(m_pending, p, &end);
        if (m == Match::No)
            continue;
        if (!writeData(p))
            return fed;
        if (m == Match::Complete)
            return finishData(end - p, fed);
        return fed; // the marker may be beginning: wait for the rest
    }
    // No marker or marker start anywhere: every pending byte is data. When a limit is passed here,
    // fail() has already set the reply.
    writeData(m_pending.size());
    return fed;
}

// Drops the upload, the work and the pending data, and ends the block with an error reply;
// closeAfter tells the caller whether the connection closes after it.
void FileBlockReader::fail(int number, const QString &text, bool closeAfter)
{
    m_upload.reset();
    m_work = {};
    m_pending.clear();
    m_closeAfter = closeAfter;
    complete(ReplyWriter::errorReply(number, text, kFunction));
}

std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> FileBlockReader::takeWork()
{
    // Exchanged so the work is handed out once and the reader keeps none of it.
    return std::exchange(m_work, {});
}

QString FileBlockReader::function()
{
    return kFunction.toString();
}

// complete({}) follows the setting of m_work, whose job then writes the reply.
void FileBlockReader::complete(QByteArray reply)
{
    m_upload.reset();
    m_reply = std::move(reply);
    m_complete = true;
    m_phase = Phase::Done;
}
