// The report window against a scripted server: its request lines and blocks byte for byte, the
// save rule, the chains of a new report and of an edited one, the failures, the drafts that keep
// unsaved text, and printing.

#include "support/desk.h"
#include "support/scriptedserver.h"

#include "exams/examrecords.h"
#include "reports/reportcommands.h"
#include "reports/reportdrafts.h"
#include "reports/reportprintdialog.h"
#include "reports/reportrequests.h"
#include "reports/reporttextbox.h"
#include "reports/reportwindow.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// The one examination UID every test uses: RepSend turns it into the file name '2.25.4711.txt',
// the GET and PUT blocks carry it between UID markers, and drafts are kept and looked up under it.
constexpr QStringView kUid = u"2.25.4711";

ReportHeader header(const QString &xray, const QString &key, const QString &typist, const QString &date)
{
    // The first field is 12, the document id the new-report tests also get from the server, and
    // the fifth is 3, the place where a save sends the chosen radiologist's id (4 when Dr. Pillay
    // is chosen); the X-ray number, key, typist and date vary per caller.
    return {u"12"_s, xray, key, typist, 3, date};
}

// A finder row as fFindVisit hands it over.
ExamPick pick(const QString &xray = u"0051234"_s, const QString &description = u"0051234"_s)
{
    // Only the X-ray number and the description change between callers; the other fields, the UID
    // among them, stay fixed, so every pick lands on the same draft key. An empty description
    // makes an update fall back to the X-ray number as its key.
    return {{u"12345678"_s, u"Botha"_s, u"Anna"_s, u"X-Ray"_s, xray, u"05.03.2008"_s, u"14:35"_s, kUid.toString(),
             description, u"877"_s}};
}

void click(QWidget *window, const QString &button)
{
    auto *b = child<QPushButton>(window, button);
    // Checked before clicking so that a disabled button fails by name; a click on a disabled
    // QPushButton would otherwise just do nothing.
    QVERIFY2(b->isEnabled(), qPrintable(button + u" is disabled"_s));
    QTest::mouseClick(b, Qt::LeftButton);
}

// The radiologist list reply: two bar-separated records between CMDDATA markers, ids 3 and 4 each
// with a third field of 1, so the combo box gets two entries with those ids as item data.
constexpr char kDoctors[] = "CMDDATA\r\n3|Dr. Naidoo|1\r\n4|Dr. Pillay|1\r\n/CMDDATA\r\n";
// The upload reply taken as success; a reply that also holds "FAILED DATA" still counts as a
// failure.
constexpr char kSaved[] = "DATA SAVED";

// A report window opened from the menu and shown, with its radiologists.
ReportWindow *openReport(Desk &desk, ScriptedServer &server, MenuId item)
{
    // Replies are served in the order queued: a new report asks first for a document id (the 12
    // that RepSend later starts with) and then for the list, while an edited report asks only for
    // the list.
    if (item == MenuIds::NewReport) {
        server.answer("CMDDATA\r\n12\r\n/CMDDATA\r\n");
        server.answer(kDoctors);
    } else {
        server.answer(kDoctors);
    }
    auto *window = desk.open<ReportWindow>(item);
    // QVERIFY cannot be used in a function that returns a pointer, so a window that is not visible
    // with the desk idle within ten seconds aborts the whole run.
    if (!QTest::qWaitFor([&] { return window->isVisible() && desk.idle(); }, 10000))
        qFatal("the report window did not open");
    return window;
}

} // namespace

// Each window test builds its own ScriptedServer and Desk, so queued answers, recorded requests
// and prompts do not carry over between slots; each _data slot feeds the slot of the same name
// without the suffix.
class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void requestLinesAreByteExact_data();
    void requestLinesAreByteExact();
    void whatCannotBeSavedIsSaid_data();
    void whatCannotBeSavedIsSaid();
    void blocksAreByteExactAndChunked_data();
    void blocksAreByteExactAndChunked();
    void reportTextKeepsItsLinesThroughTheWorkFile();
    void longLinesAreShownInPiecesAndReadBackWhole_data();
    void longLinesAreShownInPiecesAndReadBackWhole();
    void editingAcrossPiecesKeepsTheLines();
    void storedTextOfOneHugeLineOpens();

    // From here on the tests drive a real ReportWindow: replies are queued on the server before
    // the step that sends the matching request, and recorded requests are compared in the order
    // they went out.
    void newReportOpensWhenItsRadiologistsAreInAndSavesItsTextAfterTheHeader();
    void newReportWithoutDocumentIdDoesNotOpen();
    void saveButtonFollowsTheFields();
    void editedReportLoadsTextThenHeaderAndUpdatesByKey();
    void failedUploadKeepsTheTextAndADraftThatIsOfferedAgain();
    void savedDictationClosesTheWindowOnlyWithoutUnsavedText();
    void textTypedBeforeChoosingIsOfferedBesideTheStoredReport();
    void draftIsOfferedOnceTheFinderHasGone();
    void brokenDownloadLeavesNothingForTheNextOne();
    void printsThePageOrTheSelectionToPdf();
    void realPrinterDialogPrintsToAPdfFile();
};

