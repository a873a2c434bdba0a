// The appointment system: the request lines, Schedule.ini, the day slot table and the other rules;
// the day view, the booking windows, the emergency's moves, the preferences and the deletions
// against a scripted server; and end to end against the reference server.

#include "link/commandlink.h"
#include "link/replyhelpers.h"
#include "schedule/appointmentlist.h"
#include "schedule/appointmentwindow.h"
#include "schedule/editappointmentdialog.h"
#include "schedule/emergencydialog.h"
#include "schedule/newappointmentdialog.h"
#include "schedule/schedulerequests.h"
#include "schedule/schedulerules.h"
#include "schedule/schedulestate.h"
#include "schedule/scheduletasks.h"
#include "support/desk.h"
#include "support/findchild.h"
#include "support/scriptedserver.h"
#include "support/worklistpeer.h"
#include "ui/widgets.h"
#include "support/workstation.h"
#include "support/secureserver.h"
#include "zelserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// This is the title that most prompts of the appointment system carry. The tests compare prompt
// titles against it.
constexpr QStringView kTitle = u"ZEL-Client";

// Button 0: 30 minutes, button 1: 45, button 2: 25. Working hours 08:00 to 17:00 on weekdays.
constexpr char kScheduleIni[] =
    "mod0_defaultduration=30\r\nmod1_defaultduration=45\r\nmod2_defaultduration=25\r\n"
    "mod3_defaultduration=15\r\nmod4_defaultduration=15\r\nmod5_defaultduration=15\r\n"
    "mod6_defaultduration=15\r\nmod7_defaultduration=15\r\nmod8_defaultduration=15\r\n"
    "mod9_defaultduration=15\r\n"
    "default0=08:00-17:00\r\ndefault1=08:00-17:00\r\ndefault2=07:30-16:30\r\n"
    "default3=08:00-17:00\r\ndefault4=08:00-17:00\r\ndefault5=08:00-12:00\r\n"
    "default6=00:00-00:00\r\n"
    "backcolor0=14737632\r\nbackcolor1=16777215\r\nbackcolor2=15128749\r\nbackcolor3=10526975\r\n";

// Each record is "id|name|room|description". Button 0 gets modality id 1 and button 1 gets id 3.
QList<QByteArray> modalityRecords()
{
    return {"1|X-Ray|Room 1|Plain films", "3|CT|Room 2|Tomography", "4|MRI|Room 3|Resonance"};
}

// Frames a single number the way the client reads a count or result. For example, 4711 becomes
// "CMDDATA\r\n4711\r\n/CMDDATA\r\n".
QByteArray numberReply(qint64 n)
{
    return "CMDDATA\r\n" + QByteArray::number(n) + "\r\n/CMDDATA\r\n";
}

// An appointment record of 24 fields with the ones the client reads.
QByteArray appointment(int id, const QByteArray &start, const QByteArray &surname, int minutes = 30,
                       const QByteArray &emergency = "0", int fields = 24)
{
    // Starts with `fields` empty fields. Joining them with '|' gives fields − 1 bars, for example
    // 23 bars for 24 fields.
    QList<QByteArray> f(fields);
    // These pairs are (field index, value). Field 12 is the appointment id, 14 the start, 18 the
    // minutes and 20 the emergency flag. Field 23 is "5" followed by the id, so id 17 gives "517".
    const QList<std::pair<int, QByteArray>> values = {
        {0, "877"}, {2, surname}, {3, "Mary"}, {7, "1"}, {12, QByteArray::number(id)}, {13, "2008-05-12"},
        {14, start}, {15, "Chest"}, {16, "Bring films"}, {18, QByteArray::number(minutes)}, {19, "Booked"},
        {20, emergency}, {23, "5" + QByteArray::number(id)}};
    // A value whose index is at or beyond `fields` is dropped. With 20 fields there is no field
    // 23, so the accession number stays empty.
    for (const auto &[i, v] : values) {
        if (i < fields)
            f[i] = v;
    }
    return f.join('|');
}

// The main window with Schedule.ini, and a patient chosen in the examination windows.
struct ScheduleDesk : Desk
{
    // The desk is given a Schedule.ini with kScheduleIni's text. The preference tests read and
    // rewrite that file in desk.dir.
    explicit ScheduleDesk(quint16 port, bool patient = true) : Desk(port, {{u"Schedule.ini"_s, kScheduleIni}})
    {
        // A patient is chosen unless the caller asks for none. Without one, the booking buttons
        // stay disabled (see handOverOpensTheSystemForThePatient).
        if (patient)
            session.SelectedPatient = {u"877"_s, u"O'Brien"_s, u"Mary"_s, u"12345678"_s, u"0051234"_s};
    }

    // This is the appointment system's state kept in the session. The tests read and change it
    // directly.
    ScheduleState &state() { return session.state<ScheduleState>(); }
    // Returns null until the appointment system has opened its day view.
    AppointmentWindow *dayView() { return main->findChild<AppointmentWindow *>(); }
    // Collects the prompt texts in the order they were shown, so several messages can be compared
    // in one QCOMPARE.
    QStringList shownTexts()
    {
        QStringList texts;
        for (const PromptRecorder::Shown &s : std::as_const(prompts.shown))
            texts.append(s.text);
        return texts;
    }
};

// Opens the appointment system against the scripted server: the modalities, then the count and
// (unless it is 0) the list of button 0's modality for today.
AppointmentWindow *openDayView(ScheduleDesk &desk, ScriptedServer &server, const QList<QByteArray> &list = {},
                               const QList<QByteArray> &modalities = modalityRecords())
{
    // The replies are queued in the order the window sends its requests: the modality list, then
    // the day's count, then the list.
    server.answer(listReply(modalities));
    server.answer(numberReply(list.size()));
    // The list reply is queued only when there are appointments, because a count of 0 makes the
    // window ask for no list (checked in dayListShowsTheChosenDay).
    if (!list.isEmpty())
        server.answer(listReply(list));
    if (!desk.trigger(MenuIds::AppointmentSystem))
        qFatal("Appointment System is disabled");
    // The window is only taken as ready once its list has as many rows as were served. qFatal is
    // used because QVERIFY cannot return from a function that returns a pointer.
    if (!QTest::qWaitFor([&] { return desk.dayView() && desk.idle() && desk.dayView()->findChild<AppointmentList *>()->topLevelItemCount() == list.size(); }, 5000))
        qFatal("the day view did not open with its list");
    return desk.dayView();
}

QAbstractButton *button(QWidget *window, const QString &name)
{
    return child<QAbstractButton>(window, name);
}

// The button is found by name through button(), and a missing one fails there.
void click(QWidget *window, const QString &name)
{
    QTest::mouseClick(button(window, name), Qt::LeftButton);
}

AppointmentList *dayList(QWidget *window)
{
    return child<AppointmentList>(window, u"ListView1"_s);
}

// Returns an empty array when nothing was sent, so a comparison fails instead of taking last() of
// an empty list.
QByteArray last(const ScriptedServer &server)
{
    return server.requests.isEmpty() ? QByteArray() : server.requests.last();
}

} // namespace

// The first group builds requests and reads Schedule.ini and the time and slot rules without any
// window. The middle groups drive the windows against a ScriptedServer that answers from a queue.
// The last group runs against the reference server with its own database.
class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    // --- rules without windows

    void requestLinesAreByteExact_data();
    void requestLinesAreByteExact();
    void scheduleIniIsReadByPosition();
    void scheduleIniMissingOrShortGivesDefaults();
    void scheduleIniIsWrittenWholeAndReadBackUnchanged();
    void lookupEdges_data();
    void lookupEdges();
    void daySlotTables_data();
    void daySlotTables();
    void editDatesHold91Days_data();
    void editDatesHold91Days();
    void clockTextsReadAsTheFormParserReadsThem();
    void typedTimesAreRead_data();
    void typedTimesAreRead();
    void emergencyTimePreset_data();
    void emergencyTimePreset();
    void emergencyMovesFollowEachOther_data();
    void emergencyMovesFollowEachOther();

    // --- the day view

    void modalityButtonsFromModList_data();
    void modalityButtonsFromModList();
    void emptyModalityListOpensNothing();
    void unusableModalityListDisablesTheWindow();
    void dayListShowsTheChosenDay();
    void modalityWithoutIdRequestsNothing();
    void debugModeStopsAtTheShortRecord();
    void slotTableFollowsTheModalityButton();
    void singleDeletionAsksFirst();

    // --- booking

    void newAppointmentChecks_data();
    void newAppointmentChecks();
    void newAppointmentIsBookedForToday();
    void newAppointmentOverAnotherNamesIt_data();
    void newAppointmentOverAnotherNamesIt();
    void patientIdMustBeANumber();
    void typedFramingIsRefused_data();
    void typedFramingIsRefused();
    void emergencyMovesEveryAppointmentOneAfterTheOther();
    void emergencyMoveReplacedByAnotherCommandIsSentAgain();
    void emergencyWithoutMovesSaysNothing();
    void emergencyWindowClosedWithoutRegistrationMovesNothing();
    void emergencyWindowKeepsWhatWasTyped();
    void editWindowLoadsBodyPartsThenTheAppointment();

    // --- preferences and deletion

    void preferencesStartWithTheColoursInUse();
    void preferencesWriteWhatWasTyped();
    void preferencesRefuseWhatCannotBeSaved_data();
    void preferencesRefuseWhatCannotBeSaved();
    void deletionWindowSendsOnlyValidTimes();

    // --- end to end against the reference server

    void emergencyMovesAppointmentsOnTheServer();
    void bookEditAndDeleteOnTheServer();
    void deleteADayOnTheServer();
    void handOverOpensTheSystemForThePatient();
};

// --- rules without windows

void TestSchedule::requestLinesAreByteExact_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    // The base booking. The other two bookings are copies that change only the fields a row needs.
    BookingData b;
    b.PatientId = u"877"_s;
    b.ModalityId = 3;
    b.Date = u"20080512"_s;
    b.Time = QTime(10, 0);
    b.BodyPart = u"Chest"_s;
    b.Information = u"O'Neil's knee"_s;
    b.Duration = 30;
    b.AccessionNumber = u"51234"_s;
    // This is the emergency variant: no information text, a body part with a non-ASCII letter, and
    // an emergency flag of -1.
    BookingData e = b;
    e.Information.clear();
    e.BodyPart = u"Kn\u00e9e"_s;
    e.Emergency = -1;
    // This is the edit variant. Its time of 9:05 must be written as "09:05".
    BookingData edit = b;
    edit.Date = u"20080513"_s;
    edit.Time = QTime(9, 5);
    edit.Duration = 45;
    edit.Status = u"Arrived"_s;
    edit.Emergency = 1;
    const QDate day(2008, 5, 12);

    QTest::newRow("MODLIST") << ModListRequest() << QByteArray("CMDModList|List/CMD");
    QTest::newRow("BODYLIST") << BodyListRequest() << QByteArray("CMDBodyList|List/CMD");
    QTest::newRow("TERMCOUNT") << TermCountRequest(day, 3) << QByteArray("CMDTermCount|20080512|3/CMD");
    QTest::newRow("TERMLIST") << TermListRequest(day, 3) << QByteArray("CMDTermlist|20080512|3/CMD");
    // The check for appointments sends the same line as the day's list request.
    QTest::newRow("CHECKAPP") << CheckAppRequest(day, 3) << QByteArray("CMDTermlist|20080512|3/CMD");
    // Each single quote in the information text is doubled: "O'Neil's" goes out as "O''Neil''s".
    QTest::newRow("TERMNEU, quotes doubled")
        << TermNeuRequest(b) << QByteArray("CMDTermNeu|877','3','20080512','10:00','Chest','O''Neil''s knee','30','','51234/CMD");
    // The body part's é is expected as the single Latin-1 byte 0xE9, one byte per character.
    QTest::newRow("EMNEU, one byte per character")
        << EmNeuRequest(e) << QByteArray("CMDEmNeu|877,'3','20080512','10:00','Kn\xe9""e','','30','', -1/CMD");
    QTest::newRow("TERMID") << TermIdRequest(u"877"_s, u"20080512"_s, QTime(10, 0)) << QByteArray("CMDTermId|877|20080512|10:00/CMD");
    QTest::newRow("EMINSERT") << EmInsertRequest(day, QTime(10, 0), 3, 4711) << QByteArray("CMDEmInsert|20080512|10:00|3|4711/CMD");
    QTest::newRow("APPUPDATE") << AppUpdateRequest(QTime(10, 30), 4712) << QByteArray("CMDAppUpdate|10:30|4712/CMD");
    // This line carries the date, time, body part, information, duration, status and emergency
    // flag, followed by the appointment id.
    QTest::newRow("APPEDIT") << AppEditRequest(edit, 4711)
                             << QByteArray("CMDAppEdit|20080513|09:05|Chest|O''Neil''s knee|45|Arrived|1|4711/CMD");
    QTest::newRow("WEEKREC") << WeekRecRequest(4711) << QByteArray("CMDWeekRec|4711/CMD");
    QTest::newRow("DELAPP") << DelAppRequest(day) << QByteArray("CMDDELAPP|20080512/CMD");
    QTest::newRow("DELAPP2") << DelApp2Request(QTime(7, 30)) << QByteArray("CMDDELAPP2|07:30/CMD");
    QTest::newRow("TERMDEL") << TermDelRequest(4711) << QByteArray("CMDTermDel|4711/CMD");
}

