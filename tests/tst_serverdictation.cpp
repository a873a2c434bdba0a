// The server side of dictations: the header ("RepSend" with a .wav file), the wave files in PUT and
// GET blocks, and the file store behind them.

#include "database.h"

#include "support/serverfixture.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>
#include <QVariant>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// UID of examination 1 in Fixture; its dictation is stored as 2.25.31.wav.
constexpr QStringView kUid = u"2.25.31";

// A server on an empty database with two examinations and a doctor.
struct Fixture : ServerFixture
{
    // Examination 2 has the UID ../../xy for the folder test. maxFileBytes defaults to the
    // server's own default, and one test lowers it. A server that does not start aborts the whole
    // run.
    explicit Fixture(qint64 maxFileBytes = ServerOptions().maxFileBytes)
        : ServerFixture(QStringList{u"INSERT INTO tblStudies (StudyID, StudyNr, StudyUID) VALUES (1, 123, '2.25.31')"_s,
                                    u"INSERT INTO tblStudies (StudyID, StudyNr, StudyUID) VALUES (2, 124, '../../xy')"_s,
                                    u"INSERT INTO tblDoctors (DoctorID, DoctorName) VALUES (3, 'Dr. Naidoo')"_s})
    {
        options.filesDirectory = dir.filePath(u"files"_s);
        options.maxFileBytes = maxFileBytes;
        if (!start())
            qFatal("the server does not start");
    }

    // Hidden and system entries are listed too, so any file left behind in the folder counts.
    QStringList files() const
    {
        return QDir(server->filesDirectory()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

// Same 44-byte header as the backup test's; byte i of the samples is (i*13 + seed) mod 256.
QByteArray wave(qsizetype dataBytes, int seed)
{
    QByteArray data(dataBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < dataBytes; ++i)
        data[i] = char((i * 13 + seed) & 0xff);
    QByteArray header = "RIFF" + QByteArray(4, '\0') + "WAVEfmt " + QByteArray(20, '\0') + "data" + QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(36 + dataBytes), header.data() + 4);
    qToLittleEndian<quint32>(16, header.data() + 16);
    qToLittleEndian<quint32>(quint32(dataBytes), header.data() + 40);
    return header + data;
}

QByteArray put(QStringView uid, const QByteArray &data)
{
    // Every PUT here sends status -10, which tblReportFiles.Status is later checked to hold.
    return "PUTUID" + uid.toLatin1() + "/UIDFORMATWAV/FORMATSTATUS-10/STATUSDATA" + data + "/DATA/PUT";
}

QByteArray get(QStringView uid)
{
    // A GET for the same UID in WAV format.
    return "GETUID" + uid.toLatin1() + "/UIDFORMATWAV/FORMATSTATUS-10/STATUS/GET";
}

// A PUT on a connection of its own, as the client sends it: its answer.
QByteArray store(quint16 port, const QByteArray &block)
{
    // Returns empty when the connection fails, else the server's first answer.
    ServerPeer peer(port);
    if (!peer.waitConnected())
        return {};
    peer.send(block);
    return peer.nextAnswer();
}

} // namespace

class TestServerDictation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }
    void dictationHeaderIsRecorded();
    void dictationHeaderOfAnotherFormIsRefused_data();
    void dictationHeaderOfAnotherFormIsRefused();
    void uploadedDictationComesBackByteForByte_data();
    void uploadedDictationComesBackByteForByte();
    void examinationWithoutDictationGetsAnEmptyOne();
    void uploadForAnUnknownExaminationIsRefusedBeforeItsData();
    void waveThatDisagreesWithItsFramingIsRefusedAtOnce_data();
    void waveThatDisagreesWithItsFramingIsRefusedAtOnce();
    void brokenOffUploadLeavesTheStoredDictation();
    void uploadMustKeepItsPace();
    void storedDictationLeavesFromDiskAsItsReaderTakesIt_data();
    void storedDictationLeavesFromDiskAsItsReaderTakesIt();
    void dictationThatShrinksWhileSentIsBrokenOff();
    void uidNeverLeavesTheFilesFolder();
    void badBlocksAreRefused_data();
    void badBlocksAreRefused();
};

