#include "logonsession.h"

#include "audittrail.h"
#include "databaseworker.h"
#include "logonguard.h"
#include "logonqueue.h"
#include "serveroptions.h"
#include "userstore.h"
#include "workstationlogons.h"

#include "wire/wirecodec.h"

#include <QDate>
#include <QLoggingCategory>
#include <QTcpSocket>

#include <cstring>

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(logonLog) // the guard's (logonguard.cpp)

namespace {

constexpr QByteArrayView kTags[] = {"USERNAME", "PASSWORD", "PASSWRD2", "ANWENDUNG", "COMPUTER"};
// One attempt is five short values; anything this long is not a logon.
constexpr qsizetype kMaxAttemptBytes = 64 * 1024;
constexpr qsizetype kMaxPasswordLength = 128;

// The answer codes of the logon protocol.
enum Answer : int {
    NoUserName = -1,
    InternalFailure = -4,
    OldPasswordWrong = -5,
    TooManyChanges = -6,
    PasswordChanged = -7,
    UnknownUser = -8,
    WrongPassword = -9,
    NotAllowed = -10,
    PasswordRefused = -11,
    EmptyPassword = -12,
};

bool isAllowedApplication(const QString &application)
{
    return application.compare(u"ZELCLIENT"_s, Qt::CaseInsensitive) == 0
           || application.compare(u"VIEWER"_s, Qt::CaseInsensitive) == 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The checks a login and a password change share: 0 when `user` was found and may go on, otherwise
// the answer to give. An unknown user still costs one password check, so the time of the answer
// does not tell which names exist.
int findUser(const QString &name, const QString &application, const QString &password, UserStore &users,
             UserRecord *user)
{
    if (name.isEmpty())
        return NoUserName;
    if (!isAllowedApplication(application))
        return NotAllowed;
    switch (users.find(name, user)) {
    case UserStore::Lookup::Failed:
        return InternalFailure;
    case UserStore::Lookup::Missing:
        users.checkPassword(nullptr, password, false);
        return UnknownUser;
    case UserStore::Lookup::Found:
        break;
    }
    return 0;
}

LogonSession::Outcome login(const QString &name, const QString &password, const QString &application,
                            UserStore &users)
{
    LogonSession::Outcome outcome;
    UserRecord user;
    if (const int refused = findUser(name, application, password, users, &user)) {
        outcome.answer = QString::number(refused);
        outcome.wrongPassword = refused == UnknownUser;
        return outcome;
    }
    if (!users.checkPassword(&user, password, !user.disabled)) {
        outcome.answer = QString::number(WrongPassword);
        outcome.wrongPassword = true;
        return outcome;
    }
    if (user.disabled) {
        outcome.answer = QString::number(NotAllowed);
        return outcome;
    }
    if (user.hasEmptyPassword()) {
        outcome.answer = QString::number(EmptyPassword);
        return outcome;
    }
    outcome.answer = QString::number(user.id);
    outcome.loggedOnUser = user.id;
    outcome.loggedOn = true;
    return outcome;
}

QString rights(const QString &name, int loggedOnUser, UserStore &users)
{
    // Rights are told only to the user who has just logged on here; anyone else could read any
    // user's rights.
    UserRecord user;
    const UserStore::Lookup lookup = name.isEmpty() ? UserStore::Lookup::Missing : users.find(name, &user);
    if (lookup == UserStore::Lookup::Failed)
        return QString::number(InternalFailure);
    if (lookup != UserStore::Lookup::Found || loggedOnUser == 0 || user.id != loggedOnUser)
        return QString::number(WrongPassword);
    if (user.disabled)
        return QString::number(NotAllowed);
    return UserStore::rightsAnswer(user.rights);
}

LogonSession::Outcome changePassword(const QString &name, const QString &oldPassword, const QString &newPassword,
                                     const QString &application, UserStore &users, const ServerOptions &options)
{
    LogonSession::Outcome outcome;
    const auto give = [&outcome](int answer) {
        outcome.answer = QString::number(answer);
        return outcome;
    };
    UserRecord user;
    if (const int refused = findUser(name, application, oldPassword, users, &user)) {
        outcome.wrongPassword = refused == UnknownUser;
        return give(refused);
    }
    const bool matches = users.checkPassword(&user, oldPassword, false);
    if (user.disabled)
        return give(NotAllowed);
    if (!matches) {
        outcome.wrongPassword = true;
        return give(OldPasswordWrong);
    }
    // The marker as a password would make every later login of this user a rights query.
    if (newPassword == LogonSession::RightsMarker || newPassword.size() > kMaxPasswordLength)
        return give(PasswordRefused);
    const QDate today = QDate::currentDate();
    if (UserStore::changesOn(user, today) >= options.maxPasswordChangesPerDay)
        return give(TooManyChanges);
    if (!users.changePassword(user, newPassword, today, nullptr))
        return give(InternalFailure);
    return give(PasswordChanged);
}

} // namespace

LogonSession::LogonSession(QTcpSocket *socket, LogonQueue &queue, LogonGuard &guard, WorkstationLogons &logons,
                           AuditTrail *audit, const ServerOptions &options, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_queue(queue)
    , m_guard(guard)
    , m_logons(logons)
    , m_audit(audit)
    , m_options(options)
    , m_address(socket->peerAddress().toString())
    , m_sender(socket, options.replyDelayMs, options.replyPieceSize, options.pieceGapMs)
    , m_channel(std::make_shared<ReplyChannel>(this, static_cast<ReplySink *>(this)))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kMaxAttemptBytes);
    connect(&m_timer.timer(), &QTimer::timeout, this, &LogonSession::onTimeout);
    m_penalty.setSingleShot(true);
    connect(&m_penalty, &QTimer::timeout, this, &LogonSession::check);
    connect(m_socket, &QTcpSocket::readyRead, this, &LogonSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    m_timer.start(qMax(1, qMin(options.firstRequestTimeoutMs, options.idleTimeoutMs)));
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

LogonSession::~LogonSession()
{
    m_channel->close();
}

qint64 LogonSession::clientWaitNs() const
{
    return m_closing ? -1 : m_timer.waitedNs();
}

LogonSession::Outcome LogonSession::answer(const Values &values, int loggedOnUser, UserStore &users,
                                           const ServerOptions &options)
{
    const QString &name = values[UserName];
    const QString &password = values[Password];
    const QString &newPassword = values[NewPassword];
    const QString &application = values[Application];
    if (!newPassword.isEmpty()) {
        Outcome outcome = changePassword(name, password, newPassword, application, users, options);
        outcome.loggedOnUser = loggedOnUser;
        return outcome;
    }
    if (password == RightsMarker) {
        Outcome outcome;
        outcome.answer = rights(name, loggedOnUser, users);
        outcome.loggedOnUser = loggedOnUser;
        return outcome;
    }
    return login(name, password, application, users);
}

void LogonSession::onReadyRead()
{
    if (m_closing) {
        m_socket->readAll();
        return;
    }
    if (m_busy)
        return; // the next attempt waits in the socket until this one is answered
    m_buffer += m_socket->readAll();
    processBuffer();
}

void LogonSession::processBuffer()
{
    while (!m_closing && !m_busy) {
        const QByteArrayView tag = kTags[m_piece];
        if (m_piece == UserName) {
            qsizetype blanks = 0;
            while (blanks < m_buffer.size() && isBlank(m_buffer.at(blanks)))
                ++blanks;
            m_buffer.remove(0, blanks);
        }
        if (m_buffer.isEmpty())
            return;
        const qsizetype headBytes = qMin(m_buffer.size(), tag.size());
        if (std::memcmp(m_buffer.constData(), tag.data(), size_t(headBytes)) != 0) {
            reject();
            return;
        }
        const QByteArray closing = '/' + tag.toByteArray();
        const qsizetype end = m_buffer.indexOf(closing, qMax(m_searchFrom, tag.size()));
        if (end < 0) {
            if (m_buffer.size() > kMaxAttemptBytes) {
                reject();
                return;
            }
            m_searchFrom = qMax(tag.size(), m_buffer.size() - (closing.size() - 1));
            return;
        }
        m_values[m_piece] = WireCodec::decode(QByteArrayView(m_buffer).sliced(tag.size(), end - tag.size()));
        m_buffer.remove(0, end + closing.size());
        m_searchFrom = 0;
        if (++m_piece == PieceCount) {
            m_piece = UserName;
            m_busy = true;
            m_timer.stop();
            const bool rightsQuery = m_values[Password] == RightsMarker && m_values[NewPassword].isEmpty();
            const int wait = rightsQuery ? 0 : m_guard.waitMs(m_values[UserName], m_address);
            if (wait > 0)
                m_penalty.start(wait);
            else
                check();
        }
    }
}

void LogonSession::check()
{
    // The values stay here for the guard until the outcome is known. The queue gives every address
    // its turn at the workers.
    LogonSession *self = this;
    auto job = [self, values = m_values, loggedOnUser = m_loggedOnUser, options = &m_options, address = m_address,
                channel = m_channel](DatabaseWorker &worker) {
        if (!channel->isOpen())
            return;
        Outcome outcome;
        for (bool firstRun = true;; firstRun = false) {
            if (worker.databaseAway()) {
                // Nothing can be checked while the database is away: the client hears of a failure
                // at once, and nothing about the connection changes.
                outcome = Outcome();
                outcome.answer = QString::number(InternalFailure);
                outcome.loggedOnUser = loggedOnUser;
                break;
            }
            const quint64 mark = worker.statementMark();
            outcome = answer(values, loggedOnUser, worker.users(), *options);
            // A restart of the database while this worker was idle shows at the first statement,
            // before anything was checked or changed: the attempt is checked once more.
            if (!(firstRun && worker.databaseAway() && worker.renewForRetry(mark)))
                break;
        }
        if (outcome.loggedOn) {
            // The logon is the workstation's at every server on the database once it is stored, and
            // only then is the client told it succeeded: one that could not be stored opens nothing.
            WorkstationLogons::Workstation workstation{address, values[Computer].left(64), values[UserName],
                                                       outcome.loggedOnUser};
            QString error;
            if (worker.databaseAway()
                || !WorkstationLogons::store(worker.database(), &workstation, options->logonIdleMs, &error)) {
                qCWarning(logonLog, "the logon of %s at %s could not be stored: %s", qPrintable(values[UserName].left(64)),
                          qPrintable(address), qPrintable(worker.databaseAway() ? u"the database is away"_s : error));
                outcome = Outcome();
                outcome.answer = QString::number(InternalFailure);
                outcome.loggedOnUser = loggedOnUser;
            } else {
                outcome.loggedOnAt = workstation.loggedOnAt;
            }
        }
        // Called on the network thread, and only while the session is alive.
        channel->post([self, outcome] { self->onOutcome(outcome); });
    };
    m_queue.post(m_address, m_channel, std::move(job));
}

void LogonSession::onOutcome(const Outcome &outcome)
{
    const QString &name = m_values[UserName];
    if (outcome.wrongPassword)
        m_guard.failed(name, m_address);
    else if (outcome.loggedOn)
        m_guard.succeeded(name);
    const QString computer = m_values[Computer].left(64);
    if (outcome.loggedOn)
        m_logons.loggedOn({m_address, computer, name, outcome.loggedOnUser, outcome.loggedOnAt});
    const bool passwordChange = !m_values[NewPassword].isEmpty();
    const bool rightsQuery = !passwordChange && m_values[Password] == RightsMarker;
    if (m_audit && !rightsQuery) {
        AuditRecord record;
        record.event = AuditRecord::Event::UserAuthentication;
        record.action = passwordChange ? 'U' : 'E';
        const bool succeeded = outcome.loggedOn || outcome.answer == QString::number(PasswordChanged);
        record.outcome = succeeded ? AuditRecord::Success : AuditRecord::MinorFailure;
        record.user = name.left(64);
        record.userId = outcome.loggedOn ? outcome.loggedOnUser : 0;
        record.address = m_address;
        record.computer = computer;
        record.command = passwordChange ? u"password change"_s : u"logon"_s;
        if (!succeeded)
            record.detail = u"answer "_s + outcome.answer;
        m_audit->record(std::move(record));
    }
    m_values = Values();
    m_loggedOnUser = outcome.loggedOnUser;
    takePiece(WireCodec::encode(outcome.answer), 0, false, true, false);
}

void LogonSession::takePiece(const QByteArray &bytes, qsizetype, bool, bool, bool closeAfter)
{
    // Never written directly: this channel is not given the socket.
    m_sender.send(bytes, true, closeAfter);
    m_busy = false;
    // Waiting for the next attempt on this connection (the rights query follows at once).
    m_timer.start(qMax(1, m_options.idleTimeoutMs));
    if (m_socket->bytesAvailable() > 0 || !m_buffer.isEmpty())
        QMetaObject::invokeMethod(this, &LogonSession::onReadyRead, Qt::QueuedConnection);
}

void LogonSession::reject()
{
    // Not the logon protocol: no answer, the connection just ends.
    m_closing = true;
    m_buffer.clear();
    m_loggedOnUser = 0;
    m_socket->disconnectFromHost();
}

void LogonSession::onTimeout()
{
    m_socket->abort();
    deleteLater();
}
