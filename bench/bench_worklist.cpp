// The modality worklist from outside, as scanners read it: findscu asks for one modality's list of
// the day.
//
//   1. A day's worklist of 10 000 (and 100 000) steps through findscu: zelserver reading it from the
//      department database at the query, against DCMTK's own file-based worklist server wlmscpfs
//      answering the same steps from worklist files made for it (the responses zelserver gives,
//      one file each, written by DCMTK in the setup). Both are timed as findscu's whole run, start to
//      exit, so each side carries the same tool's cost.
// What a busy worklist costs the command port is bench_worklist_load's: 50 findscu processes at once
// would measure this machine's two processors more than the server.
//
// bench_worklist [steps...]   (default 10000 100000)

#include "abrun.h"
#include "worklistserver.h"

#include "database.h"
#include "worklistquery.h"
#include "worklistservice.h"
#include "worklistsites.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;
using bench::Clock;
using bench::msSince;

namespace {

const QString kServerTitle = u"ZELSERVER"_s;
const QString kFloorTitle = u"WLMSCPFS"_s;

QString today()
{
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s);
}

// The query a CT scanner sends in the morning: its modality and the day, every key it shows.
QString queryDump()
{
    const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);
    return u"(0008,0050) SH []\n(0010,0010) PN []\n(0010,0020) LO []\n(0010,0030) DA []\n(0010,0040) CS []\n"
           u"(0020,000d) UI []\n(0032,1060) LO []\n(0040,1001) SH []\n(0008,0090) PN []\n"
           u"(0040,0100) SQ\n(fffe,e000) -\n(0008,0060) CS [CT]\n(0040,0001) AE []\n(0040,0002) DA ["_s
           + day
           + u"]\n(0040,0003) TM []\n(0040,0009) SH []\n(0040,0007) LO []\n(0040,0011) SH []\n"
             u"(fffe,e00d) -\n(fffe,e0dd) -\n"_s;
}

// A department day: `steps` patients, each with an appointment today on the CT (modality 1).
void seedDay(Database &database, int steps)
{
    database.connection().transaction();
    database.execute(u"DELETE FROM tblAppointments"_s, nullptr);
    database.execute(u"DELETE FROM tblPatienten"_s, nullptr);
    database.execute(u"INSERT OR IGNORE INTO tblModality (ModalityID, ModalityName, Room) VALUES (1, 'CT', 'Room 2')"_s,
                     nullptr);
    QSqlQuery patient = database.prepare(
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PATGebDatum, PATGeschlecht)"
        u" VALUES (?, ?, ?, ?, ?, ?)"_s);
    QSqlQuery appointment = database.prepare(
        u"INSERT INTO tblAppointments (AppointmentID, PATID, ModalityID, AppDate, StartTime, BodyPart, Duration,"
        u" AccessionNumber) VALUES (?, ?, 1, ?, ?, ?, 10, ?)"_s);
    const QString day = today();
    for (int i = 1; i <= steps; ++i) {
        patient.addBindValue(i);
        patient.addBindValue(QString::number(10000000 + i));
        patient.addBindValue(QString(u"Müller"_s + QString::number(i)));
        patient.addBindValue(u"Hans"_s);
        patient.addBindValue(u"1950-03-04"_s);
        patient.addBindValue(i % 2 ? u"M"_s : u"F"_s);
        if (!patient.exec())
            std::fprintf(stderr, "seed: %s\n", qPrintable(patient.lastError().text()));
        appointment.addBindValue(i);
        appointment.addBindValue(i);
        appointment.addBindValue(day);
        appointment.addBindValue(QTime(7, 0).addSecs(60 * (i % 600)).toString(u"HH:mm"_s));
        appointment.addBindValue(u"Chest"_s);
        appointment.addBindValue(QString(u"ACC"_s + QString::number(i)));
        appointment.exec();
    }
    if (!database.connection().commit())
        std::fprintf(stderr, "seed: %s\n", qPrintable(database.connection().lastError().text()));
}

// wlmscpfs's folder for its AE title: one worklist file per step, the same datasets zelserver answers.
bool writeFloorFiles(Database &database, const WorklistSites &sites, const QString &folder, int *written)
{
    QDir().mkpath(folder);
    QFile(folder + u"/lockfile"_s).open(QIODevice::WriteOnly);
    QTemporaryDir scratch;
    QFile dumpFile(scratch.filePath(u"q.dump"_s));
    dumpFile.open(QIODevice::WriteOnly);
    dumpFile.write(queryDump().toLatin1());
    dumpFile.close();
    QProcess::execute(u"dump2dcm"_s, {dumpFile.fileName(), scratch.filePath(u"q.wl"_s)});
    DcmFileFormat queryFile;
    if (queryFile.loadFile(QFile::encodeName(scratch.filePath(u"q.wl"_s)).constData()).bad())
        return false;
    const WorklistQuery query = WorklistQuery::parse(*queryFile.getDataset());
    std::vector<WorklistItem> items;
    QString error;
    if (!WorklistService::readItems(database, sites, query, &items, &error))
        return false;
    *written = 0;
    for (const WorklistItem &item : items) {
        if (!query.matches(item))
            continue;
        DcmFileFormat file(query.response(item));
        const QString name = folder + u"/item"_s + QString::number(*written) + u".wl"_s;
        if (file.saveFile(QFile::encodeName(name).constData(), EXS_LittleEndianExplicit).bad())
            return false;
        ++*written;
    }
    return true;
}

