#include "commandsession.h"

#include "auditpolicy.h"
#include "audittrail.h"

#include "commandcontext.h"
#include "commandjob.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "databaseworker.h"
#include "filetransfer.h"
#include "replywriter.h"
#include "securechannel.h"
#include "serveroptions.h"
#include "servererrors.h"
#include "workstationlogons.h"

#include "wire/wirecodec.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpSocket>
#include <QVariant>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(accessLog, "zelserver.access")

namespace {

constexpr QByteArrayView kHead = "CMD";
constexpr QByteArrayView kEnd = "/CMD";
constexpr qsizetype kMaxKeyword = 64;
// How much the socket may read ahead for us while a request is served; beyond it TCP holds the
// sender back.
constexpr qint64 kSocketBuffer = 256 * 1024;
// A client sends nothing after a PUT until its reply; bytes that come this soon after its end
// belong to its data, which then held the end marker: the block is refused whole.
constexpr int kUploadQuietMs = 50;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isKeyword(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxKeyword)
        return false;
    for (char c : bytes) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

CommandSession::CommandSession(QTcpSocket *socket, const CommandRegistry &registry, Pools pools, Admission admission,
                               const ServerOptions &options, const QString &filesDirectory, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_registry(registry)
    , m_pools(pools)
    , m_admission(admission)
    , m_address(socket->peerAddress().toString())
    , m_options(options)
    , m_filesDirectory(filesDirectory)
    , m_sender(socket, options.replyDelayMs, options.replyPieceSize, options.pieceGapMs)
    , m_channel(std::make_shared<ReplyChannel>(this, static_cast<ReplySink *>(this)))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kSocketBuffer);
    connect(&m_timer.timer(), &QTimer::timeout, this, &CommandSession::onTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &CommandSession::onReadyRead);
    onBytesSent(m_socket, this, &CommandSession::scheduleProgressCheck);
    connect(&m_sender, &PacedSender::wrote, this, &CommandSession::scheduleProgressCheck);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Replies may leave from the worker itself where nothing stands between it and the socket: no
    // encryption, no pacing.
    m_writesDirectly = !qobject_cast<QSslSocket *>(m_socket) && options.replyDelayMs <= 0 && options.replyPieceSize <= 0;
    if (m_writesDirectly)
        m_channel->writeDirectlyTo(m_socket->socketDescriptor());
    m_timer.start(qMax(1, qMin(options.firstRequestTimeoutMs, options.idleTimeoutMs)));
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

CommandSession::~CommandSession()
{
    // A job still running for this connection finds the channel closed and stops.
    m_channel->close();
}

qint64 CommandSession::queuedBytes() const
{
    return m_sender.heldBytes() + unsentBytes(m_socket);
}

qint64 CommandSession::clientWaitNs() const
{
    // Cut off in the middle, an upload would be lost and have to come again whole.
    if (m_closing || m_block)
        return -1;
    return m_timer.waitedNs();
}

void CommandSession::onReadyRead()
{
    if (m_closing) {
        m_socket->readAll(); // the stream is finished with; what follows is dropped
        return;
    }
    // While a request is served, later requests wait in the socket: replies keep their order, and a
    // client that does not read its replies is held back by TCP instead of filling the server.
    if (m_busy)
        return;
    if (m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        if (m_block) {
            // File data goes on to its file, never into the request buffer; it is progress if it
            // keeps the block's pace.
            m_blockBytes += bytes.size();
            watchBlockPace();
            feedBlock(bytes);
        } else {
            m_buffer += bytes;
        }
    }
    processBuffer();
}

void CommandSession::processBuffer()
{
    while (!m_closing && !m_busy) {
        qsizetype blanks = 0;
        while (blanks < m_buffer.size() && isBlank(m_buffer.at(blanks)))
            ++blanks;
        if (blanks > 0) {
            m_buffer.remove(0, blanks);
            m_searchFrom = 0;
        }
        if (m_buffer.isEmpty())
            return;
        if (!m_admitted && !admit())
            return;

        bool blockBegun = false;
        if (FileBlockReader::opensBlock(m_buffer, &blockBegun)) {
            m_block = std::make_unique<FileBlockReader>(m_registry, m_filesDirectory, m_options.maxFileBytes);
            m_searchFrom = 0;
            m_blockClock.start();
            m_blockBytes = m_buffer.size();
            watchBlockPace();
            feedBlock(std::exchange(m_buffer, {}));
            continue;
        }
        if (blockBegun)
            return; // "P" or "GE" so far

        const qsizetype headBytes = qMin(m_buffer.size(), kHead.size());
        if (std::memcmp(m_buffer.constData(), kHead.data(), size_t(headBytes)) != 0) {
            refuse(ServerErrors::MalformedRequest, u"The request does not begin with CMD"_s, u"Framing"_s, true);
            return;
        }
        const qsizetype end = m_buffer.indexOf(kEnd, qMax(m_searchFrom, kHead.size()));
        if (end < 0) {
            if (m_buffer.size() > m_options.maxRequestBytes) {
                refuse(ServerErrors::RequestTooLong,
                       u"The request is longer than "_s + QString::number(m_options.maxRequestBytes)
                           + u" bytes without /CMD"_s,
                       u"Framing"_s, true);
                return;
            }
            // "/CMD" may already have begun in the last bytes.
            m_searchFrom = qMax(kHead.size(), m_buffer.size() - (kEnd.size() - 1));
            return;
        }
        const QByteArray body = m_buffer.mid(kHead.size(), end - kHead.size());
        m_buffer.remove(0, end + kEnd.size());
        m_searchFrom = 0;
        dispatch(body);
    }
}

bool CommandSession::admit()
{
    bool confirmed = false;
    const std::optional<WorkstationLogons::Workstation> logon = m_admission.logons.use(m_address, &confirmed);
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
    const QSslCertificate certificate = tls ? tls->peerCertificate() : QSslCertificate();
    if ((!logon || !confirmed) && certificate.isNull() && m_options.requireLogon && m_admission.logons.sharesLogons()) {
        // Not known here, ended as far as this server saw, or not confirmed lately: the logon may
        // have been made, kept alive or replaced at another server on the database. The request
        // waits for the database's answer on a reader; the server's own time does not count
        // against the client.
        m_busy = true;
        m_replyComplete = false;
        m_replyStarted = false;
        m_timer.stop();
        m_admission.logons.lookUp(
            m_address, [channel = m_channel](std::function<void()> call) { return channel->post(std::move(call)); },
            [this](const WorkstationLogons::Lookup &lookup) { logonLookedUp(lookup); });
        return false;
    }
    return admitAs(logon, certificate);
}

void CommandSession::logonLookedUp(const WorkstationLogons::Lookup &lookup)
{
    m_busy = false;
    m_timer.start(qMax(1, qMin(m_options.firstRequestTimeoutMs, m_options.idleTimeoutMs)));
    if (lookup.found == WorkstationLogons::Found::DatabaseAway || lookup.found == WorkstationLogons::Found::DatabaseFailed) {
        // Nobody can tell whether a user has logged on there: nothing is done for the connection.
        const QString why = lookup.found == WorkstationLogons::Found::DatabaseAway
                                ? ServerErrors::kDatabaseAwayText.toString()
                                : u"The logon of this workstation cannot be checked: "_s + lookup.failure;
        qCWarning(accessLog, "command connection from %s not admitted: its logon cannot be looked up: %s",
                  qPrintable(m_address), qPrintable(why));
        refuse(ServerErrors::DatabaseFailure, why, u"Logon"_s, true);
        return;
    }
    std::optional<WorkstationLogons::Workstation> logon;
    if (lookup.found == WorkstationLogons::Found::LoggedOn)
        logon = lookup.workstation;
    if (admitAs(logon, QSslCertificate()))
        onReadyRead();
}

bool CommandSession::admitAs(const std::optional<WorkstationLogons::Workstation> &logon,
                             const QSslCertificate &certificate)
{
    m_admitted = true;
    ConnectionState &state = *m_connection;
    state.address = m_address;
    if (logon) {
        state.user = logon->user;
        state.userId = logon->userId;
        state.computer = logon->computer;
        m_byLogon = true;
    }
    // A department certificate names the workstation, whoever has logged on there (if anyone).
    if (!certificate.isNull()) {
        state.computer = certificate.subjectInfo(QSslCertificate::CommonName).value(0);
        if (!logon)
            state.user = state.computer;
    } else if (!logon && m_options.requireLogon) {
        // The keyword it asked for, where the first bytes show one: for the log and the record.
        QString asked = u"connection"_s;
        if (m_buffer.startsWith(kHead)) {
            const qsizetype bar = m_buffer.indexOf('|');
            const QByteArrayView keyword = QByteArrayView(m_buffer).sliced(kHead.size(), qMax<qsizetype>(0, bar - kHead.size()));
            if (bar > 0 && isKeyword(keyword))
                asked = QString::fromLatin1(keyword);
        } else if (m_buffer.startsWith("PUT") || m_buffer.startsWith("GET")) {
            asked = QString::fromLatin1(m_buffer.first(3));
        }
        qCWarning(accessLog, "command connection from %s refused (%s): no live logon from that address",
                  qPrintable(m_address), qPrintable(asked));
        if (m_admission.audit) {
            AuditRecord record;
            record.event = AuditRecord::Event::SecurityAlert;
            record.action = 'E';
            record.outcome = AuditRecord::MinorFailure;
            record.address = m_address;
            record.command = asked;
            record.detail = u"refused: no live logon from this address"_s;
            m_admission.audit->record(std::move(record));
        }
        refuse(ServerErrors::NotLoggedOn, u"No user has logged on at this workstation, or the logon has ended"_s,
               u"Logon"_s, true);
        return false;
    }
    state.audit = m_admission.audit;
    return true;
}

void CommandSession::dispatch(QByteArrayView body)
{
    // Every command keeps the logon of its workstation alive.
    if (m_byLogon)
        m_admission.logons.use(m_address);
    const qsizetype bar = body.indexOf('|');
    if (bar < 0) {
        refuse(ServerErrors::MalformedRequest, u"The request has no argument separator after its keyword"_s, u"Framing"_s, false);
        return;
    }
    if (!isKeyword(body.first(bar))) {
        refuse(ServerErrors::MalformedRequest, u"The request has no valid keyword"_s, u"Framing"_s, false);
        return;
    }
    CommandRequest request;
    request.keyword = WireCodec::decode(body.first(bar));
    request.argumentText = WireCodec::decode(body.sliced(bar + 1));
    request.arguments = request.argumentText.split(u'|');

    if (m_options.silentKeywords.contains(request.keyword, Qt::CaseInsensitive))
        return;
    if (m_options.failKeywords.contains(request.keyword, Qt::CaseInsensitive)) {
        refuse(ServerErrors::ForcedFailure, u"Failure requested for this command"_s, request.keyword, false);
        return;
    }
    const RegisteredCommand *command = m_registry.command(request.keyword);
    if (!command) {
        refuse(ServerErrors::UnknownCommand, u"Unknown command "_s + request.keyword, u"Dispatch"_s, false);
        return;
    }
    m_busy = true;
    m_replyComplete = false;
    m_replyStarted = false;
    m_timer.stop(); // the server's own time does not count against the client
    if (m_writesDirectly && !m_sender.isBusy() && unsentBytes(m_socket) == 0)
        m_channel->armDirect();
    WorkerPool &pool = command->access == CommandAccess::Reads ? m_pools.readers : m_pools.writer;
    pool.post(CommandJob::make(m_channel, &command->handler, std::move(request), m_connection));
}

void CommandSession::feedBlock(QByteArrayView bytes)
{
    const qsizetype used = m_block->feed(bytes);
    if (m_block->awaitsAdmission()) {
        m_heldData = bytes.sliced(used).toByteArray();
        checkAdmission();
        return;
    }
    if (!m_block->isComplete())
        return;
    std::unique_ptr<FileBlockReader> block = std::move(m_block);
    const QByteArray after = bytes.sliced(used).toByteArray() + std::exchange(m_buffer, {});
    if (!block->hasWork()) {
        // What follows a refused block is the next request, unless the stream lost its framing.
        if (!block->closeAfter())
            m_buffer = after;
        m_busy = true;
        m_replyComplete = false;
        m_replyStarted = false;
        m_timer.stop();
        queuePiece(block->reply(), 0, false, true, block->closeAfter());
        scheduleProgressCheck();
        return;
    }
    // What the audit trail names: the examination whose file is stored or read back.
    AuditKeys keys;
    keys.command = (block->block().kind == FileBlock::Kind::Put ? u"PUT "_s : u"GET "_s) + block->block().format.left(8);
    keys.studyUid = block->block().uid.left(128);
    auto work = [work = block->takeWork(), keys](const CommandRequest &request, ReplyWriter &reply,
                                                 CommandContext &context) {
        context.audit = keys;
        work(request, reply, context);
    };
    if (!block->workWrites()) {
        m_buffer = after; // a GET: the next request may follow at once
        m_outgoingFile = block->outgoingFile();
        startWork(std::move(work), false);
        return;
    }
    // A PUT's data ends at its first end marker: anything but blanks right after it means the data
    // held the marker, and whatever followed it would be read as requests. So the block is refused
    // whole, and a stored one is the last block of its connection.
    for (const char c : after) {
        if (!isBlank(c)) {
            refuseUpload(u"more data follows its end marker"_s);
            return;
        }
    }
    if (block->endedAtItsOwnLength()) {
        // Nothing that comes later can belong to the data: it is stored at once, without the wait
        // for a quiet line that a block without a length of its own needs.
        m_closing = true;
        m_endAfterReply = true;
        startWork(std::move(work), true);
        return;
    }
    holdUpload(std::move(work));
}

void CommandSession::checkAdmission()
{
    m_busy = true; // the data waits in the socket meanwhile
    m_replyComplete = false;
    m_replyStarted = false;
    m_timer.stop();
    const QString uid = m_block->block().uid;
    const std::shared_ptr<ReplyChannel> channel = m_channel;
    m_pools.readers.post([channel, uid, this](DatabaseWorker &worker) {
        QSqlQuery study = worker.database().prepare(u"SELECT COUNT(*) FROM tblStudies WHERE StudyUID = :uid"_s);
        study.bindValue(u":uid"_s, uid);
        QString error;
        const bool ran = Database::run(study, &error);
        const bool known = ran && study.next() && study.value(0).toLongLong() > 0;
        // Runs on the connection's thread, unless the connection is gone.
        channel->post([this, ran, known, error] { admissionDecided(known, ran ? QString() : error); });
    });
}

void CommandSession::admissionDecided(bool admitted, const QString &failure)
{
    if (!m_block || !m_block->awaitsAdmission())
        return;
    m_busy = false;
    if (!failure.isEmpty()) {
        m_block.reset();
        refuse(ServerErrors::DatabaseFailure, failure, FileBlockReader::function(), true);
        return;
    }
    if (!admitted) {
        // Nothing of the data is taken: the connection ends with the answer.
        m_block.reset();
        m_busy = true;
        m_timer.stop();
        queuePiece("FAILED DATA", 0, false, true, true);
        scheduleProgressCheck();
        return;
    }
    m_block->admit();
    watchBlockPace();
    feedBlock(std::exchange(m_heldData, {}));
    if (!m_busy)
        onReadyRead();
}

void CommandSession::holdUpload(std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> work)
{
    m_heldWork = std::move(work);
    m_busy = true; // nothing more is read as a request
    m_replyComplete = false;
    m_replyStarted = false;
    m_timer.stop();
    if (!m_uploadQuiet) {
        // Made for the few connections that upload a block without a length of its own.
        m_uploadQuiet = std::make_unique<QTimer>();
        m_uploadQuiet->setSingleShot(true);
        m_uploadQuiet->setInterval(kUploadQuietMs);
        connect(m_uploadQuiet.get(), &QTimer::timeout, this, &CommandSession::uploadQuiet);
    }
    m_uploadQuiet->start();
}

void CommandSession::uploadQuiet()
{
    if (!m_heldWork)
        return;
    const QByteArray after = m_socket->readAll();
    for (const char c : after) {
        if (!isBlank(c)) {
            refuseUpload(u"more data follows its end marker"_s);
            return;
        }
    }
    // Whatever comes from now on is dropped, and the connection ends with the reply.
    m_closing = true;
    m_endAfterReply = true;
    startWork(std::exchange(m_heldWork, {}), true);
}

void CommandSession::refuseUpload(const QString &why)
{
    m_heldWork = {}; // the upload goes with it, leaving nothing behind
    if (m_uploadQuiet)
        m_uploadQuiet->stop();
    refuse(ServerErrors::FileRefused, u"The file block cannot be stored: "_s + why + u"; nothing was stored"_s,
           FileBlockReader::function(), true);
}

void CommandSession::startWork(std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> work,
                               bool writes)
{
    // Storing the file, or reading it back, is database work: a worker does it, as for a request.
    m_busy = true;
    m_replyComplete = false;
    m_replyStarted = false;
    m_timer.stop();
    CommandRequest request;
    request.keyword = FileBlockReader::function();
    WorkerPool &pool = writes ? m_pools.writer : m_pools.readers;
    pool.post(CommandJob::make(m_channel, std::move(work), std::move(request), m_connection));
}

void CommandSession::refuse(int number, const QString &text, const QString &function, bool closeAfter)
{
    if (closeAfter) {
        m_closing = true;
        m_buffer.clear();
    }
    m_busy = true;
    m_replyComplete = false;
    m_replyStarted = false;
    m_timer.stop();
    queuePiece(ReplyWriter::errorReply(number, text, function), 0, false, true, closeAfter);
    scheduleProgressCheck();
}

void CommandSession::takePiece(const QByteArray &bytes, qsizetype alreadySent, bool counted, bool last, bool closeAfter)
{
    // From the channel, so from the event loop: what has left can be seen at once, without one more
    // trip through it.
    queuePiece(bytes, alreadySent, counted, last, closeAfter);
    if (!m_checkPending)
        checkProgress();
}

void CommandSession::queuePiece(const QByteArray &bytes, qsizetype alreadySent, bool counted, bool last, bool closeAfter)
{
    closeAfter = closeAfter || (last && m_endAfterReply);
    if (closeAfter) {
        m_closing = true;
        m_buffer.clear();
    }
    // A GET's stored file follows its reply's head from disk, piece by piece.
    std::optional<OutgoingFile::Body> file;
    if (last && m_outgoingFile)
        file = std::exchange(m_outgoingFile, {})->takeFor(bytes);
    m_handedOver += bytes.size();
    m_sender.send(alreadySent > 0 ? bytes.sliced(alreadySent) : bytes, !m_replyStarted, closeAfter && !file);
    if (file) {
        m_handedOver += file->size + file->tail.size();
        m_sender.sendFile(std::move(file->file), file->size);
        m_sender.send(file->tail, false, closeAfter);
    }
    m_pieces.push_back(Piece{m_handedOver, counted});
    m_replyStarted = true;
    if (last)
        m_replyComplete = true;
    // The reader has work again: from now on its silence counts.
    if (!m_timer.isActive())
        m_timer.start(qMax(1, m_options.idleTimeoutMs));
}

void CommandSession::scheduleProgressCheck()
{
    // Checked from the event loop, never from inside the socket's own signals.
    if (m_checkPending)
        return;
    m_checkPending = true;
    QMetaObject::invokeMethod(this, &CommandSession::checkProgress, Qt::QueuedConnection);
}

void CommandSession::checkProgress()
{
    m_checkPending = false;
    const qint64 left = m_handedOver - m_sender.pendingBytes() - unsentBytes(m_socket);
    if (left > m_left) {
        m_left = left;
        if (!m_replyComplete || !m_pieces.empty())
            m_timer.start(qMax(1, m_options.idleTimeoutMs)); // the reader is taking the reply
    }
    while (!m_pieces.empty() && m_pieces.front().end <= m_left) {
        const bool counted = m_pieces.front().counted;
        m_pieces.pop_front();
        if (counted)
            m_channel->pieceLeft();
    }
    if (m_busy && m_replyComplete && m_pieces.empty()) {
        m_busy = false;
        if (m_closing)
            return;
        // Waiting for the next request: only a whole request counts as progress now.
        m_timer.start(qMax(1, m_options.idleTimeoutMs));
        onReadyRead();
    }
}

void CommandSession::watchBlockPace()
{
    const int rate = m_options.minBlockBytesPerSecond;
    if (rate <= 0) {
        m_timer.start(qMax(1, m_options.idleTimeoutMs));
        return;
    }
    // The bytes so far keep the pace until grace + bytes / rate after the block began; a sender
    // that stops altogether has the grace after its last bytes at most.
    const qint64 behindAt = m_options.blockGraceMs + m_blockBytes * 1000 / rate;
    const qint64 untilBehind = behindAt - m_blockClock.elapsed();
    const qint64 longest = qMin(m_options.blockGraceMs, m_options.idleTimeoutMs);
    m_timer.start(int(std::clamp<qint64>(untilBehind, 1, qMax<qint64>(1, longest))));
}

void CommandSession::onTimeout()
{
    if (m_block && !m_busy && !m_closing && m_options.minBlockBytesPerSecond > 0) {
        // The block fell behind its pace, or stopped for the grace: a sender that only holds the
        // connection, or one too slow for any file to arrive in reasonable time.
        m_block.reset(); // what was written of it goes with it
        refuse(ServerErrors::BlockTooSlow,
               u"The file block comes slower than "_s + QString::number(m_options.minBlockBytesPerSecond)
                   + u" bytes a second; nothing was stored"_s,
               FileBlockReader::function(), true);
        return;
    }
    // The client is silent, or not taking its reply: let the connection go without waiting for it.
    m_socket->abort();
    deleteLater();
}