void TestReports::requestLinesAreByteExact_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    using namespace ReportRequests;
    // Worked example: X-ray '000123' goes out as 123, the UID gets '.txt' appended, and typist and
    // date are quoted while the 12 and the 3 are not.
    QTest::newRow("new report, X-ray without its zeros")
        << RepSendRequest(header(u"000123"_s, {}, u"tj"_s, u"05.03.2008"_s), kUid.toString())
        << "CMDRepSend|12, 123, '2.25.4711.txt', 'tj', 3, '05.03.2008'/CMD"_ba;
    // A single quote inside a quoted field is doubled, O'Neil becoming 'O''Neil', and the date is
    // neither parsed nor reformatted, so free text such as 5 March '08 passes with only its quote
    // doubled.
    QTest::newRow("new report, quotes doubled, date as typed")
        << RepSendRequest(header(u"51234"_s, {}, u"O'Neil"_s, u"5 March '08"_s), kUid.toString())
        << "CMDRepSend|12, 51234, '2.25.4711.txt', 'O''Neil', 3, '5 March ''08'/CMD"_ba;
    // An update puts typist, radiologist id and quoted date between bars and ends with the key:
    // the description '0051234' loses its leading zeros and gives 51234; the typist is not quoted
    // here.
    QTest::newRow("update by description")
        << RepUpdateRequest(header(u"0051234"_s, u"0051234"_s, u"tj"_s, u"O'Day"_s))
        << "CMDRepUpdate|tj|3|'O''Day'|51234/CMD"_ba;
    // With an empty key the X-ray number takes its place, '0000777' giving 777.
    QTest::newRow("update, X-ray number as the key")
        << RepUpdateRequest(header(u"0000777"_s, {}, u"tj"_s, u"d"_s)) << "CMDRepUpdate|tj|3|'d'|777/CMD"_ba;
    // The header load needs only the key, built the same way as for an update.
    QTest::newRow("header load") << RepLoad2Request(header(u"0000777"_s, {}, {}, {})) << "CMDRepLoad2|777/CMD"_ba;
    // textGetPieces returns the GET request in pieces; only their join is compared here, and it
    // carries no line end.
    QTest::newRow("text download") << textGetPieces(kUid.toString()).join()
                                   << "GETUID2.25.4711/UIDFORMATTXT/FORMAT/GET"_ba;
}

void TestReports::requestLinesAreByteExact()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(line, expected);
}

void TestReports::whatCannotBeSavedIsSaid_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("typist");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("problem"); // a word of the message; empty: can be saved
    // A quote in the typist is no problem since it gets doubled, and é and € fit the code page the
    // text is written in.
    QTest::newRow("fine") << kUid.toString() << u"O'Neil"_s << u"05.03.2008"_s << u"No refractive error. \u00e9\u20ac"_s << false
                          << QString();
    // Without a UID no examination has been chosen, and the message must mention Find.
    QTest::newRow("no examination") << QString() << u"tj"_s << u"d"_s << u"text"_s << true << u"Find"_s;
    // The update line separates its fields with bars and leaves the typist unquoted, so a bar in
    // the typist would shift the fields; the message names the Typist field.
    QTest::newRow("bar in the typist") << kUid.toString() << u"t|j"_s << u"d"_s << u"text"_s << true << u"Typist"_s;
    // A line break in the date is refused and the message names the Report_Date field.
    QTest::newRow("line break in the date") << kUid.toString() << u"tj"_s << u"5.3.\n2008"_s << u"text"_s << false
                                            << u"Report_Date"_s;
    // The expected word is ł and ź side by side, the letters the code page cannot hold; ó is in
    // the text too but is not expected in the message.
    QTest::newRow("outside the code page") << kUid.toString() << u"tj"_s << u"d"_s << u"\u0142\u00f3d\u017a"_s << false
                                           << u"\u0142\u017a"_s;
    // The stored text comes back between REPORT and /REPORT, so text holding the end marker could
    // not be read back whole.
    QTest::newRow("the content's end marker") << kUid.toString() << u"tj"_s << u"d"_s << u"see /REPORT"_s << false
                                              << u"/REPORT"_s;
    // The upload ends with /DATA then /PUT; this text carries both, and the message must name
    // /PUT.
    QTest::newRow("the upload's end") << kUid.toString() << u"tj"_s << u"d"_s << u"x /DATA\n/PUT y"_s << false << u"/PUT"_s;
}

void TestReports::whatCannotBeSavedIsSaid()
{
    QFETCH(QString, uid);
    QFETCH(QString, typist);
    QFETCH(QString, date);
    QFETCH(QString, text);
    QFETCH(bool, update);
    QFETCH(QString, problem);
    const QString said
        = ReportRequests::savingProblem(header(u"0051234"_s, {}, typist, date), uid, text, update);
    // Only containment is checked, so the wording around the named field may change without
    // breaking the rows.
    if (problem.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QVERIFY2(said.contains(problem), qPrintable(said));
}

void TestReports::blocksAreByteExactAndChunked_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("chunks");
    // 150000 bytes are cut into 64000-byte chunks with the rest last: 64000, 64000 and 22000.
    QTest::newRow("150000 bytes") << 150000 << QList<int>{64000, 64000, 22000};
    // An exact multiple of 64000 gives no empty trailing chunk.
    QTest::newRow("128000 bytes") << 128000 << QList<int>{64000, 64000};
    // Anything under 64000 goes as one chunk of its own size.
    QTest::newRow("small") << 5 << QList<int>{5};
}

