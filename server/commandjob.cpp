#include "commandjob.h"

#include "auditpolicy.h"
#include "audittrail.h"
#include "connectionstate.h"

#include "recordcursor.h"
#include "replychannel.h"
#include "replywriter.h"
#include "servererrors.h"

#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>

#include <exception>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kFirstPieceBytes = 4096;

const QString kDatabaseAway = ServerErrors::kDatabaseAwayText.toString();

// The reply of a write whose batch was not committed.
QByteArray notStored(const QString &function, const DatabaseWorker &worker)
{
    QString text = u"The change could not be stored"_s;
    // The database may have taken the commit just before it went: the client looks before it
    // enters the change again.
    if (worker.commitInDoubt())
        text = u"The change may not have been stored: "_s + kDatabaseAway;
    else if (worker.databaseAway())
        text += u": "_s + kDatabaseAway;
    return ReplyWriter::errorReply(ServerErrors::DatabaseFailure, text, function);
}

// A record reply on its way: the query stays on the worker that ran it (its connection lives there)
// and is read one piece at a time, whenever the client has taken enough of the earlier pieces.
struct RecordStream : DatabaseWorker::ConnectionUser
{
    std::shared_ptr<ReplyChannel> channel;
    DatabaseWorker::StreamLease lease; // the connection the rows come from, where it is the list's own
    std::optional<RecordCursor> rows;
    QString function;
    bool opened = false;

    ~RecordStream() override { releaseConnection(); }
    // The worker renews a connection the database took with it: the rest of the list is lost.
    void releaseConnection() override
    {
        rows.reset();
        if (lease)
            std::exchange(lease, nullptr)->taken = false;
    }
};

void pump(const std::shared_ptr<RecordStream> &stream, DatabaseWorker &worker);

void goOn(const std::shared_ptr<RecordStream> &stream, DatabaseWorker &worker)
{
    // Back to the end of the worker's queue, so the small commands of other clients run between two
    // pieces of a long list.
    DatabaseWorker *owner = &worker;
    const auto next = [stream, owner] { owner->post([stream](DatabaseWorker &w) { pump(stream, w); }); };
    if (stream->channel->reservePiece(next))
        next();
}

void pump(const std::shared_ptr<RecordStream> &stream, DatabaseWorker &worker)
{
    if (!stream->channel->isOpen())
        return; // the connection has ended; the query goes with the stream, here on its own thread
    QByteArray piece;
    // A small first piece, so the client has its first records as soon as the query has them.
    const qsizetype size = stream->opened ? ReplyChannel::kPieceBytes : kFirstPieceBytes;
    piece.reserve(size + 1024);
    if (!stream->opened) {
        piece += ReplyWriter::openMarker();
        stream->opened = true;
    }
    const bool more = stream->rows.has_value() && stream->rows->append(piece, size);
    if (more) {
        stream->channel->send(piece, true, false);
        goOn(stream, worker);
        return;
    }
    const QString failure = !stream->rows ? kDatabaseAway : stream->rows->failure();
    if (stream->rows)
        stream->rows->finish();
    if (!failure.isEmpty()) {
        // Records have gone out already, so no clean error reply can take their place: an error line
        // without the end marker, and the connection ends, so the list is never taken as complete.
        piece += ReplyWriter::errorReply(ServerErrors::DatabaseFailure, failure, stream->function);
        stream->channel->send(piece, true, true, true);
        return;
    }
    piece += ReplyWriter::closeMarker();
    stream->channel->send(piece, true, true);
}

// The audit record of a request that touches patient data, its outcome still open; nothing where the
// request does not, or where the connection records nothing.
std::optional<AuditRecord> auditRecord(const ConnectionState *connection, const CommandRequest &request,
                                       const AuditKeys &keys)
{
    if (!connection || !connection->audit)
        return std::nullopt;
    const QString command = keys.command.isEmpty() ? request.keyword : keys.command;
    const std::optional<AuditPolicy::Entry> entry = AuditPolicy::entry(command);
    if (!entry)
        return std::nullopt;
    AuditRecord record;
    record.when = QDateTime::currentDateTimeUtc();
    record.event = entry->event;
    record.action = entry->action;
    record.user = connection->user;
    record.userId = connection->userId;
    record.address = connection->address;
    record.computer = connection->computer;
    record.command = command.left(64);
    record.patientId = keys.patientId;
    record.folderNo = keys.folderNo;
    record.xrayNo = keys.xrayNo;
    record.studyUid = keys.studyUid;
    return record;
}

// Refused with an error reply: a minor failure; the database failed or lost the change: a serious one.
void audit(AuditTrail *trail, std::optional<AuditRecord> record, int outcome)
{
    if (!trail || !record)
        return;
    record->outcome = outcome;
    trail->record(std::move(*record));
}