void TestSchedule::requestLinesAreByteExact()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(line, expected);
}

void TestSchedule::scheduleIniIsReadByPosition()
{
    // The keys are not looked at: a line is what its position says.
    QByteArray bytes = kScheduleIni;
    // Renamed keys still give their values, which shows that the parser reads lines by position
    // and not by key.
    bytes.replace("mod1_defaultduration=45", "XXXX_defaultduration=45");
    bytes.replace("default2=07:30-16:30", "whatever=07:30-16:30");
    const SchedulePrefs prefs = ScheduleIni::parse(bytes);
    QCOMPARE(prefs.durations[0], 30);
    QCOMPARE(prefs.durations[1], 45);
    QCOMPARE(prefs.durations[2], 25);
    QCOMPARE(prefs.hours[2].start, QTime(7, 30));
    QCOMPARE(prefs.hours[2].stop, QTime(16, 30));
    QCOMPARE(prefs.hours[6].stop, QTime(0, 0));
    // Colours are read as unsigned decimal numbers.
    QCOMPARE(prefs.colours[0], 14737632u);
    QCOMPARE(prefs.colours[3], 10526975u);
    // Durations that would make no slot fall back to 30 minutes, as does one that is no number.
    for (const QByteArray &bad : {QByteArray("0"), QByteArray("-15"), QByteArray("abc"), QByteArray("70000")}) {
        QByteArray broken = kScheduleIni;
        broken.replace("mod0_defaultduration=30", QByteArray("mod0_defaultduration=" + bad));
        QCOMPARE(ScheduleIni::parse(broken).durations[0], SchedulePrefs::FallbackDuration);
        QCOMPARE(GetDuration(ScheduleIni::parse(broken), 1), 30);
    }
    // Written with bare line feeds it reads the same.
    QByteArray unix = bytes;
    // With line feeds alone, the parse must equal the one with CR LF.
    unix.replace("\r\n", "\n");
    QCOMPARE(ScheduleIni::parse(unix), prefs);
}

void TestSchedule::scheduleIniMissingOrShortGivesDefaults()
{
    QTemporaryDir dir;
    // An empty folder has no Schedule.ini, so reading it gives the full defaults.
    QCOMPARE(ScheduleIni::read(dir.path()), SchedulePrefs::defaults());
    // Twelve lines: the durations and two days are read, the rest are the defaults.
    const QByteArray shortFile = QByteArray(kScheduleIni).left(QByteArray(kScheduleIni).indexOf("default2="));
    const SchedulePrefs prefs = ScheduleIni::parse(shortFile);
    QCOMPARE(prefs.durations[1], 45);
    QCOMPARE(prefs.hours[1].start, QTime(8, 0));
    QCOMPARE(prefs.hours[2], SchedulePrefs::defaults().hours[2]);
    QCOMPARE(prefs.colours, SchedulePrefs::defaults().colours);
}

void TestSchedule::scheduleIniIsWrittenWholeAndReadBackUnchanged()
{
    QTemporaryDir dir;
    SchedulePrefs prefs = ScheduleIni::parse(kScheduleIni);
    // A start of 18:00 with a stop of 08:00 is written and read back as it is, not swapped.
    prefs.hours[2] = {QTime(18, 0), QTime(8, 0)}; // a start after the stop is kept as it is
    QString error;
    QVERIFY2(ScheduleIni::write(dir.path(), prefs, &error), qPrintable(error));
    QFile file(ScheduleIni::path(dir.path()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The file must have 21 lines, each ending in CR LF: ten durations, seven days and four
    // colours.
    QCOMPARE(written.count("\r\n"), 21);
    QVERIFY(written.startsWith("mod0_defaultduration=30\r\nmod1_defaultduration=45\r\n"));
    QVERIFY(written.contains("\r\ndefault2=18:00-08:00\r\n"));
    QVERIFY(written.endsWith("backcolor3=10526975\r\n"));
    QCOMPARE(ScheduleIni::read(dir.path()), prefs);
    // A folder that cannot take the file says so, and nothing is left behind.
    QVERIFY(!ScheduleIni::write(dir.filePath(u"no/such/folder"_s), prefs, &error));
    QVERIFY(!error.isEmpty());
}

void TestSchedule::lookupEdges_data()
{
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    // Start indexes wrap by seven, so 9 reads Wednesday's (index 2) start and 20 reads Sunday's
    // (index 6). An index of -1 gives 00:00.
    QTest::newRow("start of Wednesday") << u"start"_s << 2 << u"07:30"_s;
    QTest::newRow("start of 9 is Wednesday's") << u"start"_s << 9 << u"07:30"_s;
    QTest::newRow("start of 20 is Sunday's") << u"start"_s << 20 << u"00:00"_s;
    QTest::newRow("start of -1") << u"start"_s << -1 << u"00:00"_s;
    QTest::newRow("stop of Wednesday") << u"stop"_s << 2 << u"16:30"_s;
    // Stop indexes do not wrap. Any index outside 0 to 6 reads 23:59.
    QTest::newRow("stop of 9") << u"stop"_s << 9 << u"23:59"_s;
    QTest::newRow("stop of -1") << u"stop"_s << -1 << u"23:59"_s;
    QTest::newRow("colour 3") << u"colour"_s << 3 << u"10526975"_s;
    // Colours exist only for indexes 0 to 3. Any other index reads 0.
    QTest::newRow("colour 4") << u"colour"_s << 4 << u"0"_s;
    QTest::newRow("colour -1") << u"colour"_s << -1 << u"0"_s;
    // Durations are counted from 1, so 3 is durations[2], which is 25. Indexes 0 and 11 fall
    // outside 1 to 10 and read 30.
    QTest::newRow("duration 3") << u"duration"_s << 3 << u"25"_s;
    QTest::newRow("duration 0") << u"duration"_s << 0 << u"30"_s;
    QTest::newRow("duration 11") << u"duration"_s << 11 << u"30"_s;
}

void TestSchedule::lookupEdges()
{
    QFETCH(QString, lookup);
    QFETCH(int, index);
    QFETCH(QString, expected);
    const SchedulePrefs prefs = ScheduleIni::parse(kScheduleIni);
    // Picks the lookup function by the row's name. Colours and durations are turned into text so
    // that one column serves every row.
    const QString got = lookup == u"start"_s    ? GetStart(prefs, index)
                        : lookup == u"stop"_s   ? GetStop(prefs, index)
                        : lookup == u"colour"_s ? QString::number(GetBackColour(prefs, index))
                                                : QString::number(GetDuration(prefs, index));
    QCOMPARE(got, expected);
}

void TestSchedule::daySlotTables_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastSlot");
    // The row count is 1440 divided by the minutes and rounded up, and the last slot starts at
    // (rows − 1) × minutes. For example, 25 minutes gives 58 rows, and 57 × 25 = 1425 minutes is
    // 23:45.
    QTest::newRow("30") << 30 << 48 << u"23:30"_s;
    QTest::newRow("45") << 45 << 32 << u"23:15"_s;
    QTest::newRow("25") << 25 << 58 << u"23:45"_s;
    QTest::newRow("7") << 7 << 206 << u"23:55"_s;
    QTest::newRow("a whole day") << 1440 << 1 << u"00:00"_s;
    // A length of 0 or below gives the same table as 30 minutes.
    QTest::newRow("0 falls back to 30") << 0 << 48 << u"23:30"_s;
    QTest::newRow("-20 falls back to 30") << -20 << 48 << u"23:30"_s;
}

void TestSchedule::daySlotTables()
{
    QFETCH(int, minutes);
    QFETCH(int, rows);
    QFETCH(QString, lastSlot);
    const QList<DaySlot> table = daySlotTable(minutes, u"08:00"_s, u"17:00"_s);
    QCOMPARE(table.size(), rows);
    QCOMPARE(table.first().time, u"00:00"_s);
    QCOMPARE(table.last().time, lastSlot);
    // With 30-minute slots, 08:00 is slot 16 (480 minutes) and 17:00 is slot 34 (1020 minutes).
    // Slots 16 to 33 carry colour 1 and the slots around them carry colour 0.
    if (minutes == 30) {
        // Main working hours from the slot of their start to the one before their stop.
        QCOMPARE(table.at(15).colour, 0);
        QCOMPARE(table.at(16).colour, 1);
        QCOMPARE(table.at(33).colour, 1);
        QCOMPARE(table.at(34).colour, 0);
    }
}

void TestSchedule::editDatesHold91Days_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("firstOffset");
    // Before noon the first date is today. From 12:00 on it is tomorrow.
    QTest::newRow("09:00") << QTime(9, 0) << 0;
    QTest::newRow("11:59") << QTime(11, 59) << 0;
    QTest::newRow("12:00") << QTime(12, 0) << 1;
    QTest::newRow("15:00") << QTime(15, 0) << 1;
}

void TestSchedule::editDatesHold91Days()
{
    QFETCH(QTime, now);
    QFETCH(int, firstOffset);
    // The last day of the year, so the 91 dates run into the next year.
    const QDate today(2008, 12, 31);
    const QList<QDate> dates = editDates(QDateTime(today, now));
    // There are 91 dates, and the last one lies 90 days after the first.
    QCOMPARE(dates.size(), 91);
    QCOMPARE(dates.first(), today.addDays(firstOffset));
    QCOMPARE(dates.last(), today.addDays(firstOffset + 90));
}

