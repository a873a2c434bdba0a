/*
 * Tests the patient features of the client at three levels: pure rules without windows, the
 * registration and update windows driven against a ScriptedServer, and full round trips against
 * the reference ZelServer. A typical test queues the server's replies with answer(), builds a
 * PatientDesk on the server's port and opens a window through the main window. It then types with
 * enter or enterAll, clicks a button, and compares server.requests and the prompts collected in
 * desk.prompts. Replies arrive through the event loop, so results are polled with the QTRY macros,
 * and desk.idle() is awaited before checks that need the command link finished. Each data-driven
 * slot reads, through QFETCH, the columns its _data slot declares.
 */
#include "core/logbook.h"
#include "app/mainwindow.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "patients/editpatientwindow.h"
#include "patients/newpatientwindow.h"
#include "patients/patientcommands.h"
#include "patients/patientlist.h"
#include "patients/patientrequests.h"
#include "patients/patientrules.h"
#include "patients/patientsearch.h"
#include "patients/rasseini.h"
#include "patients/patienthosts.h"
#include "support/desk.h"
#include "support/findchild.h"
#include "support/promptrecorder.h"
#include "support/scriptedserver.h"
#include "support/workstation.h"
#include "support/secureserver.h"
#include "zelserver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Entry 2 gives the sex letter F, entry 3 (one word) none.
constexpr char kRasse[] = "White Male\r\nWhite Female\r\nBlack Female\r\nUnknown\r\n";
// A list record in the field order the update string writes back: PatId, folder number, surname,
// first name, initials, birth date, sex and race. Its race 0 selects the first Rasse.ini entry,
// "White Male", in the update window.
constexpr char kSmith[] = "877|12345678|Smith|John|JS|1970-01-31|M|0";
// Title expected on the prompts of the shared search and of most save outcomes. The registration
// window's cancel question and its "no new id" warning carry "New Patient" instead.
constexpr QStringView kTitle = u"ZEL-Client";

// The patient desk: the main window with Rasse.ini in the application folder (none with a null text).
struct PatientDesk : Desk
{
    // A default-constructed QByteArray is null, so passing QByteArray() gives a desk without
    // Rasse.ini. kRasse converts implicitly and provides the file with its four entries.
    explicit PatientDesk(quint16 port, const QByteArray &rasse = kRasse)
        : Desk(port, rasse.isNull() ? QMap<QString, QByteArray>{} : QMap<QString, QByteArray>{{u"Rasse.ini"_s, rasse}})
    {
    }
    // Both windows are opened through their menu ids rather than constructed here, so every test
    // also goes through the main window's workspace.
    NewPatientWindow *newPatient() { return open<NewPatientWindow>(MenuIds::NewPatient); }
    // The menu id is named UpdatePatient while the toolbar's is ToolIds::EditPatient;
    // menuOpensOneTaskWindowAtATime shows the toolbar path also yields an EditPatientWindow.
    EditPatientWindow *editPatient() { return open<EditPatientWindow>(MenuIds::UpdatePatient); }
};

// A window with nothing but a patient list and the shared search, as the examination windows have.
class ListHost : public QWidget, public PatientListHost
{
public:
    // The list is parented to the host and is deleted with it; Designed widths are used here,
    // while the bare-list tests use Proportional.
    ListHost() : list(new PatientList(PatientList::ColumnWidths::Designed, this)) {}
    // Batches from the search go straight into the list, just as a window that owns a list would
    // route them.
    void addPatientRecords(const RecordBatch &records) override { list->addRecords(records); }
    // Lets the list end its filling once the reply is complete; isFilling turns false only after
    // the slices still pending have been added.
    void patientListComplete() override { list->finish(); }
    // Counted rather than acted on, so emptyResultSaysNotInDatabase can check that the host was
    // told exactly once.
    void noPatientFound() override { ++notFound; }

    // Owned through the Qt parent set in the constructor; exposed so tests can pass it to
    // PatientSearch and read its rows.
    PatientList *list;
    // Stays 0 for any search that returned at least one record.
    int notFound = 0;
};

// Finds the patients matching the surname pattern in fEditPatient and chooses the first one.
void findAndChoose(EditPatientWindow *window, const QString &surname)
{
    // Precondition: the server must have a list reply queued, or the QTRY below times out. A
    // failing QVERIFY here returns only from this helper, so the caller carries on after a failed
    // search.
    enter(window, u"PATNachnameSearch="_s + surname);
    QTest::mouseClick(child<QPushButton>(window, u"cmdSearch"_s), Qt::LeftButton);
    auto *list = child<PatientList>(window, u"PATList"_s);
    // The reply arrives asynchronously, so the row count is polled rather than read once after the
    // click.
    QTRY_VERIFY(list->topLevelItemCount() > 0);
    clickRow(list, 0);
    // The details group starts disabled (menuOpensOneTaskWindowAtATime checks that) and is enabled
    // only once a row has been chosen.
    QVERIFY(child<QGroupBox>(window, u"fraDetails"_s)->isEnabled());
}

// Selects which window requestLines drives and which server replies it queues.
enum class Kind { Register, Update };

// Large enough that a list which added every row in a single call would show almost no timer ticks
// between its first and last insertion.
constexpr int kManyPatients = 100000;

// Builds records "i|F<10000000+i>|Surname<i>|First|FS|01.01.1970|M|0". For i = 99999 the folder
// number is F10099999 and the surname Surname99999, which the huge-list tests check on their last
// row.
QList<QByteArray> patientRecords(int count)
{
    QList<QByteArray> records;
    // One allocation up front, since the responsiveness tests build a hundred thousand records.
    records.reserve(count);
    for (int i = 0; i < count; ++i)
        records.append(QByteArray::number(i) + "|F" + QByteArray::number(10000000 + i) + "|Surname" + QByteArray::number(i)
                       + "|First|FS|01.01.1970|M|0");
    return records;
}

// Counts the ticks of a 0-ms timer between the first and the last row added to a list: each tick is
// a moment the window was free to handle its other events.
class TickCounter : public QObject
{
public:
    // A 0-ms QTimer fires only when the event loop gets control back, so a list filled in one
    // synchronous call gives no ticks between its first and last rowsInserted.
    TickCounter(PatientList *list, int lastRow)
    {
        m_ticker.setInterval(0);
        connect(&m_ticker, &QTimer::timeout, this, [this] { ++m_ticks; });
        // The first insertion records the tick count. Only an insertion that brings the count to
        // exactly lastRow records the second, so a list that never reaches lastRow leaves
        // m_atLastRow at -1 and duringFill negative.
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, [this, list, lastRow] {
            if (m_atFirstRow < 0)
                m_atFirstRow = m_ticks;
            if (list->topLevelItemCount() == lastRow)
                m_atLastRow = m_ticks;
        });
        // Counting starts at construction, so the counter must be created before the fill begins;
        // both huge-list tests build it before the search or the addRecords call.
        m_ticker.start();
    }
    // Example: first row seen at tick 3 and last at tick 40 gives 37; the tests require more than
    // 5.
    int duringFill() const { return m_atLastRow - m_atFirstRow; }

private:
    QTimer m_ticker;
    int m_ticks = 0;
    // -1 marks "not yet seen", which no tick count can be, since counting starts at 0.
    int m_atFirstRow = -1;
    int m_atLastRow = -1;
};

} // namespace

// QTest::addColumn and QFETCH carry data through QVariant, which needs these types registered as
// metatypes.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(PatientSearch::Rule)
Q_DECLARE_METATYPE(Prompter::Icon)
Q_DECLARE_METATYPE(Prompter::Buttons)

class TestPatients : public QObject
{
    Q_OBJECT

private slots:
    // --- rules without windows