void TestReports::blocksAreByteExactAndChunked()
{
    QFETCH(int, size);
    QFETCH(QList<int>, chunks);
    // QBuffer reads the array in place, so it must stay alive and unchanged while writeTextPut
    // reads it.
    QByteArray data(size, 'x');
    QBuffer file(&data);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> sent;
    // writeTextPut hands each piece to the callback in order; collecting them lets the piece
    // boundaries be checked, not just the joined bytes.
    ReportRequests::writeTextPut(kUid.toString(), &file, [&sent](const QByteArray &piece) { sent.append(piece); });
    // The first five pieces are the fixed framing: the PUT line with CRLF, then the UID, format
    // and status blocks and the opening DATA marker.
    QCOMPARE(sent.mid(0, 5), (QList<QByteArray>{"PUT\r\n", "UID2.25.4711/UID", "FORMATTXT/FORMAT", "STATUS-20/STATUS",
                                                 "DATA"}));
    QCOMPARE(sent.mid(sent.size() - 2), (QList<QByteArray>{"/DATA", "/PUT\r\n"}));
    QList<int> sizes;
    // The data chunks sit between the five leading and two trailing pieces, hence mid(5, size -
    // 7); for 150000 bytes sent holds 10 pieces and the loop reads pieces 5 to 7.
    for (const QByteArray &piece : sent.mid(5, sent.size() - 7))
        sizes.append(int(piece.size()));
    QCOMPARE(sizes, chunks);
    // The joined pieces must equal the framing around the untouched data, so no chunk repeats or
    // drops a byte.
    QCOMPARE(sent.join(), "PUT\r\nUID2.25.4711/UIDFORMATTXT/FORMATSTATUS-20/STATUSDATA" + data + "/DATA/PUT\r\n");
}

void TestReports::reportTextKeepsItsLinesThroughTheWorkFile()
{
    const QString text = u"Findings:\nno refractive error \u00e9\n\nEnd"_s;
    // LF becomes CRLF, é becomes the single byte 0xE9, and a CRLF closes the last line as well, so
    // the four-line text becomes four CRLF-ended lines.
    const QByteArray file = ReportRequests::reportFileBytes(text);
    QCOMPARE(file, "Findings:\r\nno refractive error \xe9\r\n\r\nEnd\r\n"_ba);
    // What comes back is what was typed: no line more with every round trip.
    QCOMPARE(ReportRequests::storedReportText(file), text);
    // A second pass through reportFileBytes and storedReportText gives the same text, so repeated
    // saves of a loaded report leave it unchanged.
    QCOMPARE(ReportRequests::storedReportText(ReportRequests::reportFileBytes(ReportRequests::storedReportText(file))),
             text);
}

void TestReports::longLinesAreShownInPiecesAndReadBackWhole_data()
{
    QTest::addColumn<QString>("text");
    // PieceLength is the longest run the box lays out as one block; longer lines are cut into
    // pieces of that length.
    constexpr qsizetype piece = ReportTextBox::PieceLength;
    // Three full pieces and 17 letters more, so the last piece is a short one.
    const QString longLine = QString(piece * 3 + 17, u'x');
    QTest::newRow("empty") << QString();
    // Empty lines and a final line break must come back as typed, neither merged nor dropped.
    QTest::newRow("short lines, empty ones among them") << u"Findings\n\nNo fracture.\n"_s;
    QTest::newRow("one long line") << longLine;
    // A line of exactly two pieces must not leave an empty third piece or gain a line break where
    // the pieces meet.
    QTest::newRow("exactly two pieces") << QString(piece * 2, u'y');
    QTest::newRow("long lines between short ones") << u"Head\n"_s + longLine + u"\n\n"_s + longLine + u"\nTail"_s;
}

void TestReports::longLinesAreShownInPiecesAndReadBackWhole()
{
    QFETCH(QString, text);
    ReportTextBox box;
    box.setReportText(text);
    QCOMPARE(box.reportText(), text);
    // QTextBlock::length counts the block's closing separator, hence PieceLength + 1 as the bound.
    for (QTextBlock b = box.document()->firstBlock(); b.isValid(); b = b.next())
        QVERIFY(b.length() <= ReportTextBox::PieceLength + 1);
    // Line breaks of any kind arrive as LF.
    QString crlf = text;
    // Every LF becomes CRLF; reportText must still give back the LF form.
    crlf.replace(u"\n"_s, u"\r\n"_s);
    box.setReportText(crlf);
    QCOMPARE(box.reportText(), text);
}

