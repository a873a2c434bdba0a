#pragma once

#include "clientwait.h"
#include "connectionstate.h"
#include "pacedsender.h"
#include "replychannel.h"
#include "workstationlogons.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class AuditTrail;
class CommandRegistry;
class FileBlockReader;
class OutgoingFile;
class QSslCertificate;
class QTcpSocket;
class ReplyWriter;
class WorkerPool;
struct CommandContext;
struct CommandRequest;
struct ServerOptions;

// One connection of the command port. Cuts the byte stream into request lines, "CMD" + keyword +
// "|" + arguments + "/CMD", however the bytes arrive, hands each to a worker thread and sends the
// reply back as it comes. The client chains follow-up requests on the same connection, so the
// connection stays open until the client closes it, a time-out ends it, or the stream can no longer be
// read as requests. A stream that opens with "PUT" or "GET" instead carries a file block, which a
// FileBlockReader takes piece by piece on the network thread; what the block asks of the database
// (storing the file, reading it back) then runs on a worker like a request.
//
// One request at a time: the next one is not read before the reply to the last has left for the
// network, so a client that sends and never reads holds no more than one reply's window of memory,
// and TCP holds it back. Time-outs: the first request must come soon after connecting; after that,
// a connection that neither sends a whole request nor takes any of its reply for the idle time-out
// (longer than any client waits) is closed. Time the server itself spends on a request never counts.
class CommandSession : public QObject, private ReplySink
{
    Q_OBJECT

public:
    struct Pools
    {
        WorkerPool &readers;
        WorkerPool &writer;
    };

    // Who may use the connection, and where its accesses are recorded (null: nowhere).
    struct Admission
    {
        WorkstationLogons &logons;
        AuditTrail *audit;
    };

    // Takes ownership of the socket.
    CommandSession(QTcpSocket *socket, const CommandRegistry &registry, Pools pools, Admission admission,
                   const ServerOptions &options, const QString &filesDirectory, QObject *parent = nullptr);
    ~CommandSession() override;

    // Reply bytes this connection holds that have not left for the network yet.
    qint64 queuedBytes() const;
    // How long the client has kept this connection waiting, for a request or to take its reply, in
    // nanoseconds; -1 while the server works for it or a file is on its way in, when it must not be
    // let go to make room for others.
    qint64 clientWaitNs() const;

private:
    void onReadyRead();
    void processBuffer();
    // At the first request: whether the connection comes from a workstation with a department
    // certificate or a live logon. One that does not is answered with an error and closed, and that
    // is logged and recorded. Not at the accept: a TLS handshake is only done after it. A logon this
    // server does not know is looked up in the database first, the request held meanwhile: false
    // until the answer has come (logonLookedUp()).
    bool admit();
    // What the database said of a logon this server did not know (admit() asked it).
    void logonLookedUp(const WorkstationLogons::Lookup &lookup);
    bool admitAs(const std::optional<WorkstationLogons::Workstation> &logon, const QSslCertificate &certificate);
    void dispatch(QByteArrayView body);
    void feedBlock(QByteArrayView bytes);
    // A PUT's examination is checked on a reader before any of its data is taken.
    void checkAdmission();
    void admissionDecided(bool admitted, const QString &failure);
    // A complete PUT is stored once nothing has followed its end for a moment.
    void holdUpload(std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> work);
    void uploadQuiet();
    void refuseUpload(const QString &why);
    void startWork(std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> work, bool writes);
    // An error reply; with closeAfter the connection ends once it has left (the stream lost its
    // framing, so nothing after it can be trusted).
    void refuse(int number, const QString &text, const QString &function, bool closeAfter);
    void takePiece(const QByteArray &bytes, qsizetype alreadySent, bool counted, bool last, bool closeAfter) override;
    // Hands a piece of the reply to the sender; the caller sees to its progress being checked.
    void queuePiece(const QByteArray &bytes, qsizetype alreadySent, bool counted, bool last, bool closeAfter);
    // Sees how much of the handed-over reply has left for the network, frees the stream's window and
    // ends the request once all of it has.
    void checkProgress();
    void scheduleProgressCheck();
    void onTimeout();
    // While a block's data comes: the time by which more must have come to keep its pace.
    void watchBlockPace();

    QTcpSocket *m_socket;
    const CommandRegistry &m_registry;
    Pools m_pools;
    Admission m_admission;
    QString m_address;
    bool m_admitted = false;
    bool m_byLogon = false; // admitted by a logon, which its requests keep alive
    const ServerOptions &m_options;
    QString m_filesDirectory;
    // What this connection remembers between its requests; the jobs of its requests reach it.
    std::shared_ptr<ConnectionState> m_connection = std::make_shared<ConnectionState>();
    std::unique_ptr<FileBlockReader> m_block;
    std::shared_ptr<OutgoingFile> m_outgoingFile; // of the GET being answered
    PacedSender m_sender;
    std::shared_ptr<ReplyChannel> m_channel;
    ClientWait m_timer;
    QElapsedTimer m_blockClock; // since the current block began
    qint64 m_blockBytes = 0;    // of the current block so far
    QByteArray m_buffer;
    qsizetype m_searchFrom = 0; // where the search for "/CMD" goes on, so a long request is read once

    struct Piece
    {
        qint64 end;   // where the piece ends in the count of bytes handed over
        bool counted; // its leaving frees a place in the stream's window
    };
    std::deque<Piece> m_pieces;
    qint64 m_handedOver = 0;  // bytes of replies handed to the sender so far
    qint64 m_left = 0;        // of which have left for the network
    bool m_busy = false;      // a request is being served or its reply is still leaving
    bool m_replyComplete = false;
    bool m_replyStarted = false;
    bool m_checkPending = false;
    bool m_closing = false;
    // A PUT: the bytes after its header while its examination is checked; its stored data's work
    // while the connection is watched for anything following its end; and once it is stored the
    // connection ends with the reply.
    QByteArray m_heldData;
    std::function<void(const CommandRequest &, ReplyWriter &, CommandContext &)> m_heldWork;
    std::unique_ptr<QTimer> m_uploadQuiet;
    bool m_endAfterReply = false;
    bool m_writesDirectly = false; // see ReplyChannel::armDirect()
};
