// The statistics, measured in one run:
//   (a) the 24-hour walk of a month (135 codes) and the annual walk of a year (156 codes), of the
//       client's real link and handlers, answered by zelserver over a department of 1 000 000
//       examinations in one year, against the same walks answered by a raw blocking-socket peer on a
//       thread of its own that gives zelserver's own reply to each request line from a table: the
//       least any server can do. Each case runs A B A B (bench/abrun.h); goal: every walk within
//       1.5x of the peer, and the year's walk after a change within 50 ms. "After a change": before
//       each walk an examination moves between June and July through another connection, which
//       changes a count the walk answers (checked after the walk, so the walk meets the change first).
//   (b) the preview of a 50-page report: showing its last page against showing its first (goal:
//       within 2x; no page may lay the whole text out again).

#include "abrun.h"
#include "rawclient.h"
#include "rawsocket.h"
#include "silentprompter.h"
#include "core/logbook.h"
#include "core/prompter.h"
#include "core/session.h"
#include "database.h"
#include "schema.h"
#include "link/commandlink.h"
#include "stats/pagedreport.h"
#include "stats/previewwindow.h"
#include "stats/statcommands.h"
#include "stats/stathosts.h"
#include "stats/statreport.h"
#include "stats/statsstate.h"
#include "ui/dialogs.h"
#include "ui/taskdesk.h"
#include "zelserver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QEventLoop>
#include <QPageSize>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kExaminations = 1000000;
constexpr int kPatients = 20000;
constexpr quint32 kSeed = 2008;
constexpr int kPairs = 9;
constexpr int kRounds = 15;