void TestReports::editingAcrossPiecesKeepsTheLines()
{
    constexpr qsizetype piece = ReportTextBox::PieceLength;
    // One piece of a, one piece of b and ten c, then a real line break and 'end'; before the break
    // the box shows three blocks.
    QString expected = QString(piece, u'a') + QString(piece, u'b') + QString(10, u'c') + u"\nend"_s;
    ReportTextBox box;
    box.setReportText(expected);
    QTextCursor cursor(box.document());
    // A line break typed where two pieces meet is a line break of the text.
    cursor.setPosition(int(piece));
    box.setTextCursor(cursor);
    QTest::keyClick(&box, Qt::Key_Return);
    expected.insert(piece, u'\n');
    QCOMPARE(box.reportText(), expected);
    // Taking it back joins the line again.
    QTest::keyClick(&box, Qt::Key_Backspace);
    // Backspace removes the line break just typed, so the expected text drops it at the same
    // offset.
    expected.remove(piece, 1);
    QCOMPARE(box.reportText(), expected);
    // Typing inside a piece, and deleting the seam between two pieces, change only those letters.
    // (In the box, each seam between pieces is one position of its own.)
    cursor.setPosition(int(piece + 1 + 5));
    box.setTextCursor(cursor);
    QTest::keyClicks(&box, u"XY"_s);
    expected.insert(piece + 5, u"XY"_s);
    QCOMPARE(box.reportText(), expected);
    // The a block (piece), its seam (1), the b block now two letters longer after XY (piece + 2)
    // and the next seam (1) put the start of the c block here; the cursor goes one past its first
    // letter.
    const int thirdPiece = int(piece + 1 + piece + 2 + 1);
    cursor.setPosition(thirdPiece + 1);
    box.setTextCursor(cursor);
    QTest::keyClick(&box, Qt::Key_Backspace); // the first letter of the third piece
    QTest::keyClick(&box, Qt::Key_Backspace); // the seam: the pieces join, the line is the same
    QTest::keyClick(&box, Qt::Key_Backspace); // the last letter of the second piece
    // The removed letters are the first c at text offset 2 * piece + 2 and the last letter before
    // it at 2 * piece + 1; the seam between them is no letter of the text, so only two letters go.
    expected.remove(2 * piece + 2 - 1, 2);
    QCOMPARE(box.reportText(), expected);
}

void TestReports::storedTextOfOneHugeLineOpens()
{
    // Twenty megabytes without a line break, as any peer may store them: shown in pieces short enough
    // to lay out at once, and saved again unchanged.
    ScriptedServer server;
    Desk desk(server.port());
    QPointer<ReportWindow> window = openReport(desk, server, MenuIds::EditReport);
    // Twenty MiB of x with a y every 3331 bytes from byte 1000 on, so the pieces do not all look
    // alike and a dropped or moved piece would show in the comparison.
    QByteArray stored(20 * 1024 * 1024, 'x');
    for (qsizetype i = 1000; i < stored.size(); i += 3331)
        stored[i] = 'y';
    // The whole download comes as one piece, the text then CRLF and the end marker; the header
    // reply is queued second because the text is asked for before the header.
    server.answer(ScriptedServer::Answer{{"REPORT" + stored + "\r\n/REPORT\r\n"}});
    server.answer("CMDDATA\r\n17|51234|2.25.4711.txt|Sue|4|05.03.2008\r\n/CMDDATA\r\n");
    window->examinationPicked(pick(u"0051234"_s, {}));
    // A longer wait than the default, for the size of the text.
    QTRY_VERIFY_WITH_TIMEOUT(desk.idle(), 30000);
    auto *box = child<ReportTextBox>(window, u"txtReport"_s);
    // The stored bytes are ASCII, so their Latin-1 reading is the text the box must hold; the CRLF
    // before /REPORT is not part of it.
    QCOMPARE(box->reportText(), QString::fromLatin1(stored));
    int longest = 0;
    for (QTextBlock b = box->document()->firstBlock(); b.isValid(); b = b.next())
        longest = std::max(longest, b.length());
    QVERIFY2(longest <= ReportTextBox::PieceLength + 1, qPrintable(QString::number(longest)));
    // window->reportText, the text a save sends, must give back the same line whole.
    QCOMPARE(window->reportText(), QString::fromLatin1(stored));
}

