// Backups of a running department: taken by the zelserver program while a client writes, checked,
// and restored into a fresh database that a server then serves.

#include "backuparchive.h"
#include "database.h"

#include "support/serverfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>
#include <QtEndian>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Outcome of one zelserver run. exitCode stays -1 when the process did not finish in time or did
// not exit normally, so any comparison with 0, 1 or 2 then fails.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The zelserver program with these arguments, to its end.
Run zelserver(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZELSERVER_EXECUTABLE), arguments);
    Run run;
    // Waits up to two minutes; on a timeout or a crash the default Run comes back with exitCode -1
    // and no output.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Both streams are read only after the process has ended, so each arrives whole and is decoded
    // with the local 8-bit codec.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Points zelserver at the fixture's database and files folder; the backup and restore calls append
// their action to these.
QStringList databaseArguments(const ServerFixture &f)
{
    return {u"--db"_s, f.options.databasePath, u"--files"_s, f.options.filesDirectory};
}

// A wave file: a 44-byte RIFF header followed by dataBytes bytes of a pattern that depends on
// seed. Files built with the same arguments are equal, so a served copy can be compared with a
// freshly built one.
QByteArray wave(qsizetype dataBytes, int seed)
{
    QByteArray data(dataBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < dataBytes; ++i)
        data[i] = char((i * 31 + seed * 7) & 0xff);
    // Header layout: RIFF, a 4-byte size, WAVE, the fmt chunk id, 20 zero bytes for the fmt length
    // and body, then data and a 4-byte data size, 44 bytes in all.
    QByteArray header = "RIFF" + QByteArray(4, '\0') + "WAVEfmt " + QByteArray(20, '\0') + "data" + QByteArray(4, '\0');
    // The RIFF size counts everything after its own first 8 bytes: 36 header bytes plus the
    // samples, so 100000 data bytes give 100036.
    qToLittleEndian<quint32>(quint32(36 + dataBytes), header.data() + 4);
    // The fmt chunk length is 16; its body is left zero.
    qToLittleEndian<quint32>(16, header.data() + 16);
    // The data chunk size sits at offset 40, right before the samples.
    qToLittleEndian<quint32>(quint32(dataBytes), header.data() + 40);
    return header + data;
}

QByteArray uidOf(int n)
{
    return "2.25.7." + QByteArray::number(n);
}

QByteArray reportOf(int n)
{
    // Length varies with n: (n % 7) * 100 padding bytes, so n 7 has none and n 6 has 600.
    return "Report " + QByteArray::number(n) + ": no fracture.\r\n" + QByteArray(n % 7 * 100, 'x');
}

QByteArray dictationOf(int n)
{
    // 100000 + 4099·n data bytes with seed n; e.g. n 2 gives 108198 data bytes plus the 44-byte
    // header.
    return wave(100000 + n * 4099, n);
}

QByteArray putBlock(const QByteArray &uid, const QByteArray &format, const QByteArray &data)
{
    // PUT framing as the client sends it, the file's bytes between DATA and /DATA; every file here
    // is sent with status -20.
    return "PUTUID" + uid + "/UIDFORMAT" + format + "/FORMATSTATUS-20/STATUSDATA" + data + "/DATA/PUT";
}

QByteArray getBlock(const QByteArray &uid, const QByteArray &format)
{
    // The matching GET; its reply is read by fetch.
    return "GETUID" + uid + "/UIDFORMAT" + format + "/FORMATSTATUS-20/STATUS/GET";
}