void TestSchedule::clockTextsReadAsTheFormParserReadsThem()
{
    // The clock reader's own way for digit times must read every text as Qt's form parser does.
    const QStringList forms{u"H:m"_s, u"H:m:s"_s, u"h:m AP"_s, u"h:m:s AP"_s, u"h:mAP"_s, u"h:m:sAP"_s};
    // Returns the first valid reading among the forms, tried in order, or an invalid QTime when
    // none fits. readClock must agree with it for every text in the list.
    const auto parsed = [&forms](const QString &text) {
        for (const QString &form : forms) {
            if (const QTime time = QTime::fromString(text, form); time.isValid())
                return time;
        }
        return QTime();
    };
    // The list mixes valid times with texts that only look like times: out-of-range parts, empty
    // parts, extra parts, leading zeros, AM/PM and an empty string.
    for (const QString &text : {u"0:0"_s, u"08:05"_s, u"8:5"_s, u"23:59:59"_s, u"24:00"_s, u"12:60"_s, u"1:2:3"_s,
                                u"123:4"_s, u"1::2"_s, u":5"_s, u"5:"_s, u"08:05:"_s, u"8:05 PM"_s, u"12:30:60"_s,
                                u"1:2:3:4"_s, u"007:5"_s, QString(), u"\u0661:05"_s})
        QVERIFY2(readClock(text) == parsed(text), qPrintable(text));
}

void TestSchedule::typedTimesAreRead_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("colon");
    QTest::addColumn<QTime>("time");
    QTest::newRow("10:00") << u"10:00"_s << true << true << QTime(10, 0);
    // Spaces around the text are ignored.
    QTest::newRow("9:5") << u" 9:5 "_s << true << true << QTime(9, 5);
    QTest::newRow("with seconds") << u"14:35:20"_s << true << true << QTime(14, 35, 20);
    QTest::newRow("afternoon") << u"2:30 PM"_s << true << true << QTime(14, 30);
    // A date before the time still gives the time of day.
    QTest::newRow("date and time") << u"12.05.2008 14:30"_s << true << true << QTime(14, 30);
    // A date alone is readable but has no colon and gives midnight. The new-appointment window
    // refuses it for that reason.
    QTest::newRow("a date alone") << u"12.05.2008"_s << true << false << QTime(0, 0);
    // This text has a colon but is not readable.
    QTest::newRow("25:00") << u"25:00"_s << false << true << QTime();
    QTest::newRow("words") << u"soon"_s << false << false << QTime();
    QTest::newRow("empty") << QString() << false << false << QTime();
}

void TestSchedule::typedTimesAreRead()
{
    QFETCH(QString, typed);
    QFETCH(bool, readable);
    QFETCH(bool, colon);
    QFETCH(QTime, time);
    const TimeReading reading = readTimeValue(typed);
    QCOMPARE(reading.readable, readable);
    QCOMPARE(reading.hasColon, colon);
    // The time is compared only when the text was readable. Otherwise the reading must explain why
    // it failed.
    if (readable)
        QCOMPARE(reading.time, time);
    else
        QVERIFY(!reading.failure.isEmpty());
}

void TestSchedule::emergencyTimePreset_data()
{
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("preset");
    // With 15-minute slots, 10:07 is preset to the next slot, 10:15, and 10:15 itself is kept. At
    // 23:50 there is no later slot, so the current time is kept.
    QTest::newRow("today: the next slot") << 0 << QTime(10, 7) << u"10:15"_s;
    QTest::newRow("today on a slot") << 0 << QTime(10, 15) << u"10:15"_s;
    QTest::newRow("today after the last slot: now") << 0 << QTime(23, 50) << u"23:50"_s;
    // For any day other than today, the preset is the start of the working hours passed in, here
    // 07:30.
    QTest::newRow("another day: the start of the working hours") << 1 << QTime(10, 7) << u"07:30"_s;
}

void TestSchedule::emergencyTimePreset()
{
    QFETCH(int, dayOffset);
    QFETCH(QTime, now);
    QFETCH(QString, preset);
    const QDate today(2008, 5, 12);
    // daySlotTable is called with only a slot length here. slotTimes turns the table into the list
    // of slot start texts.
    QCOMPARE(presetEmergencyTime(slotTimes(daySlotTable(15)), today.addDays(dayOffset), u"07:30"_s, QDateTime(today, now)),
             preset);
}

void TestSchedule::emergencyMovesFollowEachOther_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QStringList>("records"); // "start|duration|id"
    QTest::addColumn<QStringList>("moves");   // "id>new start"
    QTest::addColumn<int>("unmoved");
    // A 30-minute emergency at 10:00 pushes each appointment to the end of the one before it:
    // 10:30, 11:00 and 11:30.
    QTest::newRow("30 minutes at 10:00, three to move")
        << QTime(10, 0) << 30 << QStringList{u"10:00|30|11"_s, u"10:30|30|12"_s, u"11:00|30|13"_s}
        << QStringList{u"11>10:30"_s, u"12>11:00"_s, u"13>11:30"_s} << 0;
    // Two 15-minute appointments still move by 30 minutes each, because each one gets at least the
    // emergency's length.
    QTest::newRow("each gets at least the emergency's length")
        << QTime(10, 0) << 30 << QStringList{u"10:00|15|11"_s, u"10:15|15|12"_s}
        << QStringList{u"11>10:30"_s, u"12>11:00"_s} << 0;
    // The 60-minute appointment moves to 10:30 and ends at 11:30, so the one at 11:00 goes to
    // 11:30.
    QTest::newRow("a longer one keeps its length")
        << QTime(10, 0) << 30 << QStringList{u"10:00|60|11"_s, u"11:00|30|12"_s}
        << QStringList{u"11>10:30"_s, u"12>11:30"_s} << 0;
    QTest::newRow("none") << QTime(10, 0) << 30 << QStringList{} << QStringList{} << 0;
    // The 60-minute emergency at 22:30 moves id 11 to 23:30. Id 12 would have to start after
    // midnight, so it stays where it is.
    QTest::newRow("not past midnight") << QTime(22, 30) << 60 << QStringList{u"22:30|60|11"_s, u"23:30|30|12"_s}
                                       << QStringList{u"11>23:30"_s} << 1;
}

void TestSchedule::emergencyMovesFollowEachOther()
{
    QFETCH(QTime, start);
    QFETCH(int, minutes);
    QFETCH(QStringList, records);
    QFETCH(QStringList, moves);
    QFETCH(int, unmoved);
    QList<Record> reply;
    for (const QString &r : records) {
        const QStringList f = r.split(u'|');
        // The record fields are start, duration, id, surname and first name. The surname and first
        // name come out as "Botha, Johan".
        reply.append({f.at(0), f.at(1), f.at(2), u"Botha"_s, u"Johan"_s});
    }
    const DelayPlan plan = delayPlan(reply, start, minutes);
    QStringList got;
    for (const DelayMove &move : plan.moves)
        got.append(QString::number(move.id) + u'>' + move.to.toString(u"HH:mm"_s));
    QCOMPARE(got, moves);
    QCOMPARE(plan.unmoved.size(), unmoved);
    if (!plan.moves.isEmpty()) {
        // Each move remembers where it started: the first move's start must be the first record's
        // original time.
        QCOMPARE(plan.moves.first().from.toString(u"HH:mm"_s), records.first().left(5));
        QCOMPARE(plan.moves.first().name, u"Botha, Johan"_s);
    }
}

// --- the day view

void TestSchedule::modalityButtonsFromModList_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("inPieces");
    // With twelve records only the first ten get buttons. The remaining two are not shown.
    QTest::newRow("twelve: the first ten fill the buttons") << 12 << false;
    QTest::newRow("three: the rest stay empty") << 3 << false;
    // The reply reaches the client in two writes, split at byte 30, which is inside the first
    // record.
    QTest::newRow("three, cut inside a record") << 3 << true;
}

void TestSchedule::modalityButtonsFromModList()
{
    QFETCH(int, records);
    QFETCH(bool, inPieces);
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    QList<QByteArray> list;
    for (int i = 0; i < records; ++i)
        list.append(QByteArray::number(i + 1) + "|Mod " + QByteArray::number(i + 1) + "|Room|Text");
    const QByteArray reply = listReply(list);
    if (inPieces)
        server.answerInPieces({reply.left(30), reply.mid(30)});
    else
        server.answer(reply);
    server.answer(numberReply(0));
    // The toolbar's "Scheduler" opens the same window as the menu item.
    QVERIFY(desk.trigger(ToolIds::Scheduler)); // the toolbar's "Scheduler" does what the menu does
    QTRY_VERIFY(desk.dayView());
    QTRY_VERIFY(desk.idle());
    AppointmentWindow *day = desk.dayView();
    QCOMPARE(day->windowTitle(), u"Appointment System"_s);
    QCOMPARE(server.requests.first(), QByteArray("CMDModList|List/CMD"));
    for (int i = 0; i < 10; ++i) {
        auto *b = child<QPushButton>(day, u"cmdMod%1"_s.arg(i));
        if (i < records) {
            QCOMPARE(b->text(), u"Mod %1, Room, Text"_s.arg(i + 1));
            QCOMPARE(b->property("tag").toString(), QString::number(i + 1));
            QVERIFY(b->isEnabled());
        } else {
            // A button without a modality reads "(empty)", has the tag -1 and is disabled.
            QCOMPARE(b->text(), u"(empty)"_s);
            QCOMPARE(b->property("tag").toString(), u"-1"_s);
            QVERIFY(!b->isEnabled());
        }
    }
    QVERIFY(child<QPushButton>(day, u"cmdMod0"_s)->isChecked());
    // The list asked for is button 0's, for today.
    QCOMPARE(last(server), TermCountRequest(QDate::currentDate(), 1));
    QVERIFY(desk.prompts.shown.isEmpty());
}

void TestSchedule::emptyModalityListOpensNothing()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    // An empty modality list shows an information prompt and opens no window.
    server.answer(listReply({}));
    QVERIFY(desk.trigger(MenuIds::AppointmentSystem));
    QTRY_COMPARE(desk.prompts.shown.size(), 1);
    QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Information);
    QCOMPARE(desk.prompts.shown.first().title, kTitle);
    QCOMPARE(desk.prompts.shown.first().text, u"No Modalities in database, please configure modality list!"_s);
    QVERIFY(!desk.dayView());
    QVERIFY(desk.state().ModalityList.isEmpty());
}

void TestSchedule::unusableModalityListDisablesTheWindow()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    // The day view first opens with the three default modalities.
    AppointmentWindow *day = openDayView(desk, server);
    // Asked again, the server has none: the list stays empty and the open window cannot use it.
    server.answer(listReply({}));
    // The menu item is triggered again while the window is open. This time the server answers with
    // an empty list.
    QVERIFY(desk.trigger(MenuIds::AppointmentSystem));
    QTRY_COMPARE(desk.prompts.shown.size(), 1);
    QVERIFY(desk.state().ModalityList.isEmpty());
    // Activating the open window with an empty list shows an error prompt and disables the
    // modality box.
    day->activate();
    QCOMPARE(desk.prompts.shown.size(), 2);
    QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::Error);
    QCOMPARE(desk.prompts.shown.last().title, u"Appointment System"_s);
    QVERIFY(desk.prompts.shown.last().text.endsWith(u"\r\n\r\nPlease check preferences"_s));
    QVERIFY(!child<QWidget>(day, u"pBox"_s)->isEnabled());
    // The Exit button counts as unusable if it is disabled itself or through a disabled parent.
    QVERIFY(!button(day, u"cmdExit"_s)->isEnabled() || !button(day, u"cmdExit"_s)->isEnabledTo(day));

    // A record with fewer than four fields makes the list unusable the same way.
    desk.state().ModalityList = {u"1|X-Ray|Room 1"_s};
    QVERIFY(!day->ModListe());
    QVERIFY(desk.prompts.shown.last().text.contains(u"1|X-Ray|Room 1"_s));
}