void TestReports::newReportOpensWhenItsRadiologistsAreInAndSavesItsTextAfterTheHeader()
{
    ScriptedServer server;
    Desk desk(server.port());
    server.answer("CMDDATA\r\n12\r\n/CMDDATA\r\n");
    // The list arrives in pieces, one of them inside a record.
    server.answerInPieces({"CMDDATA\r\n3|Dr. Na", "idoo|1\r\n4|Dr. Pillay|1\r\n", "/CMDDATA\r\n"});
    // The window is created hidden and shows only once the radiologist list has come in, hence the
    // check right after opening and the wait after it.
    QPointer<ReportWindow> window = desk.open<ReportWindow>(MenuIds::NewReport);
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(window->isVisible());
    QTRY_VERIFY(desk.idle());
    // Only the id and the list were asked for; nothing else goes out before an examination is
    // chosen.
    QCOMPARE(server.requests, (QList<QByteArray>{"CMDNewID|tblDocuments/CMD", "CMDDoclist|List/CMD"}));
    QCOMPARE(server.connectionBytes.size(), 1); // the list comes on the id's connection
    auto *radiologists = child<QComboBox>(window, u"cmbRad"_s);
    QCOMPARE(radiologists->count(), 2);
    QCOMPARE(radiologists->itemText(0), u"Dr. Naidoo"_s);
    // The item data is the id from the list, 4 for the second entry.
    QCOMPARE(radiologists->itemData(1).toInt(), 4);
    QCOMPARE(child<QLabel>(window, u"Label1"_s)->text(), u"Enter New Report"_s);
    QCOMPARE(child<QPushButton>(window, u"cmdSave"_s)->text(), u"Save"_s);
    // A new report fills the date field by itself.
    QVERIFY(!child<QLineEdit>(window, u"txtDate"_s)->text().isEmpty());

    // X-ray 0000123 will go out as 123; surname and first name of the finder row share one field.
    window->examinationPicked(pick(u"0000123"_s));
    QCOMPARE(child<QLineEdit>(window, u"PATNachname"_s)->text(), u"Botha Anna"_s);
    QCOMPARE(child<QLineEdit>(window, u"PATID1"_s)->text(), u"12345678"_s);
    enterAll(window, {u"txtTyp=O'Neil"_s, u"txtDate=05.03.2008"_s});
    child<QPlainTextEdit>(window, u"txtReport"_s)->setPlainText(u"No fracture.\nNo refractive error."_s);
    // Everything but the radiologist: nobody is chosen for the user, so nothing can be saved yet.
    QCOMPARE(radiologists->currentIndex(), -1);
    QVERIFY(!child<QPushButton>(window, u"cmdSave"_s)->isEnabled());
    // '#1' picks the second entry, Dr. Pillay with id 4, which is the 4 in the RepSend below.
    enter(window, u"cmbRad=#1"_s);

    // The '1' answers RepSend, and kSaved answers the upload that follows it.
    server.answer("CMDDATA\r\n1\r\n/CMDDATA\r\n");
    server.answer(kSaved, ScriptedServer::Split::Whole, true);
    click(window, u"cmdSave"_s);
    // The window either hides or is deleted; the QPointer turns null in the second case.
    QTRY_VERIFY(!window || !window->isVisible());
    // RepSend is the third request after NewID and Doclist, with X-ray 123 and the typist's quote
    // doubled.
    QCOMPARE(server.requests.at(2), "CMDRepSend|12, 123, '2.25.4711.txt', 'O''Neil', 4, '05.03.2008'/CMD"_ba);
    // The upload is the last connection's bytes: each typed line ends in CRLF inside the DATA
    // block.
    QCOMPARE(server.connectionBytes.last(),
             "PUT\r\nUID2.25.4711/UIDFORMATTXT/FORMATSTATUS-20/STATUSDATA"
             "No fracture.\r\nNo refractive error.\r\n/DATA/PUT\r\n"_ba);
    QCOMPARE(desk.prompts.shown.size(), 1);
    QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Information);
    QCOMPARE(desk.prompts.shown.first().text, u"Report saved succesfully!"_s);
    // After a save both the work file and the draft under the UID are gone.
    QVERIFY(!QFile::exists(reportWorkFilePath(desk.dir.path())));
    QVERIFY(!ReportDrafts(desk.dir.path()).find(kUid.toString()));
}

void TestReports::newReportWithoutDocumentIdDoesNotOpen()
{
    ScriptedServer server;
    Desk desk(server.port());
    // A document id of 0 means no document: a warning is shown, the window goes, and the list is
    // never asked for.
    server.answer("CMDDATA\r\n0\r\n/CMDDATA\r\n");
    QPointer<ReportWindow> window = desk.open<ReportWindow>(MenuIds::NewReport);
    QTRY_VERIFY(!window);
    QCOMPARE(server.requests, QList<QByteArray>{"CMDNewID|tblDocuments/CMD"});
    QCOMPARE(desk.prompts.shown.size(), 1);
    QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Warning);
    QCOMPARE(desk.prompts.shown.first().title, u"New Report"_s);
    QCOMPARE(desk.prompts.shown.first().text, u"Cannot create new document, please retry!"_s);
    QTRY_VERIFY(desk.idle());
}

void TestReports::saveButtonFollowsTheFields()
{
    ScriptedServer server;
    Desk desk(server.port());
    ReportWindow *window = openReport(desk, server, MenuIds::EditReport);
    auto *save = child<QPushButton>(window, u"cmdSave"_s);
    auto *text = child<QPlainTextEdit>(window, u"txtReport"_s);
    // When the window edits a stored report, the button reads Update and the heading Edit/Update
    // Report.
    QCOMPARE(save->text(), u"Update"_s);
    QCOMPARE(child<QLabel>(window, u"Label1"_s)->text(), u"Edit/Update Report"_s);
    // Nothing chosen yet: even with every field filled, there is nothing to update.
    enterAll(window, {u"txtTyp=tj"_s, u"txtDate=d"_s});
    text->setPlainText(u"text"_s);
    QVERIFY(!save->isEnabled());

    // An empty stored report and a header reply without a record: the window says the document was
    // not found.
    server.answer("REPORT/REPORT\r\n");
    server.answer("CMDDATA\r\n/CMDDATA\r\n");
    window->examinationPicked(pick());
    QTRY_VERIFY(desk.idle());
    // The text typed before is offered beside the stored one (declined here).
    QTRY_COMPARE(desk.prompts.shown.size(), 2);
    QCOMPARE(desk.prompts.shown.first().text, u"Document not found!"_s);
    QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Question);
    QVERIFY(!save->isEnabled()); // the text was cleared for the stored one, which is empty
    text->setPlainText(u"text"_s);
    QVERIFY(!save->isEnabled()); // the stored header named no radiologist, and none is chosen yet
    // Choosing the first radiologist fills the last missing field; clearing the typist or the text
    // disables Save again.
    enter(window, u"cmbRad=#0"_s);
    QVERIFY(save->isEnabled());
    enter(window, u"txtTyp="_s);
    QVERIFY(!save->isEnabled());
    enter(window, u"txtTyp=tj"_s);
    text->clear();
    QVERIFY(!save->isEnabled());
}

