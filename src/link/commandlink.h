#pragma once

#include "commandcatalogue.h"
#include "replyshapes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class LogBook;
class Prompter;
class QTcpSocket;
struct Session;

// The one link to the department server: one connection per command, one time-out timer guarding the
// connection phase ("CON") and the reply phase ("CMD"), dispatch on the command name to the builders
// and reply handlers that the domain folders bind. At most one command is in progress; starting a
// command ends the one before it without a word.
//
// What a request builder or reply handler may do, and why it is safe. A handler runs inside a signal
// of the command's socket. It may close the connection (CloseSocket), hand over to a follow-up
// (follow), start another command (StartCommand), show a box or a modal dialog, and close or hide its
// window; it must not delete the link, and windows go with deleteLater or WA_DeleteOnClose only.
// A box runs an event loop of its own, in which the socket that called the handler (and others the
// chain has left behind) go on delivering signals while the handler is still on the stack. So the
// link never deletes a socket itself when it is done with it: a socket that a command leaves behind
// is retired (cut off from the link's slots, closed gracefully or aborted) and deleted only by the
// link's own reaper, which runs from the event loop and does nothing while any signal of any of the
// link's sockets is being delivered. No socket is therefore ever deleted under its own signal, however
// a chain nests its boxes, and no chain has to know this.
class CommandLink : public QObject
{
    Q_OBJECT

public:
    using Builder = std::function<void(CommandLink &)>;

    enum class Phase {
        Idle,          // no command, or a finished command whose connection was left open
        Connecting,    // waiting for the connection
        AwaitingReply, // request sent, no reply yet
        Receiving,     // part of the reply is in, the handler waits for the rest
        ErrorReply,    // a server error reply is being collected
    };

    CommandLink(Session &session, Prompter &prompter, LogBook &log, QObject *parent = nullptr);
    ~CommandLink() override;

    // Attaches a command's request builder (run when its connection is up; may be empty for commands
    // only ever sent by reply handlers) and its reply handler, whose shape must be the catalogue's.
    // Binding a command twice, without a handler or with another shape is a programming error and
    // throws std::logic_error.
    void bind(Command command, Builder build, HandlerPtr handler);
    bool isBound(Command command) const;

    // The request line "CMD" + keyword + "|" + arguments + "/CMD" of a catalogued command, in the
    // wire's code page. Without arguments the command's fixed word ("List", "X", ...) is used.
    static QByteArray requestLine(Command command, const QString &arguments = {});
    // A statistics step: "CMDStat" + step + "|" + arguments + "/CMD".
    static QByteArray stepRequestLine(const QString &step, const QString &arguments);

    // Starts a command on a fresh connection; the one in progress ends without a word. A command
    // that nothing has bound is reported at once (error log and box) and nothing is sent.
    void StartCommand(Command command);
    // Hands over from the command in hand to a follow-up its catalogue row declares, in the form the
    // row gives: on the open connection with or without the command time-out (the line is sent),
    // sent and closed (the line is sent, its reply never read), or fresh (the follow-up starts on
    // a new connection and its builder sends). A statistics step passes its tag ("STAT0049").
    // A follow-up the row does not declare throws std::logic_error.
    void follow(Command next, const QByteArray &line = {}, const QString &stepTag = {});
    // Sends bytes on the open connection (request builders).
    void send(const QByteArray &bytes);
    // The next piece of a long send, or nothing when it is over.
    using PieceSource = std::function<std::optional<QByteArray>()>;
    // Sends the pieces `next` hands out, after whatever was sent before, as the connection takes
    // them: no more than StreamWindow bytes wait in the socket at a time, so a file of any size costs
    // the client little memory. `bytes`: how many bytes the pieces hold together, for the progress.
    void sendStreamed(PieceSource next, qint64 bytes);
    static constexpr qint64 StreamWindow = 512 * 1024;
    void CloseSocket();
    void ResetPointers();
    // The "ZelServer" toolbar action: main server <-> second server.
    void switchServer();

    Command command() const { return m_command; }
    QString tag() const { return m_tag; }
    Phase phase() const { return m_phase; }
    bool isConnected() const;
    bool isTimerActive() const { return m_timer.isActive(); }
    int timerInterval() const { return m_timer.interval(); }
    QString timerTag() const { return m_timerTag; }

    static constexpr QStringView ConnectFailedTail = u"' is not available, please click on ZelServer Button!";
    static constexpr QStringView NotRespondingTail = u"' does not responding, please click on ZelServer Button!";
    static constexpr QStringView ClosedEarlyTail =
        u"' closed the connection before its reply was complete, please click on ZelServer Button!";

signals:
    // Panel 1: the server state; panel 2: transfer progress.
    void statusText(int panel, const QString &text);
    // The command ended: every window's busy pointer goes back to normal.
    void busyEnded();

private:
    struct Binding
    {
        Builder build;
        HandlerPtr handler;
    };

    void chain(Command next, const QString &tag, const QByteArray &line, bool untimed);

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void onBytesWritten(qint64 bytes);
    void onTimeout();
    void onErrorQuiet();

    void beginReply();
    void dispatch(QByteArray bytes);
    void onSettle();
    bool handlerHasPendingEnd();
    void runHandler(const std::function<ReplyHandler::Progress(ReplyHandler &)> &step);
    void takeErrorBytes(QByteArrayView bytes, bool final);
    void showServerError();
    void failTimeout(QStringView tail);
    // Over TLS: a connection that reached the server but whose handshake failed is reported with
    // its reason; false when it is an ordinary connection failure.
    bool failedHandshake();
    void failSecure(const QString &reason);
    void detachSocket(bool graceful);
    void retire(QTcpSocket *socket, bool graceful);
    void scheduleReap(int afterMs = 0);
    void reapRetired();
    void onRetiredClosed();
    void feedStream();
    void startCommandTimer();
    std::int32_t cappedSeconds(std::int16_t &setting) const;
    Binding *bindingFor(Command command);

    Session &m_session;
    Prompter &m_prompter;
    LogBook &m_log;
    std::array<std::optional<Binding>, CommandCount> m_bindings;

    QPointer<QTcpSocket> m_socket;
    QString m_secureReason; // what the certificate check of the connection being made found
    bool m_reached = false; // its TCP connection is up (over TLS: the handshake may still fail)

    // Counts the link's slots on the stack that a socket's signal called (nested boxes included).
    class Delivery;
    int m_delivering = 0;
    struct Retired
    {
        QTcpSocket *socket;
        QDeadlineTimer abortAt; // a graceful close not done by then is cut short
    };
    std::vector<Retired> m_retired;
    QTimer m_reaper;
    Command m_command = Command::ERROR;
    QString m_tag; // the command's name as the status and the statistics steps read it
    Phase m_phase = Phase::Idle;
    quint64 m_generation = 0; // bumped whenever the connection or the command in hand changes

    QTimer m_timer;
    QString m_timerTag;

    // The start of the current reply, held until it shows whether the reply is a server error.
    bool m_headDecided = false;
    QByteArray m_head;
    QByteArray m_errorReply;
    QTimer m_errorQuiet;
    QTimer m_settle; // settles a reply whose end marker is in doubt

    qint64 m_sentTotal = 0;
    PieceSource m_stream;     // the rest of a long send
    qint64 m_streamLeft = 0;  // bytes it still holds
    bool m_untimed = false; // the reply in hand is awaited without a time-out
};
