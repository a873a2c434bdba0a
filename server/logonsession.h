#pragma once

#include "clientwait.h"
#include "pacedsender.h"
#include "replychannel.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>

class AuditTrail;
class LogonGuard;
class LogonQueue;
class QTcpSocket;
class UserStore;
class WorkstationLogons;
struct ServerOptions;

// One connection of the logon port. The client sends five tagged pieces, "USERNAME", "PASSWORD",
// "PASSWRD2", "ANWENDUNG" and "COMPUTER", each as tag + value + "/" + tag, in any number of network
// pieces; after "/COMPUTER" the session answers in plain text: a login, a rights query or a password
// change, chosen by the values. The connection stays open for the next attempt (the rights query
// follows a login on the same connection).
//
// The answer is worked out on a logon worker thread (password hashing takes time by design), after the
// wait the guard sets for a user or address that keeps getting the password wrong, and in the turn the
// logon queue gives the address. Every answer costs
// the same work, whether the user exists or not. One attempt at a time; the first must come soon after
// connecting, and an idle connection is closed.
class LogonSession : public QObject, private ReplySink
{
    Q_OBJECT

public:
    // The password value that turns an attempt into a rights query.
    static constexpr QLatin1StringView RightsMarker{"RIGHTSQUERYMARKERXYZ"};

    enum Piece { UserName, Password, NewPassword, Application, Computer, PieceCount };
    using Values = std::array<QString, PieceCount>;

    // What one attempt comes to.
    struct Outcome
    {
        QString answer;
        int loggedOnUser = 0;   // the user now logged on at this connection, 0 for none
        bool wrongPassword = false; // counts with the guard
        bool loggedOn = false;
        qint64 loggedOnAt = 0;  // the stored logon's stamp (WorkstationLogons::store)
    };

    // Takes ownership of the socket.
    // A successful login makes its address a workstation the command port serves (`logons`); every
    // login and password change, successful or not, is recorded in `audit` (null: nowhere).
    LogonSession(QTcpSocket *socket, LogonQueue &queue, LogonGuard &guard, WorkstationLogons &logons, AuditTrail *audit,
                 const ServerOptions &options, QObject *parent = nullptr);
    ~LogonSession() override;

    // How long the client has kept this connection waiting for its next attempt, in nanoseconds; -1
    // while an attempt is being answered.
    qint64 clientWaitNs() const;

    // The answer to one attempt; runs on a logon worker with its own user store.
    static Outcome answer(const Values &values, int loggedOnUser, UserStore &users, const ServerOptions &options);

private:
    void onReadyRead();
    void processBuffer();
    void check();
    void onOutcome(const Outcome &outcome);
    void takePiece(const QByteArray &bytes, qsizetype alreadySent, bool counted, bool last, bool closeAfter) override;
    void reject();
    void onTimeout();

    QTcpSocket *m_socket;
    LogonQueue &m_queue;
    LogonGuard &m_guard;
    WorkstationLogons &m_logons;
    AuditTrail *m_audit;
    const ServerOptions &m_options;
    QString m_address;
    PacedSender m_sender;
    std::shared_ptr<ReplyChannel> m_channel;
    ClientWait m_timer;
    QTimer m_penalty;
    QByteArray m_buffer;
    qsizetype m_searchFrom = 0;
    int m_piece = UserName;
    Values m_values;
    int m_loggedOnUser = 0; // the user who logged on successfully on this connection
    bool m_busy = false;    // an attempt is being checked
    bool m_closing = false;
};