void TestReports::editedReportLoadsTextThenHeaderAndUpdatesByKey()
{
    ScriptedServer server;
    Desk desk(server.port());
    QPointer<ReportWindow> window = openReport(desk, server, MenuIds::EditReport);
    // An edit asks for no document id, only for the list.
    QCOMPARE(server.requests, QList<QByteArray>{"CMDDoclist|List/CMD"});

    // The stored text arrives in pieces and contains the letters "error"; it shows only once whole.
    QByteArray stored = "No refractive error.\r\n";
    // Grown past 70000 bytes with é as byte 0xE9 in every line, so the text spans several pieces
    // and needs the code page when read.
    while (stored.size() < 70000)
        stored += "Line of the findings, code page \xe9.\r\n";
    // The reply is split so that even the REPORT marker is cut, into 'REPO' and 'RT', and the text
    // breaks at byte 30000.
    server.answer(ScriptedServer::Answer{{"REPO", "RT" + stored.left(30000), stored.mid(30000), "/REPORT\r\n"}});
    server.answer("CMDDATA\r\n17|51234|2.25.4711.txt|Sue|4|05.03.2008\r\n/CMDDATA\r\n");
    window->examinationPicked(pick(u"0051234"_s, {}));
    QTRY_VERIFY(desk.idle());
    // The text download goes out first, then the header load keyed by 51234, since the pick has no
    // description.
    QCOMPARE(server.requests.at(1), "GETUID2.25.4711/UIDFORMATTXT/FORMAT/GET"_ba);
    QCOMPARE(server.requests.at(2), "CMDRepLoad2|51234/CMD"_ba);
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(),
             ReportRequests::storedReportText(stored));
    // The header record gives document id 17, typist Sue, radiologist 4 shown as Dr. Pillay, and
    // the date; a clean load shows no prompt.
    QCOMPARE(child<QLineEdit>(window, u"DocID"_s)->text(), u"17"_s);
    QCOMPARE(child<QLineEdit>(window, u"txtTyp"_s)->text(), u"Sue"_s);
    QCOMPARE(child<QLineEdit>(window, u"txtDate"_s)->text(), u"05.03.2008"_s);
    QCOMPARE(child<QComboBox>(window, u"cmbRad"_s)->currentText(), u"Dr. Pillay"_s);
    QVERIFY(desk.prompts.shown.isEmpty());

    child<QPlainTextEdit>(window, u"txtReport"_s)->appendPlainText(u"Addendum."_s);
    server.answer("CMDDATA\r\n1\r\n/CMDDATA\r\n");
    server.answer(kSaved);
    click(window, u"cmdSave"_s);
    QTRY_VERIFY(!window || !window->isVisible());
    // The update keeps the loaded typist, radiologist and date and the same key, 51234.
    QCOMPARE(server.requests.at(3), "CMDRepUpdate|Sue|4|'05.03.2008'|51234/CMD"_ba);
    // appendPlainText adds the line after the stored text, so the upload ends with it and the
    // closing markers.
    QVERIFY(server.connectionBytes.last().endsWith("Addendum.\r\n/DATA/PUT\r\n"));
}

void TestReports::failedUploadKeepsTheTextAndADraftThatIsOfferedAgain()
{
    ScriptedServer server;
    Desk desk(server.port());
    QPointer<ReportWindow> window = openReport(desk, server, MenuIds::NewReport);
    window->examinationPicked(pick());
    // '#0' chooses Dr. Naidoo; 'today' is accepted, since dates go out as typed.
    enterAll(window, {u"cmbRad=#0"_s, u"txtTyp=tj"_s, u"txtDate=today"_s});
    const QString typed = u"Typed and not yet on the server."_s;
    child<QPlainTextEdit>(window, u"txtReport"_s)->setPlainText(typed);

    // Both words in one reply: a failure. The window and its text stay, on disk as well.
    server.answer("CMDDATA\r\n1\r\n/CMDDATA\r\n");
    server.answer("FAILED DATA / DATA SAVED");
    click(window, u"cmdSave"_s);
    QTRY_VERIFY(desk.idle());
    QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Error);
    QCOMPARE(desk.prompts.shown.last().text, u"Report not saved, please try!"_s);
    QVERIFY(window && window->isVisible());
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), typed);
    // The draft under the UID holds exactly the typed text, and the work file stays on disk.
    QCOMPARE(ReportDrafts(desk.dir.path()).find(kUid.toString()), std::optional<QString>(typed));
    QVERIFY(QFile::exists(reportWorkFilePath(desk.dir.path())));

    // The window goes (another task closes it); the next report of that examination offers the text.
    desk.main->closeTaskWindows();
    QTRY_VERIFY(!window);
    // The new window gets a fresh document id from the replies openReport queues.
    window = openReport(desk, server, MenuIds::NewReport);
    // Yes to the question that offers the draft.
    desk.prompts.answers = {Prompter::Answer::Yes};
    window->examinationPicked(pick());
    QTRY_COMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Question);
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), typed);
    // A restored draft counts as unsaved text.
    QVERIFY(window->hasUnsavedText());

    // Cancelled by the user: the draft goes with the window.
    desk.prompts.answers = {Prompter::Answer::Yes};
    // Yes answers the cancel question, whose default is No.
    click(window, u"cmdExit"_s);
    QCOMPARE(desk.prompts.shown.last().text, u"Do you want to cancel 'Enter New Report'?"_s);
    QCOMPARE(desk.prompts.shown.last().buttons, Prompter::Buttons::YesNoDefaultNo);
    QTRY_VERIFY(!window);
    // Cancelling removes the draft too, so it is not offered again.
    QVERIFY(!ReportDrafts(desk.dir.path()).find(kUid.toString()));
}