    void sexFromRace_data()
    {
        // The rows show the rule: the sex is taken from the second space-separated word, "Male"
        // giving M and "Female" F. One word, an empty second word (two spaces) or an empty entry
        // gives an empty string.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sex");
        QTest::newRow("race and sex") << u"White Male"_s << u"M"_s;
        QTest::newRow("three words") << u"Black Female Adult"_s << u"F"_s;
        QTest::newRow("one word") << u"Unknown"_s << QString();
        QTest::newRow("two spaces leave an empty second word") << u"White  Male"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void sexFromRace()
    {
        QFETCH(QString, entry);
        QFETCH(QString, sex);
        // Compared with QString() as well, so a null and an empty result are both accepted, by
        // QString's equality.
        QCOMPARE(SexFromRace(entry), sex);
    }

    // The values the windows cannot produce (no race/sex chosen) and the documented examples.
    void insertAndUpdateStrings_data()
    {
        // The race column is an int, so -1 can stand for "no race chosen", which the windows never
        // produce.
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<int>("race");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("update");

        // The apostrophe is doubled in both forms. The insert quotes its text values and begins
        // with the new id passed to PatInsertString; the update joins the plain fields with bars.
        QTest::newRow("apostrophe doubled")
            << u"O'Brien"_s << u"Mary"_s << u"MO"_s << u"F"_s << 2
            << u"CMDPATNEW|4711, '12345678', 'O''Brien', 'Mary', 'MO', '1970-01-31', 'F',  2/CMD"_s
            << u"877|12345678|O''Brien|Mary|MO|1970-01-31|F|2"_s;
        // Empty texts become an unquoted Null in both forms, and race -1 becomes the token NUll,
        // with the same leading blank a race number gets.
        QTest::newRow("empty values and no race")
            << u"Smith"_s << QString() << QString() << QString() << -1
            << u"CMDPATNEW|4711, '12345678', 'Smith', Null, Null, '1970-01-31', Null,  NUll/CMD"_s
            << u"877|12345678|Smith|Null|Null|1970-01-31|Null| NUll"_s;
    }

    void insertAndUpdateStrings()
    {
        QFETCH(QString, surname);
        QFETCH(QString, firstName);
        QFETCH(QString, initials);
        QFETCH(QString, sex);
        QFETCH(int, race);
        QFETCH(QString, insert);
        QFETCH(QString, update);
        // Fields in the order id, folder number, surname, first name, initials, birth date, sex,
        // race; the same order appears in the update string.
        const PatientDetails patient{u"877"_s, u"12345678"_s, surname, firstName, initials, QDate(1970, 1, 31), sex, race};
        // 4711 plays the new id the server hands out; it appears as the first value of the insert.
        QCOMPARE(PatInsertString(4711, patient), insert);
        QCOMPARE(PatUpdateString(patient), update);
    }

    // Accepted forms are dd.MM.yyyy with or without leading zeros, the server's yyyy-MM-dd, and
    // either form of a trailing time. A day that does not exist, a two-digit year, an empty mask
    // and words all give an invalid QDate.
    void birthDateForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("short date") << u"31.01.1970"_s << QDate(1970, 1, 31);
        QTest::newRow("without leading zeros") << u"1.2.1970"_s << QDate(1970, 2, 1);
        QTest::newRow("as the server sends it") << u"1970-01-31"_s << QDate(1970, 1, 31);
        QTest::newRow("with a time") << u"1970-01-31 00:00:00"_s << QDate(1970, 1, 31);
        QTest::newRow("with an ISO time") << u"1970-01-31T00:00:00"_s << QDate(1970, 1, 31);
        QTest::newRow("no such day") << u"31.02.1970"_s << QDate();
        QTest::newRow("two-digit year") << u"31.01.70"_s << QDate();
        QTest::newRow("empty mask") << u".."_s << QDate();
        QTest::newRow("words") << u"yesterday"_s << QDate();
    }