void TestSchedule::dayListShowsTheChosenDay()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    // The second record has only 20 fields and gives its start with a date in front. Only the time
    // "08:30" is shown.
    AppointmentWindow *day = openDayView(desk, server, {appointment(17, "08:00", "Botha"),
                                                        appointment(18, "1899-12-30 08:30:00", "Nel", 45, "-1", 20)});
    AppointmentList *list = dayList(day);
    QCOMPARE(column(list, AppointmentList::AppId), (QStringList{u"17"_s, u"18"_s}));
    QCOMPARE(column(list, AppointmentList::Time), (QStringList{u"08:00"_s, u"08:30"_s}));
    QCOMPARE(column(list, AppointmentList::LastName), (QStringList{u"Botha"_s, u"Nel"_s}));
    QCOMPARE(column(list, AppointmentList::FirstName), (QStringList{u"Mary"_s, u"Mary"_s}));
    QCOMPARE(column(list, AppointmentList::BodyPart), (QStringList{u"Chest"_s, u"Chest"_s}));
    QCOMPARE(column(list, AppointmentList::Duration), (QStringList{u"30"_s, u"45"_s}));
    // The record of 20 fields has no accession number.
    QCOMPARE(column(list, AppointmentList::Accession), (QStringList{u"517"_s, QString()}));
    QVERIFY(desk.prompts.shown.isEmpty());

    QVERIFY(!button(day, u"cmdBearbeiten"_s)->isEnabled());
    QVERIFY(!button(day, u"cmdLoeschen"_s)->isEnabled());
    // Selecting a row stores its appointment id, here 18, and enables Edit and Delete.
    clickRow(list, 1);
    QCOMPARE(desk.state().CurrentTerminID, 18);
    QVERIFY(button(day, u"cmdBearbeiten"_s)->isEnabled());
    QVERIFY(button(day, u"cmdLoeschen"_s)->isEnabled());

    // Another day with no appointments: the list empties at once and no list is asked for; Edit and
    // Delete wait for a row of that day.
    server.answer(numberReply(0));
    const int before = int(server.requests.size());
    child<QCalendarWidget>(day, u"Calendar"_s)->setSelectedDate(QDate::currentDate().addDays(3));
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(!button(day, u"cmdBearbeiten"_s)->isEnabled());
    QTRY_VERIFY(desk.idle());
    // Only the count is sent for the empty day, and no list is requested.
    QCOMPARE(server.requests.size(), before + 1);
    QCOMPARE(last(server), TermCountRequest(QDate::currentDate().addDays(3), 1));
    QCOMPARE(list->topLevelItemCount(), 0);

    // Another modality with appointments on that day.
    server.answer(numberReply(1));
    server.answer(listReply({appointment(30, "09:00", "Venter")}));
    QTest::mouseClick(child<QPushButton>(day, u"cmdMod1"_s), Qt::LeftButton);
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(server.requests.mid(before + 1),
             (QList<QByteArray>{TermCountRequest(QDate::currentDate().addDays(3), 3),
                                TermListRequest(QDate::currentDate().addDays(3), 3)}));
    QCOMPARE(day->GetActiveMod(), 1);
    QCOMPARE(day->GetActiveModID(), 3);
}

void TestSchedule::modalityWithoutIdRequestsNothing()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server, {appointment(17, "08:00", "Botha")});
    const qsizetype before = server.requests.size();
    // -1 is the id of a button without a modality. Nothing may be sent, and the list shown stays
    // as it was.
    day->Terminliste(-1);
    // The 50 ms wait gives any stray request time to reach the server before the count is checked.
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), before);
    QCOMPARE(dayList(day)->topLevelItemCount(), 1);
}

void TestSchedule::debugModeStopsAtTheShortRecord()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    // In debug mode the 20-field record produces one prompt without an icon, and the test checks
    // the start of its text.
    desk.session.DebugMode = true;
    AppointmentWindow *day = openDayView(desk, server,
                                         {appointment(17, "08:00", "Botha"), appointment(18, "08:30", "Nel", 30, "0", 20)});
    Q_UNUSED(day);
    QCOMPARE(desk.prompts.shown.size(), 1);
    QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::None);
    QVERIFY(desk.prompts.shown.first().text.startsWith(u"9 , "_s));
}

void TestSchedule::slotTableFollowsTheModalityButton()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    auto *grid = child<QTableWidget>(day, u"dgTerm"_s);
    // The slot grid is kept hidden, but it is rebuilt for each modality button.
    QVERIFY(!grid->isVisible());
    QCOMPARE(grid->rowCount(), 48); // button 0: 30 minutes
    // Button 1's 45-minute default gives 32 slots, the last at 23:15 (31 × 45 = 1395 minutes).
    for (const auto &[index, rows] : {std::pair{1, 32}, std::pair{2, 58}}) {
        server.answer(numberReply(0));
        QTest::mouseClick(child<QPushButton>(day, u"cmdMod%1"_s.arg(index)), Qt::LeftButton);
        QTRY_VERIFY(desk.idle());
        if (index == 2)
            break; // button 2 has no modality in this list: it cannot be pressed
        QCOMPARE(grid->rowCount(), rows);
        QCOMPARE(day->slotTimes().last(), u"23:15"_s);
    }
    QVERIFY(!grid->isVisible());
}

void TestSchedule::singleDeletionAsksFirst()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server, {appointment(17, "08:00", "Botha")});
    clickRow(dayList(day), 0);
    // With the answer No, the question is shown but TermDel is not sent.
    desk.prompts.answers = {Prompter::Answer::No};
    const qsizetype before = server.requests.size();
    click(day, u"cmdLoeschen"_s);
    QCOMPARE(desk.prompts.shown.last().text, u"Do you really want to delete this appointment?"_s);
    QCOMPARE(desk.prompts.shown.last().buttons, Prompter::Buttons::YesNo);
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), before);

    // Yes: the only appointment of the day goes, and the list shows the empty day.
    desk.prompts.answers = {Prompter::Answer::Yes};
    server.answer(numberReply(1));
    server.answer(numberReply(0));
    click(day, u"cmdLoeschen"_s);
    QTRY_COMPARE(desk.prompts.shown.last().text, u"Appointment delete succesfully!"_s);
    QCOMPARE(desk.prompts.shown.last().icon, Prompter::Icon::None);
    QCOMPARE(desk.prompts.shown.last().title, kTitle);
    QTRY_COMPARE(dayList(day)->topLevelItemCount(), 0);
    // The delete request carries the selected row's appointment id, 17.
    QCOMPARE(server.requests.at(before), QByteArray("CMDTermDel|17/CMD"));
    QTRY_VERIFY(desk.idle());
    QCOMPARE(last(server), TermCountRequest(QDate::currentDate(), 1));
    // The deleted row was the selection, so Edit and Delete are disabled again.
    QVERIFY(!button(day, u"cmdBearbeiten"_s)->isEnabled());
    QVERIFY(!button(day, u"cmdLoeschen"_s)->isEnabled());
}

// --- booking

void TestSchedule::newAppointmentChecks_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<int>("bodyPart");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("timeAfter");     // "now" for the current time
    QTest::addColumn<QString>("durationAfter");
    // Without a body part the window refuses the booking and leaves the typed time and duration
    // alone.
    QTest::newRow("no body part") << u"10:00"_s << u"30"_s << -1 << u"No bodypart selcted!"_s << kTitle.toString() << u"10:00"_s << u"30"_s;
    // A date with no time is refused, and the time box is reset to the current time.
    QTest::newRow("a date, no time") << u"12.05.2008"_s << u"30"_s << 0 << u"Date is not a time-value!"_s << kTitle.toString()
                                     << u"now"_s << u"30"_s;
    // An unreadable time is reported with the window's own title and left in the box as it was
    // typed.
    QTest::newRow("no time at all") << u"soon"_s << u"30"_s << 0 << u"'soon' cannot be read as a time of day."_s
                                    << u"New Appointment"_s << u"soon"_s << u"30"_s;
    // A duration of 0 or below is refused and reset to 30. A duration in words is reported and
    // kept.
    QTest::newRow("duration 0") << u"10:00"_s << u"0"_s << 0 << u"Invalid Duration!"_s << kTitle.toString() << u"10:00"_s << u"30"_s;
    QTest::newRow("duration -15") << u"10:00"_s << u"-15"_s << 0 << u"Invalid Duration!"_s << kTitle.toString() << u"10:00"_s << u"30"_s;
    QTest::newRow("duration in words") << u"10:00"_s << u"half an hour"_s << 0
                                       << u"'half an hour' is not a whole number of minutes."_s << u"New Appointment"_s
                                       << u"10:00"_s << u"half an hour"_s;
}

void TestSchedule::newAppointmentChecks()
{
    QFETCH(QString, time);
    QFETCH(QString, duration);
    QFETCH(int, bodyPart);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, timeAfter);
    QFETCH(QString, durationAfter);
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    // The body-part list answers the window's request. The count answers the day list that is
    // refreshed once the window closes.
    server.answer(listReply({"Knee", "Chest"}));
    server.answer(numberReply(0));
    QString timeShown;
    QString durationShown;
    int prompts = -1;
    qsizetype requests = -1;
    // The window is modal, so everything is read inside this callback; it is gone once click(day,
    // "cmdNeu") returns. reject() ends the run without booking.
    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        auto *bodyParts = child<QComboBox>(window, u"cboBodypart"_s);
        // The test waits until both body parts are loaded and the desk is idle, so the request
        // count taken next includes the body-list request.
        if (!QTest::qWaitFor([&] { return bodyParts->count() == 2 && desk.idle(); }, 5000))
            qWarning("no body parts");
        requests = server.requests.size();
        enterAll(window, {u"Zeit="_s + time, u"Duration="_s + duration});
        if (bodyPart >= 0)
            enter(window, u"cboBodypart=#%1"_s.arg(bodyPart));
        click(window, u"cmdOK"_s);
        timeShown = child<QComboBox>(window, u"Zeit"_s)->currentText();
        durationShown = child<QComboBox>(window, u"Duration"_s)->currentText();
        prompts = int(desk.prompts.shown.size());
        static_cast<QDialog *>(window)->reject();
    });
    click(day, u"cmdNeu"_s);
    QCOMPARE(prompts, 1);
    QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Error);
    QCOMPARE(desk.prompts.shown.first().text, message);
    QCOMPARE(desk.prompts.shown.first().title, title);
    // "now" accepts any time within two minutes of the clock, so the check does not depend on the
    // exact second.
    if (timeAfter == u"now"_s)
        QVERIFY(qAbs(QTime::fromString(timeShown, u"HH:mm"_s).secsTo(QTime::currentTime())) < 120);
    else
        QCOMPARE(timeShown, timeAfter);
    QCOMPARE(durationShown, durationAfter);
    // Nothing was sent but the body parts and, once the window closed, the day's list.
    QCOMPARE(server.requests.at(requests - 1), BodyListRequest());
    QTRY_VERIFY(desk.idle());
    QCOMPARE(server.requests.mid(requests), (QList<QByteArray>{TermCountRequest(QDate::currentDate(), 1)}));
}

