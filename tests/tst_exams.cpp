// The new examination: its request lines, the referrer-list routing, the X-ray number commands, the
// procedure picker and the save chain, against a scripted server.

#include "exams/examhosts.h"
#include "exams/examrequests.h"
#include "exams/examstate.h"
#include "exams/newvisitwindow.h"
#include "exams/procedurelist.h"
#include "exams/proclistdialog.h"
#include "exams/refphysroute.h"
#include "exams/visitlist.h"
#include "link/commandlink.h"
#include "patients/patientlist.h"
#include "support/desk.h"
#include "support/findchild.h"
#include "support/scriptedserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kTitle = u"ZEL-Client";
// Exact request lines as the client must send them. They are compared one by one and also joined
// to build the expected bytes of a whole connection.
constexpr char kFreeXRays[] = "CMDFreeXRays|List/CMD";
constexpr char kNewStudyId[] = "CMDNewID|tblStudies/CMD";
constexpr char kRefPhys[] = "CMDRefPhys|List/CMD";
constexpr char kNewXRayNo[] = "CMDNewXRayNumber|List/CMD";
// The referrer list cut inside its first record.
QList<QByteArray> referrerPieces()
{
    // The split falls inside "Casualty", so the client must buffer a partial record. Together the
    // pieces give two entries: 12 "Casualty" and 13 "Ward A1 Medical".
    return {"CMDDATA\r\n12|Casu", "alty\r\n13|Ward A1 Medical\r\n", "/CMDDATA\r\n"};
}

// The STDNEW line for the example examination, saved with archive id 3 and study UID u1. The time
// goes out on the base date 1899-12-30. saveChain rewrites ", 3, 12," when the archive reply is 0.
constexpr char kStudyNew[] =
    "CMDSTDNEW|0004711, 51234, 51234, 877, 3, 12, -2, 'web_877_0004711', 0, 0, 1, 1, "
    "'2008-03-05', '1899-12-30 14:35', 'u1'/CMD";

// A one-value data reply; for example, number(4711) gives "CMDDATA\r\n4711\r\n/CMDDATA\r\n".
QByteArray number(int n)
{
    return "CMDDATA\r\n" + QByteArray::number(n) + "\r\n/CMDDATA\r\n";
}

// Sends FocusIn straight to the widget without moving real focus, so the window's focus handler
// runs even when no window is active.
void focusIn(QWidget *field)
{
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(field, &in);
}

// The button is found by object name through the test support's child lookup, and a real left
// click is sent, so signals and enabled state behave as for a user.
void click(QWidget *window, const QString &button)
{
    QTest::mouseClick(child<QAbstractButton>(window, button), Qt::LeftButton);
}

QString text(QWidget *window, const QString &field)
{
    return child<QLineEdit>(window, field)->text();
}

// A window that owns a procedure list, as the examination windows do, for the picker on its own.
class PickOwner : public QWidget, public ProcedurePickHost
{
public:
    // The list is parented to the owner and is deleted with it. The fixed X-ray and folder numbers
    // are what the picker shows, and each pick is forwarded to applyPick on the current row.
    PickOwner() : list(new ProcedureList(ProcedureList::Kind::NewExamination, this)) {}
    QString pickXRayNumber() const override { return u"51234"_s; }
    QString pickFolderNumber() const override { return u"12345678"_s; }
    void procedurePicked(const ProcedureRow &pick) override { list->applyPick(pick); }
    ProcedureList *list;
};

// The new examination window on a desk whose server answers the window's supply check.
struct ExamDesk : Desk
{
    // The supply-check reply is queued before any window opens, because opening the window sends
    // FREEXRAY first. The default of 500 free numbers is above the warning threshold, so no prompt
    // appears unless a test asks for one.
    ExamDesk(ScriptedServer &scripted, int freeNumbers = 500) : Desk(scripted.port()), server(scripted)
    {
        server.answer(number(freeNumbers));
    }
    NewVisitWindow *newVisit()
    {
        auto *window = open<NewVisitWindow>(MenuIds::NewExam);
        // Opening the window must produce the supply check and let the desk go idle. Otherwise the
        // whole test run stops, since the later request counts would be off.
        if (!QTest::qWaitFor([this] { return server.requests.size() >= 1 && idle(); }, 5000))
            qFatal("no supply check");
        return window;
    }
    // "New": study id 4711, the referrer list in pieces, X-ray number 51234 and its reservation.
    void pressNew(NewVisitWindow *window)
    {
        // Replies are queued in the order New sends its requests: the study id, the referrer list,
        // the new X-ray number, and the reservation's reply of 1.
        server.answer(number(4711));
        server.answerInPieces(referrerPieces());
        server.answer(number(51234));
        server.answer("CMDDATA\r\n1\r\n/CMDDATA\r\n");
        const qsizetype before = server.requests.size();
        click(window, u"cmdNew"_s);
        // Exactly four requests must follow: NEWSTDID, REFPHYS, NEWXRAYNO and XRAYUPDATE.
        if (!QTest::qWaitFor([&] { return server.requests.size() == before + 4 && idle(); }, 5000))
            qFatal("New did not run its chain");
    }
    // The folder number typed and left: the patient 877 and the referrer list once more.
    void lookUpFolderNo(NewVisitWindow *window, const QByteArray &patient = "877|Smith|JS")
    {
        // Two replies in request order: the patient record for PATDATA, then the referrer list,
        // which is sent again after the patient lookup.
        server.answer(listReply({patient}));
        server.answer(listReply({"12|Casualty", "13|Ward A1 Medical"}));
        const qsizetype before = server.requests.size();
        // Entering the folder number and leaving the field triggers the lookup. At least two
        // requests are awaited, because a number may be drawn after them.
        enter(window, u"PATID1=12345678"_s);
        if (!QTest::qWaitFor([&] { return server.requests.size() >= before + 2 && idle(); }, 5000))
            qFatal("the folder number was not looked up");
    }
    ScriptedServer &server;
};

// A new examination ready to be saved: the documented example's values, two procedures picked and
// the unfilled row after them.
NewVisitWindow *readyToSave(ExamDesk &desk, int filledRows = 2)
{
    NewVisitWindow *window = desk.newVisit();
    desk.pressNew(window);
    desk.lookUpFolderNo(window);
    // Index 0 is Casualty, referrer 12, the value in the example STDNEW line.
    child<QComboBox>(window, u"FKeyUeberweiserID"_s)->setCurrentIndex(0);
    enterAll(window, {u"StudyDate=05.03.2008"_s, u"StudyTime=14:35"_s});
    click(window, u"optIO(1)"_s);
    click(window, u"optDep(1)"_s);
    auto *procedures = child<ProcedureList>(window, u"Procedures"_s);
    const QStringList ids{u"305"_s, u"306"_s, u"307"_s};
    // Each pick fills the current row. When that row was the unfilled last one, the list appends a
    // fresh unfilled row, which becomes the next row picked. With three ids, filledRows may be at
    // most 3.
    for (int i = 0; i < filledRows; ++i) {
        procedures->setCurrentRowIndex(i);
        // The row carries the X-ray number 51234, the folder number 12345678, the text "Procedure
        // 305", the code "87.40" and the id 305 for i = 0. Only the number, the id and the folder
        // reach PROCSAVE.
        window->procedurePicked({u"51234"_s, u"12345678"_s, u"Procedure "_s + ids.at(i), u"87.4"_s + QString::number(i),
                                 ids.at(i), {}});
    }
    return window;
}