// Examinations first, first + 1, ... as workstations side by side enter them: for each the patient,
// the examination, its report text and its dictation, every step of all of them sent before their
// answers are awaited. Empty once the server has acknowledged every step, else what it answered.
QByteArray writeExaminations(quint16 port, int first, int count)
{
    using Request = std::function<QByteArray(const QByteArray &id, int n)>;
    // Files go on a connection each, as a PUT is the last block of its connection.
    const auto step = [&](const char *what, const Request &request, bool file) -> QByteArray {
        // One peer per examination, all opened before anything is awaited, so count connections
        // are open on the server at once.
        std::vector<std::unique_ptr<ServerPeer>> peers;
        for (int i = 0; i < count; ++i)
            peers.push_back(std::make_unique<ServerPeer>(port));
        // Every request of the step is sent before any answer is read, so the requests overlap on
        // the server.
        for (int i = 0; i < count; ++i) {
            if (!peers[i]->waitConnected())
                return "no connection";
            peers[i]->send(request(QByteArray::number(first + i), first + i));
        }
        for (auto &peer : peers) {
            // A file step reads one answer line; a command is read until replyLength finds a whole
            // reply (a non-negative length).
            const QByteArray reply = file ? peer->nextAnswer() : peer->takeWhen([](const QByteArray &received) {
                return replyLength(received) >= 0;
            });
            // A file counts as stored only on DATA SAVED, a command only when replyNumber gives 1;
            // the first failure is returned with the step's name.
            if (file ? !reply.contains("DATA SAVED") : replyNumber(reply) != 1)
                return QByteArray(what) + ": " + reply;
        }
        return {};
    };
    // Each step finishes for all examinations before the next begins, so the patients exist before
    // their examinations and the examinations before the files put under their UIDs.
    const QList<std::pair<const char *, Request>> steps{
        {"PATNEW", [](const QByteArray &id, int) -> QByteArray {
             // Patient id n and number F-n, which servedWhole later searches for.
             return "CMDPATNEW|" + id + ", 'F-" + id + "', 'Patient " + id + "', 'Ann', 'AP', '1970-01-01', 'F', 1/CMD";
         }},
        {"STDNEW", [](const QByteArray &id, int n) -> QByteArray {
             // Examination number 50000 + n for patient n with UID uidOf(n); 3 and 12 are the
             // archive and referring location that Department inserts.
             return "CMDSTDNEW|" + id + ", " + QByteArray::number(50000 + n) + ", 'CT head', " + id + ", 3, 12, -2, 'web_"
                    + id + "', 0, 0, 1, 1, '2024-03-05', '2024-03-05 14:35', '" + uidOf(n) + "'/CMD";
         }},
        {"PUT TXT", [](const QByteArray &, int n) -> QByteArray { return putBlock(uidOf(n), "TXT", reportOf(n)); }},
        {"PUT WAV", [](const QByteArray &, int n) -> QByteArray { return putBlock(uidOf(n), "WAV", dictationOf(n)); }},
    };
    for (const auto &[what, request] : steps) {
        // A step whose name starts with PUT is a file step and gets a connection per file; the
        // first problem stops the remaining steps.
        if (const QByteArray problem = step(what, request, QByteArrayView(what).startsWith("PUT")); !problem.isEmpty())
            return problem;
    }
    return {};
}

// A file on a connection of its own, as the client sends one: the server's answer.
QByteArray storeFile(quint16 port, const QByteArray &block)
{
    ServerPeer peer(port);
    if (!peer.waitConnected())
        return "no connection";
    peer.send(block);
    // Only the first answer is returned; the callers look for DATA SAVED in it.
    return peer.nextAnswer();
}

QByteArray writeExamination(quint16 port, int n)
{
    // One examination through the same four steps, on one connection per step.
    return writeExaminations(port, n, 1);
}

// The whole reply to a GET block: the file between "REPORT" and "/REPORT" CR LF.
QByteArray fetch(quint16 port, const QByteArray &uid, const QByteArray &format)
{
    ServerPeer peer(port);
    if (!peer.waitConnected())
        return {};
    peer.send(getBlock(uid, format));
    // Reading stops at the file's end marker or at the CR LF of an ERROR line; an empty result
    // means no connection was made.
    return peer.takeWhen([](const QByteArray &received) {
        return received.endsWith("/REPORT\r\n") || (received.startsWith("ERROR") && received.endsWith("\r\n"));
    });
}

// What a restored server must serve of an examination written before the backup began; empty when
// it does.
QString servedWhole(const ServerFixture &f, int n)
{
    const QByteArray id = QByteArray::number(n);
    // Exactly one patient row is required, and it must begin with the id and F-number that
    // writeExaminations gave it.
    const QList<QByteArray> patients = f.records("CMDPATLIST|F-" + id + "|%/CMD");
    if (patients.size() != 1 || !patients.first().startsWith(QByteArray(id + "|F-" + id + "|")))
        return u"patient %1 is not served"_s.arg(n);
    // The examination is looked up by its number, 50000 + n.
    if (f.records("CMDStddata|" + QByteArray::number(50000 + n) + "/CMD").size() != 1)
        return u"examination %1 is not served"_s.arg(n);
    // Both files are compared byte for byte with freshly built copies, so a cut file or one of
    // another examination fails.
    if (fetch(f.port(), uidOf(n), "TXT") != "REPORT" + reportOf(n) + "/REPORT\r\n")
        return u"report text %1 is not served whole"_s.arg(n);
    if (fetch(f.port(), uidOf(n), "WAV") != "REPORT" + dictationOf(n) + "/REPORT\r\n")
        return u"dictation %1 is not served whole"_s.arg(n);
    return {};
}