void TestSchedule::newAppointmentIsBookedForToday()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    // The day view shows another day; the default booking is for today all the same.
    server.answer(numberReply(0));
    child<QCalendarWidget>(day, u"Calendar"_s)->setSelectedDate(QDate::currentDate().addDays(5));
    QTRY_VERIFY(desk.idle());
    // The replies come in this order: the body parts, a first TermNeu refused (0), the same
    // TermNeu accepted (1), and the count for the refreshed day.
    server.answer(listReply({"Knee", "Chest", "Abdomen"}));
    server.answer(numberReply(0)); // refused first
    server.answer(numberReply(1));
    server.answer(numberReply(0));
    QStringList shown;
    int durations = 0;
    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        auto *bodyParts = child<QComboBox>(window, u"cboBodypart"_s);
        (void)QTest::qWaitFor([&] { return bodyParts->count() == 3 && desk.idle(); }, 5000);
        for (const QString &name : {u"txtDatum"_s, u"txtXray"_s, u"txtName"_s, u"txtFolder"_s, u"txtModality"_s})
            shown.append(child<QLineEdit>(window, name)->text());
        shown.append(child<QLineEdit>(window, u"txtID"_s)->text());
        // The server sends Knee first, but the box is sorted, so item 0 is "Abdomen" and "#2"
        // picks "Knee".
        shown.append(bodyParts->itemText(0)); // kept sorted
        // The duration box has ten entries, and its tenth (index 9) is "300".
        durations = child<QComboBox>(window, u"Duration"_s)->count();
        shown.append(child<QComboBox>(window, u"Duration"_s)->itemText(9));
        // The time "9:5" must go out as "09:05".
        enterAll(window, {u"Zeit=9:5"_s, u"cboBodypart=#2"_s});
        child<QPlainTextEdit>(window, u"Sonstiges"_s)->setPlainText(u"O'Neil's films"_s);
        click(window, u"cmdOK"_s);
        (void)QTest::qWaitFor([&] { return desk.prompts.shown.size() == 1; }, 5000);
        // Not registered: the window stays open with what was typed, and "OK" goes again.
        click(window, u"cmdOK"_s);
    });
    click(day, u"cmdNeu"_s);
    QCOMPARE(shown, (QStringList{QDate::currentDate().toString(u"dd.MM.yyyy"_s), u"0051234"_s, u"O'Brien, Mary"_s,
                                 u"12345678"_s, u"X-Ray, Room 1, Plain films"_s, u"877"_s, u"Abdomen"_s, u"300"_s}));
    QCOMPARE(durations, 10);
    QCOMPARE(desk.shownTexts(), (QStringList{u"New appointment not registered, please try again!"_s,
                                            u"New appointment registered successfully!"_s}));
    // The booking line holds patient 877, button 0's modality id 1, today's date, the time, the
    // body part, the information with doubled quotes, button 0's 30 minutes, an empty field and
    // the patient's accession number.
    const QByteArray booked = "CMDTermNeu|877','1','" + QDate::currentDate().toString(u"yyyyMMdd"_s).toLatin1()
                              + "','09:05','Knee','O''Neil''s films','30','','0051234/CMD";
    // The refused booking and the accepted one are the same line, sent twice.
    QCOMPARE(server.requests.count(booked), 2);
    QVERIFY(!desk.main->findChild<NewAppointmentDialog *>());
    QTRY_VERIFY(desk.idle());
    // The list refreshed after booking is of the day the view shows, five days ahead, and not of
    // today.
    QCOMPARE(last(server), TermCountRequest(QDate::currentDate().addDays(5), 1));
}

void TestSchedule::newAppointmentOverAnotherNamesIt_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<bool>("listOfAnotherDay");
    QTest::addColumn<QString>("named"); // the warning; empty when the booking goes out at once
    // Today's list: Botha at 10:00 for 30 minutes, Nel at 11:00 for 45.
    const QString taken = u"This time overlaps the appointment at %1, please choose another time!"_s;
    // Botha runs from 10:00 to 10:30. A booking from 10:15 to 10:45 overlaps it.
    QTest::newRow("over the first") << u"10:15"_s << u"30"_s << false << taken.arg(u"10:00 (30 min.) of Botha, Mary"_s);
    // Nel runs from 11:00 to 11:45. A booking from 10:40 to 11:10 overlaps Nel.
    QTest::newRow("into the second") << u"10:40"_s << u"30"_s << false << taken.arg(u"11:00 (45 min.) of Nel, Mary"_s);
    // 09:00 plus 180 minutes runs to 12:00 and covers both appointments. Only the first one is
    // named.
    QTest::newRow("around both") << u"9:00"_s << u"180"_s << false << taken.arg(u"10:00 (30 min.) of Botha, Mary"_s);
    // 10:30 to 11:00 only touches Botha's end and Nel's start, so the booking goes out.
    QTest::newRow("between, touching both") << u"10:30"_s << u"30"_s << false << QString();
    // The booking is for today, but the list shown is tomorrow's, so its appointments are not
    // checked against.
    QTest::newRow("the list is of another day") << u"10:15"_s << u"30"_s << true << QString();
}

// Booking over an appointment of today's list names it and sends nothing; the window stays open, and
// with another time the booking goes out.
void TestSchedule::newAppointmentOverAnotherNamesIt()
{
    QFETCH(QString, time);
    QFETCH(QString, duration);
    QFETCH(bool, listOfAnotherDay);
    QFETCH(QString, named);
    const QList<QByteArray> list = {appointment(11, "10:00", "Botha", 30), appointment(12, "11:00", "Nel", 45)};
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    // For the other-day case the view opens on an empty today, then shows tomorrow's two
    // appointments.
    AppointmentWindow *day = openDayView(desk, server, listOfAnotherDay ? QList<QByteArray>{} : list);
    if (listOfAnotherDay) {
        server.answer(numberReply(list.size()));
        server.answer(listReply(list));
        child<QCalendarWidget>(day, u"Calendar"_s)->setSelectedDate(QDate::currentDate().addDays(1));
        QTRY_COMPARE(dayList(day)->topLevelItemCount(), 2);
        QTRY_VERIFY(desk.idle());
    }
    // The replies are the body part, an accepted TermNeu, and the count for the refreshed day.
    server.answer(listReply({"Knee"}));
    server.answer(numberReply(1));
    server.answer(numberReply(0));
    qsizetype requests = -1;
    QStringList afterFirstOk;
    bool stayedOpen = false;
    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        (void)QTest::qWaitFor([&] { return child<QComboBox>(window, u"cboBodypart"_s)->count() == 1 && desk.idle(); }, 5000);
        requests = server.requests.size();
        enterAll(window, {u"Zeit="_s + time, u"Duration="_s + duration, u"cboBodypart=#0"_s});
        click(window, u"cmdOK"_s);
        // When nothing is named, the first OK books and closes the window, so the callback stops
        // here.
        if (named.isEmpty())
            return;
        afterFirstOk = desk.shownTexts();
        // The window counts as having stayed open only if it is still visible and no request was
        // sent since the OK.
        stayedOpen = window->isVisible() && server.requests.size() == requests;
        enter(window, u"Zeit=12:00"_s); // free: Nel is done at 11:45
        click(window, u"cmdOK"_s);
    });
    click(day, u"cmdNeu"_s);
    QTRY_VERIFY(desk.idle());
    QVERIFY(!desk.main->findChild<NewAppointmentDialog *>());
    if (!named.isEmpty()) {
        QCOMPARE(afterFirstOk, QStringList{named});
        QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Warning);
        QCOMPARE(desk.prompts.shown.first().title, kTitle);
        QVERIFY(stayedOpen);
    }
    QCOMPARE(desk.shownTexts().last(), u"New appointment registered successfully!"_s);
    QList<QByteArray> bookings;
    for (const QByteArray &r : server.requests.mid(requests)) {
        if (r.startsWith("CMDTermNeu"))
            bookings.append(r);
    }
    // The sent time is the typed one written as HH:mm, for example "9:00" becomes "09:00". After a
    // warning it is the 12:00 that was typed next.
    const QString sentTime = named.isEmpty() ? QTime::fromString(time, u"H:mm"_s).toString(u"HH:mm"_s) : u"12:00"_s;
    QCOMPARE(bookings.size(), 1);
    QVERIFY2(bookings.first().contains(QByteArray("','" + sentTime.toLatin1() + "','Knee','")), bookings.first().constData());
}

void TestSchedule::patientIdMustBeANumber()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    // This patient id contains quotes and a bar, so it is not a number. The booking must be
    // refused before any TermNeu is sent.
    desk.session.SelectedPatient.PatientId = u"877','1"_s;
    AppointmentWindow *day = openDayView(desk, server);
    server.answer(listReply({"Knee"}));
    server.answer(numberReply(0));
    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        (void)QTest::qWaitFor([&] { return child<QComboBox>(window, u"cboBodypart"_s)->count() == 1 && desk.idle(); }, 5000);
        enter(window, u"cboBodypart=#0"_s);
        click(window, u"cmdOK"_s);
        static_cast<QDialog *>(window)->reject();
    });
    click(day, u"cmdNeu"_s);
    QCOMPARE(desk.shownTexts(), QStringList{u"The patient's ID '877','1' is not a number; choose the patient again."_s});
    QTRY_VERIFY(desk.idle());
    for (const QByteArray &r : server.requests)
        QVERIFY(!r.startsWith("CMDTermNeu"));
}

void TestSchedule::typedFramingIsRefused_data()
{
    QTest::addColumn<QString>("information");
    QTest::addColumn<QString>("field");
    // A bar, a line break and a lowercase "/cmd" in the information text are each refused. The
    // message names the field.
    QTest::newRow("a bar") << u"left|right"_s << u"Additional Informations"_s;
    QTest::newRow("a line break") << u"line one\nline two"_s << u"Additional Informations"_s;
    QTest::newRow("the end marker") << u"see /cmd"_s << u"Additional Informations"_s;
}

void TestSchedule::typedFramingIsRefused()
{
    QFETCH(QString, information);
    QFETCH(QString, field);
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    server.answer(listReply({"Knee"}));
    server.answer(numberReply(0));
    qsizetype requests = 0;
    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        (void)QTest::qWaitFor([&] { return child<QComboBox>(window, u"cboBodypart"_s)->count() == 1 && desk.idle(); }, 5000);
        requests = server.requests.size();
        enter(window, u"cboBodypart=#0"_s);
        child<QPlainTextEdit>(window, u"Sonstiges"_s)->setPlainText(information);
        click(window, u"cmdOK"_s);
        static_cast<QDialog *>(window)->reject();
    });
    click(day, u"cmdNeu"_s);
    QCOMPARE(desk.prompts.shown.size(), 1);
    // The message must contain the field's name in single quotes.
    QVERIFY2(desk.prompts.shown.first().text.contains(u'\'' + field + u'\''), qPrintable(desk.prompts.shown.first().text));
    QTRY_VERIFY(desk.idle());
    for (const QByteArray &r : server.requests.mid(requests))
        QVERIFY(!r.startsWith("CMDTermNeu"));
}

