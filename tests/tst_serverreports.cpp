// The server side of written reports: the report headers ("RepSend" with a text file, "RepUpdate",
// "RepLoad2") and the report texts in PUT and GET blocks of the format TXT.

#include "support/serverfixture.h"

#include "database.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Three examinations: one whose description is its X-ray number with leading zeros, one without a
// description, and one that has only a dictation so far.
QStringList examinationRows()
{
    return {
        u"INSERT INTO tblDoctors (DoctorID, DoctorName) VALUES (3, 'Dr. Naidoo'), (4, 'Dr. Pillay')"_s,
        u"INSERT INTO tblStudies (StudyID, StudyNr, StudyDesc, StudyUID) VALUES (1, 51234, '0051234', '2.25.1')"_s,
        u"INSERT INTO tblStudies (StudyID, StudyNr, StudyDesc, StudyUID) VALUES (2, 777, NULL, '2.25.2')"_s,
        u"INSERT INTO tblStudies (StudyID, StudyNr, StudyDesc, StudyUID) VALUES (3, 888, '888', '2.25.3')"_s,
        u"INSERT INTO tblDocuments (DocID, StudyNr, StudyKey, FileName, Typist, DoctorID)"
        u" VALUES (40, 888, '888', '2.25.3.wav', 'tj', 3)"_s,
    };
}

QByteArray textPut(const QByteArray &uid, const QByteArray &data)
{
    return "PUT\r\nUID" + uid + "/UIDFORMATTXT/FORMATSTATUS-20/STATUSDATA" + data + "/DATA/PUT\r\n";
}

QByteArray textGet(const QByteArray &uid)
{
    return "GETUID" + uid + "/UIDFORMATTXT/FORMAT/GET";
}

// The whole reply to a GET: everything up to the content's end marker and its line end.
QByteArray fetch(quint16 port, const QByteArray &uid)
{
    ServerPeer peer(port);
    if (!peer.waitConnected())
        return {};
    peer.send(textGet(uid));
    return peer.takeWhen([](const QByteArray &received) {
        return received.contains("/REPORT\r\n") || received.startsWith("ERROR");
    });
}

QByteArray upload(quint16 port, const QByteArray &block, qsizetype pieces = 0)
{
    ServerPeer peer(port);
    if (!peer.waitConnected())
        return {};
    if (pieces > 0)
        peer.sendInPieces(block, pieces);
    else
        peer.send(block);
    return peer.nextAnswer();
}

} // namespace

class TestServerReports : public QObject
{
    Q_OBJECT

private slots:
    void headersAreSavedUpdatedAndLoadedByKey();
    void badHeadersAreRefused_data();
    void badHeadersAreRefused();
    void textsRoundTripWhole();
    void aTextThatCannotBeReadBackIsRefusedAndTheStoredOneKept();
    void aTextHoldingTheBlockEndIsRefusedWholeAndNothingRuns_data();
    void aTextHoldingTheBlockEndIsRefusedWholeAndNothingRuns();
    void aTextBeyondTheSizeLimitIsRefusedAndNotWritten();
};

void TestServerReports::headersAreSavedUpdatedAndLoadedByKey()
{
    ServerFixture f(examinationRows());
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());

    // A new report: the key is the description without its leading zeros.
    QCOMPARE(peer.exchange("CMDRepSend|12, 51234, '2.25.1.txt', 'O''Neil', 3, '05.03.2008'/CMD"), numberReply(1));
    QCOMPARE(peer.exchange("CMDRepLoad2|51234/CMD"), "CMDDATA\r\n12|51234|2.25.1.txt|O'Neil|3|05.03.2008\r\n/CMDDATA\r\n"_ba);
    // Saved again under the same document: one header, rewritten.
    QCOMPARE(peer.exchange("CMDRepSend|12, 51234, '2.25.1.txt', 'mk', 4, '06.03.2008'/CMD"), numberReply(1));
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblDocuments WHERE FileName = '2.25.1.txt'"_s), 1);

    // An update by key; the typist is a bare field, the date a quoted one.
    QCOMPARE(peer.exchange("CMDRepUpdate|Smith's typist|4|'7 March ''08'|0051234/CMD"), numberReply(1));
    QCOMPARE(peer.exchange("CMDRepLoad2|051234/CMD"),
             "CMDDATA\r\n12|51234|2.25.1.txt|Smith's typist|4|7 March '08\r\n/CMDDATA\r\n"_ba);

    // Without a description the X-ray number is the key.
    QCOMPARE(peer.exchange("CMDRepSend|13, 777, '2.25.2.txt', 'tj', 99, 'today'/CMD"), numberReply(1));
    QCOMPARE(peer.exchange("CMDRepLoad2|777/CMD"), "CMDDATA\r\n13|777|2.25.2.txt|tj||today\r\n/CMDDATA\r\n"_ba);

    // An examination with only a dictation: the update gives its text a header of its own.
    QCOMPARE(peer.exchange("CMDRepUpdate|tj|3|'01.01.2009'|888/CMD"), numberReply(1));
    QCOMPARE(peer.exchange("CMDRepLoad2|888/CMD"), "CMDDATA\r\n40|888|2.25.3.txt|tj|3|01.01.2009\r\n/CMDDATA\r\n"_ba);
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblDocuments WHERE StudyKey = '888'"_s), 2);

    // A key without a header.
    QCOMPARE(peer.exchange("CMDRepUpdate|tj|3|'x'|4711/CMD"), numberReply(0));
    QCOMPARE(peer.exchange("CMDRepLoad2|4711/CMD"), "CMDDATA\r\n/CMDDATA\r\n"_ba);

    // The dictation's form of the header still reaches the dictations.
    QCOMPARE(peer.exchange("CMDRepSend|41, 51234, 51234, '2.25.1.wav', 'tj', 3/CMD"), numberReply(1));
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblDocuments WHERE FileName = '2.25.1.wav' AND DocID = 41"_s), 1);
}