// A department of 1 000 000 examinations in the one year 2008, with one or two procedure rows each,
// written through the schema's triggers as the server writes them. Made once per seed, size and
// schema version and kept under /tmp, as it takes a while; every run works on a copy of it.
QString departmentFile(const QString &folder)
{
    const QString cached = u"/tmp/zel-bench-stats-%1-%2-v%3.sqlite"_s.arg(kSeed).arg(kExaminations).arg(Schema::currentVersion());
    if (!QFile::exists(cached)) {
        const QString making = cached + u".making"_s;
        QFile::remove(making);
        Database db;
        QString error;
        if (!db.open(making, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return {};
        }
        QElapsedTimer clock;
        clock.start();
        db.execute(u"BEGIN"_s, &error);
        const QStringList races = {u"White Male"_s, u"White Female"_s, u"Coloured Male"_s,
                                   u"Coloured Female"_s, u"Black Male"_s, u"Black Female"_s};
        QSqlQuery race = db.prepare(u"INSERT INTO tblRaceGroups (Rasse, Entry) VALUES (?, ?)"_s);
        for (int i = 0; i < races.size(); ++i) {
            race.bindValue(0, i);
            race.bindValue(1, races.at(i));
            Database::run(race, &error);
        }
        QSqlQuery icd = db.prepare(u"INSERT INTO tblICD9 (ICD9ID, ICD9Code, ICD9Description, SpInvHead, SpInv) VALUES (?, ?, ?, ?, ?)"_s);
        for (int i = 1; i <= 40; ++i) {
            icd.bindValue(0, i);
            icd.bindValue(1, u"%1.%2"_s.arg(80 + i / 10).arg(i % 10));
            icd.bindValue(2, u"Procedure %1"_s.arg(i));
            icd.bindValue(3, i <= 10 ? QVariant(i % 6 + 1) : QVariant(QMetaType::fromType<int>()));
            icd.bindValue(4, i <= 10 ? QVariant(1) : QVariant(QMetaType::fromType<int>()));
            Database::run(icd, &error);
        }
        QRandomGenerator random(kSeed);
        QSqlQuery patient = db.prepare(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, Rasse) VALUES (?, ?, ?, ?)"_s);
        for (int id = 1; id <= kPatients; ++id) {
            patient.bindValue(0, id);
            patient.bindValue(1, QString::number(10000000 + id));
            patient.bindValue(2, u"Patient"_s);
            patient.bindValue(3, random.bounded(6));
            Database::run(patient, &error);
        }
        QSqlQuery study = db.prepare(
            u"INSERT INTO tblStudies (StudyID, StudyNr, PATID, StudyDate, Department, OfficeHours, HospitalPrivate,"
            u" InOutPatient) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s);
        QSqlQuery procedure = db.prepare(u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, StudyID) VALUES (?, ?, ?)"_s);
        const QDate first(2008, 1, 1);
        for (int id = 1; id <= kExaminations; ++id) {
            const QVariantList values = {id,
                                         100000 + id,
                                         1 + random.bounded(kPatients),
                                         first.addDays(random.bounded(366)).toString(Qt::ISODate),
                                         random.bounded(7),
                                         random.bounded(2),
                                         random.bounded(2),
                                         random.bounded(3)};
            for (int i = 0; i < values.size(); ++i)
                study.bindValue(i, values.at(i));
            if (!Database::run(study, &error))
                break;
            for (int r = 0, rows = 1 + random.bounded(2); r < rows; ++r) {
                procedure.bindValue(0, 100000 + id);
                procedure.bindValue(1, 1 + random.bounded(40));
                procedure.bindValue(2, id);
                Database::run(procedure, &error);
            }
        }
        if (!error.isEmpty() || !db.execute(u"COMMIT"_s, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return {};
        }
        db.execute(u"PRAGMA wal_checkpoint(TRUNCATE)"_s, &error);
        db.close();
        QFile::rename(making, cached);
        std::printf("department of %d examinations made in %.0f s and kept as %s\n", kExaminations,
                    double(clock.elapsed()) / 1000, qPrintable(cached));
    }
    const QString path = folder + u"/department.sqlite"_s;
    if (!QFile::copy(cached, path))
        return {};
    return path;
}

// zelserver on a thread of its own.
class ServerThread : public QThread
{
public:
    explicit ServerThread(QString path) : m_path(std::move(path)) {}
    quint16 port() const { return m_port.load(); }

protected:
    void run() override
    {
        ZelServer server;
        ZelServer::Options options;
        options.databasePath = m_path;
        options.requireLogon = false; // what the gate costs is bench_audit's
        options.passwordIterations = 500;
        QString error;
        if (!server.start(options, &error)) {
            std::fprintf(stderr, "zelserver: %s\n", qPrintable(error));
            m_port = 1;
            return;
        }
        m_port = server.commandPort();
        exec();
        server.stop();
    }

private:
    QString m_path;
    std::atomic<quint16> m_port{0};
};

// The floor: a raw blocking socket server on a thread of its own that answers every request line
// with the bytes zelserver gave for the same line, from a table. A line it has not seen yet it asks
// zelserver once (the warm-up walk), so the timed walks get the very replies, with nothing behind them.
class AnsweringPeer
{
public:
    explicit AnsweringPeer(quint16 server) : m_server(server)
    {
        m_fd = bench::listenLoopback(&m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~AnsweringPeer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    int asked() const { return m_asked.load(); }

private:
    void serve()
    {
        for (;;) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            QByteArray buffer;
            char chunk[4096];
            bool open = true;
            while (open) {
                const ssize_t n = ::read(c, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                buffer.append(chunk, n);
                for (qsizetype end = buffer.indexOf("/CMD"); open && end >= 0; end = buffer.indexOf("/CMD")) {
                    const QByteArray line = buffer.left(end + 4);
                    buffer.remove(0, end + 4);
                    auto it = m_replies.find(line);
                    if (it == m_replies.end()) {
                        RawClient server(m_server);
                        server.send(line);
                        server.reply();
                        it = m_replies.insert(line, server.buffer());
                        ++m_asked;
                    }
                    open = ::write(c, it->constData(), size_t(it->size())) == it->size();
                }
            }
            ::close(c);
        }
    }

    quint16 m_server;
    int m_fd = -1;
    quint16 m_port = 0;
    QHash<QByteArray, QByteArray> m_replies;
    std::atomic<int> m_asked{0};
    std::thread m_thread;
};

// The walk as the client runs it, without windows: the presenter only says when it has ended.
class EndOfWalk : public StatisticsPresenter
{
public:
    void walkStarted(ActionCode) override {}
    void walkAdvanced(ActionCode, int done, int, int) override { answers = done; }
    void walkEnded(ActionCode) override { ended = true; }
    bool ended = false;
    int answers = 0;
};

struct Client
{
    Client() : log(dir.path(), prompter), link(session, prompter, log)
    {
        session.settings.ConnectTimeout = 10;
        session.settings.CommandTimeout = 10;
        session.ServerHost = u"127.0.0.1"_s;
        bindStatsCommands(link, session, presenter);
    }

    // One walk of a report from its first request to its end, in milliseconds.
    double walk(quint16 port, ActionCode report, const QString &from, const QString &to)
    {
        session.ServerPort = port;
        session.ActionCode = report;
        StatsState &state = session.state<StatsState>();
        state.StatDateFrom = from;
        state.StatDateTo = to;
        presenter.ended = false;
        presenter.answers = 0;
        const bool annual = report == ActionCode::StatisticsAnnual;
        QElapsedTimer clock;
        clock.start();
        link.StartCommand(annual ? Command::STAT00237 : Command::STAT001);
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (presenter.ended || clock.elapsed() > 60000)
                loop.quit();
        });
        poll.start();
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!presenter.ended || presenter.answers != (annual ? 156 : 135))
            std::fprintf(stderr, "walk did not end (%d answers)\n", presenter.answers);
        return ms;
    }

    QTemporaryDir dir;
    SilentPrompter prompter;
    Session session;
    LogBook log;
    CommandLink link;
    EndOfWalk presenter;
};

// One number zelserver answers, on a connection of its own.
qint64 answer(quint16 port, const QByteArray &request)
{
    RawClient client(port);
    client.send(request);
    client.reply();
    const QList<QByteArray> lines = client.buffer().split('\n');
    return lines.size() > 1 ? lines.at(1).trimmed().toLongLong() : -1;
}

// Before each walk "after a change", an examination of June 2008 moves to July or back, through a
// connection of its own as another writer would: a count both walks answer changes (the June
// department total of the 24-hour report, the June patients of the annual report). The count is
// read after the walk, so the walk itself is the first to meet the change; a change that moved
// nothing is reported.
class Mover
{
public:
    Mover(const QString &path, quint16 server) : m_server(server)
    {
        QString error;
        if (!m_db.open(path, &error, Database::Setup::Attach))
            std::fprintf(stderr, "%s\n", qPrintable(error));
        QSqlQuery query = m_db.prepare(u"SELECT StudyID, Department, HospitalPrivate FROM tblStudies"
                                       u" WHERE StudyDate = '2008-06-10' ORDER BY StudyID LIMIT 1"_s);
        if (Database::run(query, &error) && query.next()) {
            m_study = query.value(0).toInt();
            m_departmentTotal = "CMDStat" + QByteArray::number(query.value(1).toInt() * 8 + 7 + query.value(2).toInt()).rightJustified(3, '0')
                                + "|20080601|20080630|0/CMD";
        }
    }

    // Moves the examination; the time the walk must not include is spent here.
    void change(bool annual)
    {
        m_request = annual ? QByteArray("CMDStat379|20080101|20081231|0/CMD") : m_departmentTotal;
        m_before = answer(m_server, m_request);
        m_inJune = !m_inJune;
        QString error;
        if (!m_db.execute(u"UPDATE tblStudies SET StudyDate = '%1' WHERE StudyID = %2"_s
                              .arg(m_inJune ? u"2008-06-10"_s : u"2008-07-10"_s)
                              .arg(m_study),
                          &error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
    }

    // After the walk: the count moved by one.
    void check()
    {
        const qint64 after = answer(m_server, m_request);
        if (after != m_before + (m_inJune ? 1 : -1))
            std::fprintf(stderr, "the change counted %lld before and %lld after: not one examination\n",
                         qlonglong(m_before), qlonglong(after));
        else
            ++m_checked;
    }
    int checked() const { return m_checked; }

private:
    Database m_db;
    quint16 m_server;
    int m_study = 0;
    QByteArray m_departmentTotal;
    QByteArray m_request;
    qint64 m_before = 0;
    bool m_inJune = true;
    int m_checked = 0;
};

void benchWalk()
{
    bench::printHeadline("bench_stats: statistics walks of the client's real link, answered by zelserver over a department"
                         " of 1 000 000 examinations in 2008 (A) against a raw blocking-socket peer on its own thread that"
                         " answers each code with zelserver's own reply from a table (B); then the report preview");
    QTemporaryDir dir;
    const QString path = departmentFile(dir.path());
    if (path.isEmpty())
        return;

    ServerThread server(path);
    server.start();
    while (server.port() == 0)
        QThread::msleep(5);
    AnsweringPeer peer(server.port());
    Client client;
    Mover mover(path, server.port());

    const QString juneFirst = u"2008-06-01"_s;
    const QString juneLast = u"2008-06-30"_s;
    const QString yearFirst = u"2008-01-01"_s;
    const QString yearLast = u"2008-12-31"_s;
    // Warm-up: the client, and the peer's table of replies.
    client.walk(peer.port(), ActionCode::Statistics24Hours, juneFirst, juneLast);
    client.walk(peer.port(), ActionCode::StatisticsAnnual, yearFirst, yearLast);
    const int learned = peer.asked();

    const auto onServer = [&](ActionCode report, bool annual, bool changed) {
        return [&, report, annual, changed] {
            if (changed)
                mover.change(annual);
            const double ms = annual ? client.walk(server.port(), report, yearFirst, yearLast)
                                     : client.walk(server.port(), report, juneFirst, juneLast);
            if (changed)
                mover.check();
            return ms;
        };
    };
    const auto onPeer = [&](ActionCode report, bool annual) {
        return [&, report, annual] {
            return annual ? client.walk(peer.port(), report, yearFirst, yearLast)
                          : client.walk(peer.port(), report, juneFirst, juneLast);
        };
    };
    const bench::Comparison monthSame = bench::alternate(kPairs, onServer(ActionCode::Statistics24Hours, false, false),
                                                         onPeer(ActionCode::Statistics24Hours, false));
    bench::report("(a) 24-hour walk of June 2008 (135 codes), data unchanged", "zelserver", "answering peer", monthSame,
                  1.5);
    const bench::Comparison monthChanged = bench::alternate(
        kPairs, onServer(ActionCode::Statistics24Hours, false, true), onPeer(ActionCode::Statistics24Hours, false));
    bench::report("(a) 24-hour walk of June 2008, right after an examination moved out of or into June", "zelserver",
                  "answering peer", monthChanged, 1.5);
    const bench::Comparison yearSame = bench::alternate(kPairs, onServer(ActionCode::StatisticsAnnual, true, false),
                                                        onPeer(ActionCode::StatisticsAnnual, true));
    bench::report("(a) annual walk of 2008 (156 codes, 1 000 000 examinations), data unchanged", "zelserver",
                  "answering peer", yearSame, 1.5);
    const bench::Comparison yearChanged = bench::alternate(kPairs, onServer(ActionCode::StatisticsAnnual, true, true),
                                                           onPeer(ActionCode::StatisticsAnnual, true));
    bench::report("(a) annual walk of 2008, right after an examination moved between June and July", "zelserver",
                  "answering peer", yearChanged, 1.5);
    std::printf("  annual walk after a change: median %.1f ms, goal <= 50 ms: %s\n", yearChanged.medianA(),
                yearChanged.medianA() <= 50 ? "met" : "NOT MET");
    std::printf("  changes that moved a count the walk answers: %d of %zu; peer replies learned from zelserver"
                " before timing: %d, during it: %d\n",
                mover.checked(), monthChanged.a.size() + yearChanged.a.size(), learned, peer.asked() - learned);
    server.quit();
    server.wait();
}

struct PreviewContext
{
    PreviewContext() : log(dir.path(), prompter), link(session, prompter, log) {}
    QTemporaryDir dir;
    SilentPrompter prompter;
    Session session;
    LogBook log;
    CommandLink link;
    QtDialogs dialogs;
    TaskContext context() { return {session, link, prompter, log, dir.path(), dialogs}; }
};

// A special report with `lines` procedures in one category.
void specialReport(QTextDocument &document, int lines)
{
    StatsState state;
    state.StatDateFrom = u"2008-01-01"_s;
    state.StatDateTo = u"2008-12-31"_s;
    QStringList details;
    for (int i = 0; i < lines; ++i)
        details.append(u"Procedure number %1|%2"_s.arg(i).arg(i % 17 + 1));
    state.StatRows = {u"Other"_s, QString::number(lines), details.join(u"\r\n"_s)};
    StatReport::startDocument(document);
    StatReport(document, state, QDateTime::currentDateTime()).StatInsert(ActionCode::StatisticsSpecial1, u"Special Investigation 1"_s);
}

void benchPreview()
{
    // The number of procedure lines that make the report 50 pages long on the preview's page.
    const QSizeF page = PagedReport::pixelsOfPoints(QPageSize(QPageSize::A4).size(QPageSize::Point));
    int low = 100;
    int high = 20000;
    while (low < high) {
        const int mid = (low + high) / 2;
        QTextDocument document;
        specialReport(document, mid);
        if (PagedReport(document, page).pageCount() < 50)
            low = mid + 1;
        else
            high = mid;
    }
    PreviewContext context;
    QTextEdit source;
    specialReport(*source.document(), low);
    PreviewWindow preview(context.context(), &source);
    preview.resize(1200, 900);
    preview.show();
    auto *pageNo = preview.findChild<QComboBox *>(u"cboPageNo"_s);
    const int pages = preview.pageCount();
    std::vector<double> firstPage;
    std::vector<double> lastPage;
    for (int round = 0; round < 3 * kRounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        pageNo->setCurrentIndex(pages - 1);
        lastPage.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        pageNo->setCurrentIndex(0);
        firstPage.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double f = bench::median(firstPage);
    const double l = bench::median(lastPage);
    std::printf("(b) preview of a %d-page report (%d lines): first page %.1f ms, last page %.1f ms, ratio %.2fx\n",
                pages, low, f, l, l / f);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchWalk();
    benchPreview();
    return 0;
}