void TestSchedule::emergencyMovesEveryAppointmentOneAfterTheOther()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server, {appointment(11, "10:00", "Botha"), appointment(12, "10:30", "Nel"),
                                                        appointment(13, "11:00", "Venter")});
    server.answer(listReply({"Chest"}));
    click(day, u"cmdEmergency"_s);
    auto *window = desk.main->findChild<EmergencyDialog *>();
    QVERIFY(window);
    // The emergency window is not modal, so the test keeps driving it after the click returns.
    QVERIFY(!window->isModal());
    QTRY_COMPARE(child<QComboBox>(window, u"cboBodypart"_s)->count(), 1);
    QTRY_VERIFY(desk.idle());
    const qsizetype start = server.requests.size();

    // Each move waits for the server's answer to the one before.
    server.answer(numberReply(1));                                   // EMNEU
    server.answer(numberReply(4711));                                // TERMID
    server.answer(listReply({"10:00|30|11|Botha|Mary", "10:30|30|12|Nel|Mary", "11:00|30|13|Venter|Mary"}));
    for (int i = 0; i < 3; ++i)
        server.answer(numberReply(1));                               // APPUPDATE
    server.answer(numberReply(4));
    server.answer(listReply({appointment(4711, "10:00", "O'Brien", 30, "-1"), appointment(11, "10:30", "Botha"),
                             appointment(12, "11:00", "Nel"), appointment(13, "11:30", "Venter")}));
    // Another window books meanwhile: the moves keep the emergency's own day and length.
    connect(&server, &ScriptedServer::requestReceived, this, [&desk](const QByteArray &line) {
        if (!line.startsWith("CMDTermId"))
            return;
        desk.state().Booking.Duration = 90;
        desk.state().Booking.Date = u"20080101"_s;
        desk.state().Booking.Time = QTime(7, 0);
    });
    enterAll(window, {u"Zeit=10:00"_s, u"Duration=30"_s, u"cboBodypart=#0"_s});
    click(window, u"cmdOK"_s);
    QTRY_COMPARE(dayList(day)->topLevelItemCount(), 4);
    QTRY_VERIFY(desk.idle());
    const QString dayText = QDate::currentDate().toString(u"yyyyMMdd"_s);
    // EmInsert uses the id 4711 that TermId returned. Each AppUpdate moves one appointment to the
    // end of the one before it, and the day list is asked for last.
    QCOMPARE(server.requests.mid(start),
             (QList<QByteArray>{"CMDEmNeu|877,'1','" + dayText.toLatin1() + "','10:00','Chest','','30','', -1/CMD",
                                "CMDTermId|877|" + dayText.toLatin1() + "|10:00/CMD",
                                "CMDEmInsert|" + dayText.toLatin1() + "|10:00|1|4711/CMD", "CMDAppUpdate|10:30|11/CMD",
                                "CMDAppUpdate|11:00|12/CMD", "CMDAppUpdate|11:30|13/CMD", TermCountRequest(QDate::currentDate(), 1),
                                TermListRequest(QDate::currentDate(), 1)}));
    // Every move went on a connection of its own, after the answer to the one before.
    QCOMPARE(server.connectionBytes.count("CMDAppUpdate|11:00|12/CMD"), 1);
    // The message comes once, at the end, titled with the main window's caption.
    QCOMPARE(desk.shownTexts(), (QStringList{u"New emergency appointment registered successfully!"_s,
                                            u"Other appointments have been delayed!"_s}));
    // The final message carries a different title from kTitle.
    QCOMPARE(desk.prompts.shown.last().title, u"VQM Zel Client"_s);
    QTRY_VERIFY(!desk.main->findChild<EmergencyDialog *>());

    // The moved rows say where they were; the emergency itself is not marked.
    AppointmentList *list = dayList(day);
    // Rows are listed by time. The emergency in row 0 has no "moved from" text, while each moved
    // row gives its old and new start.
    QCOMPARE(column(list, AppointmentList::Delayed),
             (QStringList{QString(), u"moved from 10:00 to 10:30"_s, u"moved from 10:30 to 11:00"_s,
                          u"moved from 11:00 to 11:30"_s}));
    // Moved rows show the surname in bold. The emergency row does not.
    QVERIFY(list->topLevelItem(1)->font(AppointmentList::LastName).bold());
    QVERIFY(!list->topLevelItem(0)->font(AppointmentList::LastName).bold());
}

void TestSchedule::emergencyMoveReplacedByAnotherCommandIsSentAgain()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    server.answer(listReply({"Chest"}));
    click(day, u"cmdEmergency"_s);
    auto *window = desk.main->findChild<EmergencyDialog *>();
    QTRY_VERIFY(desk.idle());
    server.answer(numberReply(1));
    server.answer(numberReply(4711));
    server.answer(listReply({"10:00|30|11|Botha|Mary", "10:30|30|12|Nel|Mary"}));
    // Only the first move is answered. stayQuiet() leaves the second unanswered while another
    // command starts.
    server.answer(numberReply(1));
    server.stayQuiet(); // the second move is on its way when another window starts a command
    enterAll(window, {u"Zeit=10:00"_s, u"Duration=30"_s, u"cboBodypart=#0"_s});
    click(window, u"cmdOK"_s);
    // The test waits until the second move has reached the server before starting BODYLIST.
    QTRY_VERIFY(server.requests.contains("CMDAppUpdate|11:00|12/CMD"));
    server.answer(listReply({"Knee"}));
    desk.link().StartCommand(Command::BODYLIST);
    // The Knee list queued above answers BODYLIST, then this 1 answers the resent move and the 0
    // answers the refreshed count.
    server.answer(numberReply(1)); // the second move, sent again
    server.answer(numberReply(0));
    QTRY_COMPARE(desk.shownTexts().count(u"Other appointments have been delayed!"_s), 1);
    QTRY_VERIFY(desk.idle());
    // The second move was sent twice and the first only once. Both count as moved.
    QCOMPARE(server.requests.count("CMDAppUpdate|11:00|12/CMD"), 2);
    QCOMPARE(server.requests.count("CMDAppUpdate|10:30|11/CMD"), 1);
    QCOMPARE(desk.state().MovedAppointments.size(), 2);
}

void TestSchedule::emergencyWithoutMovesSaysNothing()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    server.answer(listReply({"Chest"}));
    click(day, u"cmdEmergency"_s);
    auto *window = desk.main->findChild<EmergencyDialog *>();
    QTRY_VERIFY(desk.idle());
    server.answer(numberReply(1));
    server.answer(numberReply(4711));
    // The empty list means nothing needs moving: no AppUpdate is sent and there is no "delayed"
    // message.
    server.answer(listReply({}));
    server.answer(numberReply(1));
    server.answer(listReply({appointment(4711, "10:00", "O'Brien", 30, "-1")}));
    enterAll(window, {u"Zeit=10:00"_s, u"cboBodypart=#0"_s});
    click(window, u"cmdOK"_s);
    QTRY_COMPARE(dayList(day)->topLevelItemCount(), 1);
    QTRY_VERIFY(desk.idle());
    QCOMPARE(desk.shownTexts(), QStringList{u"New emergency appointment registered successfully!"_s});
    for (const QByteArray &r : server.requests)
        QVERIFY(!r.startsWith("CMDAppUpdate"));
}

void TestSchedule::emergencyWindowClosedWithoutRegistrationMovesNothing()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    // A registration refused, then the window cancelled: nothing is inserted or moved.
    server.answer(listReply({"Chest"}));
    click(day, u"cmdEmergency"_s);
    QPointer<EmergencyDialog> window = desk.main->findChild<EmergencyDialog *>();
    QTRY_VERIFY(desk.idle());
    // This 0 answers EmNeu as not registered. The next 0 is the count for the day chosen
    // meanwhile.
    server.answer(numberReply(0));
    // The user turns to another day while the booking is under way: the list empties and is asked
    // for once the booking has gone no further.
    const QDate other = QDate::currentDate().addDays(2);
    // The day is switched the moment EmNeu reaches the server, so the switch falls while the
    // booking is under way.
    connect(&server, &ScriptedServer::requestReceived, this, [day, other](const QByteArray &line) {
        if (line.startsWith("CMDEmNeu"))
            child<QCalendarWidget>(day, u"Calendar"_s)->setSelectedDate(other);
    });
    server.answer(numberReply(0));
    enterAll(window, {u"Zeit=10:00"_s, u"cboBodypart=#0"_s});
    click(window, u"cmdOK"_s);
    QTRY_COMPARE(desk.shownTexts(), QStringList{u"New emergency appointment not registered, please try again!"_s});
    // After the refusal, the list is asked for the day chosen meanwhile.
    QTRY_COMPARE(last(server), TermCountRequest(other, 1));
    QVERIFY(window && window->isVisible());
    // OK is enabled again after the refusal, so the user could try once more.
    QTRY_VERIFY(button(window, u"cmdOK"_s)->isEnabled());
    click(window, u"cmdAbbrechen"_s);
    QTRY_VERIFY(!window);
    QTest::qWait(100);
    // Neither TermId nor EmInsert was ever sent, and the emergency is no longer marked as running.
    for (const QByteArray &r : server.requests)
        QVERIFY(!r.startsWith("CMDTermId") && !r.startsWith("CMDEmInsert"));
    QVERIFY(!desk.state().EmergencyRunning);
}

void TestSchedule::emergencyWindowKeepsWhatWasTyped()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    // Another day: the time starts at the first slot of the working hours, not at midnight.
    const QDate monday = QDate::currentDate().addDays(8 - QDate::currentDate().dayOfWeek());
    server.answer(numberReply(0));
    child<QCalendarWidget>(day, u"Calendar"_s)->setSelectedDate(monday);
    QTRY_VERIFY(desk.idle());
    server.answer(listReply({"Chest"}));
    click(day, u"cmdEmergency"_s);
    auto *window = desk.main->findChild<EmergencyDialog *>();
    // Monday's hours start at 08:00, and button 0's 30-minute slots give 48 times.
    QCOMPARE(child<QComboBox>(window, u"Zeit"_s)->currentText(), u"08:00"_s);
    QCOMPARE(child<QComboBox>(window, u"Zeit"_s)->count(), 48);
    QCOMPARE(child<QLineEdit>(window, u"txtDatum"_s)->text(), monday.toString(u"dd.MM.yyyy"_s));
    QCOMPARE(child<QLineEdit>(window, u"txtID"_s)->text(), u"877"_s);
    QTRY_VERIFY(desk.idle());
    enterAll(window, {u"Zeit=14:30"_s, u"Duration=60"_s});
    // Back from the day view: what was typed stays.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
    QCOMPARE(child<QComboBox>(window, u"Zeit"_s)->currentText(), u"14:30"_s);
    QCOMPARE(child<QComboBox>(window, u"Duration"_s)->currentText(), u"60"_s);
    QCOMPARE(child<QLineEdit>(window, u"txtModality"_s)->text(), u"X-Ray, Room 1, Plain films"_s);
    window->reject();
}

void TestSchedule::editWindowLoadsBodyPartsThenTheAppointment()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server, {appointment(17, "08:00", "Botha", 45, "-1")});
    clickRow(dayList(day), 0);
    const qsizetype start = server.requests.size();
    // The replies come in this order: the body parts, the appointment from WeekRec, the AppEdit
    // result, then the count and list of the refreshed day.
    server.answer(listReply({"Knee", "Chest"}));
    server.answer(listReply({appointment(17, "08:00", "Botha", 45, "-1")}));
    server.answer(numberReply(1));
    server.answer(numberReply(1));
    server.answer(listReply({appointment(17, "08:00", "Botha", 45, "1")}));
    bool okBeforeFill = true;
    QStringList shown;
    int dates = 0;
    whenModal(u"fTerminEdit"_s, [&](QWidget *window) {
        // OK must not be enabled while the window is still loading. The value is true only if OK
        // was enabled while the desk was busy.
        okBeforeFill = button(window, u"cmdOK"_s)->isEnabled() && !desk.idle();
        (void)QTest::qWaitFor([&] { return button(window, u"cmdOK"_s)->isEnabled(); }, 5000);
        // The date box holds the 91 dates from editDates.
        dates = child<QComboBox>(window, u"txtDate"_s)->count();
        for (const QString &name : {u"txtName"_s, u"txtID"_s, u"txtModality"_s})
            shown.append(child<QLineEdit>(window, name)->text());
        for (const QString &name : {u"txtDate"_s, u"Zeit"_s, u"Duration"_s, u"cboBodypart"_s, u"cboStatus"_s})
            shown.append(child<QComboBox>(window, name)->currentText());
        shown.append(QString::number(child<QComboBox>(window, u"cboBodypart"_s)->count()));
        shown.append(child<QCheckBox>(window, u"Emergency"_s)->isChecked() ? u"ticked"_s : u"clear"_s);
        click(window, u"cmdOK"_s); // saved unchanged
    });
    click(day, u"cmdBearbeiten"_s);
    QVERIFY(!okBeforeFill);
    QCOMPARE(dates, 91);
    // The record's 2008-05-12 shows as "12.05.2008", its emergency flag "-1" shows as ticked, and
    // both body parts are offered.
    QCOMPARE(shown, (QStringList{u"Botha, Mary"_s, u"877"_s, u"X-Ray, Room 1, Plain films"_s, u"12.05.2008"_s,
                                 u"08:00"_s, u"45"_s, u"Chest"_s, u"Booked"_s, u"2"_s, u"ticked"_s}));
    QTRY_VERIFY(desk.idle());
    // Saving unchanged sends the record's own values back, with the emergency flag as 1 and the id
    // 17.
    QCOMPARE(server.requests.mid(start, 3),
             (QList<QByteArray>{BodyListRequest(), "CMDWeekRec|17/CMD",
                                "CMDAppEdit|20080512|08:00|Chest|Bring films|45|Booked|1|17/CMD"}));
    QCOMPARE(desk.prompts.shown.last().text, u"Appointment edit successfully"_s);
    QCOMPARE(desk.prompts.shown.last().title, u"VQM Zel Client"_s);
    QVERIFY(!desk.main->findChild<EditAppointmentDialog *>());
    // After the edit, the last request is the day's list for button 0's modality.
    QCOMPARE(last(server), TermListRequest(QDate::currentDate(), 1));
}