// The confirmation opens modally inside the Save click, so its handler must be registered before
// cmdSave is clicked.
void confirmNextSave()
{
    whenModal(u"fConfirm"_s, [](QWidget *dialog) { click(dialog, u"cmdConfirm"_s); });
}

// One value for each row of typicalSequences, picking the steps its switch performs.
enum class Scenario { New, FindXRayNo, FolderNoWithoutNew, FolderNoAfterNew, FindPatient, ReferrerEntered, CancelAfterNew };

} // namespace

// The enums must be registered as metatypes to serve as QTest data columns and in QFETCH.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(RefPhysEnd)
Q_DECLARE_METATYPE(ReferrerTarget)
Q_DECLARE_METATYPE(ActionCode)

class TestExams : public QObject
{
    Q_OBJECT

private slots:
    // --- request lines, byte for byte

    void requestLines_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("FREEXRAY") << FreeXRaysRequest() << QByteArray(kFreeXRays);
        QTest::newRow("NEWXRAYNO") << NewXRayNumberRequest() << QByteArray(kNewXRayNo);
        // XRayupdate follows NEWXRAYNO in the New chain; XRayupdate2 is what Cancel sends to give
        // a reserved number back.
        QTest::newRow("XRAYUPDATE") << XRayUpdateRequest(51234) << QByteArray("CMDXRayupdate|51234/CMD");
        QTest::newRow("XRAYUPDATE2") << XRayUpdate2Request(51234) << QByteArray("CMDXRayupdate2|51234/CMD");
        QTest::newRow("EXISTXRAY") << ExistXRayRequest(u"12345678"_s) << QByteArray("CMDExistXRay|12345678/CMD");
        QTest::newRow("NEWSTDID") << NewStudyIdRequest() << QByteArray(kNewStudyId);
        QTest::newRow("REFPHYS") << RefPhysRequest() << QByteArray(kRefPhys);
        QTest::newRow("PATDATA") << PatDataRequest(u"12345678"_s) << QByteArray("CMDPatdata|12345678/CMD");
        QTest::newRow("STDLIST") << StdListRequest(u"123"_s, u"%"_s) << QByteArray("CMDStdlist|123|%/CMD");
        // SQL wildcard characters pass through unchanged.
        QTest::newRow("STDLIST patterns") << StdListRequest(u"12%"_s, u"99_"_s) << QByteArray("CMDStdlist|12%|99_/CMD");
        QTest::newRow("PROCCODE") << ProcCodeRequest(306) << QByteArray("CMDProccode|306/CMD");
        QTest::newRow("NEWUID") << NewUidRequest() << QByteArray("CMDNEWUID|NEWUID/CMD");
        QTest::newRow("GETARCHIVEID") << GetArchiveIdRequest() << QByteArray("CMDGetArchiveID|X/CMD");
        // The arguments give study id 0004711, X-ray number and description 51234, patient 877,
        // referrer 12 and four classes. In the line these appear around the fixed -2 and the
        // 'web_877_0004711' label, after archive id 3 and before the date, time and UID.
        NewExamination exam{u"0004711"_s, u"51234"_s, u"51234"_s, u"877"_s, 12, {0, 0, 1, 1}, QDate(2008, 3, 5),
                            QTime(14, 35), {}};
        QTest::newRow("STDNEW example") << StudyInsertString(exam, 3, u"u1"_s) << QByteArray(kStudyNew);
        // The four classes go out in the order given, after the web label.
        exam.classes = {1, 1, 2, 6};
        QTest::newRow("STDNEW other classes")
            << StudyInsertString(exam, 1, u"2.25.9"_s)
            << QByteArray("CMDSTDNEW|0004711, 51234, 51234, 877, 1, 12, -2, 'web_877_0004711', 1, 1, 2, 6, "
                          "'2008-03-05', '1899-12-30 14:35', '2.25.9'/CMD");
        // Under an existing number the window shows it padded, as the examination list does.
        exam.StudyNr = exam.StudyDesc = u"0051234"_s;
        QTest::newRow("STDNEW padded number")
            << StudyInsertString(exam, 1, u"2.25.9"_s)
            << QByteArray("CMDSTDNEW|0004711, 51234, 51234, 877, 1, 12, -2, 'web_877_0004711', 1, 1, 2, 6, "
                          "'2008-03-05', '1899-12-30 14:35', '2.25.9'/CMD");
        // PROCSAVE sends only the X-ray number, the procedure id and the quoted folder number. The
        // procedure text and code stay out of it.
        const ProcedureRow row{u"51234"_s, u"12345678"_s, u"Chest|87.44"_s, u"87.44"_s, u"305"_s, {}};
        QTest::newRow("PROCSAVE example")
            << ProcInsertString(row) << QByteArray("CMDProcinsert|51234, 305, '12345678'/CMD");
        QTest::newRow("PROCSAVE padded number")
            << ProcInsertString({u"0051234"_s, u"12345678"_s, u"Chest|87.44"_s, u"87.44"_s, u"305"_s, {}})
            << QByteArray("CMDProcinsert|51234, 305, '12345678'/CMD");
        // A single quote inside the folder number is doubled within the SQL string.
        QTest::newRow("PROCSAVE quote doubled")
            << ProcInsertString({u"51234"_s, u"1234'567"_s, {}, {}, u"305"_s, {}})
            << QByteArray("CMDProcinsert|51234, 305, '1234''567'/CMD");
        // A row with a stored id (here 88) becomes an update by that id and the procedure id. A
        // row without one becomes an insert, with the current folder number given as the second
        // argument.
        QTest::newRow("PROCUPDATE stored row")
            << ProcUpdateRequest({u"0051234"_s, u"12345678"_s, {}, {}, u"306"_s, u"88"_s}, u"87654321"_s)
            << QByteArray("CMDProcupdate|88|306/CMD");
        QTest::newRow("PROCUPDATE added row: no zeros, current folder, quote doubled")
            << ProcUpdateRequest({u"0051234"_s, u"12345678"_s, {}, {}, u"306"_s, {}}, u"O'1234"_s)
            << QByteArray("CMDProcinsert|51234, 306, 'O''1234'/CMD");
        // The update line carries the number without zeros, the referrer, date and time, and the
        // four classes in reverse order (0,0,1,1 go out as 1|1|0|0). It ends with 0051234 still
        // padded and the patient id.
        const ExamUpdate update{u"0051234"_s, u"0051234"_s, u"877"_s, u"12345678"_s, 12, {0, 0, 1, 1},
                                QDate(2008, 3, 5), QTime(14, 35), {}};
        QTest::newRow("STDUPDATE example")
            << StdUpdateRequest(update)
            << QByteArray("CMDStdupdate|51234|12|2008-03-05|1899-12-30 14:35|1|1|0|0|0051234|877/CMD");
        QTest::newRow("STDDATA") << StdDataRequest(u"51234"_s) << QByteArray("CMDStddata|51234/CMD");
        QTest::newRow("PATDATAID") << PatDataIdRequest(u"877"_s) << QByteArray("CMDPatdataid|877/CMD");
        QTest::newRow("PROCDATA without zeros") << ProcDataRequest(u"0051234"_s) << QByteArray("CMDProcdata|51234/CMD");
        QTest::newRow("DELSTUDY") << DelStudyRequest(51234) << QByteArray("CMDDelStudy|51234/CMD");
        QTest::newRow("DELPROC") << DelProcRequest(51234) << QByteArray("CMDDelProc|51234/CMD");
    }

    void requestLines()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built, expected);
    }

    // --- rules of the shown values, without windows

    void valueRules_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");

        // Numbers shorter than seven characters are zero-padded to seven: "123" becomes "0000123".
        // Longer ones are left as they are.
        QTest::newRow("padded study id") << paddedNumber(u"4711"_s) << u"0004711"_s;
        QTest::newRow("padded X-ray number") << paddedNumber(u"123"_s) << u"0000123"_s;
        QTest::newRow("seven characters unchanged") << paddedNumber(u"1234567"_s) << u"1234567"_s;
        QTest::newRow("eight characters unchanged") << paddedNumber(u"12345678"_s) << u"12345678"_s;
        const QStringList names{u"B3"_s, u"CT-Scan"_s, u"Mobile"_s, u"Ultrasound"_s, u"MRI"_s, u"Trauma"_s, u"Lodox"_s};
        // The department text is a zero-based index into the names: "4" gives names[4], "MRI". "7"
        // is one past the last of seven names, and "x" is no number; both give an empty string.
        QTest::newRow("department 4") << departmentName(names, u"4"_s) << u"MRI"_s;
        QTest::newRow("department 7") << departmentName(names, u"7"_s) << QString();
        QTest::newRow("department not a number") << departmentName(names, u"x"_s) << QString();
        // The warning starts below 100: 99 warns, 100 does not.
        QTest::newRow("99 free numbers warn")
            << freeXRayWarning(99)
            << u"Actually only 99 free Xray numbers in the table Xray!\r\nPlease create new Xray Numbers!!"_s;
        QTest::newRow("100 free numbers do not") << freeXRayWarning(100) << QString();
        // A time on its own is stored on the base date 1899-12-30. Shown back, a stored value
        // loses that date, and a stored date is shown as day.month.year.
        QTest::newRow("time alone on the base date") << sqlTime(parseVisitTime(u"14:35"_s)) << u"1899-12-30 14:35"_s;
        QTest::newRow("stored time shown") << visitTimeText(parseVisitTime(u"1899-12-30 09:05"_s)) << u"09:05"_s;
        QTest::newRow("stored date shown") << visitDateText(parseVisitDate(u"2008-03-05"_s)) << u"05.03.2008"_s;
    }

    void valueRules()
    {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    // What stops a save before the confirmation; each names the field.
    void unsendableExaminationsAreNamed_data()
    {
        // Each value spoils one field of an otherwise valid examination, in the order of the
        // switch below.
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("field");
        QTest::newRow("no study id") << 0 << u"'New' or 'Find'"_s;
        QTest::newRow("X-ray number with a pattern") << 1 << u"'XRay No'"_s;
        QTest::newRow("no patient") << 2 << u"'Folder No'"_s;
        QTest::newRow("no referrer") << 3 << u"'Referred from'"_s;
        QTest::newRow("no such day") << 4 << u"'Visit Date'"_s;
        QTest::newRow("no such time") << 5 << u"'Visit Time'"_s;
    }

    void unsendableExaminationsAreNamed()
    {
        QFETCH(int, change);
        QFETCH(QString, field);
        NewExamination exam{u"0004711"_s, u"51234"_s, u"51234"_s, u"877"_s, 12, {}, QDate(2008, 3, 5), QTime(14, 35), {}};
        // The unspoiled examination must pass first, so that any problem found later comes from
        // the one change.
        QVERIFY(newExaminationProblem(exam).isEmpty());
        switch (change) {
        case 0: exam.StudyId.clear(); break;
        case 1: exam.StudyNr = u"512%"_s; break;
        case 2: exam.PatientId.clear(); break;
        case 3: exam.ReferrerId.reset(); break;
        // 31 February and 25:61 do not exist, so parsing leaves an invalid date or time.
        case 4: exam.date = parseVisitDate(u"31.02.2008"_s); break;
        case 5: exam.time = parseVisitTime(u"25:61"_s); break;
        }
        QVERIFY2(newExaminationProblem(exam).contains(field), qPrintable(newExaminationProblem(exam)));
    }

    void referrerListRouting_data()
    {
        // refPhysEnd chooses what follows the arrival of the referrer list, from the session's
        // action code, the window the list was asked for and whether a number is already reserved.
        QTest::addColumn<ActionCode>("code");
        QTest::addColumn<ReferrerTarget>("target");
        QTest::addColumn<bool>("reserved");
        QTest::addColumn<RefPhysEnd>("end");
        using A = ActionCode;
        using T = ReferrerTarget;
        using E = RefPhysEnd;
        // For New, a window without a reserved number also draws one after showing the list; with
        // a number already reserved it only shows the list.
        QTest::newRow("new number") << A::New << T::NewVisit << false << E::CloseShowAndDrawNumber;
        QTest::newRow("new number, one reserved") << A::New << T::NewVisit << true << E::CloseAndShow;
        QTest::newRow("after a patient search") << A::Search << T::NewVisit << false << E::CloseAndShow;
        QTest::newRow("referrer field entered") << A::ReferrerEntered << T::NewVisit << false << E::Close;
        // For an existing number the examinations are listed whether or not a number is reserved.
        QTest::newRow("existing number") << A::ExistingXRayNo << T::NewVisit << false << E::ListExaminations;
        QTest::newRow("existing number, reserved") << A::ExistingXRayNo << T::NewVisit << true << E::ListExaminations;
        QTest::newRow("edit dialog") << A::Search << T::EditVisitDetails << false << E::LoadProcedures;
        QTest::newRow("edit dialog, empty code") << A::Empty << T::EditVisitDetails << false << E::LoadProcedures;
        QTest::newRow("edit dialog from 800 on") << A::ReferrerEntered << T::EditVisitDetails << false << E::Close;
        QTest::newRow("other window") << A::New << T::Other << false << E::Close;
    }

    void referrerListRouting()
    {
        QFETCH(ActionCode, code);
        QFETCH(ReferrerTarget, target);
        QFETCH(bool, reserved);
        QFETCH(RefPhysEnd, end);
        QCOMPARE(refPhysEnd(code, target, reserved), end);
    }

    // --- the new examination window on the wire

    void typicalSequences_data()
    {
        QTest::addColumn<Scenario>("scenario");
        // Each element holds every byte sent on one connection. Requests joined in one element
        // went out on the same connection, one after another.
        QTest::addColumn<QList<QByteArray>>("connections"); // the bytes of each connection, in order
        const QByteArray refs = kRefPhys;
        const QByteArray newStudy = QByteArray(kNewStudyId) + refs;
        // Drawing a number and reserving it share one connection: NEWXRAYNO, then XRAYUPDATE for
        // the number received.
        const QByteArray newXRayNo = QByteArray(kNewXRayNo) + "CMDXRayupdate|51234/CMD";
        // After the supply check, New makes two connections: the study id with the referrer list,
        // then the number with its reservation.
        QTest::newRow("New") << Scenario::New
                             << QList<QByteArray>{kFreeXRays, newStudy, newXRayNo};
        QTest::newRow("Find next to the X-ray number")
            << Scenario::FindXRayNo << QList<QByteArray>{kFreeXRays, newStudy, "CMDStdlist|123|%/CMD"};
        QTest::newRow("folder number left, no number yet")
            << Scenario::FolderNoWithoutNew
            << QList<QByteArray>{kFreeXRays, "CMDPatdata|12345678/CMD" + refs, newXRayNo};
        QTest::newRow("folder number left after New")
            << Scenario::FolderNoAfterNew
            << QList<QByteArray>{kFreeXRays, newStudy, newXRayNo,
                                 "CMDPatdata|12345678/CMD" + refs};
        QTest::newRow("Find next to the folder number, patient chosen")
            << Scenario::FindPatient
            << QList<QByteArray>{kFreeXRays, "CMDPATLIST|123456%|%/CMD", "CMDExistXRay|12345678/CMD"};
        QTest::newRow("referrer field entered") << Scenario::ReferrerEntered << QList<QByteArray>{kFreeXRays, refs};
        // After New, focusing the referrer field fetches the list again, and Cancel gives the
        // reserved number back with XRayupdate2 on a connection of its own.
        QTest::newRow("Cancel after New")
            << Scenario::CancelAfterNew
            << QList<QByteArray>{kFreeXRays, newStudy, newXRayNo, refs,
                                 "CMDXRayupdate2|51234/CMD"};
    }

    void typicalSequences()
    {
        QFETCH(Scenario, scenario);
        QFETCH(QList<QByteArray>, connections);
        ScriptedServer server;
        ExamDesk desk(server);
        // Guarded, because the Cancel scenario deletes the window.
        QPointer<NewVisitWindow> window = desk.newVisit();
        auto *referrers = child<QComboBox>(window, u"FKeyUeberweiserID"_s);
        switch (scenario) {
        case Scenario::New:
            desk.pressNew(window);
            // The study id is shown padded to seven characters, while the drawn X-ray number stays
            // as received.
            QCOMPARE(text(window, u"StudyID"_s), u"0004711"_s);
            QCOMPARE(text(window, u"StudyNr"_s), u"51234"_s);
            QCOMPARE(window->reservedXRayNumber(), 51234);
            QCOMPARE(referrers->count(), 2);
            QCOMPARE(referrers->itemText(0), u"Casualty"_s);
            // Each referrer entry carries its id as item data: Ward A1 Medical holds 13.
            QCOMPARE(referrers->itemData(1).toInt(), 13);
            // The study id added one row carrying the X-ray number text of that moment.
            QCOMPARE(child<ProcedureList>(window, u"Procedures"_s)->topLevelItemCount(), 1);
            break;
        case Scenario::FindXRayNo: {
            server.answer(number(4711));
            server.answerInPieces(referrerPieces());
            // The examination reply is cut inside its last field, so "877" must be joined before
            // the row is built. In the row, department 4 is shown as MRI and number 123 as
            // 0000123.
            server.answerInPieces({"CMDDATA\r\n12345678|Smith|John|4|123|05.03.2008|14:35|u1|123|8", "77\r\n/CMDDATA\r\n"});
            // The typed 000123 is sent as 123 in STDLIST, with % for the second pattern.
            enter(window, u"StudyNr=000123"_s);
            click(window, u"cmdFind2"_s);
            auto *visits = child<VisitList>(window, u"Visits"_s);
            QTRY_COMPARE(visits->topLevelItemCount(), 1);
            QVERIFY(visits->isVisible());
            QCOMPARE(visits->rowFields(visits->topLevelItem(0)),
                     (QStringList{u"12345678"_s, u"Smith"_s, u"John"_s, u"MRI"_s, u"0000123"_s, u"05.03.2008"_s,
                                  u"14:35"_s, u"u1"_s, u"123"_s, u"877"_s}));
            QCOMPARE(referrers->count(), 2);
            // Taking the listed examination over: its patient and its number.
            clickRow(visits, 0);
            // Clicking the listed row takes over its padded number and its patient id 877, and the
            // session's selected patient records the same number.
            QCOMPARE(text(window, u"StudyNr"_s), u"0000123"_s);
            QCOMPARE(text(window, u"PATID"_s), u"877"_s);
            QCOMPARE(text(window, u"PAT2Vorname"_s), u"SJ"_s);
            QCOMPARE(desk.session.SelectedPatient.StudyNr, u"0000123"_s);
            break;
        }
        case Scenario::FolderNoWithoutNew:
            // Replies in request order: patient, referrer list in pieces, a new number, and the
            // reservation's 1.
            server.answer(listReply({"877|Smith|JS"}));
            server.answerInPieces(referrerPieces());
            server.answer(number(51234));
            server.answer(number(1));
            enter(window, u"PATID1=12345678"_s);
            // Five requests in all: the supply check, PATDATA, REFPHYS, NEWXRAYNO and XRAYUPDATE.
            QTRY_COMPARE(server.requests.size(), 5);
            QCOMPARE(text(window, u"PATNachname"_s), u"Smith"_s);
            QCOMPARE(text(window, u"PAT2Vorname"_s), u"JS"_s);
            // Polled, because the number is drawn only after the referrer list has arrived.
            QTRY_COMPARE(text(window, u"StudyNr"_s), u"51234"_s);
            break;
        case Scenario::FolderNoAfterNew:
            desk.pressNew(window);
            desk.lookUpFolderNo(window);
            // Each arrival of the list adds its entries again; the number reserved first is kept.
            QCOMPARE(referrers->count(), 4);
            // No second number is drawn: the expected connections hold NEWXRAYNO only once.
            QCOMPARE(text(window, u"StudyNr"_s), u"51234"_s);
            break;
        case Scenario::FindPatient: {
            // One patient record for PATLIST, then 51000 as the reply to EXISTXRAY for the chosen
            // folder number.
            server.answer(listReply({"877|12345678|Smith|John|JS|1970-01-31|M|0"}));
            server.answer(number(51000));
            child<QLineEdit>(window, u"StudyNr"_s)->setText(u"51234"_s); // enables "Find"
            // The typed asterisk goes out as %, giving "CMDPATLIST|123456%|%/CMD".
            child<QLineEdit>(window, u"PATID1"_s)->setText(u"123456*"_s);
            click(window, u"cmdFind"_s);
            auto *patients = child<PatientList>(window, u"PATList"_s);
            QTRY_COMPARE(patients->topLevelItemCount(), 1);
            QCOMPARE(desk.session.ActionCode, ActionCode::Search);
            QTRY_VERIFY(desk.idle());
            clickRow(patients, 0);
            // The EXISTXRAY reply is shown as the patient's existing number, and choosing the
            // patient shows the procedure list.
            QTRY_COMPARE(text(window, u"txtOldStudynr"_s), u"51000"_s);
            QCOMPARE(text(window, u"PATID"_s), u"877"_s);
            QCOMPARE(desk.session.SelectedPatient.FirstName, u"John"_s);
            QVERIFY(child<ProcedureList>(window, u"Procedures"_s)->isVisible());
            break;
        }
        case Scenario::ReferrerEntered:
            server.answerInPieces(referrerPieces());
            // Focusing the referrer field switches the session's action code and fetches the list,
            // which arrives in pieces.
            focusIn(referrers);
            QCOMPARE(desk.session.ActionCode, ActionCode::ReferrerEntered);
            QTRY_COMPARE(referrers->count(), 2);
            break;
        case Scenario::CancelAfterNew:
            desk.pressNew(window);
            // The mode changes with later events; the number this window reserved still goes back.
            server.answer(listReply({"12|Casualty"}));
            focusIn(referrers);
            QTRY_VERIFY(desk.idle());
            // The reply to XRayupdate2. The window is deleted once the give-back is done.
            server.answer(number(1));
            click(window, u"cmdCancel"_s);
            QTRY_VERIFY(!window);
            break;
        }
        // The connection count is awaited first, then idleness, and only then are the bytes
        // compared, so no connection is still being written.
        QTRY_COMPARE(server.connectionBytes.size(), connections.size());
        QTRY_VERIFY(desk.idle());
        QTRY_COMPARE(server.connectionBytes, connections);
        // None of the scenarios shows a prompt.
        QVERIFY(desk.prompts.shown.isEmpty());
    }

    void supplyCheckWarnsBelowAHundred_data()
    {
        QTest::addColumn<int>("free");
        QTest::addColumn<bool>("warned");
        QTest::newRow("99") << 99 << true;
        QTest::newRow("100") << 100 << false;
    }

    void supplyCheckWarnsBelowAHundred()
    {
        QFETCH(int, free);
        QFETCH(bool, warned);
        ScriptedServer server;
        ExamDesk desk(server, free);
        desk.newVisit();
        // A warning is one prompt shown while the window opens. Its text has two lines joined by
        // CRLF, and it carries no icon.
        QCOMPARE(desk.prompts.shown.size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::None);
            QCOMPARE(desk.prompts.shown.first().text.split(u"\r\n"_s),
                     (QStringList{u"Actually only 99 free Xray numbers in the table Xray!"_s,
                                  u"Please create new Xray Numbers!!"_s}));
        }
        // The supply check's count is kept in the examination state, whether or not it warned.
        QCOMPARE(desk.session.state<ExamState>().FreeXRayCount, free);
    }

    void noFreeNumberReservesNothing()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        QPointer<NewVisitWindow> window = desk.newVisit();
        server.answer(number(4711));
        server.answer(listReply({"12|Casualty"}));
        // A reply of 0 to NEWXRAYNO means no number was given. The chain ends with an error
        // prompt, no XRAYUPDATE is sent and the number field stays empty.
        server.answer(number(0));
        click(window, u"cmdNew"_s);
        // Four requests: supply check, NEWSTDID, REFPHYS and NEWXRAYNO.
        QTRY_COMPARE(server.requests.size(), 4);
        QTRY_VERIFY(desk.idle());
        QCOMPARE(server.requests.last(), kNewXRayNo);
        QCOMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Error);
        QVERIFY(text(window, u"StudyNr"_s).isEmpty());
        click(window, u"cmdCancel"_s); // nothing to give back
        QTRY_VERIFY(!window);
        // Cancel sends nothing, because no number was reserved.
        QCOMPARE(server.requests.size(), 4);
    }

    // In the existing-number mode the number belongs to stored examinations: whatever the mode is
    // later, "Cancel" gives nothing back.
    void cancelNeverReleasesANumberItDidNotReserve()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        QPointer<NewVisitWindow> window = desk.newVisit();
        server.answer(number(4711));
        server.answer(listReply({"12|Casualty"}));
        // The STDLIST reply listing one stored examination under 51234, which puts the window in
        // the existing-number mode.
        server.answer(listReply({"12345678|Smith|John|4|51234|05.03.2008|14:35|u1|51234|877"}));
        enter(window, u"StudyNr=51234"_s);
        click(window, u"cmdFind2"_s);
        // Four requests: supply check, NEWSTDID, REFPHYS and STDLIST.
        QTRY_COMPARE(server.requests.size(), 4);
        QTRY_VERIFY(desk.idle());
        server.answer(listReply({"12|Casualty"}));
        focusIn(child<QComboBox>(window, u"FKeyUeberweiserID"_s)); // the mode becomes "800"
        QTRY_COMPARE(server.requests.size(), 5);
        QTRY_VERIFY(desk.idle());
        click(window, u"cmdCancel"_s);
        QTRY_VERIFY(!window);
        // A short wait gives any late give-back request the time to arrive before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), 5);
    }

    // A referrer list in pieces fills as it comes; the examinations are listed once it is complete.
    void followUpWaitsForTheWholeReferrerList()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        NewVisitWindow *window = desk.newVisit();
        server.answer(number(4711));
        // The server holds back its next reply until sendNow is called, so the test controls when
        // each piece of the referrer list arrives.
        server.stayQuiet();
        enter(window, u"StudyNr=51234"_s);
        click(window, u"cmdFind2"_s);
        // Three requests so far: supply check, NEWSTDID and REFPHYS, which is still waiting for
        // its reply.
        QTRY_COMPARE(server.requests.size(), 3);
        auto *referrers = child<QComboBox>(window, u"FKeyUeberweiserID"_s);
        server.sendNow("CMDDATA\r\n12|Casualty\r\n13|Ward");
        // Only the complete record 12|Casualty is added; the partial "13|Ward" waits. The link is
        // still connected on the REFPHYS command.
        QTRY_COMPARE(referrers->count(), 1);
        QCOMPARE(desk.link().command(), Command::REFPHYS);
        QVERIFY(desk.link().isConnected());
        // The STDLIST reply is queued before the rest of the list is sent, so it is ready once the
        // list completes.
        server.answer(listReply({}));
        server.sendNow(" A1\r\n/CMDDATA\r\n");
        // STDLIST goes out only after the closing /CMDDATA, and "Ward" joined with " A1" gives the
        // second entry.
        QTRY_COMPARE(server.requests.size(), 4);
        QCOMPARE(server.requests.last(), QByteArray("CMDStdlist|51234|%/CMD"));
        QCOMPARE(referrers->itemText(1), u"Ward A1"_s);
    }

    void unknownFolderNoClearsThePatientShown()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        NewVisitWindow *window = desk.newVisit();
        desk.pressNew(window);
        desk.lookUpFolderNo(window);
        QCOMPARE(text(window, u"PATID"_s), u"877"_s);
        server.answer(listReply({}));
        server.answer(listReply({"12|Casualty"}));
        enter(window, u"PATID1=87654321"_s);
        // Nine requests: the supply check, four from New, two from the first lookup and two from
        // this one.
        QTRY_COMPARE(server.requests.size(), 9);
        QCOMPARE(server.requests.at(7), QByteArray("CMDPatdata|87654321/CMD"));
        QCOMPARE(server.requests.at(8), kRefPhys); // the referrer list is still requested
        QCOMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.first().text, u"Patient/Folder No not found!"_s);
        QVERIFY(text(window, u"PATID"_s).isEmpty());
        QVERIFY(text(window, u"PATNachname"_s).isEmpty());
        QVERIFY(text(window, u"PAT2Vorname"_s).isEmpty());
    }

    void folderNoOfAnotherLengthIsRefusedUnlessFindOrCancelIsNext_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("warned");
        QTest::newRow("to the date") << u"StudyDate"_s << true;
        QTest::newRow("to Find") << u"cmdFind"_s << false;
        QTest::newRow("to Cancel") << u"cmdCancel"_s << false;
    }

    void folderNoOfAnotherLengthIsRefusedUnlessFindOrCancelIsNext()
    {
        QFETCH(QString, next);
        QFETCH(bool, warned);
        ScriptedServer server;
        ExamDesk desk(server);
        NewVisitWindow *window = desk.newVisit();
        // The main window must be active for real focus changes, and the checks below depend on
        // them.
        desk.main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(desk.main.get()));
        // Enabled by hand so Find can take focus without a number first.
        child<QPushButton>(window, u"cmdFind"_s)->setEnabled(true);
        auto *folder = child<QLineEdit>(window, u"PATID1"_s);
        folder->setFocus();
        QTRY_VERIFY(folder->hasFocus());
        // Nine digits: one more than the eight-digit folder numbers used elsewhere.
        QTest::keyClicks(folder, u"123456789"_s);
        child<QWidget>(window, next)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!folder->hasFocus());
        QCOMPARE(desk.prompts.shown.size(), warned ? 1 : 0);
        if (warned)
            QCOMPARE(desk.prompts.shown.first().text, u"Please insert a valid 'Folder No'"_s);
        // Only the supply check was sent: no length leads to a lookup here.
        QCOMPARE(server.requests.size(), 1);
    }

    // Another menu action closing the window while the folder number has the focus warns of nothing.
    void closingWindowLooksNothingUp()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        QPointer<NewVisitWindow> window = desk.newVisit();
        desk.main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(desk.main.get()));
        auto *folder = child<QLineEdit>(window, u"PATID1"_s);
        folder->setFocus();
        QTRY_VERIFY(folder->hasFocus());
        // Set with setText, not typed, and focus stays in the field when the menu action closes
        // the window.
        folder->setText(u"123456789"_s);
        // Opening another window from the menu closes this one while the folder field still has
        // the focus.
        QVERIFY(desk.trigger(MenuIds::NewPatient));
        QTRY_VERIFY(!window);
        QVERIFY(desk.prompts.shown.isEmpty());
        QCOMPARE(server.requests.size(), 1);
    }

    // --- the save chain

    void saveChain_data()
    {
        QTest::addColumn<int>("filledRows");
        QTest::addColumn<int>("archive");
        QTest::addColumn<bool>("book");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("appointment");
        // No row closes the window: an unfilled last row keeps it, hidden, for the appointment
        // step.
        QTest::newRow("two rows and the unfilled one, with an appointment") << 2 << 3 << true << false << true;
        QTest::newRow("two rows, no appointment wanted") << 2 << 3 << false << false << false;
        // An archive reply of 0 changes the STDNEW archive field to 1.
        QTest::newRow("archive 0 is sent as 1") << 1 << 0 << false << false << false;
    }

    void saveChain()
    {
        QFETCH(int, filledRows);
        QFETCH(int, archive);
        QFETCH(bool, book);
        QFETCH(bool, closed);
        QFETCH(bool, appointment);
        ScriptedServer server;
        ExamDesk desk(server);
        int opened = 0;
        // Counts calls instead of opening an appointment system.
        desk.session.state<ExamState>().OpenAppointmentSystem = [&opened] { ++opened; };
        QPointer<NewVisitWindow> window = readyToSave(desk, filledRows);
        desk.session.state<ExamState>().BookAppointment = book;
        const qsizetype before = server.requests.size();
        // Replies in chain order: the UID for NEWUID, the archive id, 1 for STDNEW, then 1 for
        // each PROCSAVE.
        server.answer("CMDDATA\r\nu1\r\n/CMDDATA\r\n");
        server.answer(number(archive));
        server.answer(number(1));
        for (int i = 0; i < filledRows; ++i)
            server.answer(number(1));
        confirmNextSave();
        click(window, u"cmdSave"_s);
        // Three requests plus one PROCSAVE per filled row. The unfilled last row sends nothing.
        QTRY_COMPARE(server.requests.size(), before + 3 + filledRows);
        QTRY_VERIFY(desk.idle());
        // The whole save chain goes out on one connection: the UID, the archive id, the STDNEW
        // line and the inserts for 305, 306 and so on.
        QByteArray expected = "CMDNEWUID|NEWUID/CMDCMDGetArchiveID|X/CMD"
                              + QByteArray(kStudyNew).replace(", 3, 12,", archive == 0 ? ", 1, 12," : ", 3, 12,");
        for (int i = 0; i < filledRows; ++i)
            expected += "CMDProcinsert|51234, " + QByteArray::number(305 + i) + ", '12345678'/CMD";
        QCOMPARE(server.connectionBytes.last(), expected);
        QCOMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.first().text, u"New examination/visit saved successfully!"_s);
        // The UID from the first reply is kept in the session.
        QCOMPARE(desk.session.StudyUid, u"u1"_s);
        QTRY_COMPARE(bool(!window), closed);
        if (window)
            QVERIFY(!window->isVisible()); // hidden for the appointment booking
        // The appointment system opens once, and only when booking was wanted. After the save the
        // booking flag is cleared in every case.
        QCOMPARE(opened, appointment ? 1 : 0);
        QVERIFY(!desk.session.state<ExamState>().BookAppointment);
    }

    // A list whose last row is filled: the window closes and no appointment follows.
    void lastRowFilledClosesTheWindow()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        int opened = 0;
        desk.session.state<ExamState>().OpenAppointmentSystem = [&opened] { ++opened; };
        QPointer<NewVisitWindow> window = readyToSave(desk, 1);
        desk.session.state<ExamState>().BookAppointment = true;
        // The unfilled row the picker appended is taken away: the filled one is now the last.
        auto *procedures = child<ProcedureList>(window, u"Procedures"_s);
        // takeTopLevelItem hands the item to the caller, so it is deleted here.
        delete procedures->takeTopLevelItem(1);
        server.answer("CMDDATA\r\nu1\r\n/CMDDATA\r\n");
        server.answer(number(3));
        server.answer(number(1));
        server.answer(number(1));
        confirmNextSave();
        click(window, u"cmdSave"_s);
        QTRY_VERIFY(!window);
        QCOMPARE(server.requests.last(), QByteArray("CMDProcinsert|51234, 305, '12345678'/CMD"));
        // The window closed, so no appointment follows although booking was wanted.
        QCOMPARE(opened, 0);
    }

    void saveFailures_data()
    {
        QTest::addColumn<QByteArray>("uid");
        QTest::addColumn<int>("stored");   // the STDNEW reply
        QTest::addColumn<int>("rowSaved"); // the first PROCSAVE reply
        QTest::addColumn<int>("requests"); // of the chain
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closed");
        // An empty UID reply stops the chain after NEWUID: one request, and the window stays.
        QTest::newRow("no UID") << QByteArray("CMDDATA\r\n\r\n/CMDDATA\r\n") << 1 << 1 << 1
                                << u"Cannot save 'New Examination', no studyuid received"_s << false;
        // Refused: the procedure rows are not sent without their examination.
        QTest::newRow("examination refused") << QByteArray("u1") << 0 << 1 << 3
                                             << u"New examination/visit not saved, please try again"_s << false;
        // A refused first PROCSAVE stops after four requests: NEWUID, archive id, STDNEW and one
        // insert. The window closes anyway.
        QTest::newRow("procedure refused") << QByteArray("u1") << 1 << 0 << 4
                                           << u"Procedure(s) not saved, please update examination/visit."_s << true;
    }

    void saveFailures()
    {
        QFETCH(QByteArray, uid);
        QFETCH(int, stored);
        QFETCH(int, rowSaved);
        QFETCH(int, requests);
        QFETCH(QString, message);
        QFETCH(bool, closed);
        ScriptedServer server;
        ExamDesk desk(server);
        QPointer<NewVisitWindow> window = readyToSave(desk);
        const qsizetype before = server.requests.size();
        server.answer(uid);
        server.answer(number(3));
        server.answer(number(stored));
        server.answer(number(rowSaved));
        confirmNextSave();
        click(window, u"cmdSave"_s);
        // A refused procedure gives two prompts, the error last; the other failures give only the
        // error.
        QTRY_COMPARE(desk.prompts.shown.size(), stored == 1 && rowSaved == 0 ? 2 : 1);
        QTRY_VERIFY(desk.idle());
        // The chain's request count shows where each failure stopped it.
        QCOMPARE(server.requests.size(), before + requests);
        QCOMPARE(desk.prompts.shown.last().text, message);
        QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Error);
        QTRY_COMPARE(bool(!window), closed);
    }

    // Stored without a procedure: the window stays, but the examination cannot be stored twice.
    void storedExaminationIsNotStoredAgain()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        // No procedure rows: the chain ends after STDNEW with its success prompt.
        QPointer<NewVisitWindow> window = readyToSave(desk, 0);
        server.answer("u1");
        server.answer(number(3));
        server.answer(number(1));
        confirmNextSave();
        click(window, u"cmdSave"_s);
        QTRY_COMPARE(desk.prompts.shown.size(), 1);
        QTRY_VERIFY(desk.idle());
        QVERIFY(window && window->isVisible());
        // Save is disabled once the examination is stored, so the second click sends nothing.
        QVERIFY(!child<QPushButton>(window, u"cmdSave"_s)->isEnabled());
        const qsizetype sent = server.requests.size();
        click(window, u"cmdSave"_s);
        // Its number is the examination's now: "Cancel" keeps it.
        click(window, u"cmdCancel"_s);
        QTRY_VERIFY(!window);
        // Neither the second Save nor Cancel sent anything, so no XRayupdate2 gave the number
        // back.
        QCOMPARE(server.requests.size(), sent);
    }

    void saveIsRefusedBeforeTheConfirmation()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        NewVisitWindow *window = readyToSave(desk);
        // Index -1 leaves no referrer chosen, one of the problems checked before confirming.
        child<QComboBox>(window, u"FKeyUeberweiserID"_s)->setCurrentIndex(-1);
        const qsizetype sent = server.requests.size();
        // The problem prompt appears straight from the click, and nothing is sent.
        click(window, u"cmdSave"_s); // no fConfirm comes: the test would hang in it
        QCOMPARE(desk.prompts.shown.size(), 1);
        QVERIFY(desk.prompts.shown.first().text.contains(u"'Referred from'"_s));
        QCOMPARE(server.requests.size(), sent);

        child<QComboBox>(window, u"FKeyUeberweiserID"_s)->setCurrentIndex(0);
        // Declining the confirmation also sends nothing.
        whenModal(u"fConfirm"_s, [](QWidget *dialog) { click(dialog, u"cmdCancel"_s); });
        click(window, u"cmdSave"_s);
        QCOMPARE(server.requests.size(), sent); // cancelled: nothing is sent
    }

    // A row left unfilled between filled ones does not end the list: every filled row is saved.
    void everyFilledRowIsSaved()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        QPointer<NewVisitWindow> window = readyToSave(desk, 2);
        auto *procedures = child<ProcedureList>(window, u"Procedures"_s);
        // Rows are now 305, an unfilled one, 306 and the unfilled last row.
        procedures->insertTopLevelItem(1, new QTreeWidgetItem(QStringList{u"51234"_s, u"12345678"_s}));
        server.answer("u1");
        server.answer(number(3));
        for (int i = 0; i < 3; ++i)
            server.answer(number(1));
        confirmNextSave();
        click(window, u"cmdSave"_s);
        QTRY_VERIFY(!window || !window->isVisible());
        QTRY_VERIFY(desk.idle());
        // The last two requests are the inserts for 305 and 306; the unfilled middle row is
        // skipped.
        QCOMPARE(server.requests.mid(server.requests.size() - 2),
                 (QList<QByteArray>{"CMDProcinsert|51234, 305, '12345678'/CMD", "CMDProcinsert|51234, 306, '12345678'/CMD"}));
        QVERIFY(window); // hidden: the unfilled last row remains
    }

    // With the appointment system in the program, the option shows and a left press books.
    void appointmentOptionWithTheAppointmentSystem()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        // With the appointment system in use, the option is shown. A left press sets the booking
        // flag and turns the button green; a right press clears it and turns it red.
        desk.session.settings.UseAppSystem = true;
        desk.session.state<ExamState>().OpenAppointmentSystem = [] {};
        NewVisitWindow *window = desk.newVisit();
        auto *option = child<QPushButton>(window, u"optApp"_s);
        QVERIFY(option->isVisible());
        QVERIFY(!desk.session.state<ExamState>().BookAppointment);
        QTest::mousePress(option, Qt::LeftButton);
        QVERIFY(desk.session.state<ExamState>().BookAppointment);
        QVERIFY(option->styleSheet().contains(u"#00c000"_s));
        QTest::mousePress(option, Qt::RightButton);
        QVERIFY(!desk.session.state<ExamState>().BookAppointment);
        QVERIFY(option->styleSheet().contains(u"#ff0000"_s));
    }

    void departmentButtonsShowTheChoice()
    {
        ScriptedServer server;
        ExamDesk desk(server);
        NewVisitWindow *window = desk.newVisit();
        click(window, u"optDep(3)"_s);
        QVERIFY(child<QAbstractButton>(window, u"optDep(3)"_s)->styleSheet().contains(u"#80ff80"_s));
        QVERIFY(child<QAbstractButton>(window, u"optDep(0)"_s)->styleSheet().contains(u"#ffc0c0"_s));
        // No appointment system yet: the option stays hidden.
        QVERIFY(!child<QPushButton>(window, u"optApp"_s)->isVisible());
    }

    // --- the procedure picker

    void pickerFillsTheCurrentRow_data()
    {
        QTest::addColumn<int>("rowsBefore"); // filled rows before the unfilled last one
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("rowsAfter");
        // The current row is the unfilled last one, so a fresh row is appended: 1 becomes 2.
        // Picking an earlier filled row replaces it: 2 stay 2.
        QTest::newRow("the last row: a fresh one is appended") << 0 << 0 << 2;
        QTest::newRow("an earlier row: replaced, nothing appended") << 1 << 0 << 2;
    }

    void pickerFillsTheCurrentRow()
    {
        QFETCH(int, rowsBefore);
        QFETCH(int, current);
        QFETCH(int, rowsAfter);
        ScriptedServer server;
        Desk desk(server.port());
        PickOwner owner;
        for (int i = 0; i < rowsBefore; ++i)
            owner.list->appendRow({u"51234"_s, u"12345678"_s, u"Old|1"_s, u"1"_s, u"1"_s, {}});
        owner.list->appendRow({u"51234"_s, u"12345678"_s, {}, {}, {}, {}});
        owner.list->setCurrentRowIndex(current);
        // The picker finds its owner window through the session.
        desk.session.OwnerWindow = &owner;
        // The procedure list cut inside its second record.
        server.answerInPieces({"CMDDATA\r\n305|Chest X-ray PA|||B3|87.44\r\n306|Abdo", "men X-ray|||B3|88.19\r\n/CMDDATA\r\n"});
        server.answer("CMDDATA\r\n88.19\r\n/CMDDATA\r\n");
        ProcListDialog picker(desk.main->context(), &owner);
        picker.show();
        auto *procedure = child<QComboBox>(&picker, u"Procedure"_s);
        QTRY_COMPARE(procedure->count(), 2);
        QCOMPARE(procedure->itemText(1), u"Abdomen X-ray|88.19"_s);
        QCOMPARE(text(&picker, u"StudyID"_s), u"51234"_s);
        QCOMPARE(text(&picker, u"PATID1"_s), u"12345678"_s);
        // OK stays disabled until a procedure is matched.
        QVERIFY(!child<QPushButton>(&picker, u"cmdOK"_s)->isEnabled());
        // Setting the exact text of an entry looks up its code with PROCCODE for id 306.
        procedure->lineEdit()->setText(u"Abdomen X-ray|88.19"_s);
        QTRY_COMPARE(text(&picker, u"Code"_s), u"88.19"_s);
        QCOMPARE(server.requests.last(), QByteArray("CMDProccode|306/CMD"));
        click(&picker, u"cmdOK"_s);
        QVERIFY(!picker.isVisible());
        // After OK, the current row holds the pick, and the last row is unfilled but carries the
        // owner's X-ray and folder numbers.
        QCOMPARE(owner.list->topLevelItemCount(), rowsAfter);
        const ProcedureRow filled = owner.list->row(current);
        QCOMPARE(filled.Procedure, u"Abdomen X-ray|88.19"_s);
        QCOMPARE(filled.Code, u"88.19"_s);
        QCOMPARE(filled.Icd9Id, u"306"_s);
        const ProcedureRow last = owner.list->row(owner.list->topLevelItemCount() - 1);
        QCOMPARE(last.XRayNo, u"51234"_s);
        QCOMPARE(last.FolderNo, u"12345678"_s);
        QVERIFY(!last.isFilled());
    }

    void pickerTypingSelectsOnlyAnExactMatch()
    {
        ScriptedServer server;
        Desk desk(server.port());
        PickOwner owner;
        owner.list->appendRow({u"51234"_s, u"12345678"_s, {}, {}, {}, {}});
        owner.list->setCurrentRowIndex(0);
        desk.session.OwnerWindow = &owner;
        server.answer(listReply({"305|Chest X-ray PA|||B3|87.44"}));
        server.answer("CMDDATA\r\n87.44\r\n/CMDDATA\r\n");
        ProcListDialog picker(desk.main->context(), &owner);
        picker.show();
        auto *procedure = child<QComboBox>(&picker, u"Procedure"_s);
        QTRY_COMPARE(procedure->count(), 1);
        QTRY_VERIFY(desk.idle());
        // The match is case-sensitive: different case sends no PROCCODE and leaves the code empty.
        QTest::keyClicks(procedure->lineEdit(), u"chest x-ray pa|87.44"_s); // another case
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(text(&picker, u"Code"_s).isEmpty());
        procedure->lineEdit()->clear();
        QTest::keyClicks(procedure->lineEdit(), u"Chest X-ray PA|87.44"_s);
        // The exact text sends the second request and fills the code, which enables OK.
        QTRY_COMPARE(text(&picker, u"Code"_s), u"87.44"_s);
        QCOMPARE(server.requests.size(), 2);
        QVERIFY(child<QPushButton>(&picker, u"cmdOK"_s)->isEnabled());
        // Cleared: no code, and "OK" cannot be pressed.
        procedure->lineEdit()->clear();
        QVERIFY(text(&picker, u"Code"_s).isEmpty());
        QVERIFY(!child<QPushButton>(&picker, u"cmdOK"_s)->isEnabled());
        // Escape cancels: the row stays unfilled.
        QTest::keyClick(&picker, Qt::Key_Escape);
        // Escape closes the picker without a pick, so the current row stays unfilled.
        QVERIFY(!picker.isVisible());
        QVERIFY(!owner.list->row(0).isFilled());
    }
};

// QTEST_MAIN, because the windows and the picker need a QApplication.
QTEST_MAIN(TestExams)
#include "tst_exams.moc"