QString writeQuery(const QTemporaryDir &dir)
{
    const QString dump = dir.filePath(u"query.dump"_s);
    QFile file(dump);
    file.open(QIODevice::WriteOnly);
    file.write(queryDump().toLatin1());
    file.close();
    const QString query = dir.filePath(u"query.wl"_s);
    QProcess::execute(u"dump2dcm"_s, {dump, query});
    return query;
}

// One findscu run, start to exit; `responses` (when asked) counts the pending responses it got.
double findscu(quint16 port, const QString &title, const QString &query, int *responses = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{u"-W"_s, u"-aec"_s, title, u"127.0.0.1"_s, QString::number(port), query};
    if (responses)
        arguments.prepend(u"-v"_s);
    const auto start = Clock::now();
    process.start(u"findscu"_s, arguments);
    process.waitForFinished(-1);
    const double ms = msSince(start);
    if (responses) {
        const QByteArray log = process.readAll();
        *responses = int(log.count("Find Response: "));
        if (!log.contains("Received Final Find Response (Success)")) {
            *responses = -1;
            std::fprintf(stderr, "%s\n", log.right(1500).constData());
        }
    }
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLatin1(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    bench::printHeadline("modality worklist through findscu: zelserver reading the department database at each query"
                         " (A) against DCMTK's file-based wlmscpfs answering the same steps from worklist files (B)");

    QTemporaryDir dir;
    QFile sitesFile(dir.filePath(u"sites"_s));
    sitesFile.open(QIODevice::WriteOnly);
    sitesFile.write("modality 1 CT CT_ROOM2\n");
    sitesFile.close();
    WorklistSites sites;
    QString error;
    WorklistSites::read(sitesFile.fileName(), &sites, &error);
    const QString query = writeQuery(dir);

    // The zelserver program, so its network thread is its own and not this one's, which blocks.
    const QString databasePath = dir.filePath(u"department.sqlite"_s);
    Database database;
    if (!database.open(databasePath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const quint16 dicomPort = bench::freePort();
    QProcess program;
    const quint16 commandPort = bench::startWorklistServer(program, databasePath, dicomPort, kServerTitle, sitesFile.fileName());
    if (commandPort == 0) {
        std::fprintf(stderr, "zelserver did not start\n");
        return 1;
    }

    for (const int steps : sizes) {
        seedDay(database, steps);
        const QString floorRoot = dir.filePath(u"floor"_s + QString::number(steps));
        int written = 0;
        if (!writeFloorFiles(database, sites, floorRoot + u'/' + kFloorTitle, &written) || written != steps) {
            std::fprintf(stderr, "cannot write the worklist files (%d of %d)\n", written, steps);
            return 1;
        }
        const quint16 floorPort = bench::freePort();
        // Its quickest form: one process serving association after association, no fork for each.
        QProcess floor;
        floor.setStandardOutputFile(QProcess::nullDevice());
        floor.setStandardErrorFile(QProcess::nullDevice());
        floor.start(u"wlmscpfs"_s, {u"-s"_s, u"-dfp"_s, floorRoot, QString::number(floorPort)});
        QThread::msleep(500);

        int got = 0;
        int floorGot = 0;
        findscu(dicomPort, kServerTitle, query, &got);
        findscu(floorPort, kFloorTitle, query, &floorGot);
        if (got != steps || floorGot != steps) {
            std::fprintf(stderr, "incomplete lists: zelserver %d, wlmscpfs %d of %d\n", got, floorGot, steps);
            return 1;
        }
        const bench::Comparison day = bench::alternate(
            5, [&] { return findscu(dicomPort, kServerTitle, query); },
            [&] { return findscu(floorPort, kFloorTitle, query); });
        const QByteArray what = QByteArray::number(steps) + " steps of one modality's day, findscu start to exit";
        bench::report(what.constData(), "zelserver (database at each query)", "wlmscpfs (worklist files)", day,
                      steps <= 10000 ? 1.0 : 0);
        floor.terminate();
        floor.waitForFinished();
        QDir(floorRoot).removeRecursively();
    }

    program.terminate();
    program.waitForFinished();
    return 0;
}