void TestReports::savedDictationClosesTheWindowOnlyWithoutUnsavedText()
{
    ScriptedServer server;
    Desk desk(server.port());
    QPointer<ReportWindow> window = openReport(desk, server, MenuIds::NewReport);
    window->examinationPicked(pick());
    child<QPlainTextEdit>(window, u"txtReport"_s)->setPlainText(u"Typed, not saved."_s);
    // With typed but unsaved text the window stays, keeps its text and only informs.
    window->dictationSaved();
    QVERIFY(window && window->isVisible());
    QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Information);
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), u"Typed, not saved."_s);

    // A second new report with no text: dictationSaved closes it, and the QPointer turns null once
    // it is deleted.
    ReportWindow *other = openReport(desk, server, MenuIds::NewReport);
    QPointer<ReportWindow> empty = other;
    empty->dictationSaved();
    QTRY_VERIFY(!empty);
}

void TestReports::textTypedBeforeChoosingIsOfferedBesideTheStoredReport()
{
    ScriptedServer server;
    Desk desk(server.port());
    ReportWindow *window = openReport(desk, server, MenuIds::EditReport);
    // Typed in an edit window while no examination is chosen.
    child<QPlainTextEdit>(window, u"txtReport"_s)->setPlainText(u"Typed before the examination was chosen."_s);
    server.answer("REPORTThe stored report.\r\n/REPORT\r\n");
    server.answer("CMDDATA\r\n17|51234|2.25.4711.txt|Sue|4|05.03.2008\r\n/CMDDATA\r\n");
    // Yes keeps the typed text instead of the stored one.
    desk.prompts.answers = {Prompter::Answer::Yes};
    window->examinationPicked(pick());
    QTRY_VERIFY(desk.idle());
    // Only the question is shown, since the document was found.
    QTRY_COMPARE(desk.prompts.shown.size(), 1);
    QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Question);
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), u"Typed before the examination was chosen."_s);
    QVERIFY(window->hasUnsavedText());
}

void TestReports::draftIsOfferedOnceTheFinderHasGone()
{
    ScriptedServer server;
    Desk desk(server.port());
    // A draft kept beforehand under the UID, as if from an earlier session; keep must succeed for
    // the test to mean anything.
    QVERIFY(ReportDrafts(desk.dir.path()).keep(kUid.toString(), u"Kept from before."_s, nullptr));
    ReportWindow *window = openReport(desk, server, MenuIds::NewReport);
    // A report window opens maximised inside its QMdiSubWindow.
    QVERIFY(qobject_cast<QMdiSubWindow *>(window->parentWidget())->isMaximized());
    click(window, u"cmdFind"_s);
    auto *finder = desk.main->findChild<QWidget *>(u"fFindVisit"_s);
    QVERIFY(finder);
    // One finder row whose UID field is kUid, so choosing it chooses the examination that has the
    // draft.
    server.answer(listReply({"12345678|Botha|Anna|1|0051234|05.03.2008|14:35|" + kUid.toLatin1() + "|51234|877"}));
    enter(finder, u"StudyID=0051234"_s);
    click(finder, u"cmdSearch"_s);
    auto *visits = finder->findChild<QTreeWidget *>();
    QTRY_COMPARE(visits->topLevelItemCount(), 1);
    // The user double-clicks the examination: the question comes when the finder has gone, so the
    // second click reached the finder rather than the question.
    bool finderShownAtTheQuestion = true;
    // onShow runs when a prompt is shown and records whether the finder was still visible at that
    // moment.
    desk.prompts.onShow = [&](const PromptRecorder::Shown &) { finderShownAtTheQuestion = finder->isVisible(); };
    desk.prompts.answers = {Prompter::Answer::Yes};
    // clickRow selects the row first; the double click then picks it.
    clickRow(visits, 0);
    QTest::mouseDClick(visits->viewport(), Qt::LeftButton, {}, visits->visualItemRect(visits->topLevelItem(0)).center());
    QTRY_COMPARE(desk.prompts.shown.size(), 1);
    QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Question);
    QVERIFY(!finderShownAtTheQuestion);
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), u"Kept from before."_s);
    // And the report window is back as it opened: maximised in the workspace.
    QTRY_VERIFY(qobject_cast<QMdiSubWindow *>(window->parentWidget())->isMaximized());
}