void TestServerDictation::dictationHeaderIsRecorded()
{
    Fixture f;
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    // 'O''Neil' doubles the quote as SQL quoting does; the stored typist has a single quote.
    peer.send("CMDRepSend|17, 123, 123, '2.25.31.wav', 'O''Neil', 3/CMD");
    QCOMPARE(peer.takeUntil("/CMDDATA\r\n"), QByteArray("CMDDATA\r\n1\r\n/CMDDATA\r\n"));
    QCOMPARE(f.value(u"SELECT Typist FROM tblDocuments WHERE DocID = 17"_s).toString(), u"O'Neil"_s);
    QCOMPARE(f.value(u"SELECT DoctorID FROM tblDocuments WHERE DocID = 17"_s).toInt(), 3);
    // The study key is read back as text.
    QCOMPARE(f.value(u"SELECT StudyKey FROM tblDocuments WHERE DocID = 17"_s).toString(), u"123"_s);

    // Sent again (the upload failed the first time): the same row, now with a key that is a word and
    // a doctor who is not in the table.
    peer.send("CMDRepSend|17, 123, CT head, '2.25.31.wav', 'Sue', 99/CMD");
    // The same DocID 17 again updates the one row instead of adding a second.
    QCOMPARE(peer.takeUntil("/CMDDATA\r\n"), QByteArray("CMDDATA\r\n1\r\n/CMDDATA\r\n"));
    QCOMPARE(f.value(u"SELECT COUNT(*) FROM tblDocuments"_s).toInt(), 1);
    QCOMPARE(f.value(u"SELECT StudyKey FROM tblDocuments WHERE DocID = 17"_s).toString(), u"CT head"_s);
    // Doctor 99 is not in tblDoctors, so DoctorID is stored as NULL.
    QVERIFY(f.value(u"SELECT DoctorID FROM tblDocuments WHERE DocID = 17"_s).isNull());
}

void TestServerDictation::dictationHeaderOfAnotherFormIsRefused_data()
{
    // Each row must be answered with ERROR|200 and leave tblDocuments without rows.
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("not a wave file") << QByteArray("CMDRepSend|17, 123, 123, '2.25.31.mp3', 'Sue', 3/CMD");
    QTest::newRow("five values") << QByteArray("CMDRepSend|17, 123, 123, '2.25.31.wav', 'Sue'/CMD");
    QTest::newRow("document id a word") << QByteArray("CMDRepSend|x, 123, 123, '2.25.31.wav', 'Sue', 3/CMD");
    QTest::newRow("typist not quoted") << QByteArray("CMDRepSend|17, 123, 123, '2.25.31.wav', Sue, 3/CMD");
    // A quoted typist followed by a statement: refused as a whole, and the count below still finds
    // the table.
    QTest::newRow("a statement in the typist")
        << QByteArray("CMDRepSend|17, 123, 123, '2.25.31.wav', 'x'); DROP TABLE tblDocuments; --', 3/CMD");
}

void TestServerDictation::dictationHeaderOfAnotherFormIsRefused()
{
    QFETCH(QByteArray, request);
    Fixture f;
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    peer.send(request);
    QVERIFY(peer.takeUntil("\r\n").startsWith("ERROR|200|RepSend: "));
    QCOMPARE(f.value(u"SELECT COUNT(*) FROM tblDocuments"_s).toInt(), 0);
}

void TestServerDictation::uploadedDictationComesBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("data");
    // pieceSize 1 sends byte by byte, 64000 as the client's chunks.
    QTest::addColumn<int>("pieceSize"); // 0: at once
    QTest::newRow("wave at once") << wave(3000, 2) << 0;
    QTest::newRow("wave byte by byte") << wave(300, 3) << 1;
    // 3 MB + 7 bytes of samples in 64000-byte pieces, the last one short.
    QTest::newRow("wave in the client's chunks") << wave(3 * 1000 * 1000 + 7, 4) << 64000;
    // No wave header, and it holds /DATA and a cut /DAT; it must still be stored as sent.
    QTest::newRow("not a wave file") << QByteArray("hello /DATA x /DAT") << 3;
    // An empty file is stored too, with ByteCount 0.
    QTest::newRow("nothing") << QByteArray() << 0;
}

