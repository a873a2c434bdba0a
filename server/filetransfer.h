#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QMutex>

#include <functional>
#include <memory>
#include <optional>

class CommandRegistry;
class QIODevice;
class ReplyWriter;
struct CommandContext;
struct CommandRequest;

// The file blocks of the command port, beside the request lines. A PUT carries a file to the server,
// a GET asks for one; the pieces follow each other on the stream without separators, and blanks or
// line ends between them are allowed:
//   PUT UID<uid>/UID FORMAT<format>/FORMAT [STATUS<n>/STATUS] DATA <bytes> /DATA /PUT
//   GET UID<uid>/UID FORMAT<format>/FORMAT [STATUS<n>/STATUS] /GET
// No length is sent: data ends at the first "/DATA" that "/PUT" follows, whatever it is. A wave file
// gives its own length in its RIFF header, which must agree with that end, or the block is refused;
// so is a block beyond the server's size limit, at once, before more of it is written. A PUT is the
// last block of its connection (see CommandSession): what follows its end is never read as a request.
struct FileBlock
{
    enum class Kind { Put, Get };
    Kind kind = Kind::Get;
    QString uid;
    QString format; // as sent, upper case expected ("TXT", "WAV")
    std::optional<qint64> status;
};

// Where the data of one PUT goes as it arrives. The data is written on the network thread, into a
// file of its own; finish() runs on the writer thread with the database, once all data is in.
// Destroyed without finish() (the connection ended half way), it leaves nothing behind.
class FileUpload
{
public:
    virtual ~FileUpload() = default;
    virtual void write(QByteArrayView bytes) = 0;
    // The last of the data is in; finish() follows unless something after it refuses the block.
    virtual void ended() {}
    // All data is in: puts the file in place and records it; the reply to the PUT.
    virtual QByteArray finish(CommandContext &context) = 0;
};

// The answer to a GET: `head` alone (an error, or an answer without a file), or `head`, then `size`
// bytes of `file`, open and read from its start, then `tail`. The file is never read whole: it
// leaves from disk piece by piece as the reader takes it.
struct FileReply
{
    QByteArray head;
    std::shared_ptr<QIODevice> file;
    qint64 size = 0;
    QByteArray tail;
};

// A GET's file on its way from the reader thread that opened it to the connection that sends it.
class OutgoingFile
{
public:
    struct Body
    {
        std::shared_ptr<QIODevice> file;
        qint64 size = 0;
        QByteArray tail;
    };

    // Reader side: the file follows the reply `head`.
    void put(FileReply reply);
    // Network side, given the reply as it came: the file and its end, when that reply is the head
    // they follow (a reply made an error on its way, for one, goes alone).
    std::optional<Body> takeFor(const QByteArray &reply);

private:
    QMutex m_mutex;
    std::optional<FileReply> m_reply;
};

// What a domain registers for a file format: how a PUT of it is taken (on the network thread, with
// no database: the upload only opens its file) and a GET answered (on a reader thread).
struct FileFormatHandler
{
    std::function<std::unique_ptr<FileUpload>(const FileBlock &, const QString &filesDirectory)> put;
    std::function<FileReply(const FileBlock &, CommandContext &)> get;
};

// Reads one file block from the stream of a connection, whatever the pieces it arrives in, holding
// no more of it than a short header and the few bytes that may begin its end marker.
class FileBlockReader
{
public:
    FileBlockReader(const CommandRegistry &registry, QString filesDirectory, qint64 maxFileBytes);
    ~FileBlockReader();

    // True when the stream (after blanks) opens a block; `incomplete` when the bytes so far could
    // still become "PUT" or "GET".
    static bool opensBlock(QByteArrayView bytes, bool *incomplete);

    // Takes the next bytes of the stream; returns how many belong to the block. Once the block is
    // complete the rest is what follows it. A PUT stops after its header until it is admitted: the
    // rest of its bytes are left to the caller to feed again then.
    qsizetype feed(QByteArrayView bytes);
    // A PUT whose header is read and whose examination must be checked before any data is taken.
    bool awaitsAdmission() const { return m_phase == Phase::Admission; }
    const FileBlock &block() const { return m_block; }
    // The PUT may go on, or is refused with `reply` (the connection then ends).
    void admit();
    void refuse(QByteArray reply);
    bool isComplete() const { return m_complete; }
    // A complete block either has its reply already (a refusal) or work for a database worker that
    // makes the reply: storing an upload (a write), reading a file back (a read).
    bool hasWork() const { return bool(m_work); }
    bool workWrites() const { return m_workWrites; }
    // The data ended where its own header said it would (a wave file): the end marker cannot have
    // been inside it, since a marker inside cuts the data short of that length and is refused.
    bool endedAtItsOwnLength() const { return m_workWrites && m_expected >= 0; }
    std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> takeWork();
    // A GET's file, once its work has found one: the connection sends it after the work's reply.
    std::shared_ptr<OutgoingFile> outgoingFile() const { return m_outgoing; }
    // The name the block's replies carry as their function.
    static QString function();
    QByteArray reply() const { return m_reply; }
    // The stream could not be read as a block: after the reply the connection ends.
    bool closeAfter() const { return m_closeAfter; }

private:
    enum class Phase { Header, Admission, Data, Done };

    qsizetype feedHeader(QByteArrayView bytes);
    qsizetype feedData(QByteArrayView bytes);
    void startBlock(const FileBlock &block);
    void fail(int number, const QString &text, bool closeAfter);
    void complete(QByteArray reply);
    bool writeData(qsizetype count);
    qsizetype finishData(qsizetype trailerEnd, qsizetype fed);

    const CommandRegistry &m_registry;
    QString m_filesDirectory;
    qint64 m_maxFileBytes;
    FileBlock m_block;
    std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> m_work;
    bool m_workWrites = false;
    std::shared_ptr<OutgoingFile> m_outgoing;
    Phase m_phase = Phase::Header;
    QByteArray m_header;
    std::unique_ptr<FileUpload> m_upload;

    // Data not yet handed to the upload: it may be where the end marker begins.
    QByteArray m_pending;
    qint64 m_written = 0;
    bool m_kindKnown = false;
    qint64 m_expected = -1; // a wave's length as its RIFF header gives it

    bool m_complete = false;
    bool m_closeAfter = false;
    QByteArray m_reply;
};
