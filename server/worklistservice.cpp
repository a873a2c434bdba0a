#include "worklistservice.h"

#include "database.h"
#include "databaseworker.h"
#include "threadpriority.h"
#include "worklistquery.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QHash>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <tuple>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(worklistLog, "zelserver.worklist")

namespace {

using Field = WorklistItem::Field;

// Like the password workers: the association threads give way to the command port's network thread.
constexpr int kNiceness = 5;
// Beyond the association limit, this many connections at once are still read to be rejected
// properly; more than that are closed at once.
constexpr int kTurningAwayAtOnce = 8;

// Department texts as DICOM values: no backslash (it separates values) and no control characters.
QString clean(const QString &text)
{
    QString result = text.trimmed();
    for (QChar &c : result) {
        if (c == u'\\')
            c = u'/';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return result;
}

// A name component: '^' and '=' divide a person name, so a stored one becomes a space.
QString nameComponent(const QString &text)
{
    QString result = clean(text);
    result.replace(u'^', u' ').replace(u'=', u' ');
    return result;
}

QString personName(const QString &surname, const QString &firstName)
{
    const QString first = nameComponent(firstName);
    return first.isEmpty() ? nameComponent(surname) : nameComponent(surname) + u'^' + first;
}

// "yyyy-mm-dd" as yyyymmdd; anything else is no date.
QString dicomDate(const QString &stored)
{
    const QDate day = QDate::fromString(stored.left(10), u"yyyy-MM-dd"_s);
    return day.isValid() ? day.toString(u"yyyyMMdd"_s) : QString();
}

// "hh:mm", or the client's "1899-12-30 hh:mm", as hhmmss.
QString dicomTime(const QString &stored)
{
    const QTime time = QTime::fromString(stored.right(5), u"HH:mm"_s);
    return time.isValid() ? time.toString(u"HHmmss"_s) : QString();
}

QString dicomSex(const QString &stored)
{
    const QString sex = stored.trimmed().toUpper();
    if (sex.isEmpty())
        return {};
    return sex == u"M"_s || sex == u"F"_s ? sex : u"O"_s;
}

// An appointment's study instance UID: the same for it at every query, in the "2.25." form of a UUID,
// named by what never changes about it (its id and when it was booked), so it needs no storing.
QString appointmentUid(qint64 id, const QString &createdAt)
{
    static const QUuid kNamespace(u"6f1c0f4e-3a7b-4c1e-9a55-1d2b8e7c0a31"_s);
    const QByteArray bytes =
        QUuid::createUuidV5(kNamespace, u"appointment|"_s + QString::number(id) + u'|' + createdAt).toRfc4122();
    // The 128-bit number in decimal, by long division of its bytes.
    std::array<quint8, 16> number{};
    std::copy(bytes.cbegin(), bytes.cend(), number.begin());
    QString digits;
    bool zero = false;
    while (!zero) {
        unsigned remainder = 0;
        zero = true;
        for (quint8 &byte : number) {
            const unsigned value = remainder * 256 + byte;
            byte = quint8(value / 10);
            remainder = value % 10;
            if (byte != 0)
                zero = false;
        }
        digits.prepend(QChar(u'0' + remainder));
    }
    return u"2.25."_s + digits;
}

QString text(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

bool runQuery(QSqlQuery &query, const WorklistQuery &worklist, QString *error)
{
    query.setForwardOnly(true);
    if (worklist.firstDay())
        query.bindValue(u":first"_s, worklist.firstDay()->toString(u"yyyy-MM-dd"_s));
    if (worklist.lastDay())
        query.bindValue(u":last"_s, worklist.lastDay()->toString(u"yyyy-MM-dd"_s));
    return Database::run(query, error);
}

QString dayCondition(const WorklistQuery &worklist, const QString &column)
{
    QString condition;
    if (worklist.firstDay())
        condition += u" AND "_s + column + u" >= :first"_s;
    if (worklist.lastDay())
        condition += u" AND "_s + column + u" <= :last"_s;
    return condition;
}

// The state of one C-FIND between the steps DIMSE_findProvider calls.
struct FindState
{
    WorklistService *service = nullptr;
    T_ASC_Association *association = nullptr;
    std::vector<WorklistItem> items; // the matches, in the list's order
    std::size_t next = 0;
    WorklistQuery query;
};

// The failure's reason for the modality's log. DIMSE_findProvider deletes the dataset once sent.
void setComment(DcmDataset **statusDetail, const QString &comment)
{
    auto *detail = new DcmDataset;
    detail->putAndInsertString(DCM_ErrorComment, comment.left(64).toLatin1().constData());
    *statusDetail = detail;
}

void findStep(void *data, OFBool cancelled, T_DIMSE_C_FindRQ *request, DcmDataset *identifier,
              int responseCount, T_DIMSE_C_FindRSP *response, DcmDataset **responseIdentifier,
              DcmDataset **statusDetail)
{
    auto &state = *static_cast<FindState *>(data);
    *responseIdentifier = nullptr;
    *statusDetail = nullptr;
    if (responseCount == 1) {
        if (std::strcmp(request->AffectedSOPClassUID, UID_FINDModalityWorklistInformationModel) != 0) {
            response->DimseStatus = STATUS_FIND_Refused_SOPClassNotSupported;
            return;
        }
        if (!identifier) {
            response->DimseStatus = STATUS_FIND_Error_DataSetDoesNotMatchSOPClass;
            return;
        }
        state.query = WorklistQuery::parse(*identifier);
        if (state.query.problem() != WorklistQuery::Problem::None) {
            response->DimseStatus = state.query.problem() == WorklistQuery::Problem::UnableToProcess
                                        ? STATUS_FIND_Failed_UnableToProcess
                                        : STATUS_FIND_Error_DataSetDoesNotMatchSOPClass;
            setComment(statusDetail, state.query.problemText());
            return;
        }
        QString error;
        std::vector<WorklistItem> all;
        if (!state.service->fetchItems(state.query, &all, &error)) {
            qWarning("worklist: cannot read the list: %s", qPrintable(error));
            response->DimseStatus = STATUS_FIND_Failed_UnableToProcess;
            setComment(statusDetail, u"the department database cannot be read"_s);
            return;
        }
        for (WorklistItem &item : all) {
            if (state.query.matches(item))
                state.items.push_back(std::move(item));
        }
    }
    if (cancelled) {
        response->DimseStatus = STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest;
        return;
    }
    if (state.service->stopping()) {
        response->DimseStatus = STATUS_FIND_Failed_UnableToProcess;
        setComment(statusDetail, u"the server is stopping"_s);
        return;
    }
    if (state.next == state.items.size()) {
        response->DimseStatus = STATUS_Success;
        return;
    }
    *responseIdentifier = state.query.response(state.items[state.next]);
    state.items[state.next] = WorklistItem(); // sent: its memory goes back now, not at the end
    ++state.next;
    response->DimseStatus = state.query.hasUnsupportedKeys() ? STATUS_FIND_Pending_WarningUnsupportedOptionalKeys
                                                             : STATUS_FIND_Pending_MatchesAreContinuing;
}

// The listening socket on `address`: the DICOM port listens where the other ports do. Any address
// means both IPv6 and IPv4 where the system has IPv6.
int listenOn(const QHostAddress &address, quint16 port, quint16 *boundPort, QString *error)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool v6only = false;
    const auto v4 = [&](quint32 host) {
        auto &in = reinterpret_cast<sockaddr_in &>(storage);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(host);
        length = sizeof in;
    };
    const auto v6 = [&](const Q_IPV6ADDR &host, quint32 scope) {
        auto &in = reinterpret_cast<sockaddr_in6 &>(storage);
        in.sin6_family = AF_INET6;
        in.sin6_port = htons(port);
        std::memcpy(&in.sin6_addr, &host, sizeof host);
        in.sin6_scope_id = scope;
        length = sizeof in;
    };
    if (address == QHostAddress::Any) {
        v6(QHostAddress(QHostAddress::AnyIPv6).toIPv6Address(), 0);
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        v4(address.toIPv4Address());
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        v6(address.toIPv6Address(), address.scopeId().isEmpty() ? 0 : ::if_nametoindex(address.scopeId().toLocal8Bit().constData()));
        v6only = true;
    } else {
        *error = u"cannot listen on the DICOM port: no address to listen on"_s;
        return -1;
    }
    int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && address == QHostAddress::Any && errno == EAFNOSUPPORT) {
        // No IPv6 here: every IPv4 address.
        storage = {};
        v4(INADDR_ANY);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    const auto failed = [&](const char *step) {
        *error = u"cannot listen on the DICOM port "_s + QString::number(port) + u" ("_s + QLatin1StringView(step)
                 + u"): "_s + QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    if (fd < 0)
        return failed("socket");
    const int one = 1;
    const int only = v6only ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (storage.ss_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0)
        return failed("bind");
    if (::listen(fd, SOMAXCONN) != 0)
        return failed("listen");
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    *boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(bound).sin6_port
                                                   : reinterpret_cast<sockaddr_in &>(bound).sin_port);
    return fd;
}

// DCMTK takes a connection accepted elsewhere only through one process-wide setting, read when an
// association request is received; this lock gives it to one thread at a time. The thread lets go as
// soon as DCMTK has made the socket its connection, before the request is read, so a slow peer holds
// no one up.
std::mutex handOverMutex;

// An association's TCP connection that gathers what DCMTK writes and sends it when the association
// turns to wait for its peer, or once a good piece has gathered. DCMTK writes every C-FIND response
// as a message of its own: a day of 1 000 steps was some 2 000 small sends, each one a pass through
// the system's network code that no thread's priority covers, and the command port's replies
// waited behind them. A look for a C-CANCEL between two responses does not wait, so it sends nothing.
class GatheringConnection : public DcmTCPConnection
{
public:
    using DcmTCPConnection::DcmTCPConnection;
    ~GatheringConnection() override { GatheringConnection::close(); }
    GatheringConnection(const GatheringConnection &) = delete;
    GatheringConnection &operator=(const GatheringConnection &) = delete;

    ssize_t write(void *buf, size_t nbyte) override
    {
        if (m_broken)
            return -1;
        m_gathered.insert(m_gathered.end(), static_cast<const char *>(buf), static_cast<const char *>(buf) + nbyte);
        if (m_gathered.size() >= kPieceBytes && !sendGathered())
            return -1;
        return ssize_t(nbyte);
    }
    ssize_t read(void *buf, size_t nbyte) override
    {
        if (!sendGathered())
            return -1;
        return DcmTCPConnection::read(buf, nbyte);
    }
    OFBool networkDataAvailable(int timeout) override
    {
        // Any wait means the association expects its peer to answer what was written; only a look
        // that does not wait (for a C-CANCEL between responses) leaves it gathered.
        if (timeout != 0 && !sendGathered())
            return OFTrue; // the read that follows meets the broken connection
        return DcmTCPConnection::networkDataAvailable(timeout);
    }
    void close() override
    {
        sendGathered();
        DcmTCPConnection::close();
    }
    void closeTransportConnection() override
    {
        sendGathered();
        DcmTCPConnection::closeTransportConnection();
    }

private:
    static constexpr size_t kPieceBytes = 64 * 1024;

    bool sendGathered()
    {
        size_t sent = 0;
        while (!m_broken && sent < m_gathered.size()) {
            const ssize_t n = DcmTCPConnection::write(m_gathered.data() + sent, m_gathered.size() - sent);
            if (n > 0)
                sent += size_t(n);
            else if (n == 0 || errno != EINTR)
                m_broken = true;
        }
        m_gathered.clear();
        return !m_broken;
    }

    std::vector<char> m_gathered;
    bool m_broken = false;
};

class HandOverLayer : public DcmTransportLayer
{
public:
    explicit HandOverLayer(std::unique_lock<std::mutex> &handOver) : m_handOver(handOver) {}

    DcmTransportConnection *createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override
    {
        DcmTransportConnection *connection = useSecureLayer
                                                 ? DcmTransportLayer::createConnection(openSocket, useSecureLayer)
                                                 : new GatheringConnection(openSocket);
        took = connection != nullptr;
        dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
        m_handOver.unlock();
        return connection;
    }

    bool took = false; // the connection owns the socket now

private:
    std::unique_lock<std::mutex> &m_handOver;
};

// The association request on `fd`, read here with `seconds` to come. `network` is the association's
// own (it holds no listening socket) and lives as long as the association; `fd` is DCMTK's after.
OFCondition receiveAssociation(int fd, int seconds, T_ASC_Network **network, T_ASC_Association **association)
{
    std::unique_lock handOver(handOverMutex);
    HandOverLayer *layer = nullptr; // the network's, which deletes it
    dcmExternalSocketHandle.set(fd);
    OFCondition result = ASC_initializeNetwork(NET_ACCEPTOR, 0, seconds, network);
    if (result.good()) {
        layer = new HandOverLayer(handOver);
        result = ASC_setTransportLayer(*network, layer, 1);
        if (result.bad()) {
            delete layer;
            layer = nullptr;
            ASC_dropNetwork(network);
        }
    }
    if (result.good()) {
        result = ASC_receiveAssociation(*network, association, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFFalse,
                                        DUL_NOBLOCK, seconds);
    }
    if (handOver.owns_lock()) {
        dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
        handOver.unlock();
    }
    if (!layer || !layer->took)
        ::close(fd);
    return result;
}

} // namespace

WorklistService::WorklistService(WorkerPool &readers) : m_readers(readers) {}

WorklistService::~WorklistService()
{
    stop();
}

bool WorklistService::start(const Settings &settings, QString *error)
{
    m_settings = settings;
    m_stopping = false;
    // The peer's numeric address is all a log needs; a name looked up for it could take long.
    dcmDisableGethostbyaddr.set(OFTrue);
    {
        // DCMTK sets its network layer up at the first network made: here, before threads make theirs.
        std::lock_guard lock(handOverMutex);
        T_ASC_Network *first = nullptr;
        if (ASC_initializeNetwork(NET_REQUESTOR, 0, 1, &first).good())
            ASC_dropNetwork(&first);
    }
    m_listenFd = listenOn(settings.address, settings.port, &m_settings.port, error);
    if (m_listenFd < 0)
        return false;
    if (::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
        *error = u"cannot serve the DICOM port: "_s + QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void WorklistService::stop()
{
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    const char wake = 0;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFds[1], &wake, 1);
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        // A connection still to ask for its association ends now, not at its time-out.
        std::lock_guard lock(m_sessionsMutex);
        for (const auto &session : m_sessions) {
            if (session->waitingFd >= 0)
                ::shutdown(session->waitingFd, SHUT_RDWR);
        }
    }
    reapSessions(true);
    ::close(m_listenFd);
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_listenFd = -1;
    m_wakeFds[0] = m_wakeFds[1] = -1;
}

void WorklistService::reapSessions(bool all)
{
    std::list<std::unique_ptr<Session>> ended;
    {
        std::lock_guard lock(m_sessionsMutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (all || (*it)->done.load())
                ended.splice(ended.end(), m_sessions, it++);
            else
                ++it;
        }
    }
    for (const auto &session : ended)
        session->thread.join();
}

void WorklistService::acceptLoop()
{
    while (!m_stopping.load()) {
        pollfd waits[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        // A second at most, so ended sessions are reaped while no one connects.
        const int ready = ::poll(waits, 2, 1000);
        reapSessions(false);
        if (m_stopping.load())
            break;
        if (ready <= 0 || !(waits[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the pending connection stays queued; wait rather than spin on it.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        std::lock_guard lock(m_sessionsMutex);
        const auto now = std::chrono::steady_clock::now();
        int admitted = 0;
        int turningAway = 0;
        Session *longestSilent = nullptr;
        for (const auto &session : m_sessions) {
            if (session->displaced)
                continue;
            ++(session->overLimit ? turningAway : admitted);
            if (!session->overLimit && session->waitingFd >= 0
                && now - session->since >= std::chrono::milliseconds(m_settings.silentGraceMs)
                && (!longestSilent || session->since < longestSilent->since))
                longestSilent = session.get();
        }
        bool overLimit = admitted >= m_settings.maxAssociations;
        if (overLimit && longestSilent) {
            // A modality asks for its association as soon as it has connected; one that has said
            // nothing for the grace only holds a place, and the newcomer takes it.
            ::shutdown(longestSilent->waitingFd, SHUT_RDWR);
            longestSilent->displaced = true;
            overLimit = false;
            qCInfo(worklistLog, "DICOM port full: a connection that asked for nothing in %d ms made room for a new one",
                   m_settings.silentGraceMs);
        }
        if (overLimit && turningAway >= kTurningAwayAtOnce) {
            // Even the rejections are busy: a flood gets its connection closed.
            ::close(fd);
            continue;
        }
        auto session = std::make_unique<Session>();
        Session *raw = session.get();
        raw->overLimit = overLimit;
        raw->waitingFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        raw->since = now;
        session->thread = std::thread([this, fd, raw] {
            ThreadPriority::lower(kNiceness);
            runSession(fd, raw);
            raw->done = true;
        });
        m_sessions.push_back(std::move(session));
    }
}

void WorklistService::runSession(int fd, Session *session)
{
    T_ASC_Network *network = nullptr;
    T_ASC_Association *association = nullptr;
    const OFCondition received = receiveAssociation(fd, m_settings.requestSeconds, &network, &association);
    {
        std::lock_guard lock(m_sessionsMutex);
        ::close(session->waitingFd);
        session->waitingFd = -1;
    }
    if (received.good() && session->overLimit) {
        T_ASC_RejectParameters busy{ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                                    ASC_REASON_SP_PRES_TEMPORARYCONGESTION};
        ASC_rejectAssociation(association, &busy);
        ASC_dropAssociation(association);
        ASC_destroyAssociation(&association);
    } else if (received.good()) {
        serve(association); // ends it
    } else if (association) {
        ASC_dropAssociation(association);
        ASC_destroyAssociation(&association);
    }
    if (network)
        ASC_dropNetwork(&network);
}

bool WorklistService::negotiate(T_ASC_Association *association)
{
    if (QString::fromLatin1(association->params->DULparams.calledAPTitle).trimmed() != m_settings.aeTitle) {
        T_ASC_RejectParameters unknown{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                       ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED};
        ASC_rejectAssociation(association, &unknown);
        return false;
    }
    const char *abstractSyntaxes[] = {UID_VerificationSOPClass, UID_FINDModalityWorklistInformationModel};
    const char *transferSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                                      UID_LittleEndianImplicitTransferSyntax};
    const OFCondition accepted = ASC_acceptContextsWithPreferredTransferSyntaxes(
        association->params, abstractSyntaxes, int(std::size(abstractSyntaxes)), transferSyntaxes,
        int(std::size(transferSyntaxes)));
    if (accepted.bad() || ASC_countAcceptedPresentationContexts(association->params) == 0) {
        T_ASC_RejectParameters nothing{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                       ASC_REASON_SU_NOREASON};
        ASC_rejectAssociation(association, &nothing);
        return false;
    }
    return ASC_acknowledgeAssociation(association).good();
}

void WorklistService::serve(T_ASC_Association *association)
{
    if (negotiate(association)) {
        int idle = 0;
        bool open = true;
        while (open) {
            T_DIMSE_Message message;
            T_ASC_PresentationContextID presentationId = 0;
            const OFCondition got =
                DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, 1, &presentationId, &message, nullptr);
            if (got == DIMSE_NODATAAVAILABLE) {
                if (m_stopping.load() || ++idle >= m_settings.idleSeconds) {
                    ASC_abortAssociation(association);
                    open = false;
                }
                continue;
            }
            idle = 0;
            if (got == DUL_PEERREQUESTEDRELEASE) {
                ASC_acknowledgeRelease(association);
                break;
            }
            if (got.bad()) {
                if (got != DUL_PEERABORTEDASSOCIATION)
                    ASC_abortAssociation(association);
                break;
            }
            switch (message.CommandField) {
            case DIMSE_C_ECHO_RQ:
                open = DIMSE_sendEchoResponse(association, presentationId, &message.msg.CEchoRQ, STATUS_Success,
                                              nullptr).good();
                break;
            case DIMSE_C_FIND_RQ: {
                FindState state;
                state.service = this;
                state.association = association;
                open = DIMSE_findProvider(association, presentationId, &message.msg.CFindRQ, findStep, &state,
                                          DIMSE_BLOCKING, 0).good();
                if (!open)
                    ASC_abortAssociation(association);
                break;
            }
            default:
                // Nothing else was negotiated: a peer that sends it does not follow the protocol.
                ASC_abortAssociation(association);
                open = false;
                break;
            }
        }
    }
    ASC_dropSCPAssociation(association);
    ASC_destroyAssociation(&association);
}

bool WorklistService::fetchItems(const WorklistQuery &query, std::vector<WorklistItem> *items, QString *error)
{
    struct Result
    {
        bool ok = false;
        QString error;
        std::vector<WorklistItem> items;
    };
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    const WorklistSites &sites = m_settings.sites;
    m_readers.post([promise, &query, &sites](DatabaseWorker &worker) {
        Result result;
        if (worker.databaseAway())
            result.error = u"the database is not reachable"_s;
        else
            result.ok = readItems(worker.database(), sites, query, &result.items, &result.error);
        promise->set_value(std::move(result));
    });
    try {
        Result result = future.get();
        *items = std::move(result.items);
        *error = result.error;
        return result.ok;
    } catch (const std::future_error &) {
        // The workers stopped before they took the job.
        *error = u"the server is stopping"_s;
        return false;
    }
}

bool WorklistService::readItems(Database &database, const WorklistSites &sites, const WorklistQuery &query,
                                std::vector<WorklistItem> *items, QString *error)
{
    items->clear();

    QSqlQuery appointments = database.prepare(
        u"SELECT a.AppointmentID, a.AppDate, a.StartTime, a.BodyPart, a.AccessionNumber, a.CreatedAt,"
        u" a.ModalityID, m.Room, p.PATID1, p.PATNachname, p.PATVorname, p.PATGebDatum, p.PATGeschlecht"
        u" FROM tblAppointments a LEFT JOIN tblPatienten p ON p.PATID = a.PATID"
        u" LEFT JOIN tblModality m ON m.ModalityID = a.ModalityID WHERE 1 = 1"_s
        + dayCondition(query, u"a.AppDate"_s) + u" ORDER BY a.AppointmentID"_s);
    if (!runQuery(appointments, query, error))
        return false;
    while (appointments.next()) {
        WorklistItem item;
        const qint64 id = appointments.value(0).toLongLong();
        const WorklistSites::Station station = sites.forModality(appointments.value(6).toLongLong());
        const QString stepId = u"A"_s + QString::number(id);
        item[Field::PatientName] = personName(text(appointments.value(9)), text(appointments.value(10)));
        item[Field::PatientId] = clean(text(appointments.value(8)));
        item[Field::BirthDate] = dicomDate(text(appointments.value(11)));
        item[Field::Sex] = dicomSex(text(appointments.value(12)));
        item[Field::AccessionNumber] = clean(text(appointments.value(4)));
        item[Field::StudyUid] = appointmentUid(id, text(appointments.value(5)));
        item[Field::ProcedureId] = stepId;
        item[Field::ProcedureDescription] = clean(text(appointments.value(3)));
        item[Field::Modality] = station.modality;
        item[Field::StationAeTitle] = station.aeTitle;
        item[Field::StartDate] = dicomDate(text(appointments.value(1)));
        item[Field::StartTime] = dicomTime(text(appointments.value(2)));
        item[Field::StepId] = stepId;
        item[Field::StepDescription] = item[Field::ProcedureDescription];
        item[Field::StepLocation] = clean(text(appointments.value(7)));
        items->push_back(std::move(item));
    }

    // An examination's procedures, in the order they were entered.
    QSqlQuery procedures = database.prepare(
        u"SELECT sp.StudyID, i.ICD9Description FROM tblStudyProcedures sp"
        u" JOIN tblICD9 i ON i.ICD9ID = sp.ICD9ID JOIN tblStudies s ON s.StudyID = sp.StudyID WHERE 1 = 1"_s
        + dayCondition(query, u"s.StudyDate"_s) + u" ORDER BY sp.StudyID, sp.ProcID"_s);
    if (!runQuery(procedures, query, error))
        return false;
    QHash<qint64, QString> described;
    while (procedures.next()) {
        QString &description = described[procedures.value(0).toLongLong()];
        if (!description.isEmpty())
            description += u", "_s;
        description += clean(text(procedures.value(1)));
    }

    // Examinations recorded but not reported yet: the report's text is what ends their step.
    QSqlQuery examinations = database.prepare(
        u"SELECT s.StudyID, s.StudyNr, s.StudyDate, s.StudyTime, s.StudyUID, s.Department, s.StudyDesc,"
        u" u.UeberweiserName, p.PATID1, p.PATNachname, p.PATVorname, p.PATGebDatum, p.PATGeschlecht"
        u" FROM tblStudies s LEFT JOIN tblPatienten p ON p.PATID = s.PATID"
        u" LEFT JOIN tblUeberweiser u ON u.UeberweiserID = s.FKeyUeberweiserID"
        u" WHERE NOT EXISTS (SELECT 1 FROM tblReportFiles r WHERE r.StudyUID = s.StudyUID AND r.Format = 'TXT')"_s
        + dayCondition(query, u"s.StudyDate"_s) + u" ORDER BY s.StudyID"_s);
    if (!runQuery(examinations, query, error))
        return false;
    while (examinations.next()) {
        WorklistItem item;
        const qint64 id = examinations.value(0).toLongLong();
        const WorklistSites::Station station = sites.forDepartment(examinations.value(5).toLongLong());
        const QString stepId = u"E"_s + QString::number(id);
        const QString procedureText = described.value(id);
        item[Field::PatientName] = personName(text(examinations.value(9)), text(examinations.value(10)));
        item[Field::PatientId] = clean(text(examinations.value(8)));
        item[Field::BirthDate] = dicomDate(text(examinations.value(11)));
        item[Field::Sex] = dicomSex(text(examinations.value(12)));
        item[Field::AccessionNumber] = clean(text(examinations.value(1)));
        item[Field::StudyUid] = clean(text(examinations.value(4)));
        item[Field::ProcedureId] = stepId;
        item[Field::ProcedureDescription] =
            procedureText.isEmpty() ? clean(text(examinations.value(6))) : procedureText;
        item[Field::ReferringPhysician] = nameComponent(text(examinations.value(7)));
        item[Field::Modality] = station.modality;
        item[Field::StationAeTitle] = station.aeTitle;
        item[Field::StartDate] = dicomDate(text(examinations.value(2)));
        item[Field::StartTime] = dicomTime(text(examinations.value(3)));
        item[Field::StepId] = stepId;
        item[Field::StepDescription] = item[Field::ProcedureDescription];
        items->push_back(std::move(item));
    }

    // The day's order: by start, then appointments before examinations, each by its id.
    std::stable_sort(items->begin(), items->end(), [](const WorklistItem &a, const WorklistItem &b) {
        return std::tie(a[Field::StartDate], a[Field::StartTime]) < std::tie(b[Field::StartDate], b[Field::StartTime]);
    });
    return true;
}