void runHandler(const CommandHandler &handler, const CommandRequest &request, ReplyWriter &reply,
                ConnectionState *connection, DatabaseWorker &worker)
{
    CommandContext &context = worker.context();
    context.connection = connection;
    context.audit = AuditKeys();
    try {
        handler(request, reply, context);
    } catch (const std::exception &e) {
        reply.error(ServerErrors::HandlerFailure, u"The command failed: "_s + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reply.error(ServerErrors::HandlerFailure, u"The command failed"_s);
    }
    context.connection = nullptr;
}

void run(const std::shared_ptr<ReplyChannel> &channel, const CommandHandler &handler, const CommandRequest &request,
         ConnectionState *connection, DatabaseWorker &worker)
{
    if (!channel->isOpen())
        return;
    worker.context().audit = AuditKeys();
    // Outlives the reply's query that may run on it, and is given back unless a stream took it.
    DatabaseWorker::StreamLease lease;
    const auto giveBack = qScopeGuard([&lease] {
        if (lease)
            lease->taken = false;
    });
    std::optional<ReplyWriter> reply;
    for (bool firstRun = true;; firstRun = false) {
        reply.emplace(request.keyword);
        if (worker.databaseAway()) {
            reply->error(ServerErrors::DatabaseFailure, kDatabaseAway);
        } else if (!worker.lockFailure().isEmpty()) {
            reply->error(ServerErrors::DatabaseFailure, u"The database is busy: "_s + worker.lockFailure());
        } else {
            const quint64 mark = worker.statementMark();
            runHandler(handler, request, *reply, connection, worker);
            if (reply->hasPendingStream()) {
                lease = worker.takeStreamConnection();
                if (!reply->runPendingStream(lease ? &lease->database : nullptr)) {
                    // The list's connection went with a restart of the database, and so did the
                    // reader's other idle ones: a new one, or the reader's own where none opens.
                    lease->taken = false;
                    lease.reset();
                    worker.forgetStreamConnections();
                    lease = worker.takeStreamConnection();
                    if (!reply->runPendingStream(lease ? &lease->database : nullptr))
                        reply->runPendingStream(nullptr);
                }
            }
            // The database restarted while this worker was idle: its connection is found gone at
            // the job's first statement, and nothing of the job has happened yet.
            if (firstRun && worker.databaseAway() && worker.renewForRetry(mark))
                continue;
        }
        break;
    }
    if (!reply->hasReply())
        reply->error(ServerErrors::HandlerFailure, u"The command gave no reply"_s);
    // A connection that broke while the handler ran leaves whatever it made of the failure in doubt:
    // the client hears that the database is away, whichever statement found it.
    if (worker.databaseAway())
        reply->error(ServerErrors::DatabaseFailure, kDatabaseAway);
    if (reply->isError())
        worker.discardStep();
    std::optional<AuditRecord> record = auditRecord(connection, request, worker.context().audit);
    AuditTrail *trail = connection ? connection->audit : nullptr;
    const int answered = !reply->isError()                  ? AuditRecord::Success
                         : worker.databaseAway()            ? AuditRecord::SeriousFailure
                                                            : AuditRecord::MinorFailure;

    if (std::optional<QSqlQuery> query = reply->takeStream()) {
        auto stream = std::make_shared<RecordStream>();
        stream->channel = channel;
        stream->lease = std::exchange(lease, nullptr);
        stream->rows.emplace(std::move(*query));
        stream->function = request.keyword;
        if (worker.role() != DatabaseWorker::Role::Writer) {
            worker.addConnectionUser(stream);
            audit(trail, std::move(record), AuditRecord::Success);
            if (channel->reservePiece({}))
                pump(stream, worker);
            return;
        }
        // A writer's batch cannot wait for a reader: a list from a writing command is read whole.
        QByteArray bytes = ReplyWriter::openMarker().toByteArray();
        while (stream->rows->append(bytes, std::numeric_limits<qsizetype>::max())) {
        }
        stream->rows->finish();
        bytes += ReplyWriter::closeMarker();
        worker.deliver([channel, bytes, function = request.keyword, owner = &worker, trail,
                        record = std::move(record)](bool stored) mutable {
            audit(trail, std::move(record), stored ? AuditRecord::Success : AuditRecord::SeriousFailure);
            channel->send(stored ? bytes : notStored(function, *owner), false, true);
        });
        return;
    }
    // An error reply stands as it is; any other reply of a writer tells of work that is only done once
    // the batch is committed.
    worker.deliver([channel, bytes = reply->bytes(), isError = reply->isError(), function = request.keyword,
                    owner = &worker, trail, record = std::move(record), answered](bool stored) mutable {
        // The record is queued before the reply leaves: a client that has its reply finds it recorded.
        audit(trail, std::move(record), isError ? answered : stored ? AuditRecord::Success : AuditRecord::SeriousFailure);
        channel->send(stored || isError ? bytes : notStored(function, *owner), false, true);
    });
}

} // namespace

namespace CommandJob {

DatabaseWorker::Job make(std::shared_ptr<ReplyChannel> channel, const CommandHandler *handler, CommandRequest request,
                         std::shared_ptr<ConnectionState> connection)
{
    return [channel = std::move(channel), handler, request = std::move(request),
            connection = std::move(connection)](DatabaseWorker &worker) {
        run(channel, *handler, request, connection.get(), worker);
    };
}

DatabaseWorker::Job make(std::shared_ptr<ReplyChannel> channel, CommandHandler handler, CommandRequest request,
                         std::shared_ptr<ConnectionState> connection)
{
    return [channel = std::move(channel), handler = std::move(handler), request = std::move(request),
            connection = std::move(connection)](DatabaseWorker &worker) {
        run(channel, handler, request, connection.get(), worker);
    };
}

} // namespace CommandJob