void TestServerDictation::uploadedDictationComesBackByteForByte()
{
    QFETCH(QByteArray, data);
    QFETCH(int, pieceSize);
    Fixture f;
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    peer.sendInPieces(put(kUid, data), pieceSize);
    QCOMPARE(peer.takeUntil("DATA SAVED"), QByteArray("DATA SAVED"));
    // Exactly one file, named after the UID.
    QCOMPARE(f.files(), QStringList{u"2.25.31.wav"_s});
    // ByteCount holds the file's exact length.
    QCOMPARE(f.value(u"SELECT ByteCount FROM tblReportFiles WHERE StudyUID = '2.25.31' AND Format = 'WAV'"_s).toLongLong(),
             qint64(data.size()));
    QCOMPARE(f.value(u"SELECT Status FROM tblReportFiles WHERE StudyUID = '2.25.31'"_s).toInt(), -10);

    // A PUT is the last block of its connection; the next connection reads the file back.
    QVERIFY(peer.waitClosed());
    ServerPeer reader(f.port());
    QVERIFY(reader.waitConnected());
    reader.send(get(kUid));
    const QByteArray expected = "REPORT" + data + "/REPORT\r\n";
    // Reading stops by length, not at a marker, so file bytes that look like /REPORT cannot end it
    // early.
    QCOMPARE(reader.takeWhen([&expected](const QByteArray &received) { return received.size() >= expected.size(); }),
             expected);

    // A second upload replaces the first.
    const QByteArray second = wave(100, 9);
    ServerPeer other(f.port());
    QVERIFY(other.waitConnected());
    // A second, shorter file for the same UID.
    other.send(put(kUid, second));
    QCOMPARE(other.takeUntil("DATA SAVED"), QByteArray("DATA SAVED"));
    ServerPeer again(f.port());
    QVERIFY(again.waitConnected());
    again.send(get(kUid));
    QCOMPARE(again.takeUntil("/REPORT\r\n"), "REPORT" + second + "/REPORT\r\n");
    // Still one row after the second upload.
    QCOMPARE(f.value(u"SELECT COUNT(*) FROM tblReportFiles"_s).toInt(), 1);
}

void TestServerDictation::examinationWithoutDictationGetsAnEmptyOne()
{
    Fixture f;
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    // Sent in 5-byte pieces; an examination with no file gets REPORT with nothing inside.
    peer.sendInPieces(get(kUid), 5);
    QCOMPARE(peer.takeUntil("/REPORT\r\n"), QByteArray("REPORT/REPORT\r\n"));
    // An unknown UID gets the same empty reply on the same connection.
    peer.send(get(u"1.2.3.unknown"_s));
    QCOMPARE(peer.takeUntil("/REPORT\r\n"), QByteArray("REPORT/REPORT\r\n"));
}

void TestServerDictation::uploadForAnUnknownExaminationIsRefusedBeforeItsData()
{
    Fixture f;
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    // Only the header and the first of a large dictation: the answer comes without the rest.
    const QByteArray block = put(u"9.9.9"_s, wave(50 * 1000 * 1000, 1));
    peer.send(block.first(64 * 1024));
    // The refusal comes before the rest of the data.
    QCOMPARE(peer.takeUntil("FAILED DATA"), QByteArray("FAILED DATA"));
    // The server ends the connection, and nothing is stored.
    QVERIFY(peer.waitClosed());
    QVERIFY(f.files().isEmpty());
    QCOMPARE(f.value(u"SELECT COUNT(*) FROM tblReportFiles"_s).toInt(), 0);
}

