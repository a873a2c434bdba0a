// The cost of the audit trail and the logon gate on a command's reply: NewID, a connection per
// request as the client makes them, against two servers in this process on databases alike, run
// alternately (A B A B, bench/abrun.h):
//
//  1. the audit trail on (A) against off (B), the logon gate on in both;
//  2. the trail and the gate on (A) against both off (B): everything this costs a department.
//
// NewID is recorded (it is the first step of a new patient, examination or report), so every
// request of A makes a record, stored by the trail's thread and its own connection beside the
// writer's commits. The goal: A within 1.1 x B.

#include "abrun.h"
#include "rawclient.h"

#include "audittrail.h"
#include "userstore.h"
#include "zelserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;
using bench::Clock;

namespace {

constexpr int kRequests = 300;
constexpr int kPairs = 9;

struct Side
{
    ZelServer server;
    QString db;
};

bool start(Side &side, const QString &db, bool audit, bool gate)
{
    ServerOptions options;
    options.databasePath = db;
    options.passwordIterations = 1000;
    options.auditTrail = audit;
    options.requireLogon = gate;
    options.maxCommandConnectionsPerAddress = 64;
    QString error;
    if (!side.server.start(options, &error)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return false;
    }
    UserStore users(side.server.database(), 1000);
    UserRecord found;
    if (users.find(u"admin"_s, &found) == UserStore::Lookup::Missing
        && !users.addUser(u"admin"_s, u"zeladmin"_s, {true, true}, &error)) {
        std::fprintf(stderr, "cannot add the user: %s\n", qPrintable(error));
        return false;
    }
    side.db = db;
    return true;
}

// Runs `work` on a thread of its own while this thread serves the servers' event loop.
double served(const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    const auto started = Clock::now();
    std::thread client([&] {
        work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    return bench::msSince(started);
}

double newIds(quint16 port)
{
    return served([port] {
        for (int i = 0; i < kRequests; ++i) {
            RawClient client(port);
            client.send("CMDNewID|tblDocuments/CMD");
            client.reply();
        }
    });
}

bool loggedOn(Side &side)
{
    bool ok = false;
    served([&] { ok = logOn(side.server.logonPort(), "admin", "zeladmin"); });
    return ok;
}

// One NewID, to see the side serves it: a number, not an error.
bool serves(Side &side)
{
    bool ok = false;
    served([&] {
        RawClient client(side.server.commandPort());
        client.send("CMDNewID|tblDocuments/CMD");
        client.reply();
        ok = client.buffer().startsWith("CMDDATA");
    });
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bench::printHeadline("zelserver NewID, a connection per request: audit trail on (A) against off (B) with the"
                         " logon gate on in both; audit trail and logon gate on (A) against both off (B)");
    QTemporaryDir dir;
    Side audited;
    Side plain;
    Side open;
    if (!start(audited, dir.filePath(u"audited.db"_s), true, true) || !start(plain, dir.filePath(u"plain.db"_s), false, true)
        || !start(open, dir.filePath(u"open.db"_s), false, false) || !loggedOn(audited) || !loggedOn(plain)
        || !serves(audited) || !serves(plain) || !serves(open)) {
        std::fprintf(stderr, "the servers do not serve NewID\n");
        return 1;
    }

    audited.server.auditTrail()->waitStored();
    const qint64 storedBefore = audited.server.auditTrail()->stored();
    const bench::Comparison trail = bench::alternate(
        kPairs, [&] { return newIds(audited.server.commandPort()); }, [&] { return newIds(plain.server.commandPort()); });
    bench::report("300 NewID, audit trail on (A) against off (B)", "audited, logon gate on", "not audited, logon gate on",
                  trail, 1.1);
    std::printf("  per request: A %.3f ms, B %.3f ms\n", trail.medianA() / kRequests, trail.medianB() / kRequests);

    const bench::Comparison all = bench::alternate(
        kPairs, [&] { return newIds(audited.server.commandPort()); }, [&] { return newIds(open.server.commandPort()); });
    bench::report("300 NewID, audit trail and logon gate on (A) against both off (B)", "audited, logon gate on",
                  "not audited, no logon gate", all, 1.1);

    // The records were made, and stored, not merely queued.
    audited.server.auditTrail()->waitStored();
    const qint64 records = audited.server.auditTrail()->stored() - storedBefore;
    std::printf("audit records stored during the runs: %lld (of %d requests)\n", records, 2 * kPairs * kRequests);
    return records == 2 * kPairs * kRequests ? 0 : 1;
}