void TestServerReports::badHeadersAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("document id not a number") << "CMDRepSend|x, 51234, '2.25.1.txt', 'tj', 3, 'd'/CMD"_ba;
    QTest::newRow("document id out of range") << "CMDRepSend|4294967296, 51234, '2.25.1.txt', 'tj', 3, 'd'/CMD"_ba;
    QTest::newRow("date not quoted") << "CMDRepSend|12, 51234, '2.25.1.txt', 'tj', 3, 5/CMD"_ba;
    QTest::newRow("no such examination") << "CMDRepSend|12, 51234, '9.9.9.txt', 'tj', 3, 'd'/CMD"_ba;
    QTest::newRow("marker in the typist") << "CMDRepSend|12, 51234, '2.25.1.txt', 'x CMDDATA', 3, 'd'/CMD"_ba;
    QTest::newRow("update, date not quoted") << "CMDRepUpdate|tj|3|05.03.2008|51234/CMD"_ba;
    QTest::newRow("update, lone quote in the date") << "CMDRepUpdate|tj|3|'O'Neil'|51234/CMD"_ba;
    QTest::newRow("update, doctor not a number") << "CMDRepUpdate|tj|x|'d'|51234/CMD"_ba;
    QTest::newRow("update, marker in the typist") << "CMDRepUpdate|/REPORT|3|'d'|51234/CMD"_ba;
    QTest::newRow("update, no key") << "CMDRepUpdate|tj|3|'d'|/CMD"_ba;
}

void TestServerReports::badHeadersAreRefused()
{
    QFETCH(QByteArray, request);
    ServerFixture f(examinationRows());
    QVERIFY(f.start());
    ServerPeer peer(f.server->commandPort());
    QVERIFY(peer.waitConnected());
    const QByteArray reply = peer.exchange(request);
    QVERIFY2(reply.startsWith("ERROR|200|"), reply.constData());
    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblDocuments"_s), 1);
}

void TestServerReports::textsRoundTripWhole()
{
    ServerFixture f(examinationRows());
    f.options.filesDirectory = f.dir.filePath(u"files"_s);
    QVERIFY(f.start());
    const quint16 port = f.server->commandPort();

    // Nothing stored yet: an empty report, so the client is not left waiting.
    QCOMPARE(fetch(port, "2.25.1"), "REPORT/REPORT\r\n"_ba);

    // Quotes, bars, line breaks, the code page above 127, "error" and "DATA" in the text, more than
    // one chunk of the client's, sent in small pieces.
    QByteArray text = "No refractive error. O'Neil | \xe9\xe8\xfc\x80 DATA /DATA only\r\n";
    while (text.size() < 150000)
        text += "Line " + QByteArray::number(text.size()) + " of the findings.\r\n";
    QCOMPARE(upload(port, textPut("2.25.1", text), 1460), "DATA SAVED"_ba);
    QCOMPARE(fetch(port, "2.25.1"), "REPORT" + text + "/REPORT\r\n");
    QCOMPARE(f.scalar(u"SELECT Status FROM tblReportFiles WHERE StudyUID = '2.25.1' AND Format = 'TXT'"_s), -20);

    // A report of an examination the server does not know is not kept.
    QCOMPARE(upload(port, textPut("9.9.9", "text")), "FAILED DATA"_ba);
    QCOMPARE(fetch(port, "9.9.9"), "REPORT/REPORT\r\n"_ba);
}