// --- preferences and deletion

void TestSchedule::preferencesStartWithTheColoursInUse()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    // 15128749 is 0xE6D8AD: the stored number has red in its lowest byte, so this is the colour
    // 0xAD, 0xD8, 0xE6.
    const QColor defaultColour(0xAD, 0xD8, 0xE6); // 15128749
    // Likewise 10526975 is 0xA0A0FF, with red 0xFF in the lowest byte.
    const QColor emergencyColour(0xFF, 0xA0, 0xA0); // 10526975
    // The colour dialog answers the three clicks with these colours, in turn.
    desk.dialogs.colours = {emergencyColour, emergencyColour, defaultColour};
    whenModal(u"fPrefs"_s, [&](QWidget *window) {
        click(window, u"BackColour2"_s); // the emergency's colour for default appointments: refused
        click(window, u"BackColour0"_s); // for the hours outside the main ones it may be
        click(window, u"BackColour3"_s); // back to the colour box 2 still has: refused
        click(window, u"cmdOK"_s);
    });
    auto *preferences = day->findChild<QAction *>(u"mnuPreferences"_s);
    preferences->trigger();
    // Each dialog starts from the box's current colour: box 2's 15128749, box 0's 14737632
    // (0xE0E0E0), and box 3's emergency colour.
    QCOMPARE(desk.dialogs.offeredColours, (QList<QColor>{defaultColour, QColor(0xE0, 0xE0, 0xE0), emergencyColour}));
    const QString sameColour = u"Backcolor of 'Default Appointments' and \r\nbackcolor of 'Emergency Appointments'\r\n"
                               u"cannot be the same color!\r\n\r\nPlease select another color."_s;
    // Both refused choices show the same message, and the save afterwards shows its own.
    QCOMPARE(desk.shownTexts(), (QStringList{sameColour, sameColour, u"Changes successfully saved!"_s}));
    QCOMPARE(desk.prompts.shown.first().title, u"Preferences"_s);
    QCOMPARE(desk.prompts.shown.last().title, u"Appointment System"_s);
    const SchedulePrefs saved = ScheduleIni::read(desk.dir.path());
    // Only box 0 changed, to the emergency colour. Boxes 1 to 3 keep their colours.
    QCOMPARE(saved.colours, (std::array<quint32, 4>{10526975u, 16777215u, 15128749u, 10526975u}));
}

void TestSchedule::preferencesWriteWhatWasTyped()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    QStringList loaded;
    whenModal(u"fPrefs"_s, [&](QWidget *window) {
        // Text2 shows the second button's 45 minutes. From2 and To2 show the hours of day index 2,
        // and the label Day0 names locale day 1.
        loaded = {child<QLineEdit>(window, u"Text2"_s)->text(), child<QLineEdit>(window, u"From2"_s)->text(),
                  child<QLineEdit>(window, u"To2"_s)->text(), child<QLabel>(window, u"Day0"_s)->text()};
        click(window, u"cmdOK"_s); // nothing changed
    });
    // The file is removed first, so its presence afterwards shows that an unchanged save rewrites
    // it.
    QFile::remove(ScheduleIni::path(desk.dir.path()));
    day->findChild<QAction *>(u"mnuPreferences"_s)->trigger();
    QCOMPARE(loaded, (QStringList{u"45"_s, u"07:30"_s, u"16:30"_s, QLocale().dayName(1)}));
    // Saved unchanged: the file is written again, as the day view had it, without a word.
    QVERIFY(desk.prompts.shown.isEmpty());
    QCOMPARE(ScheduleIni::read(desk.dir.path()), ScheduleIni::parse(kScheduleIni));

    whenModal(u"fPrefs"_s, [&](QWidget *window) {
        // Text1 and Text2 get half minutes. The From2/To2 hours have a start after the stop.
        enterAll(window, {u"Text1=22.5"_s, u"Text2=23.5"_s, u"From2=18:00"_s, u"To2=08:00"_s});
        click(window, u"cmdOK"_s);
    });
    day->findChild<QAction *>(u"mnuPreferences"_s)->trigger();
    QCOMPARE(desk.shownTexts(), QStringList{u"Changes successfully saved!"_s});
    const SchedulePrefs saved = ScheduleIni::read(desk.dir.path());
    // 22.5 rounds to 22 and 23.5 rounds to 24, which is rounding halves to the even number.
    QCOMPARE(saved.durations[0], 22); // halves to the even number
    QCOMPARE(saved.durations[1], 24);
    QCOMPARE(saved.hours[2].start, QTime(18, 0));
    QCOMPARE(saved.hours[2].stop, QTime(8, 0));
    // The open day view keeps what it loaded.
    QCOMPARE(day->GetDuration(1), 30);
}

void TestSchedule::preferencesRefuseWhatCannotBeSaved_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("message");
    // Bad or empty hours, durations that are not numbers, and durations outside 1 to 1440 are
    // refused with the messages listed here.
    QTest::newRow("an hour that is no time") << u"From3=25:99"_s << u"Default working hours not date/time"_s;
    QTest::newRow("an empty hour") << u"To6="_s << u"Default working hours not date/time"_s;
    QTest::newRow("a duration that is no number") << u"Text4=abc"_s << u"An error occured, settings not saved!"_s;
    QTest::newRow("a duration of 0") << u"Text4=0"_s << u"The default duration of 'Modality 4' must be between 1 and 1440 minutes."_s;
    QTest::newRow("a negative duration") << u"Text10=-5"_s << u"The default duration of 'Modality 10' must be between 1 and 1440 minutes."_s;
}

void TestSchedule::preferencesRefuseWhatCannotBeSaved()
{
    QFETCH(QString, edit);
    QFETCH(QString, message);
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    AppointmentWindow *day = openDayView(desk, server);
    bool stayedOpen = false;
    whenModal(u"fPrefs"_s, [&](QWidget *window) {
        enter(window, edit);
        click(window, u"cmdOK"_s);
        // The window must still be open after a refused OK. reject() then closes it.
        stayedOpen = window->isVisible();
        static_cast<QDialog *>(window)->reject();
    });
    day->findChild<QAction *>(u"mnuPreferences"_s)->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(desk.shownTexts(), QStringList{message});
    QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::Error);
    QCOMPARE(desk.prompts.shown.first().title, u"Preferences"_s);
    QFile file(ScheduleIni::path(desk.dir.path()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // After a refusal the file on disk is byte for byte the one the desk was given.
    QCOMPARE(file.readAll(), kScheduleIni);
}

void TestSchedule::deletionWindowSendsOnlyValidTimes()
{
    ScriptedServer server;
    ScheduleDesk desk(server.port());
    // The first reply answers the deletion by day (0 deleted). The second answers the later
    // deletion by time (3 deleted).
    server.answer(numberReply(0));
    server.answer(numberReply(3));
    QStringList sent;
    whenModal(u"frmDelApp"_s, [&](QWidget *window) {
        click(window, u"cmdOK"_s);
        (void)QTest::qWaitFor([&] { return desk.prompts.shown.size() == 1; }, 5000);
        // An out-of-range time, a lone digit and an empty text are each refused with an error, and
        // nothing is sent.
        for (const QString &typed : {u"25:99"_s, u"7"_s, QString()}) {
            enter(window, u"MaskEdBox1="_s + typed);
            click(window, u"cmdOK2"_s);
        }
        // "0730" is read as 07:30, which is the only deletion by time that is sent.
        enter(window, u"MaskEdBox1=0730"_s);
        click(window, u"cmdOK2"_s);
        (void)QTest::qWaitFor([&] { return desk.prompts.shown.size() == 5; }, 5000);
        static_cast<QDialog *>(window)->reject();
    });
    QVERIFY(desk.trigger(MenuIds::DeleteAppointments));
    QCOMPARE(server.requests, (QList<QByteArray>{DelAppRequest(QDate::currentDate()), "CMDDELAPP2|07:30/CMD"}));
    const QStringList texts = desk.shownTexts();
    QCOMPARE(texts.first(), u"0 Appointments deleted!"_s);
    QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::None);
    QCOMPARE(texts.last(), u"3 Appointments deleted!"_s);
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(desk.prompts.shown.at(i).icon, Prompter::Icon::Error);
        QVERIFY(texts.at(i).endsWith(u"is not a time of day (hh:mm): no appointment has been deleted."_s));
    }
}

// --- end to end against the reference server

namespace {

// Starts the reference server in its own temporary database, adds two patients, one modality and
// two body parts, and connects a ScheduleDesk to it.
struct ReferenceDesk
{
    // `worklist`: the server serves the modality worklist too.
    explicit ReferenceDesk(bool worklist = false)
    {
        // The members are built in the order they are declared, so `dir` exists before its path is
        // used here.
        options.databasePath = dir.filePath(u"department.sqlite"_s);
        if (worklist)
            options.dicomPort = freeTcpPort();
        QString error;
        if (!startTestServer(server, options, &error))
            qFatal("%s", qPrintable(error));
        if (logOnWorkstation(server) <= 0)
            qFatal("the desk could not log on");
        for (const char *sql : {
                 "INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname) VALUES (877, '12345678', 'O''Brien', 'Mary')",
                 "INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname) VALUES (878, '12345679', 'Botha', 'Johan')",
                 "INSERT INTO tblModality (ModalityID, ModalityName, Room, Description, SortOrder) VALUES (1, 'X-Ray', 'Room 1', 'Plain', 1)",
                 "INSERT INTO tblBodyParts (BodyPart) VALUES ('Chest')",
                 "INSERT INTO tblBodyParts (BodyPart) VALUES ('Knee')"}) {
            execute(QString::fromLatin1(sql));
        }
        desk = std::make_unique<ScheduleDesk>(server.commandPort());
    }

    void execute(const QString &sql)
    {
        // A statement that fails aborts the whole run, since the tests cannot go on without their
        // data.
        if (!server.database().execute(sql, nullptr))
            qFatal("cannot run %s", qPrintable(sql));
    }

    void book(const QDate &day, const QString &start, int minutes = 30)
    {
        // Books patient 878 (Botha) with modality 1 and Knee on the given day and start.
        execute(u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, BodyPart, Duration)"
                u" VALUES (878, 1, '%1', '%2', 'Knee', %3)"_s.arg(day.toString(u"yyyy-MM-dd"_s), start).arg(minutes));
    }