    void birthDateForms()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // An invalid QDate compares equal to another invalid one, so the refused rows check that
        // nothing was parsed.
        QCOMPARE(BirthDate::parse(text), date);
    }

    // The rows show that read() splits on CRLF or bare LF, accepts a last line without a line end,
    // keeps empty lines in place and decodes the bytes through a single-byte code page, 0xE9
    // becoming U+00E9.
    void rasseIniEntries_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("lines in file order") << QByteArray(kRasse)
                                             << QStringList{u"White Male"_s, u"White Female"_s, u"Black Female"_s, u"Unknown"_s};
        QTest::newRow("last line without line end") << QByteArray("A Male\r\nB Female") << QStringList{u"A Male"_s, u"B Female"_s};
        // Positions are stored data: an empty line still takes its place.
        QTest::newRow("empty line keeps its position") << QByteArray("A Male\r\n\r\nB Female\r\n")
                                                       << QStringList{u"A Male"_s, QString(), u"B Female"_s};
        QTest::newRow("bare line feeds") << QByteArray("A Male\nB Female\n") << QStringList{u"A Male"_s, u"B Female"_s};
        QTest::newRow("code page") << QByteArray("M\xE9tis Male\r\n") << QStringList{u"M\u00E9tis Male"_s};
        QTest::newRow("no file") << QByteArray() << QStringList();
    }

    void rasseIniEntries()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        // QTemporaryDir removes the folder and the written file when it goes out of scope at the
        // end of each row.
        QTemporaryDir dir;
        // A null content writes no file at all, so the "no file" row tests the missing-file path
        // rather than an empty file.
        if (!content.isNull()) {
            // RasseIni::path is used rather than a hand-built name, so this test follows wherever
            // read() looks for the file.
            QFile file(RasseIni::path(dir.path()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile is destroyed at the end of this block, which closes it and flushes the
            // bytes before read() opens the file.
            file.write(content);
        }
        QCOMPARE(RasseIni::read(dir.path()), entries);
    }

    // --- request lines on the wire

    void requestLines_data()
    {
        // For updates, the record column feeds the search reply that findAndChoose picks from;
        // registrations leave it empty.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QByteArray>("record"); // the patient chosen for an update
        QTest::addColumn<QList<QByteArray>>("lines");

        // "Rasse=#2" chooses entry 2, "Black Female", which gives sex F and race 2. The initials
        // MO are filled from the first letters of Mary and O'Brien. The three lines are the new-id
        // request, the folder number check and the insert.
        QTest::newRow("register O'Brien")
            << Kind::Register
            << QStringList{u"PATID1=12345678"_s, u"PATNachname=O'Brien"_s, u"PATVorname=Mary"_s,
                           u"PatGebDatum=31.01.1970"_s, u"Rasse=#2"_s}
            << QByteArray()
            << QList<QByteArray>{"CMDNewID|tblPatienten/CMD", "CMDPATID1|12345678/CMD",
                                 "CMDPATNEW|4711, '12345678', 'O''Brien', 'Mary', 'MO', '1970-01-31', 'F',  2/CMD"};
        // Entry 3, "Unknown", gives no sex; with no first name the initials stay empty too, so
        // three fields go out as Null. 01.02.2003 becomes 2003-02-01.
        QTest::newRow("register without first name, initials and sex")
            << Kind::Register
            << QStringList{u"PATID1=12345678"_s, u"PATNachname=Smith"_s, u"PatGebDatum=01.02.2003"_s, u"Rasse=#3"_s}
            << QByteArray()
            << QList<QByteArray>{"CMDNewID|tblPatienten/CMD", "CMDPATID1|12345678/CMD",
                                 "CMDPATNEW|4711, '12345678', 'Smith', Null, Null, '2003-02-01', Null,  3/CMD"};
        // The folder number is checked as typed but inserted as a quoted value, its quote doubled.
        QTest::newRow("register folder number with apostrophe")
            << Kind::Register
            << QStringList{u"PATID1=1234'5678"_s, u"PATNachname=Smith"_s, u"PATVorname=John"_s,
                           u"PatGebDatum=31.01.1970"_s, u"Rasse=#0"_s}
            << QByteArray()
            << QList<QByteArray>{"CMDNewID|tblPatienten/CMD", "CMDPATID1|1234'5678/CMD",
                                 "CMDPATNEW|4711, '1234''5678', 'Smith', 'John', 'JS', '1970-01-31', 'M',  0/CMD"};
        // "1.2.1970" is sent as 1970-02-01, and entry 1, "White Female", gives F and race 1.
        QTest::newRow("register birth date typed without zeros")
            << Kind::Register
            << QStringList{u"PATID1=12345678"_s, u"PATNachname=Smith"_s, u"PATVorname=John"_s,
                           u"PatGebDatum=1.2.1970"_s, u"Rasse=#1"_s}
            << QByteArray()
            << QList<QByteArray>{"CMDNewID|tblPatienten/CMD", "CMDPATID1|12345678/CMD",
                                 "CMDPATNEW|4711, '12345678', 'Smith', 'John', 'JS', '1970-02-01', 'F',  1/CMD"};
        // The search line comes from findAndChoose with "smi" and an empty folder pattern. PatId
        // 877, folder number and birth date are kept from the chosen record.
        QTest::newRow("update O'Brien")
            << Kind::Update
            << QStringList{u"PATNachname=O'Brien"_s, u"PATVorname=Mary"_s, u"PAT2Vorname=MO"_s, u"Rasse=#2"_s}
            << QByteArray(kSmith)
            << QList<QByteArray>{"CMDPATLIST|%|smi/CMD", "CMDPATUPDATE|877|12345678|O''Brien|Mary|MO|1970-01-31|F|2/CMD"};
        // Clearing the first name sends Null, while the initials JS from the record are left as
        // they were.
        QTest::newRow("update clears first name")
            << Kind::Update << QStringList{u"PATVorname="_s} << QByteArray(kSmith)
            << QList<QByteArray>{"CMDPATLIST|%|smi/CMD", "CMDPATUPDATE|877|12345678|Smith|Null|JS|1970-01-31|M|0/CMD"};
        // PATGebDatum1 is the update window's birth date field; it accepts the short form just as
        // registration does.
        QTest::newRow("update with a short birth date")
            << Kind::Update << QStringList{u"PATGebDatum1=1.2.1971"_s} << QByteArray(kSmith)
            << QList<QByteArray>{"CMDPATLIST|%|smi/CMD", "CMDPATUPDATE|877|12345678|Smith|John|JS|1971-02-01|M|0/CMD"};
        // Stored race/sex beyond the list: no entry is shown, and the stored sex letter is kept.
        QTest::newRow("update race beyond the list")
            << Kind::Update << QStringList{} << QByteArray("877|12345678|Smith|John|JS|1970-01-31|M|9")
            << QList<QByteArray>{"CMDPATLIST|%|smi/CMD", "CMDPATUPDATE|877|12345678|Smith|John|JS|1970-01-31|M| NUll/CMD"};
    }

    // Both kinds queue exactly the replies their chain consumes, so the request count can be
    // awaited before the exact bytes are compared.
    void requestLines()
    {
        QFETCH(Kind, kind);
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, record);
        QFETCH(QList<QByteArray>, lines);

        ScriptedServer server;
        PatientDesk desk(server.port());
        QWidget *window = nullptr;
        if (kind == Kind::Register) {
            // Replies in the order of the chain: the new id 4711, "0" for a free folder number,
            // "1" for an accepted insert, as registrationOutcomes also shows.
            server.answer("4711");
            server.answer("0");
            server.answer("1");
            window = desk.newPatient();
        } else {
            // listReply wraps the records in the CMDDATA frame, as the hand-built replies
            // elsewhere in this file spell it out.
            server.answer(listReply({record}));
            // A refused update makes the chain stop, so the expected lines hold only the search
            // and the update, not a repeated search.
            server.answer("0"); // refused: nothing follows
            auto *edit = desk.editPatient();
            findAndChoose(edit, u"smi"_s);
            // The search must be over before editing, or the save could find the link still busy.
            QTRY_VERIFY(desk.idle());
            window = edit;
        }
        enterAll(window, edits);
        auto *save = child<QPushButton>(window, u"cmdSave"_s);
        // Checked first so a row whose edits leave a field invalid fails here, rather than as a
        // time-out waiting for requests that a disabled button never sends.
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        // The count is awaited, then idleness, and only then the bytes, so the comparison does not
        // run while the last line is still being written.
        QTRY_COMPARE(server.requests.size(), lines.size());
        QTRY_VERIFY(desk.idle());
        QCOMPARE(server.requests, lines);
        if (kind == Kind::Update) {
            QVERIFY(desk.prompts.shown.isEmpty()); // a refused update says nothing
            // The wait cursor set by the save is restored even though the refused update produced
            // no prompt.
            QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        }
    }

    // --- the shared search

    void searchRules_data()
    {
        // An empty line column means the search is refused, with the icon and message of that row;
        // otherwise the icon is None and the message empty.
        QTest::addColumn<PatientSearch::Rule>("rule");
        QTest::addColumn<QString>("folderNo");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QByteArray>("line"); // empty: refused with the message
        QTest::addColumn<Prompter::Icon>("icon");
        QTest::addColumn<QString>("message");

        const auto either = PatientSearch::Rule::FolderNoOrSurname;
        const auto folder = PatientSearch::Rule::FolderNo;
        const QString three = u"Please insert 3 characters into 'Find Folder No' and/or 3 characters into 'Find Surname'"_s;
        const QString insertFolder = u"Please insert 'Folder No'!\r\n\r\nTip: Wildscard (? and *) are allowed."_s;
        // Both patterns are shorter than 3 characters, so the either rule refuses with a warning
        // before anything is sent.
        QTest::newRow("two characters each") << either << u"12"_s << u"ab"_s << QByteArray() << Prompter::Icon::Warning << three;
        // An empty folder pattern goes out as %, so a surname alone still gives a complete
        // request.
        QTest::newRow("surname alone") << either << QString() << u"abc"_s << QByteArray("CMDPATLIST|%|abc/CMD")
                                       << Prompter::Icon::None << QString();
        // The user's * and ? become % and _ in both patterns.
        QTest::newRow("wildcards") << either << u"123"_s << u"M*ll?r"_s << QByteArray("CMDPATLIST|123|M%ll_r/CMD")
                                   << Prompter::Icon::None << QString();
        // Under the either rule a surname of 3 or more characters is enough, and a shorter folder
        // number is still sent along with it.
        QTest::newRow("short folder number sent with surname")
            << either << u"12"_s << u"Smith"_s << QByteArray("CMDPATLIST|12|Smith/CMD") << Prompter::Icon::None << QString();
        QTest::newRow("folder number alone") << either << u"12345"_s << QString() << QByteArray("CMDPATLIST|12345|%/CMD")
                                             << Prompter::Icon::None << QString();
        // The folder rule looks only at the folder number: "12" is refused with an Error icon even
        // though the surname would pass the either rule.
        QTest::newRow("folder rule ignores a long surname")
            << folder << u"12"_s << u"Smith"_s << QByteArray() << Prompter::Icon::Error << insertFolder;
        QTest::newRow("folder rule defaults the surname")
            << folder << u"123"_s << QString() << QByteArray("CMDPATLIST|123|%/CMD") << Prompter::Icon::None << QString();
    }

    // The same reply is queued for every row; on refused rows it is never requested, which the
    // Idle phase check confirms.
    void searchRules()
    {
        QFETCH(PatientSearch::Rule, rule);
        QFETCH(QString, folderNo);
        QFETCH(QString, surname);
        QFETCH(QByteArray, line);
        QFETCH(Prompter::Icon, icon);
        QFETCH(QString, message);

        ScriptedServer server;
        server.answer(listReply({kSmith}));
        PatientDesk desk(server.port());
        ListHost host;
        PatientList *list = host.list;
        // The desk's main context is passed in so the search's prompts go to the recorder that
        // desk.prompts reads.
        PatientSearch search(host, *list, rule, u"Folder No"_s, u"Patient"_s, desk.main->context());
        // Set to a value neither outcome produces, so the check below can tell that start() itself
        // wrote the action code.
        desk.session.ActionCode = ActionCode::Statistics24Hours;

        // start() returns true only when a request was sent; refusals return false.
        QCOMPARE(search.start(folderNo, surname), !line.isEmpty());
        // The target window is set to the host even when the search is refused.
        QCOMPARE(desk.session.TargetWindow.data(), &host);
        // Only the windows whose rule needs a folder number start a new examination search.
        QCOMPARE(actionText(desk.session.ActionCode), rule == PatientSearch::Rule::FolderNo ? u"0"_s : u"4"_s);
        if (line.isEmpty()) {
            QCOMPARE(desk.prompts.shown.size(), 1);
            QCOMPARE(desk.prompts.shown.first().icon, icon);
            QCOMPARE(desk.prompts.shown.first().title, kTitle);
            QCOMPARE(desk.prompts.shown.first().text, message);
            // The link's phase shows that the refusal happened before any connection or command
            // was begun.
            QCOMPARE(desk.link().phase(), CommandLink::Phase::Idle); // nothing was started
            return;
        }
        // One row, from kSmith, proves the reply was routed to this host's list.
        QTRY_COMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(server.requests, QList<QByteArray>{line});
        QVERIFY(desk.prompts.shown.isEmpty());
    }

    // Return in the surname field starts the search as cmdSearch does. The wildcard translation
    // appears only in the request: the fields and session.SearchSurname keep the pattern as typed.
    void searchFieldsKeepWhatWasTyped()
    {
        ScriptedServer server;
        server.answer(listReply({kSmith}));
        PatientDesk desk(server.port());
        auto *window = desk.editPatient();
        enterAll(window, {u"PATID1Search=123"_s, u"PATNachnameSearch=M*ll?r"_s});
        QTest::keyClick(child<QLineEdit>(window, u"PATNachnameSearch"_s), Qt::Key_Return);
        QTRY_COMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first(), QByteArray("CMDPATLIST|123|M%ll_r/CMD"));
        QCOMPARE(child<QLineEdit>(window, u"PATID1Search"_s)->text(), u"123"_s);
        QCOMPARE(child<QLineEdit>(window, u"PATNachnameSearch"_s)->text(), u"M*ll?r"_s);
        QCOMPARE(desk.session.SearchSurname, u"M*ll?r"_s);
    }

    void listFillsFromPieces_data()
    {
        // The pieces are written by the server one after another; skipped is how many records the
        // list reports as dropped.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("byteByByte");
        QTest::addColumn<QStringList>("surnames");
        QTest::addColumn<int>("skipped");

        // Dates in dotted form and race 1 on the first record, so the column checks below can tell
        // the fields apart.
        const QByteArray able = "1|A1|Able|Ann|AA|01.01.1970|F|1";
        const QByteArray baker = "2|B2|Baker|Bob|BB|02.02.1970|M|0";
        const QByteArray cole = "3|C3|Cole|Cid|CC|03.03.1970|M|0";
        const QByteArray whole = listReply({able, baker, cole});
        QTest::newRow("whole") << QList<QByteArray>{whole} << false << QStringList{u"Able"_s, u"Baker"_s, u"Cole"_s} << 0;
        QTest::newRow("byte by byte") << QList<QByteArray>{whole} << true << QStringList{u"Able"_s, u"Baker"_s, u"Cole"_s} << 0;
        // Both frame markers are cut across pieces: "CMD" arrives before "DATA", and the end
        // marker "/CMD" before its "DATA". Only Able must come out.
        QTest::newRow("markers cut in two")
            << QList<QByteArray>{"CMD", "DATA\r\n" + able + "\r\n/CMD", "DATA\r\n"} << false << QStringList{u"Able"_s} << 0;
        // A broken record that ends a piece is dropped; carried over, it would swallow the next record.
        QTest::newRow("broken record at the end of a piece")
            << QList<QByteArray>{"CMDDATA\r\n" + able + "\r\n2|B2|Baker|Bob\r\n", cole + "\r\n/CMDDATA\r\n"} << false
            << QStringList{u"Able"_s, u"Cole"_s} << 1;
        // Baker lacks its eighth field, so it counts as one skipped record while its neighbours
        // are still shown.
        QTest::newRow("broken record in the middle")
            << QList<QByteArray>{listReply({able, "2|B2|Baker|Bob|BB|02.02.1970|M", cole})} << false
            << QStringList{u"Able"_s, u"Cole"_s} << 1;
        // A record with more than eight fields is not skipped; only its extra fields are dropped.
        QTest::newRow("fields past the eighth left out")
            << QList<QByteArray>{listReply({able + "|extra|more"})} << false << QStringList{u"Able"_s} << 0;
    }

    void listFillsFromPieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, byteByByte);
        QFETCH(QStringList, surnames);
        QFETCH(int, skipped);

        ScriptedServer server;
        // Spaces the pieces in time, so they need not reach the client together.
        server.pieceDelayMs = 2;
        // ByteByByte splits the whole reply into single bytes, so every marker and separator is
        // cut at every possible point.
        if (byteByByte)
            server.answer(pieces.first(), ScriptedServer::Split::ByteByByte);
        else
            server.answerInPieces(pieces);
        PatientDesk desk(server.port());
        auto *window = desk.editPatient();
        enter(window, u"PATNachnameSearch=smi"_s);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSearch"_s), Qt::LeftButton);
        // The link can go idle while the list is still adding slices, so filling is awaited on its
        // own before the rows are read.
        QTRY_VERIFY(desk.idle());
        auto *list = child<PatientList>(window, u"PATList"_s);
        QTRY_VERIFY(!list->isFilling());
        QCOMPARE(column(list, PatientList::Surname), surnames);
        QCOMPARE(list->skippedRecords(), qsizetype(skipped));
        // Able's race is 1 and its PatId 1; both land in their own columns, the hidden PatId
        // column included.
        QCOMPARE(list->topLevelItem(0)->text(PatientList::Race), u"1"_s); // every field in its column
        QCOMPARE(list->topLevelItem(0)->text(PatientList::PatId), u"1"_s);
        // Skipped records are counted but raise no prompt.
        QVERIFY(desk.prompts.shown.isEmpty());
    }

    // The server stays quiet, so each part of the reply is sent by hand and the state in between
    // can be checked.
    void splitRecordIsShownWhenRestArrives()
    {
        ScriptedServer server;
        server.stayQuiet();
        PatientDesk desk(server.port());
        auto *window = desk.editPatient();
        auto *list = child<PatientList>(window, u"PATList"_s);
        enter(window, u"PATNachnameSearch=smi"_s);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSearch"_s), Qt::LeftButton);
        QTRY_COMPARE(server.requests.size(), 1);

        // The third record is cut after "Sm". Only the two complete records may show, while the
        // link stays connected and the window keeps its wait cursor.
        server.sendNow("CMDDATA\r\n1|A1|Able|Ann|AA|01.01.1970|F|1\r\n2|B2|Baker|Bob|BB|02.02.1970|M|0\r\n3|C3|Sm");
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        QVERIFY(desk.link().isConnected());
        QCOMPARE(window->cursor().shape(), Qt::WaitCursor);

        // The rest of the cut record joins the held part, so the third row reads Smith, not a
        // broken record.
        server.sendNow("ith|Sam|SS|03.03.1970|M|0\r\n/CMDDATA\r\n");
        QTRY_COMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(column(list, PatientList::Surname), (QStringList{u"Able"_s, u"Baker"_s, u"Smith"_s}));
        QTRY_VERIFY(desk.idle());
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    // The reply is a CMDDATA frame with no records.
    void emptyResultSaysNotInDatabase()
    {
        ScriptedServer server;
        server.answer("CMDDATA\r\n/CMDDATA");
        PatientDesk desk(server.port());
        // The host is told, so an open new examination window can cancel itself.
        ListHost host;
        PatientSearch search(host, *host.list, PatientSearch::Rule::FolderNoOrSurname, u"Find Folder No"_s,
                             u"Find Surname"_s, desk.main->context());
        // start() returns true because a request was sent; the empty result is reported only when
        // the reply arrives.
        QVERIFY(search.start(QString(), u"zzz"_s));
        QTRY_COMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Information);
        QCOMPARE(desk.prompts.shown.first().title, kTitle);
        QCOMPARE(desk.prompts.shown.first().text, u"'Folder No' not in database, please create new patient!"_s);
        // One call, so a new examination window acting as host would be told exactly once.
        QCOMPARE(host.notFound, 1);
        QCOMPARE(host.list->topLevelItemCount(), 0);
        QTRY_VERIFY(desk.idle());
    }

    // A search that matches every patient of a large hospital must not freeze the window while the
    // list fills: other events keep being handled between the rows.
    void hugeSearchKeepsWindowResponsive()
    {
        ScriptedServer server;
        // All hundred thousand records in a single reply; the server decides how they are cut on
        // the wire.
        server.answer(listReply(patientRecords(kManyPatients)));
        PatientDesk desk(server.port());
        auto *window = desk.editPatient();
        auto *list = child<PatientList>(window, u"PATList"_s);
        // Created before the click, since the ticks are counted from construction.
        TickCounter ticks(list, kManyPatients);

        // Every generated folder number begins with F1 (10000000 + i), so this pattern matches
        // every record.
        enter(window, u"PATID1Search=F1*"_s);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSearch"_s), Qt::LeftButton);
        // The long time-out covers slow machines; the assertion is about ticks, not speed.
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), kManyPatients, 60000);
        // More than 5 ticks between the first and last row show the event loop ran while the rows
        // were added.
        QVERIFY2(ticks.duringFill() > 5, qPrintable(u"only %1 timer ticks while the rows were added"_s.arg(ticks.duringFill())));
        QCOMPARE(list->topLevelItem(kManyPatients - 1)->text(PatientList::Surname), u"Surname99999"_s);
        QTRY_VERIFY(desk.idle());
        // The cursor can still be the wait cursor just after idleness, so it is polled too.
        QTRY_COMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    // However the reply is cut, even all rows in one data event do not hold the window until the
    // last row is in.
    void oneHugeDataEventIsAddedInSlices()
    {
        // Builds one buffer with an (offset, length) pair per record; the length leaves out the
        // CRLF. The first record "0|F10000000|Surname0|First|FS|01.01.1970|M|0" gives (0, 44), and
        // the second starts at 46.
        QByteArray bytes;
        QList<std::pair<qsizetype, qsizetype>> lines;
        for (const QByteArray &record : patientRecords(kManyPatients)) {
            lines.append({bytes.size(), record.size()});
            bytes += record + "\r\n";
        }
        // A bare list with no link or search, so the slicing is tested inside the list alone.
        PatientList list(PatientList::ColumnWidths::Proportional);
        list.resize(800, 600);
        list.show();
        TickCounter ticks(&list, kManyPatients);

        // A single batch with every record; the list must return before adding them all.
        list.addRecords(RecordBatch(bytes, lines));
        QVERIFY(list.topLevelItemCount() > 0); // the first rows show at once
        QVERIFY(list.topLevelItemCount() < kManyPatients);
        // isFilling stays true while slices are pending, which the QTRY below lets finish by
        // running the event loop.
        QVERIFY(list.isFilling());
        QTRY_COMPARE(list.topLevelItemCount(), kManyPatients);
        QVERIFY2(ticks.duringFill() > 5, qPrintable(u"only %1 timer ticks while the rows were added"_s.arg(ticks.duringFill())));
        // The last folder number shows the final slice ends at the last record, with none lost or
        // repeated.
        QCOMPARE(list.topLevelItem(kManyPatients - 1)->text(PatientList::FolderNo), u"F10099999"_s);
    }

    // A list reply that streams in as many small data events (one TCP segment each) is inserted in
    // batches that grow with the list: the list lays all its rows out again after every insertion,
    // so inserting each event's few rows would cost time in proportion to the rows shown, per event.
    void manySmallPiecesAreInsertedInGrowingBatches()
    {
        // 20000 rows in 20-row events gives 1000 data events.
        constexpr int kRows = 20000;
        constexpr int kPerEvent = 20;
        const QList<QByteArray> records = patientRecords(kRows);
        PatientList list(PatientList::ColumnWidths::Proportional);
        list.resize(800, 600);
        list.show();
        int insertions = 0;
        // Counts rowsInserted signals, one per insertion, however many rows each carries.
        connect(list.model(), &QAbstractItemModel::rowsInserted, &list, [&insertions] { ++insertions; });
        for (int first = 0; first < kRows; first += kPerEvent) {
            QByteArray bytes;
            QList<std::pair<qsizetype, qsizetype>> lines;
            for (int i = first; i < first + kPerEvent; ++i) {
                lines.append({bytes.size(), records.at(i).size()});
                bytes += records.at(i) + "\r\n";
            }
            list.addRecords(RecordBatch(bytes, lines));
            // Runs pending events between pieces, so the list can insert between them as it would
            // between socket reads.
            QCoreApplication::processEvents(); // each piece is a data event of its own
            // The first event's 20 rows are inserted at once rather than held for a larger batch.
            if (first == 0)
                QCOMPARE(list.topLevelItemCount(), kPerEvent); // the first rows show at once
        }
        // finish() releases any rows still held in the last batch.
        list.finish();
        QTRY_VERIFY(!list.isFilling());
        QCOMPARE(list.topLevelItemCount(), kRows);
        QCOMPARE(column(&list, PatientList::FolderNo).mid(kRows - 2), (QStringList{u"F10019998"_s, u"F10019999"_s}));
        // Fewer than 40 insertions for 1000 events shows the batches grow with the list instead of
        // following each event.
        QVERIFY2(insertions < 40, qPrintable(u"%1 insertions for %2 data events"_s.arg(insertions).arg(kRows / kPerEvent)));
    }

    // The lists draw their plain cells themselves: they look exactly as the style draws them, plain,
    // alternate, selected and current rows, rows with a colour and font of their own, empty fields,
    // and texts too long for their column.
    void listCellsLookAsTheStyleDrawsThem()
    {
        // 30 rows, enough for alternating colours and a selection over a visible area.
        QList<QByteArray> records = patientRecords(30);
        // Record 3 has a 200-character surname, too long for its column, and an empty birth date.
        records[3] = "3|F10000003|" + QByteArray(200, 'W') + "|Anne-Marie Josephine|FS||F|0";
        // Record 5 has every field empty but still eight fields, so it is shown, not skipped.
        records[5] = "5|||||||";
        QByteArray bytes;
        QList<std::pair<qsizetype, qsizetype>> lines;
        for (const QByteArray &record : records) {
            lines.append({bytes.size(), record.size()});
            bytes += record + "\r\n";
        }
        // Builds the same list twice, once with the list's own delegate and once with a plain
        // QStyledItemDelegate, and returns a grab of each.
        const auto shown = [&](bool byTheStyle) {
            PatientList list(PatientList::ColumnWidths::Proportional);
            if (byTheStyle)
                list.setItemDelegate(new QStyledItemDelegate(&list));
            list.resize(700, 400);
            list.show();
            // Returns a null image if the window is never exposed; the isNull check below then
            // fails the test instead of comparing blank grabs.
            if (!QTest::qWaitForWindowExposed(&list))
                return QImage();
            list.addRecords(RecordBatch(bytes, lines));
            list.finish();
            // Row 2 is made current and focus given, so the current-row and focus drawing are part
            // of the comparison.
            list.setCurrentItem(list.topLevelItem(2));
            list.setFocus();
            // A row marked as the appointments mark a moved one: its own colour and font.
            QFont bold = list.font();
            bold.setBold(true);
            // Every column of row 7 gets the background and bold font, so the whole row is drawn
            // in its own colour and font.
            for (int c = 0; c < list.columnCount(); ++c) {
                list.topLevelItem(7)->setBackground(c, QColor(0xFF, 0xE7, 0xB3));
                list.topLevelItem(7)->setFont(c, bold);
            }
            return list.grab().toImage();
        };
        const QImage own = shown(false);
        const QImage styled = shown(true);
        QVERIFY(!own.isNull());
        QCOMPARE(own.size(), styled.size());
        // A pixel-for-pixel comparison: any difference in a cell's drawing fails.
        QVERIFY2(own == styled, "a cell is drawn otherwise than the style draws it");
    }

    // --- registration

    void registrationOutcomes_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<Prompter::Icon>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("staysOpen");

        // A "0" for the new id ends the chain after one request.
        QTest::newRow("no new id") << QList<QByteArray>{"0"} << Prompter::Icon::Warning << u"New Patient"_s
                                   << u"New patient not saved, please retry!"_s << true;
        // The id comes, then "1" for the folder number check means it is taken, so no insert is
        // sent.
        QTest::newRow("folder number taken")
            << QList<QByteArray>{"4711", "1"} << Prompter::Icon::Warning << kTitle.toString()
            << u"New patient not saved!\r\nFolderNo. already exists in Database!"_s << true;
        // The insert reply "0" means refused; all three requests went out.
        QTest::newRow("insert refused") << QList<QByteArray>{"4711", "0", "0"} << Prompter::Icon::Information << kTitle.toString()
                                        << u"New patient not registered, please try again!"_s << true;
        // The new id may also come framed in CMDDATA; a successful insert closes the window.
        QTest::newRow("registered") << QList<QByteArray>{"CMDDATA\r\n4711\r\n/CMDDATA", "0", "1"}
                                    << Prompter::Icon::Information << kTitle.toString() << u"New patient registered successfully!"_s
                                    << false;
    }

    void registrationOutcomes()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(Prompter::Icon, icon);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, staysOpen);

        ScriptedServer server;
        for (const QByteArray &r : replies)
            server.answer(r);
        PatientDesk desk(server.port());
        // QPointer turns null when the window is deleted, so its closing can be awaited.
        QPointer<NewPatientWindow> window = desk.newPatient();
        enterAll(window, {u"PATID1=12345678"_s, u"PATNachname=Smith"_s, u"PATVorname=John"_s,
                          u"PatGebDatum=31.01.1970"_s, u"Rasse=#0"_s});
        QTest::mouseClick(child<QPushButton>(window, u"cmdSave"_s), Qt::LeftButton);
        // The wait cursor is set on the click itself, before any reply is handled.
        QCOMPARE(window->cursor().shape(), Qt::WaitCursor);
        QTRY_COMPARE(desk.prompts.shown.size(), 1);
        QTRY_VERIFY(desk.idle());

        QCOMPARE(desk.prompts.shown.first().icon, icon);
        QCOMPARE(desk.prompts.shown.first().title, title);
        QCOMPARE(desk.prompts.shown.first().text, message);
        // One request per queued reply, so each chain stops exactly where its replies say.
        QCOMPARE(server.requests.size(), replies.size());
        // All requests of one registration share a single connection.
        QCOMPARE(server.connectionBytes.size(), 1); // the whole chain on one connection
        // Any chain that got past the new-id request stored 4711 as WorkNumber.
        if (replies.size() > 1)
            QCOMPARE(desk.session.WorkNumber, 4711);
        if (staysOpen) {
            QVERIFY(window);
            QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
            QCOMPARE(child<QLineEdit>(window, u"PATNachname"_s)->text(), u"Smith"_s);
        } else {
            QTRY_VERIFY(!window);
            // A closed registration leaves the workspace with no subwindow.
            QVERIFY(desk.main->workspace()->subWindowList().isEmpty());
        }
    }

    void saveFollowsTheFields_data()
    {
        QTest::addColumn<bool>("withRasse");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("sex");

        // The smallest set of fields that enables save; each row below overwrites one of them.
        const QStringList complete{u"PATID1=12345678"_s, u"PATNachname=Smith"_s, u"PatGebDatum=31.01.1970"_s,
                                   u"Rasse=#2"_s};
        QTest::newRow("complete") << true << complete << true << u"F"_s;
        // Seven characters of folder number disable save, while the eight of complete and nine
        // both pass.
        QTest::newRow("folder number of 7") << true << complete + QStringList{u"PATID1=1234567"_s} << false << u"F"_s;
        QTest::newRow("folder number of 9") << true << complete + QStringList{u"PATID1=123456789"_s} << true << u"F"_s;
        QTest::newRow("no surname") << true << complete + QStringList{u"PATNachname="_s} << false << u"F"_s;
        QTest::newRow("no such day") << true << complete + QStringList{u"PatGebDatum=31.02.1970"_s} << false << u"F"_s;
        // A date cut to "31.01.19" is refused like a day that does not exist.
        QTest::newRow("date half typed") << true << complete + QStringList{u"PatGebDatum=31.01.19"_s} << false << u"F"_s;
        // A typed text that is no entry disables save, though its second word still fills the sex,
        // M here.
        QTest::newRow("typed race/sex") << true << complete + QStringList{u"Rasse=Purple Male"_s} << false << u"M"_s;
        // Choosing entry 3 after typing re-enables save and clears the sex, since "Unknown" gives
        // none.
        QTest::newRow("chosen again after typing")
            << true << complete + QStringList{u"Rasse=Purple Male"_s, u"Rasse=#3"_s} << true << QString();
        // Without Rasse.ini the combo is empty and no typed text can enable save.
        QTest::newRow("no Rasse.ini") << false
                                      << QStringList{u"PATID1=12345678"_s, u"PATNachname=Smith"_s,
                                                     u"PatGebDatum=31.01.1970"_s, u"Rasse=White Male"_s}
                                      << false << u"M"_s;
    }

    void saveFollowsTheFields()
    {
        QFETCH(bool, withRasse);
        QFETCH(QStringList, edits);
        QFETCH(bool, enabled);
        QFETCH(QString, sex);

        ScriptedServer server;
        PatientDesk desk(server.port(), withRasse ? kRasse : QByteArray());
        auto *window = desk.newPatient();
        // Four entries from kRasse, or none without the file.
        QCOMPARE(child<QComboBox>(window, u"Rasse"_s)->count(), withRasse ? 4 : 0);
        // Save starts disabled: an empty form never passes.
        QVERIFY(!child<QPushButton>(window, u"cmdSave"_s)->isEnabled());
        enterAll(window, edits);
        QCOMPARE(child<QPushButton>(window, u"cmdSave"_s)->isEnabled(), enabled);
        QCOMPARE(child<QLineEdit>(window, u"PATGeschlecht"_s)->text(), sex);
    }

    // The initials fill only while empty: J with Smith gives JS, later typing and a new surname
    // keep JS, and after clearing them Jane with Miller gives JM.
    void initialsAreFilledOnce()
    {
        ScriptedServer server;
        PatientDesk desk(server.port());
        auto *window = desk.newPatient();
        auto *initials = child<QLineEdit>(window, u"PAT2Vorname"_s);
        auto *firstName = child<QLineEdit>(window, u"PATVorname"_s);
        enter(window, u"PATNachname=Smith"_s);
        QVERIFY(initials->text().isEmpty());
        QTest::keyClicks(firstName, u"J"_s);
        QCOMPARE(initials->text(), u"JS"_s);
        QTest::keyClicks(firstName, u"ohn"_s);
        QCOMPARE(initials->text(), u"JS"_s);
        enter(window, u"PATNachname=Miller"_s);
        QCOMPARE(initials->text(), u"JS"_s); // filled initials are the user's
        enter(window, u"PAT2Vorname="_s);
        enter(window, u"PATVorname=Jane"_s);
        QCOMPARE(initials->text(), u"JM"_s);
    }

    // Registration rows type into the masked field and update rows into the plain one.
    void birthDateIsRewrittenOnLeaving_data()
    {
        QTest::addColumn<bool>("registration");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("masked, without zeros") << true << u"1.2.1970"_s << u"01.02.1970"_s;
        QTest::newRow("masked, no such day") << true << u"31.02.1970"_s << u"31.02.1970"_s;
        // The update window shows a stored server date rewritten in the dotted form once the field
        // is left.
        QTest::newRow("server form") << false << u"1970-01-31"_s << u"31.01.1970"_s;
        QTest::newRow("not a date") << false << u"soon"_s << u"soon"_s;
    }

    void birthDateIsRewrittenOnLeaving()
    {
        QFETCH(bool, registration);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        ScriptedServer server;
        server.answer(listReply({kSmith}));
        PatientDesk desk(server.port());
        QWidget *window = nullptr;
        if (registration) {
            window = desk.newPatient();
        } else {
            auto *edit = desk.editPatient();
            // The update's details are enabled only after a patient is chosen, so a reply is
            // queued for both kinds of row.
            findAndChoose(edit, u"smi"_s); // the details open once a patient is chosen
            window = edit;
        }
        // The two windows name their birth date fields differently.
        const QString box = registration ? u"PatGebDatum"_s : u"PATGebDatum1"_s;
        enter(window, box + u'=' + typed);
        // Read right after enter, so the rewrite must already have happened when the field was
        // left.
        QCOMPARE(child<QLineEdit>(window, box)->text(), shown);
    }

    void cancelAsksBeforeClosing()
    {
        ScriptedServer server;
        PatientDesk desk(server.port());
        QPointer<NewPatientWindow> window = desk.newPatient();
        enter(window, u"PATNachname=Smith"_s);
        // Answers are used in order: No keeps the window on the first click, Yes closes it on the
        // second.
        desk.prompts.answers = {Prompter::Answer::No, Prompter::Answer::Yes};
        QTest::mouseClick(child<QPushButton>(window, u"cmdCancel"_s), Qt::LeftButton);
        QCOMPARE(desk.prompts.shown.size(), 1);
        const PromptRecorder::Shown question = desk.prompts.shown.first();
        QCOMPARE(question.icon, Prompter::Icon::Question);
        QCOMPARE(question.title, u"New Patient"_s);
        QCOMPARE(question.text, u"Do you want to cancel 'Register New Patient'?"_s);
        // The question defaults to No, so Return alone does not close the window.
        QCOMPARE(question.buttons, Prompter::Buttons::YesNoDefaultNo);
        QVERIFY(window && window->isVisible());
        QCOMPARE(child<QLineEdit>(window, u"PATNachname"_s)->text(), u"Smith"_s);

        QTest::mouseClick(child<QPushButton>(window, u"cmdCancel"_s), Qt::LeftButton);
        QTRY_VERIFY(!window);
        // Cancelling never started a command.
        QCOMPARE(desk.link().phase(), CommandLink::Phase::Idle);
    }

    // --- typed text that would break a request is refused before anything is sent

    void unsafeTextIsRefused_data()
    {
        // The messages name the field by its label, not by its object name.
        QTest::addColumn<bool>("registration");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        QTest::newRow("bar in surname") << true << u"PATNachname"_s << u"Sm|ith"_s
                                        << u"The field 'Surname' must not contain '|', '/CMD' or line breaks."_s;
        QTest::newRow("line break in first name") << true << u"PATVorname"_s << u"Mary\r\nAnn"_s
                                                  << u"The field 'First Name' must not contain '|', '/CMD' or line breaks."_s;
        // The lower-case "/cmd" is refused too, so the end marker is matched regardless of case.
        QTest::newRow("end marker in folder number")
            << true << u"PATID1"_s << u"1234/cmd5678"_s
            << u"The field 'Folder No' must not contain '|', '/CMD' or line breaks."_s;
        // Characters the code page cannot hold are refused, and the message lists them.
        QTest::newRow("letter outside the code page")
            << true << u"PATNachname"_s << u"\u0141ukasz"_s
            << u"The field 'Surname' contains characters that cannot be sent to the server: \u0141"_s;
        QTest::newRow("bar in the surname pattern")
            << false << u"PATNachnameSearch"_s << u"smi|th"_s
            << u"The field 'Find Surname' must not contain '|', '/CMD' or line breaks."_s;
        QTest::newRow("line feed in the folder pattern")
            << false << u"PATID1Search"_s << u"123\n4"_s
            << u"The field 'Find Folder No' must not contain '|', '/CMD' or line breaks."_s;
        QTest::newRow("bar in the initials") << false << u"PAT2Vorname"_s << u"J|S"_s
                                             << u"The field 'Initials' must not contain '|', '/CMD' or line breaks."_s;
        // In the update window an invalid date is refused at save with a message of its own.
        QTest::newRow("birth date that is no date") << false << u"PATGebDatum1"_s << u"31.02.1970"_s
                                                    << u"The field 'Birthdate' must hold a valid date."_s;
    }

    void unsafeTextIsRefused()
    {
        QFETCH(bool, registration);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);

        ScriptedServer server;
        PatientDesk desk(server.port());
        QWidget *window = nullptr;
        // Search fields are checked when cmdSearch is clicked, all other fields when cmdSave is.
        QString button = u"cmdSave"_s;
        // Requests expected before the click: one when a search was needed to reach the details.
        qsizetype sentBefore = 0;
        if (registration) {
            window = desk.newPatient();
            // Valid values in every field, so only the tested field can make the save refuse.
            enterAll(window, {u"PATID1=12345678"_s, u"PATNachname=Smith"_s, u"PatGebDatum=31.01.1970"_s, u"Rasse=#0"_s});
        } else if (field.endsWith(u"Search"_s)) {
            window = desk.editPatient();
            button = u"cmdSearch"_s;
        } else {
            server.answer(listReply({kSmith}));
            auto *edit = desk.editPatient();
            findAndChoose(edit, u"smi"_s);
            QTRY_VERIFY(desk.idle());
            window = edit;
            sentBefore = 1;
        }
        // Pasted or filled in: what matters is what the field holds.
        child<QLineEdit>(window, field)->setText(text);
        // The button must be enabled, so the refusal is shown to come from the click's check.
        QVERIFY(child<QPushButton>(window, button)->isEnabled());
        QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);

        QCOMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Warning);
        QCOMPARE(desk.prompts.shown.first().title, kTitle);
        QCOMPARE(desk.prompts.shown.first().text, message);
        QCOMPARE(desk.link().phase(), CommandLink::Phase::Idle); // no command was started
        // The server saw nothing beyond the requests made before the click.
        QCOMPARE(server.requests.size(), sentBefore);
        // The wait cursor is never set or is restored, since nothing was started.
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    // --- update

    void successfulUpdateRepeatsSearchOnSameConnection()
    {
        ScriptedServer server;
        // Two matching records; the update below changes only the first.
        server.answer(listReply({kSmith, "878|12345679|Smithers|Wayland|WS|1940-05-05|M|0"}));
        server.answer("1");
        // Without a queued reply the repeated search stays open, so the state during the wait can
        // be checked.
        server.stayQuiet(); // the repeated search, answered by hand below
        PatientDesk desk(server.port());
        auto *window = desk.editPatient();
        auto *list = child<PatientList>(window, u"PATList"_s);
        findAndChoose(window, u"smi"_s);
        QTRY_VERIFY(desk.idle());
        QCOMPARE(child<QLineEdit>(window, u"PATID"_s)->text(), u"877"_s);
        // Race 0 of kSmith selects the first entry.
        QCOMPARE(child<QComboBox>(window, u"Rasse"_s)->currentText(), u"White Male"_s);
        // A search refused for being too short does not become the search the update repeats.
        enter(window, u"PATNachnameSearch=ab"_s);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSearch"_s), Qt::LeftButton);
        // The refusal gives the one prompt of this test, and the search kept for repeating stays
        // "smi".
        QCOMPARE(desk.prompts.shown.size(), 1);

        enter(window, u"PATVorname=Jon"_s);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSave"_s), Qt::LeftButton);
        // Three requests: the first search, the update and the repeated search.
        QTRY_COMPARE(server.requests.size(), 3);
        // The update and the repeated search share a second connection, their lines written back
        // to back.
        QCOMPARE(server.connectionBytes.size(), 2);
        QCOMPARE(server.connectionBytes.at(1),
                 QByteArray("CMDPATUPDATE|877|12345678|Smith|Jon|JS|1970-01-31|M|0/CMDCMDPATLIST|%|smi/CMD"));
        // The rows are cleared before the refreshed list arrives.
        QTRY_COMPARE(list->topLevelItemCount(), 0); // cleared for the refreshed rows
        // The repeated search waits without a time-out.
        QVERIFY(!desk.link().isTimerActive());     // the repeated search waits without a time-out
        QCOMPARE(window->cursor().shape(), Qt::WaitCursor);

        server.sendNow(listReply({"877|12345678|Smith|Jon|JS|1970-01-31|M|0",
                                  "878|12345679|Smithers|Wayland|WS|1940-05-05|M|0"}));
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(PatientList::FirstName), u"Jon"_s);
        QTRY_VERIFY(desk.idle());
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        // Still only the earlier refusal: a successful update shows no message of its own.
        QCOMPARE(desk.prompts.shown.size(), 1); // the refreshed list is the confirmation
    }

    void choosingAPatientFillsTheDetails()
    {
        ScriptedServer server;
        server.answer(listReply({kSmith, "878|X1|Doe|Jane|JD|1980-12-24|F|2"}));
        PatientDesk desk(server.port());
        auto *window = desk.editPatient();
        findAndChoose(window, u"smi"_s);
        // Choosing another row refills every detail field from that row.
        clickRow(child<PatientList>(window, u"PATList"_s), 1);
        QStringList shown;
        for (const QString &name : {u"PATID"_s, u"PATID1"_s, u"PATNachname"_s, u"PATVorname"_s, u"PAT2Vorname"_s,
                                    u"PATGebDatum1"_s, u"PATGeschlecht"_s})
            shown.append(child<QLineEdit>(window, name)->text());
        // The birth date shows as stored, in the server's form.
        QCOMPARE(shown, (QStringList{u"878"_s, u"X1"_s, u"Doe"_s, u"Jane"_s, u"JD"_s, u"1980-12-24"_s, u"F"_s}));
        // The stored race 2 selects entry 2 of the combo.
        QCOMPARE(child<QComboBox>(window, u"Rasse"_s)->currentIndex(), 2);
        // Another surname leaves the initials as they are.
        enter(window, u"PATNachname=Roe"_s);
        QCOMPARE(child<QLineEdit>(window, u"PAT2Vorname"_s)->text(), u"JD"_s);
    }

    void cancelClosesUpdateWithoutQuestion()
    {
        ScriptedServer server;
        server.answer(listReply({kSmith}));
        PatientDesk desk(server.port());
        QPointer<EditPatientWindow> window = desk.editPatient();
        findAndChoose(window, u"smi"_s);
        QTest::mouseClick(child<QPushButton>(window, u"cmdCancel"_s), Qt::LeftButton);
        // Cancel closes the update window without asking, even with a patient chosen.
        QTRY_VERIFY(!window);
        QVERIFY(desk.prompts.shown.isEmpty());
    }

    // --- against the reference server

    // Registration, search and update agree with the real server, apostrophes included.
    void patientRoundTripOnTheReferenceServer()
    {
        QTemporaryDir serverDir;
        ZelServer server;
        ZelServer::Options options;
        // The database file lives in a temporary folder, so the restart below reopens the same
        // data.
        options.databasePath = serverDir.filePath(u"department.sqlite"_s);
        QString error;
        // startTestServer reports why it failed through the error string, shown in the failure
        // message.
        QVERIFY2(startTestServer(server, options, &error), qPrintable(error));
        // A positive result is required before the desk connects.
        QVERIFY(logOnWorkstation(server) > 0);
        PatientDesk desk(server.commandPort());

        QPointer<NewPatientWindow> registration = desk.newPatient();
        // Apostrophes in the folder number and surname test quoting against the real server.
        enterAll(registration, {u"PATID1=1234'5678"_s, u"PATNachname=O'Brien"_s, u"PATVorname=Mary"_s,
                                u"PatGebDatum=31.01.1970"_s, u"Rasse=#2"_s});
        QTest::mouseClick(child<QPushButton>(registration, u"cmdSave"_s), Qt::LeftButton);
        QTRY_VERIFY(!registration);
        QCOMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.first().text, u"New patient registered successfully!"_s);

        // The same folder number again is refused by the check.
        registration = desk.newPatient();
        enterAll(registration, {u"PATID1=1234'5678"_s, u"PATNachname=Other"_s, u"PatGebDatum=01.01.1980"_s, u"Rasse=#0"_s});
        QTest::mouseClick(child<QPushButton>(registration, u"cmdSave"_s), Qt::LeftButton);
        // The second registration's folder number check fails, adding a second prompt.
        QTRY_COMPARE(desk.prompts.shown.size(), 2);
        QCOMPARE(desk.prompts.shown.last().text, u"New patient not saved!\r\nFolderNo. already exists in Database!"_s);
        QTRY_VERIFY(desk.idle());
        // The window kept what was typed: with another folder number it goes through.
        QVERIFY(registration);
        // Only the folder number is replaced; the other fields keep what was typed.
        enterAll(registration, {u"PATID1=12349999"_s});
        QTest::mouseClick(child<QPushButton>(registration, u"cmdSave"_s), Qt::LeftButton);
        QTRY_VERIFY(!registration);
        QCOMPARE(desk.prompts.shown.last().text, u"New patient registered successfully!"_s);

        auto *update = desk.editPatient();
        auto *list = child<PatientList>(update, u"PATList"_s);
        // Both are found by a folder number pattern.
        enter(update, u"PATID1Search=1234*"_s);
        // The pattern 1234* matches both folder numbers, so both patients are listed.
        QTest::mouseClick(child<QPushButton>(update, u"cmdSearch"_s), Qt::LeftButton);
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        // O'Brien comes before Other in the server's order.
        QCOMPARE(column(list, PatientList::Surname), (QStringList{u"O'Brien"_s, u"Other"_s}));
        QTRY_VERIFY(desk.idle());
        // Clearing the folder pattern makes the next search go by surname alone.
        enter(update, u"PATID1Search="_s);
        // A lower-case pattern with an apostrophe and a wildcard still finds O'Brien.
        findAndChoose(update, u"o'b*"_s);
        // mid(1) skips the PatId, which the server assigns.
        QCOMPARE(PatientList::fields(list->topLevelItem(0)).mid(1),
                 (QStringList{u"1234'5678"_s, u"O'Brien"_s, u"Mary"_s, u"MO"_s, u"1970-01-31"_s, u"F"_s, u"2"_s}));
        QTRY_VERIFY(desk.idle());
        // Entry 0 gives sex M and race 0.
        enterAll(update, {u"PATVorname=Mary Ann"_s, u"PATGebDatum1=1.2.1971"_s, u"Rasse=#0"_s});
        QTest::mouseClick(child<QPushButton>(update, u"cmdSave"_s), Qt::LeftButton);
        QTRY_VERIFY(desk.idle());
        // The update repeats the "o'b*" search, which now lists one row.
        QTRY_COMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(PatientList::fields(list->topLevelItem(0)).mid(1),
                 (QStringList{u"1234'5678"_s, u"O'Brien"_s, u"Mary Ann"_s, u"MO"_s, u"1971-02-01"_s, u"M"_s, u"0"_s}));
        // Three prompts, the two registrations' successes and the refusal: the update added none.
        QCOMPARE(desk.prompts.shown.size(), 3);

        // Everything is still there after the server restarts.
        server.stop();
        // The server is started again with the same options and so the same database file.
        QVERIFY2(startTestServer(server, options, &error), qPrintable(error));
        QVERIFY(logOnWorkstation(server) > 0);
        // The session's port is updated, since the restarted server may listen on another one.
        desk.session.ServerPort = server.commandPort();
        // The folder pattern alone, with the surname pattern cleared, finds both patients again.
        enter(update, u"PATID1Search=1234*"_s);
        enter(update, u"PATNachnameSearch="_s);
        QTest::mouseClick(child<QPushButton>(update, u"cmdSearch"_s), Qt::LeftButton);
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(PatientList::fields(list->topLevelItem(0)).mid(1),
                 (QStringList{u"1234'5678"_s, u"O'Brien"_s, u"Mary Ann"_s, u"MO"_s, u"1971-02-01"_s, u"M"_s, u"0"_s}));
        // Only the folder number and surname of the second patient are checked.
        QCOMPARE(PatientList::fields(list->topLevelItem(1)).mid(1, 2), (QStringList{u"12349999"_s, u"Other"_s}));
    }

    // --- the main window opens the patient windows

    void menuOpensOneTaskWindowAtATime()
    {
        ScriptedServer server;
        PatientDesk desk(server.port());
        QPointer<NewPatientWindow> registration = desk.newPatient();
        QCOMPARE(registration->windowTitle(), u"New Patient"_s);
        QCOMPARE(child<QLabel>(registration, u"lblHeading"_s)->text(), u"Register New Patient"_s);
        QCOMPARE(desk.main->workspace()->subWindowList().size(), 1);

        // trigger() returns whether the toolbar action was found and triggered.
        QVERIFY(desk.trigger(ToolIds::EditPatient)); // the toolbar's "Edit Patient"
        // Opening the update window closes the registration window.
        QTRY_VERIFY(!registration);
        const QList<QMdiSubWindow *> frames = desk.main->workspace()->subWindowList();
        QCOMPARE(frames.size(), 1);
        auto *update = qobject_cast<EditPatientWindow *>(frames.first()->widget());
        QVERIFY(update);
        QCOMPARE(update->objectName(), u"fEditPatient"_s);
        QCOMPARE(update->windowTitle(), u"Update Patient"_s);
        // The task window opens maximized in its frame.
        QVERIFY(frames.first()->isMaximized());
        // The details stay disabled until a patient is chosen.
        QVERIFY(!child<QGroupBox>(update, u"fraDetails"_s)->isEnabled());

        auto *list = child<PatientList>(update, u"PATList"_s);
        // Eight columns, one per record field, though two are hidden.
        QCOMPARE(list->columnCount(), 8);
        QCOMPARE(list->headerItem()->text(7), u"Race"_s);
        // PatId and Sex are kept in the rows but not shown.
        QVERIFY(list->isColumnHidden(PatientList::PatId));
        QVERIFY(list->isColumnHidden(PatientList::Sex));
        // The shown columns share the list's width: a fifth each, a tenth for initials and race.
        QCOMPARE(list->header()->sectionPosition(PatientList::FolderNo), 0);
        // The header spans the viewport exactly, so the shown columns fill the width with no gap.
        QCOMPARE(list->header()->length(), list->viewport()->width());
        // Surname is twice the Initials width, within one pixel of rounding.
        QVERIFY(qAbs(list->columnWidth(PatientList::Surname) - 2 * list->columnWidth(PatientList::Initials)) <= 1);
    }
};

// QTEST_MAIN creates the QApplication the widget tests need and runs every private slot in order.
QTEST_MAIN(TestPatients)
#include "tst_patients.moc"