void TestServerReports::aTextThatCannotBeReadBackIsRefusedAndTheStoredOneKept()
{
    ServerFixture f(examinationRows());
    f.options.filesDirectory = f.dir.filePath(u"files"_s);
    QVERIFY(f.start());
    const quint16 port = f.server->commandPort();
    QCOMPARE(upload(port, textPut("2.25.2", "the stored report")), "DATA SAVED"_ba);

    // The content's end marker inside the text, split across the pieces it arrives in.
    QCOMPARE(upload(port, textPut("2.25.2", "see the /REPORT of 2008"), 10), "FAILED DATA"_ba);
    QCOMPARE(fetch(port, "2.25.2"), "REPORT" "the stored report" "/REPORT\r\n"_ba);

    // An upload that breaks off half way leaves the stored text as it was.
    {
        ServerPeer peer(port);
        QVERIFY(peer.waitConnected());
        peer.send(textPut("2.25.2", "a new report that never ends").first(60));
    }
    QTRY_COMPARE(f.server->commandConnections(), 0);
    QCOMPARE(fetch(port, "2.25.2"), "REPORT" "the stored report" "/REPORT\r\n"_ba);
}

void TestServerReports::aTextHoldingTheBlockEndIsRefusedWholeAndNothingRuns_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<int>("pauseMs"); // between the text up to its marker and the rest
    QTest::newRow("at once") << "/DATA/PUT"_ba << 0;
    QTest::newRow("blanks and a line end between") << "/DATA \r\n/PUT"_ba << 0;
    QTest::newRow("the rest a moment later") << "/DATA/PUT"_ba << 20;
}

void TestServerReports::aTextHoldingTheBlockEndIsRefusedWholeAndNothingRuns()
{
    QFETCH(QByteArray, marker);
    QFETCH(int, pauseMs);
    ServerFixture f(examinationRows());
    f.options.filesDirectory = f.dir.filePath(u"files"_s);
    QVERIFY(f.start());
    const quint16 port = f.server->commandPort();
    QCOMPARE(upload(port, textPut("2.25.1", "the stored report")), "DATA SAVED"_ba);

    // A peer that is not our client: the text ends the block early and goes on as requests.
    const QByteArray block = textPut("2.25.1", "findings " + marker + "CMDDelStudy|51234/CMD and the rest");
    const qsizetype cut = block.indexOf(marker) + marker.size();
    ServerPeer peer(port);
    QVERIFY(peer.waitConnected());
    peer.send(block.first(cut));
    if (pauseMs > 0)
        QTest::qWait(pauseMs);
    peer.send(block.sliced(cut));
    QVERIFY2(peer.takeUntil("\r\n").startsWith("ERROR|202|"), peer.received.constData());
    QVERIFY(peer.waitClosed());

    QCOMPARE(f.scalar(u"SELECT COUNT(*) FROM tblStudies WHERE StudyNr = 51234"_s), 1);
    QCOMPARE(fetch(port, "2.25.1"), "REPORT" "the stored report" "/REPORT\r\n"_ba);
}

void TestServerReports::aTextBeyondTheSizeLimitIsRefusedAndNotWritten()
{
    ServerFixture f(examinationRows());
    f.options.filesDirectory = f.dir.filePath(u"files"_s);
    f.options.maxFileBytes = 1 << 20;
    QVERIFY(f.start());
    const quint16 port = f.server->commandPort();
    QCOMPARE(upload(port, textPut("2.25.1", QByteArray((1 << 20) - 1, 'a'))), "DATA SAVED"_ba);

    // The refusal comes as the limit is passed, not when the sender is done.
    ServerPeer peer(port);
    QVERIFY(peer.waitConnected());
    const QByteArray block = textPut("2.25.1", QByteArray(3 << 20, 'b'));
    peer.send(block.first(block.size() / 2));
    QVERIFY2(peer.takeUntil("\r\n").startsWith("ERROR|201|"), peer.received.constData());
    QVERIFY(peer.waitClosed());
    QCOMPARE(fetch(port, "2.25.1"), "REPORT" + QByteArray((1 << 20) - 1, 'a') + "/REPORT\r\n");
    qint64 stored = 0;
    for (const QFileInfo &file : QDir(f.options.filesDirectory).entryInfoList(QDir::Files | QDir::Hidden))
        stored += file.size();
    QCOMPARE(stored, qint64((1 << 20) - 1));
}

QTEST_GUILESS_MAIN(TestServerReports)
#include "tst_serverreports.moc"