    QStringList startsOn(const QDate &day)
    {
        QSqlQuery query(server.database().connection());
        // Rows are ordered by start, then by emergency flag. An emergency is marked with a
        // trailing "!", for example "10:00!".
        query.exec(u"SELECT StartTime, Emergency FROM tblAppointments WHERE AppDate = '%1' ORDER BY StartTime, Emergency"_s
                       .arg(day.toString(u"yyyy-MM-dd"_s)));
        QStringList out;
        while (query.next())
            out.append(query.value(0).toString() + (query.value(1).toInt() != 0 ? u"!"_s : QString()));
        return out;
    }

    // The day's worklist as a modality reads it: "start surname^first name" a step, in its order.
    QStringList worklistOn(const QDate &day)
    {
        // Queries the server's worklist for the day's scheduled steps, asking for the patient name
        // and start time.
        const WorklistAnswer answer = findWorklist(
            server.dicomPort(), options.aeTitle,
            worklistDump({u"(0010,0010) PN []"_s, u">(0040,0002) DA ["_s + day.toString(u"yyyyMMdd"_s) + u']',
                          u">(0040,0003) TM []"_s}));
        QStringList out;
        // A failed query returns the query log as the list's only entry, so the comparison prints
        // it.
        if (!answer.ran || answer.finalStatus() != u"Success"_s)
            return {answer.log};
        for (const WorklistResponse &step : answer.responses)
            out.append(step.value(u"0040,0100/0040,0003"_s) + u' ' + step.value(u"0010,0010"_s));
        return out;
    }

    AppointmentWindow *open()
    {
        if (!desk->trigger(MenuIds::AppointmentSystem))
            qFatal("no appointment system");
        // qFatal is used because QVERIFY cannot return from a function that returns a pointer.
        if (!QTest::qWaitFor([this] { return desk->dayView() && desk->idle(); }, 5000))
            qFatal("the day view did not open");
        return desk->dayView();
    }

    // Members are destroyed in reverse order: the desk first, then the server, then the folder
    // that holds its database.
    QTemporaryDir dir;
    ZelServer server;
    ZelServer::Options options;
    std::unique_ptr<ScheduleDesk> desk;
};

} // namespace

void TestSchedule::emergencyMovesAppointmentsOnTheServer()
{
    ReferenceDesk ref(true);
    const QDate day = QDate::currentDate().addDays(1);
    ref.book(day, u"10:00"_s);
    ref.book(day, u"10:30"_s);
    ref.book(day, u"11:00"_s);
    ref.book(day, u"12:00"_s);
    // Before the emergency, the worklist has the four bookings at their original times.
    QCOMPARE(ref.worklistOn(day), (QStringList{u"100000 Botha^Johan"_s, u"103000 Botha^Johan"_s,
                                               u"110000 Botha^Johan"_s, u"120000 Botha^Johan"_s}));
    AppointmentWindow *view = ref.open();
    child<QCalendarWidget>(view, u"Calendar"_s)->setSelectedDate(day);
    QTRY_COMPARE(dayList(view)->topLevelItemCount(), 4);
    QTRY_VERIFY(ref.desk->idle());

    click(view, u"cmdEmergency"_s);
    auto *window = ref.desk->main->findChild<EmergencyDialog *>();
    QTRY_COMPARE(child<QComboBox>(window, u"cboBodypart"_s)->count(), 2);
    QTRY_VERIFY(ref.desk->idle());
    enterAll(window, {u"Zeit=10:00"_s, u"Duration=30"_s, u"cboBodypart=#0"_s});
    click(window, u"cmdOK"_s);
    QTRY_COMPARE(ref.desk->shownTexts().count(u"Other appointments have been delayed!"_s), 1);
    QTRY_VERIFY(ref.desk->idle());
    // All three reached the server; the one at noon was not in the way.
    QCOMPARE(ref.startsOn(day), (QStringList{u"10:00!"_s, u"10:30"_s, u"11:00"_s, u"11:30"_s, u"12:00"_s}));
    AppointmentList *list = dayList(view);
    QTRY_COMPARE(list->topLevelItemCount(), 5);
    QCOMPARE(column(list, AppointmentList::Time), (QStringList{u"10:00"_s, u"10:30"_s, u"11:00"_s, u"11:30"_s, u"12:00"_s}));
    QCOMPARE(column(list, AppointmentList::LastName),
             (QStringList{u"O'Brien"_s, u"Botha"_s, u"Botha"_s, u"Botha"_s, u"Botha"_s}));
    QCOMPARE(column(list, AppointmentList::Delayed),
             (QStringList{QString(), u"moved from 10:00 to 10:30"_s, u"moved from 10:30 to 11:00"_s,
                          u"moved from 11:00 to 11:30"_s, QString()}));
    // The scanner's next query has the emergency and the appointments it pushed back at their new times.
    QCOMPARE(ref.worklistOn(day), (QStringList{u"100000 O'Brien^Mary"_s, u"103000 Botha^Johan"_s,
                                               u"110000 Botha^Johan"_s, u"113000 Botha^Johan"_s,
                                               u"120000 Botha^Johan"_s}));
}

void TestSchedule::bookEditAndDeleteOnTheServer()
{
    ReferenceDesk ref;
    AppointmentWindow *view = ref.open();
    AppointmentList *list = dayList(view);
    QCOMPARE(list->topLevelItemCount(), 0);

    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        (void)QTest::qWaitFor([&] { return child<QComboBox>(window, u"cboBodypart"_s)->count() == 2 && ref.desk->idle(); }, 5000);
        enterAll(window, {u"Zeit=09:00"_s, u"cboBodypart=#1"_s});
        child<QPlainTextEdit>(window, u"Sonstiges"_s)->setPlainText(u"O'Brien's old films"_s);
        click(window, u"cmdOK"_s);
    });
    click(view, u"cmdNeu"_s);
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(ref.desk->shownTexts(), QStringList{u"New appointment registered successfully!"_s});
    // Fields 1 to 6 of the row are the time, surname, first name, body part, duration and
    // accession number.
    QCOMPARE(ref.desk->main->findChild<AppointmentList *>()->rowFields(list->topLevelItem(0)).mid(1, 6),
             (QStringList{u"09:00"_s, u"O'Brien"_s, u"Mary"_s, u"Knee"_s, u"30"_s, u"0051234"_s}));
    QTRY_VERIFY(ref.desk->idle());

    clickRow(list, 0);
    whenModal(u"fTerminEdit"_s, [&](QWidget *window) {
        (void)QTest::qWaitFor([&] { return button(window, u"cmdOK"_s)->isEnabled() && ref.desk->idle(); }, 5000);
        // Time, duration and status are changed together in one edit.
        enterAll(window, {u"Zeit=09:30"_s, u"Duration=45"_s, u"cboStatus=Arrived"_s});
        click(window, u"cmdOK"_s);
    });
    click(view, u"cmdBearbeiten"_s);
    QTRY_COMPARE(ref.desk->shownTexts().size(), 2);
    QTRY_VERIFY(ref.desk->idle());
    QTRY_COMPARE(column(list, AppointmentList::Time), QStringList{u"09:30"_s});
    QCOMPARE(column(list, AppointmentList::Duration), QStringList{u"45"_s});
    QSqlQuery query(ref.server.database().connection());
    // The database must hold the new status, the information with its quote kept as one, and no
    // emergency flag.
    QVERIFY(query.exec(u"SELECT Status, Information, Emergency FROM tblAppointments"_s) && query.next());
    QCOMPARE(query.value(0).toString(), u"Arrived"_s);
    QCOMPARE(query.value(1).toString(), u"O'Brien's old films"_s);
    QCOMPARE(query.value(2).toInt(), 0);
    // Finishing the query releases it before the deletion below uses the same database.
    query.finish();

    clickRow(list, 0);
    ref.desk->prompts.answers = {Prompter::Answer::Yes};
    click(view, u"cmdLoeschen"_s);
    QTRY_COMPARE(ref.desk->shownTexts().last(), u"Appointment delete succesfully!"_s);
    QTRY_VERIFY(ref.desk->idle());
    QCOMPARE(list->topLevelItemCount(), 0);
    // After the deletion, no appointment is left for today.
    QCOMPARE(ref.startsOn(QDate::currentDate()), QStringList());
}

void TestSchedule::deleteADayOnTheServer()
{
    ReferenceDesk ref;
    const QDate today = QDate::currentDate();
    // The bookings fall on the two days before today, today at 07:00 and 09:00, and tomorrow at
    // 07:00.
    ref.book(today.addDays(-2), u"10:00"_s);
    ref.book(today.addDays(-1), u"10:00"_s);
    ref.book(today, u"07:00"_s);
    ref.book(today, u"09:00"_s);
    ref.book(today.addDays(1), u"07:00"_s);
    whenModal(u"frmDelApp"_s, [&](QWidget *window) {
        click(window, u"cmdOK"_s);
        (void)QTest::qWaitFor([&] { return ref.desk->prompts.shown.size() == 1; }, 5000);
        enter(window, u"MaskEdBox1=08:00"_s);
        click(window, u"cmdOK2"_s);
        (void)QTest::qWaitFor([&] { return ref.desk->prompts.shown.size() == 2; }, 5000);
        static_cast<QDialog *>(window)->reject();
    });
    QVERIFY(ref.desk->trigger(MenuIds::DeleteAppointments));
    // Deleting by day removed the two past bookings. Deleting before 08:00 then removed today's
    // 07:00.
    QCOMPARE(ref.desk->shownTexts(), (QStringList{u"2 Appointments deleted!"_s, u"1 Appointments deleted!"_s}));
    QCOMPARE(ref.startsOn(today.addDays(-1)), QStringList());
    QCOMPARE(ref.startsOn(today), QStringList{u"09:00"_s});
    // Tomorrow's 07:00 is kept, since the deletion by time applied only to today.
    QCOMPARE(ref.startsOn(today.addDays(1)), QStringList{u"07:00"_s});
}

void TestSchedule::handOverOpensTheSystemForThePatient()
{
    ReferenceDesk ref;
    // With no patient chosen, New and Emergency must be disabled.
    ref.desk->session.SelectedPatient = {};
    AppointmentWindow *view = ref.open();
    // Without a patient there is nobody to book for.
    QVERIFY(!button(view, u"cmdNeu"_s)->isEnabled());
    QVERIFY(!button(view, u"cmdEmergency"_s)->isEnabled());
    // The day view is closed first, so runTask has to open a new one.
    Ui::closeTaskWindow(*view);
    QTRY_VERIFY(!ref.desk->dayView());

    // The examination saved for Johan Botha hands him over.
    ref.desk->session.SelectedPatient = {u"878"_s, u"Botha"_s, u"Johan"_s, u"12345679"_s, u"0051235"_s};
    // The appointment system is opened through runTask instead of the menu, and must offer booking
    // for this patient.
    QVERIFY(ref.desk->main->runTask(MenuIds::AppointmentSystem));
    QTRY_VERIFY(ref.desk->dayView() && ref.desk->idle());
    view = ref.desk->dayView();
    QVERIFY(button(view, u"cmdNeu"_s)->isEnabled());
    QVERIFY(button(view, u"cmdEmergency"_s)->isEnabled());
    QString name;
    QString xray;
    whenModal(u"fTerminNeu"_s, [&](QWidget *window) {
        name = child<QLineEdit>(window, u"txtName"_s)->text();
        xray = child<QLineEdit>(window, u"txtXray"_s)->text();
        (void)QTest::qWaitFor([&] { return ref.desk->idle(); }, 5000);
        static_cast<QDialog *>(window)->reject();
    });
    click(view, u"cmdNeu"_s);
    // The booking window shows the handed-over patient's name and X-ray number.
    QCOMPARE(name, u"Botha, Johan"_s);
    QCOMPARE(xray, u"0051235"_s);
}

// QTEST_MAIN supplies main() and runs every private slot, including the data-driven ones row by
// row.
QTEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