void TestReports::brokenDownloadLeavesNothingForTheNextOne()
{
    ScriptedServer server;
    Desk desk(server.port());
    ReportWindow *window = openReport(desk, server, MenuIds::EditReport);
    // The first download breaks off half way.
    server.answer("REPORTThe first half of an old", ScriptedServer::Split::Whole, true);
    window->examinationPicked(pick());
    QTRY_VERIFY(desk.idle());
    // Nothing of the half text is shown, and the prompt reports the closed connection.
    QVERIFY(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText().isEmpty());
    QVERIFY(desk.prompts.shown.last().text.contains(u"closed the connection"_s));

    server.answer("REPORTThe whole report.\r\n/REPORT\r\n");
    server.answer("CMDDATA\r\n17|51234|2.25.4711.txt|Sue|4|05.03.2008\r\n/CMDDATA\r\n");
    window->examinationPicked(pick());
    QTRY_VERIFY(desk.idle());
    // The second download must show only its own text, with nothing from the broken one joined to
    // it.
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), u"The whole report."_s);
}

void TestReports::printsThePageOrTheSelectionToPdf()
{
    // ScriptedDialogs answers the print dialog from its fields: print accepts or cancels, pdfPath
    // is where the output goes, printSelection chooses the selection, and offeredSelection records
    // whether a selection was offered.
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    ReportPrintDialog print(dialogs);
    QCOMPARE(print.objectName(), u"fRepPrint"_s);
    QCOMPARE(print.windowTitle(), u"Report Print"_s);
    print.setReport(u"05.03.2008"_s, u"12345678"_s, u"Botha Anna"_s, u"Dr. Naidoo"_s, u"tj"_s,
                    u"No fracture seen.\nFollow-up in six weeks."_s);
    // The page puts three header lines, then an empty line, then the report text.
    QCOMPARE(print.page().toPlainText(), u"Report date: 05.03.2008\nFolder no: 12345678  Patient name: Botha Anna\n"
                                         u"Radiologist: Dr. Naidoo  Typist: tj\n\nNo fracture seen.\nFollow-up in six weeks."_s);
    QCOMPARE(print.page().document()->defaultFont().family(), u"Arial"_s);
    QVERIFY(print.page().document()->defaultFont().bold());

    // pdftotext must be installed; if it does not finish within ten seconds the lambda returns an
    // empty string and the contains checks fail. -layout keeps the page's lines as laid out.
    const auto pdfText = [](const QString &pdf) {
        QProcess text;
        text.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
        return text.waitForFinished(10000) ? QString::fromUtf8(text.readAllStandardOutput()) : QString();
    };

    // Cancelled: nothing printed.
    dialogs.print = false;
    dialogs.pdfPath = dir.filePath(u"cancelled.pdf"_s);
    click(&print, u"cmdPrint"_s);
    QVERIFY(!QFile::exists(dialogs.pdfPath));

    // The whole page.
    dialogs.print = true;
    dialogs.pdfPath = dir.filePath(u"whole.pdf"_s);
    click(&print, u"cmdPrint"_s);
    // With nothing selected, no selection is offered.
    QVERIFY(!dialogs.offeredSelection);
    const QString whole = pdfText(dialogs.pdfPath);
    QVERIFY2(whole.contains(u"Patient name: Botha Anna"_s) && whole.contains(u"Follow-up in six weeks."_s),
             qPrintable(whole));

    // A selection: offered, and only it printed.
    QTextCursor cursor = print.page().document()->find(u"No fracture seen."_s);
    print.page().setTextCursor(cursor);
    dialogs.printSelection = true;
    dialogs.pdfPath = dir.filePath(u"selection.pdf"_s);
    click(&print, u"cmdPrint"_s);
    QVERIFY(dialogs.offeredSelection);
    const QString selected = pdfText(dialogs.pdfPath);
    // The header line with the patient name must be absent, so only the selected text was printed.
    QVERIFY2(selected.contains(u"No fracture seen."_s) && !selected.contains(u"Botha"_s), qPrintable(selected));
}

void TestReports::realPrinterDialogPrintsToAPdfFile()
{
    // The program's own dialog path, with the real printer dialog accepted as a user would.
    QTemporaryDir dir;
    // QtDialogs opens the real QPrintDialog.
    QtDialogs dialogs;
    ReportPrintDialog print(dialogs);
    print.setReport(u"today"_s, u"F1"_s, u"Smith John"_s, u"Dr. Naidoo"_s, u"tj"_s, u"Printed for real."_s);
    const QString pdf = dir.filePath(u"real.pdf"_s);
    // The print dialog runs modally inside the click, so this timer fires from the dialog's event
    // loop; QTRY_VERIFY waits until the dialog is the active modal widget.
    QTimer::singleShot(0, &print, [&] {
        QTRY_VERIFY(qobject_cast<QPrintDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        // The dialog must not offer a page range.
        QVERIFY(!dialog->testOption(QAbstractPrintDialog::PrintPageRange));
        // Without printers the dialog offers printing to a file: the user names it.
        auto *fileName = dialog->findChild<QLineEdit *>(u"filename"_s);
        QVERIFY(fileName);
        fileName->setText(pdf);
        // Accepting the dialog hands control back to the print code, which writes the PDF to the
        // named file.
        dialog->accept();
    });
    click(&print, u"cmdPrint"_s);
    QTRY_VERIFY(QFile::exists(pdf));
    QProcess text;
    text.start(u"pdftotext"_s, {pdf, u"-"_s});
    QVERIFY(text.waitForFinished(10000));
    QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(u"Printed for real."_s));
}

// QTEST_MAIN creates a QApplication, which the widgets need, and the moc include is needed for a
// Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