void TestServerDictation::waveThatDisagreesWithItsFramingIsRefusedAtOnce_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<qint64>("maxFileBytes");
    // 4000 samples, so the true RIFF size is 4036.
    const QByteArray sound = wave(4000, 7);
    QByteArray longer = sound;
    // Claims 1000 bytes more than follow.
    qToLittleEndian<quint32>(quint32(36 + 4000 + 1000), longer.data() + 4);
    QByteArray shorter = sound;
    // Claims 1000 bytes fewer, 3036.
    qToLittleEndian<quint32>(quint32(36 + 3000), shorter.data() + 4);
    QByteArray withMarker = sound;
    // Nine sample bytes at offset 2000 become /DATA/PUT, well inside the length the RIFF size
    // announces.
    withMarker.replace(2000, 9, "/DATA/PUT");
    QTest::newRow("RIFF size larger than its data") << put(kUid, longer) << "ERROR|202|"_ba << qint64(1 << 20);
    QTest::newRow("RIFF size smaller than its data") << put(kUid, shorter) << "ERROR|202|"_ba << qint64(1 << 20);
    QTest::newRow("the end marker inside the sound") << put(kUid, withMarker) << "ERROR|202|"_ba << qint64(1 << 20);
    // 5000 samples give a RIFF size of 5036, above the 4096 limit: refused with 201, not 202.
    QTest::newRow("RIFF size beyond the limit") << put(kUid, wave(5000, 7)) << "ERROR|201|"_ba << qint64(4096);
}

void TestServerDictation::waveThatDisagreesWithItsFramingIsRefusedAtOnce()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, error);
    QFETCH(qint64, maxFileBytes);
    Fixture f(maxFileBytes);
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    peer.send(block);
    // Well before the idle limit would close the connection.
    QVERIFY2(peer.takeUntil("\r\n", 5000).startsWith(error), peer.received.constData());
    QVERIFY(peer.waitClosed());
    QVERIFY(f.files().isEmpty());
    // No file and no row are left from a refused upload.
    QCOMPARE(f.value(u"SELECT COUNT(*) FROM tblReportFiles"_s).toInt(), 0);
}

void TestServerDictation::brokenOffUploadLeavesTheStoredDictation()
{
    Fixture f;
    const QByteArray stored = wave(4000, 5);
    {
        ServerPeer peer(f.port());
        QVERIFY(peer.waitConnected());
        // The first file is stored completely before the broken upload begins.
        peer.send(put(kUid, stored));
        QCOMPARE(peer.takeUntil("DATA SAVED"), QByteArray("DATA SAVED"));
    }
    {
        ServerPeer peer(f.port());
        QVERIFY(peer.waitConnected());
        // The first 100000 bytes of a 200044-byte wave's block in 30000-byte pieces; the rest
        // never follows.
        const QByteArray half = put(kUid, wave(200000, 6)).left(100000);
        peer.sendInPieces(half, 30000);
        // While the new file is on its way, readers get the stored one.
        ServerPeer reader(f.port());
        QVERIFY(reader.waitConnected());
        reader.send(get(kUid));
        QCOMPARE(reader.takeUntil("/REPORT\r\n"), "REPORT" + stored + "/REPORT\r\n");
        // Cut off mid-upload.
        peer.socket.abort();
    }
    // QTRY waits for the server to notice the abort; only the stored file remains, with no partial
    // one beside it.
    QTRY_COMPARE(f.files(), QStringList{u"2.25.31.wav"_s});
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    peer.send(get(kUid));
    QCOMPARE(peer.takeUntil("/REPORT\r\n"), "REPORT" + stored + "/REPORT\r\n");
    // The row still holds the stored file's length.
    QCOMPARE(f.value(u"SELECT ByteCount FROM tblReportFiles"_s).toLongLong(), qint64(stored.size()));
}