// A server on a department with an archive and a referring location (or, `bare`, nothing at all),
// its files folder in its own folder.
struct Department : ServerFixture
{
    // Unless bare, the referring location 12 and archive 3 named in every STDNEW are inserted;
    // bare leaves the database empty, as a restore needs.
    explicit Department(bool bare = false)
        : ServerFixture(bare ? QStringList{}
                             : QStringList{u"INSERT INTO tblUeberweiser (UeberweiserID, UeberweiserName) VALUES (12, 'Casualty')"_s,
                                           u"INSERT INTO tblArchives (ArchiveID, ArchiveName, Active) VALUES (3, 'Main', 1)"_s})
    {
        // The files folder lies inside the fixture's own directory, so the source and the restored
        // department never share one.
        options.filesDirectory = dir.filePath(u"files"_s);
    }
};

} // namespace

class TestServerBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void backupTakenWhileClientWritesRestoresEverythingAcknowledged();
    void changedByteFailsVerification_data();
    void changedByteFailsVerification();
    void fileMissingFromFolderFailsBackupAndVerification();
    void restoreIntoDatabaseWithDataIsRefused();
    void usageErrors_data();
    void usageErrors();
};

void TestServerBackup::backupTakenWhileClientWritesRestoresEverythingAcknowledged()
{
    Department f;
    QVERIFY(f.start());
    // Eight examinations at once per round; five rounds bring 40 before the backup starts.
    constexpr int kSideBySide = 8;
    int written = 0;
    for (; written < 40; written += kSideBySide)
        QCOMPARE(writeExaminations(f.port(), written + 1, kSideBySide), QByteArray());
    // Everything up to here was acknowledged before the backup began and must all be in it.
    const int acknowledgedBefore = written;

    const QString backup = f.dir.filePath(u"nightly.zelbackup"_s);
    QProcess process;
    // Started without waiting, so the writes in the loop below overlap the backup.
    process.start(QStringLiteral(ZELSERVER_EXECUTABLE), databaseArguments(f) + QStringList{u"--backup"_s, backup});
    QVERIFY(process.waitForStarted());
    // The clients go on writing as fast as they can while the backup runs, and the first
    // examination's dictation is recorded again and again: the backup must take it whole, the
    // earlier or a later one.
    QList<QByteArray> firstDictations{dictationOf(1)};
    // Each round writes eight more examinations and replaces the first dictation, until the backup
    // process has ended.
    while (process.state() != QProcess::NotRunning) {
        QCOMPARE(writeExaminations(f.port(), written + 1, kSideBySide), QByteArray());
        written += kSideBySide;
        // A new length each round, e.g. written 48 gives 60000 + 977·48 = 106896 data bytes with
        // seed 48, unlike every earlier version.
        const QByteArray again = wave(60000 + 977 * written, written);
        QVERIFY(storeFile(f.port(), putBlock(uidOf(1), "WAV", again)).contains("DATA SAVED"));
        // Every acknowledged version is kept, so the restored dictation can be matched against any
        // of them.
        firstDictations.append(again);
        // A zero wait lets QProcess take note of the exit, since nothing else in this loop runs
        // its event handling.
        process.waitForFinished(0);
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    qInfo("%d examinations written during the backup", written - acknowledgedBefore);
    // The backup file must exist before its permissions and surroundings are checked.
    QVERIFY(QFileInfo(backup).isFile());
    // It holds every patient: for its owner's eyes only.
    QCOMPARE(QFileInfo(backup).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Nothing of the work beside it is left behind.
    QCOMPARE(QDir(f.dir.path()).entryList({u".zelbackup-*"_s, u"nightly.zelbackup.*"_s},
                                          QDir::AllEntries | QDir::Hidden).size(), 0);

    // The untouched backup must verify before anything is restored from it.
    const Run verified = zelserver({u"--verify-backup"_s, backup});
    QVERIFY2(verified.exitCode == 0, qPrintable(verified.err));
    QVERIFY(verified.out.contains(u"is sound"_s));

    // A bare department: its database is empty, which restore requires.
    Department restored(true);
    const Run restore = zelserver(databaseArguments(restored) + QStringList{u"--restore"_s, backup});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
    // The server is started on the restored database only after zelserver has finished with it.
    QVERIFY(restored.start());
    // Examination 1 is checked apart below, as its dictation was replaced during the backup.
    for (int n = 2; n <= acknowledgedBefore; ++n) {
        const QString problem = servedWhole(restored, n);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Examination 1's own row is still present.
    QCOMPARE(restored.records("CMDStddata|50001/CMD").size(), 1);
    // Its report text was never replaced, so it must be served exactly.
    QCOMPARE(fetch(restored.port(), uidOf(1), "TXT"), "REPORT" + reportOf(1) + "/REPORT\r\n");
    const QByteArray firstServed = fetch(restored.port(), uidOf(1), "WAV");
    QVERIFY(firstServed.startsWith("REPORT") && firstServed.endsWith("/REPORT\r\n"));
    // mid(6, size - 15) strips the 6-byte REPORT and the 9-byte /REPORT CR LF around the file.
    QVERIFY(firstDictations.contains(firstServed.mid(6, firstServed.size() - 6 - 9)));
    // What came in during the backup may be in it or not, but never half: an examination that is
    // there has its patient, and a file that a row names is served whole.
    const qint64 studies = restored.scalar(u"SELECT COUNT(*) FROM tblStudies"_s);
    // Examinations written during the backup may be present or not, so the count lies between
    // those acknowledged before and all written.
    QVERIFY(studies >= acknowledgedBefore && studies <= written);
    // An examination whose patient row is missing shows up here with a NULL patient; there must be
    // none.
    QCOMPARE(restored.scalar(u"SELECT COUNT(*) FROM tblStudies s LEFT JOIN tblPatienten p ON p.PATID = s.PATID"
                             u" WHERE p.PATID IS NULL"_s),
             0);
    // The restored server's own connection is used to list the file rows.
    QSqlQuery files(restored.server->database().connection());
    QVERIFY(files.exec(u"SELECT StudyUID, Format FROM tblReportFiles"_s));
    while (files.next()) {
        const QByteArray uid = files.value(0).toString().toLatin1();
        const int n = uid.mid(uid.lastIndexOf('.') + 1).toInt();
        if (n == 1)
            continue; // above
        // Any format other than WAV is taken as the report text.
        const QByteArray expected = files.value(1).toString() == u"WAV"_s ? dictationOf(n) : reportOf(n);
        QCOMPARE(fetch(restored.port(), uid, files.value(1).toString().toLatin1()), "REPORT" + expected + "/REPORT\r\n");
    }
    // The restored database must pass the integrity check.
    QCOMPARE(TestDatabase::integrity(restored.server->database()), u"ok"_s);
    // The restored department goes on: a new patient gets an id none of the restored ones has.
    const qint64 next = restored.number("CMDNewID|tblPatienten/CMD");
    QVERIFY2(next > acknowledgedBefore, qPrintable(QString::number(next)));
    QCOMPARE(restored.scalar(u"SELECT COUNT(*) FROM tblPatienten WHERE PATID >= "_s + QString::number(next)), 0);
}

void TestServerBackup::changedByteFailsVerification_data()
{
    // place picks the byte to change; named is text the error must contain.
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("named");

    // The database copy's entry name depends on the backend.
    const bool postgres = TestDatabase::onPostgres();
    QTest::newRow("database copy") << u"database"_s << (postgres ? u"database.sql is damaged"_s
                                                                 : u"database.sqlite is damaged"_s);
    // Examination 2's dictation and examination 1's report text, both written by the test.
    QTest::newRow("dictation") << u"dictation"_s << u"files/2.25.7.2.wav is damaged"_s;
    QTest::newRow("report text") << u"report"_s << u"files/2.25.7.1.txt is damaged"_s;
    QTest::newRow("manifest") << u"manifest"_s << u"manifest is damaged"_s;
    QTest::newRow("manifest's digest") << u"digest"_s << u"manifest is damaged"_s;
    // For the manifest's length only the word manifest is required in the message.
    QTest::newRow("manifest's length") << u"length"_s << u"manifest"_s;
    QTest::newRow("start mark") << u"start"_s << u"not a zelserver backup"_s;
    QTest::newRow("end mark") << u"end"_s << u"cut short"_s;
}

void TestServerBackup::changedByteFailsVerification()
{
    QFETCH(QString, place);
    QFETCH(QString, named);

    Department f;
    QVERIFY(f.start());
    QCOMPARE(writeExamination(f.port(), 1), QByteArray());
    QCOMPARE(writeExamination(f.port(), 2), QByteArray());
    const QString backup = f.dir.filePath(u"b.zelbackup"_s);
    const Run taken = zelserver(databaseArguments(f) + QStringList{u"--backup"_s, backup});
    // Exit code 0 means the backup was taken.
    QVERIFY2(taken.exitCode == 0, qPrintable(taken.err));
    const Run sound = zelserver({u"--verify-backup"_s, backup});
    // The backup verifies before it is changed, so a later failure comes from the changed byte
    // alone.
    QVERIFY2(sound.exitCode == 0, qPrintable(sound.err));

    // The reader locates each entry's offset and size within the archive file.
    BackupArchiveReader reader;
    QString error;
    QVERIFY2(reader.open(backup, &error), qPrintable(error));
    // Middle byte of the first entry whose name starts with prefix, or -1 when none does, which
    // the range check below turns into a failure.
    const auto middleOf = [&](const QString &prefix) -> qint64 {
        for (const BackupEntry &entry : reader.entries()) {
            if (entry.name.startsWith(prefix))
                return entry.offset + entry.size / 2;
        }
        return -1;
    };
    const qint64 size = QFileInfo(backup).size();
    // The manifest is taken to start right after the last entry's bytes.
    const qint64 manifestStart = reader.entries().last().offset + reader.entries().last().size;
    // The manifest row stays between manifestStart and the last 48 bytes; digest and length count
    // into those 48 bytes; start is byte 3 and end the next-to-last byte.
    const QHash<QString, qint64> places{
        {u"database"_s, middleOf(u"database."_s)},
        {u"dictation"_s, middleOf(u"files/2.25.7.2.wav"_s)},
        {u"report"_s, middleOf(u"files/2.25.7.1.txt"_s)},
        {u"manifest"_s, manifestStart + (size - 48 - manifestStart) / 2},
        {u"digest"_s, size - 48 + 8 + 5},
        {u"length"_s, size - 48 + 6},
        {u"start"_s, 3},
        {u"end"_s, size - 2},
    };
    // An unknown place gives -1 and fails the check.
    const qint64 at = places.value(place, -1);
    QVERIFY(at >= 0 && at < size);

    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Reads the byte and writes it back with bit 0x20 flipped, so exactly one byte differs
    // whatever its value.
    QVERIFY(file.seek(at));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(at));
    QVERIFY(file.putChar(char(byte ^ 0x20)));
    file.close();

    const Run damaged = zelserver({u"--verify-backup"_s, backup});
    // Exit code 1 and a single error line starting with the program's name.
    QCOMPARE(damaged.exitCode, 1);
    QVERIFY2(damaged.err.startsWith(u"zelserver: "_s) && damaged.err.contains(named), qPrintable(damaged.err));
    QCOMPARE(damaged.err.count(u'\n'), 1);

    // Nor is it restored: the fresh database stays empty and its files folder gets nothing.
    Department restored(true);
    // A damaged backup is not restored either, and the error names the same part.
    const Run restore = zelserver(databaseArguments(restored) + QStringList{u"--restore"_s, backup});
    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(named), qPrintable(restore.err));
    // The fresh files folder got nothing from the damaged backup.
    QVERIFY(QDir(restored.options.filesDirectory).entryList(QDir::Files).isEmpty());
}

void TestServerBackup::fileMissingFromFolderFailsBackupAndVerification()
{
    Department f;
    QVERIFY(f.start());
    QCOMPARE(writeExamination(f.port(), 1), QByteArray());
    QCOMPARE(writeExamination(f.port(), 2), QByteArray());
    // The folder lost a dictation (a disk fault, a hand that tidied up).
    QVERIFY(QFile::remove(QDir(f.options.filesDirectory).filePath(u"2.25.7.2.wav"_s)));

    const QString backup = f.dir.filePath(u"b.zelbackup"_s);
    const Run taken = zelserver(databaseArguments(f) + QStringList{u"--backup"_s, backup});
    // The backup exits with 1 and names the missing dictation and its examination.
    QCOMPARE(taken.exitCode, 1);
    QVERIFY2(taken.err.contains(u"the dictation 2.25.7.2.wav of examination 2.25.7.2"_s), qPrintable(taken.err));
    // The rest is kept all the same, and the backup says what it lacks.
    const Run verified = zelserver({u"--verify-backup"_s, backup});
    // The backup file is still written, and verifying it names what it lacks.
    QCOMPARE(verified.exitCode, 1);
    QVERIFY2(verified.err.contains(u"the dictation 2.25.7.2.wav of examination 2.25.7.2 is not in the backup"_s),
             qPrintable(verified.err));
}

void TestServerBackup::restoreIntoDatabaseWithDataIsRefused()
{
    Department source;
    QVERIFY(source.start());
    QCOMPARE(writeExamination(source.port(), 1), QByteArray());
    const QString backup = source.dir.filePath(u"b.zelbackup"_s);
    const Run taken = zelserver(databaseArguments(source) + QStringList{u"--backup"_s, backup});
    QVERIFY2(taken.exitCode == 0, qPrintable(taken.err));

    // A target that already holds examination 5.
    Department target;
    QVERIFY(target.start());
    QCOMPARE(writeExamination(target.port(), 5), QByteArray());
    // The server is destroyed before the restore and started again after it, so zelserver works on
    // the database alone.
    target.server.reset();
    const Run restore = zelserver(databaseArguments(target) + QStringList{u"--restore"_s, backup});
    QCOMPARE(restore.exitCode, 1);
    // The refusal says the database already holds data and names tblPatienten, in any letter case.
    QVERIFY2(restore.err.contains(u"already holds data"_s)
                 && restore.err.contains(u"tblPatienten"_s, Qt::CaseInsensitive),
             qPrintable(restore.err));
    QVERIFY(target.start());
    // Nothing of the backup came in: one patient, none with id 1, no dictation of examination 1,
    // and examination 5 still served whole.
    QCOMPARE(target.scalar(u"SELECT COUNT(*) FROM tblPatienten"_s), 1);
    QCOMPARE(target.scalar(u"SELECT COUNT(*) FROM tblPatienten WHERE PATID = 1"_s), 0);
    QVERIFY(!QFile::exists(QDir(target.options.filesDirectory).filePath(u"2.25.7.1.wav"_s)));
    QVERIFY(servedWhole(target, 5).isEmpty());

    // A database a server has only prepared holds no data yet: the backup goes in.
    Department prepared(true);
    QVERIFY(prepared.start());
    prepared.server.reset();
    const Run intoPrepared = zelserver(databaseArguments(prepared) + QStringList{u"--restore"_s, backup});
    // A prepared but unused database accepts the restore.
    QVERIFY2(intoPrepared.exitCode == 0, qPrintable(intoPrepared.err));
    QVERIFY(prepared.start());
    const QString problem = servedWhole(prepared, 1);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestServerBackup::usageErrors_data()
{
    // arguments go to zelserver; said must appear in its error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    QTest::newRow("backup without a database") << QStringList{u"--backup"_s, u"x.zelbackup"_s} << u"--db"_s;
    // Two actions at once are refused.
    QTest::newRow("two actions") << QStringList{u"--backup"_s, u"x"_s, u"--verify-backup"_s, u"y"_s}
                                 << u"one of --backup"_s;
    // With a PostgreSQL URL and no --files, the message must name --files.
    QTest::newRow("PostgreSQL without files folder")
        << QStringList{u"--db"_s, u"postgresql://zel@localhost/zel"_s, u"--backup"_s, u"x"_s} << u"--files"_s;
}

void TestServerBackup::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QProcess process;
    // The child runs without ZEL_DB, so that variable in the test's own environment cannot change
    // the outcome.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"ZEL_DB"_s);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZELSERVER_EXECUTABLE), arguments);
    QVERIFY(process.waitForFinished(30000));
    // Usage errors exit with 2, unlike the failures elsewhere in this file, which exit with 1.
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // One line that starts with the program's name and contains the row's text.
    QVERIFY2(err.startsWith(u"zelserver: "_s) && err.contains(said), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestServerBackup)
#include "tst_serverbackup.moc"