void TestServerDictation::uploadMustKeepItsPace()
{
    // Built here rather than through Fixture so the pace options are set before the server starts.
    ServerFixture f({u"INSERT INTO tblStudies (StudyID, StudyNr, StudyUID) VALUES (1, 123, '2.25.31')"_s});
    f.options.filesDirectory = f.dir.filePath(u"files"_s);
    // At least 2000 bytes per second after a 600 ms grace.
    f.options.minBlockBytesPerSecond = 2000;
    f.options.blockGraceMs = 600;
    QVERIFY(f.start());
    const QByteArray slow = put(kUid, wave(3000, 12));

    // A byte every 50 ms: it falls behind once its grace is used up, long before the idle limit.
    ServerPeer trickle(f.server->commandPort());
    QVERIFY(trickle.waitConnected());
    QElapsedTimer clock;
    clock.start();
    // One byte per 50 ms is 20 bytes per second; the loop ends as soon as an answer line arrives
    // or the connection drops.
    for (qsizetype at = 0; at < slow.size() && trickle.socket.state() == QAbstractSocket::ConnectedState
                           && !trickle.received.contains("\r\n");
         ++at) {
        trickle.send(slow.mid(at, 1));
        QTest::qWait(50);
    }
    // Refused with ERROR|104, then closed.
    QVERIFY2(trickle.received.startsWith("ERROR|104|"), trickle.received.constData());
    QVERIFY(trickle.waitClosed());
    // All within 5 seconds.
    QCOMPARE_LT(clock.elapsed(), 5000);

    // One that stops half way, for longer than the grace.
    ServerPeer stopped(f.server->commandPort());
    QVERIFY(stopped.waitConnected());
    // Half the block, then nothing more.
    stopped.send(slow.first(slow.size() / 2));
    QVERIFY2(stopped.takeUntil("\r\n", 5000).startsWith("ERROR|104|"), stopped.received.constData());
    // Neither slow upload left a file, hidden or not.
    QVERIFY(QDir(f.options.filesDirectory).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A slow sender that keeps the pace is served: 3 kB in pieces of 500 every 200 ms.
    ServerPeer paced(f.server->commandPort());
    QVERIFY(paced.waitConnected());
    // 500 bytes per 200 ms is 2500 bytes per second, above the 2000 minimum.
    for (qsizetype at = 0; at < slow.size(); at += 500) {
        paced.send(slow.mid(at, 500));
        QTest::qWait(200);
    }
    QCOMPARE(paced.takeUntil("DATA SAVED"), QByteArray("DATA SAVED"));
}

void TestServerDictation::storedDictationLeavesFromDiskAsItsReaderTakesIt_data()
{
    QTest::addColumn<qsizetype>("dataBytes");
    QTest::addColumn<int>("replyPieceSize"); // the test option: replies in pieces of this size
    QTest::addColumn<qint64>("mostHeld");    // what the server may hold of the reply at most
    // 20 MB in the server's default pieces; under 2 MiB may be held.
    QTest::newRow("20 MB") << qsizetype(20 * 1000 * 1000) << 0 << qint64(2 * 1024 * 1024);
    QTest::newRow("in pieces of 7000 bytes") << qsizetype(3 * 1000 * 1000 + 3) << 7000 << qint64(1024 * 1024);
}

void TestServerDictation::storedDictationLeavesFromDiskAsItsReaderTakesIt()
{
    QFETCH(qsizetype, dataBytes);
    QFETCH(int, replyPieceSize);
    QFETCH(qint64, mostHeld);
    ServerFixture f({u"INSERT INTO tblStudies (StudyID, StudyNr, StudyUID) VALUES (1, 123, '2.25.31')"_s});
    f.options.filesDirectory = f.dir.filePath(u"files"_s);
    // Pieces of replyPieceSize with no gap between them.
    f.options.replyPieceSize = replyPieceSize;
    f.options.pieceGapMs = 0;
    QVERIFY(f.start());
    const QByteArray data = wave(dataBytes, 14);
    // Stored on its own connection before the reader comes.
    QCOMPARE(store(f.port(), put(kUid, data)), QByteArray("DATA SAVED"));

    // A reader that takes nothing for a while: the file waits on disk, not in the server.
    ServerPeer reader(f.port());
    QVERIFY(reader.waitConnected());
    // With every slot gone and a 4096-byte read buffer the socket stops reading, and TCP flow
    // control pushes back on the server.
    QObject::disconnect(&reader.socket, nullptr, nullptr, nullptr);
    reader.socket.setReadBufferSize(4096);
    reader.send(get(kUid));
    // No signal tells that nothing more happens: give the server time to pile up if it would.
    QTest::qWait(500);
    // What the server queues of the reply must stay below mostHeld.
    QVERIFY2(f.server->queuedReplyBytes() < mostHeld, QByteArray::number(f.server->queuedReplyBytes()).constData());

    // Once it reads, the file arrives whole, and the connection goes on with the next request.
    QObject::connect(&reader.socket, &QTcpSocket::readyRead, &reader.socket,
                     [&reader] { reader.received += reader.socket.readAll(); });
    reader.socket.setReadBufferSize(0);
    // Takes what was buffered while the slot was gone, as readyRead may not fire again for those
    // bytes.
    reader.received += reader.socket.readAll();
    const QByteArray expected = "REPORT" + data + "/REPORT\r\n";
    const QByteArray got
        = reader.takeWhen([&expected](const QByteArray &received) { return received.size() >= expected.size(); }, 30000);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    // A command on the same connection gets its reply: the file reply ended where it should and
    // the connection goes on.
    reader.send("CMDNewID|tblDocuments/CMD");
    QCOMPARE(reader.takeUntil("/CMDDATA\r\n"), QByteArray("CMDDATA\r\n1\r\n/CMDDATA\r\n"));
}

void TestServerDictation::dictationThatShrinksWhileSentIsBrokenOff()
{
    // The stored file is cut short on disk while it is being sent (a failing share): the reply can
    // no longer be whole, so the connection ends rather than the end marker follow a short file.
    Fixture f;
    // 30 MB stored, far more than fits in flight at once.
    const QByteArray data = wave(30 * 1000 * 1000, 15);
    QCOMPARE(store(f.port(), put(kUid, data)), QByteArray("DATA SAVED"));
    ServerPeer reader(f.port());
    QVERIFY(reader.waitConnected());
    // The reader stops draining, as in the test above, so the server must wait to send.
    QObject::disconnect(&reader.socket, nullptr, nullptr, nullptr);
    reader.socket.setReadBufferSize(4096);
    reader.send(get(kUid));
    // Waits until the reply has begun, so the file is already being sent.
    QTRY_VERIFY(reader.socket.bytesAvailable() > 0);
    QFile stored(QDir(f.server->filesDirectory()).filePath(u"2.25.31.wav"_s));
    // Far beyond what the network between them holds, so the server has not read that far yet.
    QVERIFY(stored.resize(data.size() / 2));

    QObject::connect(&reader.socket, &QTcpSocket::readyRead, &reader.socket,
                     [&reader] { reader.received += reader.socket.readAll(); });
    reader.socket.setReadBufferSize(0);
    reader.received += reader.socket.readAll();
    // The server ends the connection within 30 seconds.
    QVERIFY(reader.waitClosed(30000));
    reader.received += reader.socket.readAll();
    QVERIFY(reader.received.startsWith("REPORT"));
    // No end marker follows, and less than the file arrived.
    QVERIFY(!reader.received.contains("/REPORT"));
    QCOMPARE_LT(reader.received.size(), data.size());
}

void TestServerDictation::uidNeverLeavesTheFilesFolder()
{
    Fixture f;
    // A UID that walks up two folders.
    const QString uid = u"../../xy"_s;
    const QByteArray data = wave(500, 8);
    QCOMPARE(store(f.port(), put(uid, data)), QByteArray("DATA SAVED"));
    const QStringList files = f.files();
    QCOMPARE(files.size(), 1);
    // Stored under a name starting with uid- and ending .wav, inside the files folder.
    QVERIFY(files.first().startsWith(u"uid-"_s));
    QVERIFY(files.first().endsWith(u".wav"_s));
    // No .wav lies in the fixture's directory above the files folder.
    QVERIFY(QDir(f.dir.path()).entryList({u"*.wav"_s}, QDir::Files).isEmpty());

    // A plain UID spelled like that file's name, and one spelled like a plain UID in other letters,
    // are examinations of their own with files of their own.
    const QString lookalike = files.first().chopped(4);
    // Digits have no case, so upper is 2.25.31A and its lower form 2.25.31a: two UIDs that differ
    // only in case.
    const QString upper = kUid.toString().toUpper() + u"A"_s;
    QVERIFY(f.execute(u"INSERT INTO tblStudies (StudyID, StudyNr, StudyUID) VALUES (4, 125, '"_s + lookalike + u"')"_s));
    QVERIFY(f.execute(u"INSERT INTO tblStudies (StudyID, StudyNr, StudyUID) VALUES (5, 126, '"_s + upper + u"')"_s));
    QVERIFY(f.execute(u"INSERT INTO tblStudies (StudyID, StudyNr, StudyUID) VALUES (6, 127, '"_s + upper.toLower() + u"')"_s));
    QCOMPARE(store(f.port(), put(lookalike, wave(600, 9))), QByteArray("DATA SAVED"));
    QCOMPARE(store(f.port(), put(upper, wave(700, 10))), QByteArray("DATA SAVED"));
    QCOMPARE(store(f.port(), put(upper.toLower(), wave(800, 11))), QByteArray("DATA SAVED"));
    // Four UIDs, four files: none overwrote another.
    QCOMPARE(f.files().size(), 4);

    const QList<std::pair<QString, QByteArray>> stored = {
        {uid, data}, {lookalike, wave(600, 9)}, {upper, wave(700, 10)}, {upper.toLower(), wave(800, 11)}};
    // Each UID reads back its own content.
    for (const auto &[name, content] : stored) {
        ServerPeer peer(f.port());
        QVERIFY(peer.waitConnected());
        peer.send(get(name));
        QCOMPARE(peer.takeUntil("/REPORT\r\n"), "REPORT" + content + "/REPORT\r\n");
    }
}

void TestServerDictation::badBlocksAreRefused_data()
{
    // block is sent alone; error is the start of the expected line; closes tells whether the
    // server then ends the connection.
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<bool>("closes");
    QTest::newRow("empty UID") << QByteArray("GETUID/UIDFORMATWAV/FORMAT/GET") << QByteArray("ERROR|101|") << true;
    QTest::newRow("format with a blank") << QByteArray("GETUID1/UIDFORMATW V/FORMAT/GET") << QByteArray("ERROR|101|")
                                         << true;
    QTest::newRow("status not a number") << QByteArray("GETUID1/UIDFORMATWAV/FORMATSTATUSx/STATUS/GET")
                                         << QByteArray("ERROR|101|") << true;
    QTest::newRow("no UID") << QByteArray("PUTFORMATWAV/FORMATDATA/DATA/PUT") << QByteArray("ERROR|101|") << true;
    // 5000 header bytes without a closing /UID; only the prefix ERROR|10 is required.
    QTest::newRow("header without end") << "GETUID" + QByteArray(5000, '1') << QByteArray("ERROR|10") << true;
    // An unknown format on a PUT ends the connection.
    QTest::newRow("unknown format, the last block")
        << QByteArray("PUTUID2.25.31/UIDFORMATMP3/FORMATDATAabc/DATA/PUT") << QByteArray("ERROR|200|") << true;
    // A GET of an unknown format is refused but leaves the connection open.
    QTest::newRow("get of an unknown format") << QByteArray("GETUID2.25.31/UIDFORMATMP3/FORMAT/GET")
                                              << QByteArray("ERROR|200|") << false;
}

void TestServerDictation::badBlocksAreRefused()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, error);
    QFETCH(bool, closes);
    Fixture f;
    ServerPeer peer(f.port());
    QVERIFY(peer.waitConnected());
    peer.send(block);
    QVERIFY2(peer.takeUntil("\r\n").startsWith(error), qPrintable(QString::fromLatin1(peer.received)));
    // Rows that close must only see the connection end.
    if (closes) {
        QVERIFY(peer.waitClosed());
        return;
    }
    // An open connection still answers commands, and nothing is stored.
    peer.send("CMDNewID|tblDocuments/CMD");
    QCOMPARE(peer.takeUntil("/CMDDATA\r\n"), QByteArray("CMDDATA\r\n1\r\n/CMDDATA\r\n"));
    QVERIFY(f.files().isEmpty());
}

QTEST_MAIN(TestServerDictation)
#include "tst_serverdictation.moc"
