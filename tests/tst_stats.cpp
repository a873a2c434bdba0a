// The statistics against a scripted server: the code walks on the wire, the special walk, the
// period windows, the report builders' pieces and styles, the statistics window and the preview
// with its printing.

#include "core/session.h"
#include "stats/pagedreport.h"
#include "stats/previewwindow.h"
#include "stats/progresswindow.h"
#include "stats/repdates2window.h"
#include "stats/repdateswindow.h"
#include "stats/statisticwindow.h"
#include "stats/statreport.h"
#include "stats/statrequests.h"
#include "stats/statsstate.h"
#include "support/desk.h"
#include "support/scriptedserver.h"
#include "support/wait.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Wraps one value in the CMDDATA frame the walks read, one CR LF line per part; valueReply("17")
// gives "CMDDATA\r\n17\r\n/CMDDATA\r\n", which the single-procedure test expects to become the
// total 17.
QByteArray valueReply(const QByteArray &value)
{
    return "CMDDATA\r\n" + value + "\r\n/CMDDATA\r\n";
}

// The codes of a walk, from ranges of the statistics' table.
QList<int> codes(std::initializer_list<std::pair<int, int>> ranges)
{
    // Both ends of each range are included and the ranges are appended in the order given, never
    // sorted, so {{1, 48}, {414, 421}} yields 1..48 followed by 414..421, 56 codes in all; a range
    // whose first is above its last adds nothing.
    QList<int> all;
    for (const auto &[first, last] : ranges) {
        for (int c = first; c <= last; ++c)
            all.append(c);
    }
    return all;
}

// Builds the exact request line a walk step must send: "CMD", the head, a fixed "00", the code
// without padding, '|', the arguments and "/CMD"; head "Stat", code 113 and arguments
// "20080301|20080331|1" give "CMDStat00113|20080301|20080331|1/CMD".
QByteArray codeLine(const QByteArray &head, int code, const QByteArray &arguments)
{
    return "CMD" + head + "00" + QByteArray::number(code) + '|' + arguments + "/CMD";
}

// Counts 48 + 8 + 56 + 8 + 8 + 6 + 1 = 135 codes, the number of rows a complete 24-hours walk
// leaves in StatRows.
const QList<int> kDailyCodes = codes({{1, 48}, {414, 421}, {49, 104}, {422, 429}, {105, 112}, {225, 230}, {430, 430}});
// The same shape as the daily list over other codes, again 135 in all; both the day-time and the
// after-hours walks expect it, differing only in the shift flag argument.
const QList<int> kShiftCodes = codes({{113, 160}, {431, 438}, {161, 216}, {439, 446}, {217, 224}, {231, 236}, {447, 447}});
// 237..392 gives 156 codes, matching the 156 values the annual builder reads.
const QList<int> kAnnualCodes = codes({{237, 392}});

// A fixed clock handed to the reports, so the "Report Printed" line can be rebuilt exactly with
// StatReport::dateTime(kNow).
const QDateTime kNow(QDate(2008, 4, 2), QTime(9, 30, 5));

QString tabs(int n)
{
    return QString(n, u'\t');
}

QString ruleLine()
{
    // The 112-dash rule the builders write between table parts; the expected texts add their own
    // CR LF after it.
    return QString(112, u'-');
}

// The document's text as pieces with CR LF, and the empty line the window starts with after it.
QString asDocument(const QString &pieces)
{
    // QString::replace works in place, so the pieces are copied first; toPlainText joins blocks
    // with a single '\n', which is why each CR LF collapses to one '\n'.
    QString text = pieces;
    return text.replace(u"\r\n"_s, u"\n"_s) + u'\n';
}

QTextBlock blockStarting(const QTextDocument &document, const QString &start)
{
    // Returns the first block whose text begins with the prefix, or an invalid default block when
    // none does.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        if (b.text().startsWith(start))
            return b;
    }
    return {};
}

QTextCharFormat formatAt(const QTextBlock &block, int offset = 0)
{
    // A cursor reports the format of the character before its position, so one is added to read
    // the character at the offset itself; on the shift report's "Xray" line, offset 4 + 4 lands on
    // the first value after the four label tabs.
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + offset + 1);
    return cursor.charFormat();
}

// The font a run is expected to have, compared field by field by hasFont.
struct Font
{
    QString family;
    qreal size;
    bool bold;
    bool italic;
    bool underline;
};

bool hasFont(const QTextCharFormat &format, const Font &font)
{
    // Only the first family is compared, the size fuzzily, and any weight at or above Bold counts
    // as bold.
    const QStringList families = format.fontFamilies().toStringList();
    return families.value(0) == font.family && qFuzzyCompare(format.fontPointSize(), font.size)
           && (format.fontWeight() >= QFont::Bold) == font.bold && format.fontItalic() == font.italic
           && format.fontUnderline() == font.underline;
}

// A desk whose statistics run against a scripted server.
struct StatsDesk : Desk
{
    // The desk connects to the scripted server's port and keeps the server by reference, so the
    // server must outlive the desk; every test declares the server first.
    explicit StatsDesk(ScriptedServer &scripted) : Desk(scripted.port()), server(scripted) {}

    // Returned by reference, so tests can seed StatRows and the period dates before building a
    // report themselves.
    StatsState &state() { return session.state<StatsState>(); }

    // Opens the period window of a statistic, enters the period and accepts it.
    void askPeriod(MenuId item, const QString &from, const QString &to)
    {
        // Text1 takes the start date and Text2 the end date; the click on cmdOk lets the window
        // check both and, when they are valid dates, start the walk.
        auto *dates = open<RepDatesWindow>(item);
        enterAll(dates, {u"Text1="_s + from, u"Text2="_s + to});
        QTest::mouseClick(child<QPushButton>(dates, u"cmdOk"_s), Qt::LeftButton);
    }

    StatisticWindow *report()
    {
        // Polls for up to ten seconds; when several report windows are visible, the last one found
        // wins, and on timeout nullptr is returned for the caller's QVERIFY to catch; waitUntil's
        // own result is dropped because found already tells success.
        StatisticWindow *found = nullptr;
        (void)waitUntil([&] {
            for (StatisticWindow *w : main->findChildren<StatisticWindow *>()) {
                if (w->isVisible())
                    found = w;
            }
            return found != nullptr;
        }, 10000);
        return found;
    }

    // Tests dereference this without a null check, so they call it only after a walk has started.
    ProgressWindow *progress() { return main->findChild<ProgressWindow *>(); }

    ScriptedServer &server;
};

// Queues the answers of a walk: the position of each value as its value.
void answerPositions(ScriptedServer &server, int count)
{
    // After a full walk StatRows[i] holds i + 1, which shows both that every answer was kept and
    // that each landed at its own position.
    for (int p = 1; p <= count; ++p)
        server.answer(valueReply(QByteArray::number(p)));
}

QString plainReport(StatisticWindow *window)
{
    return window->textBox()->document()->toPlainText();
}

} // namespace

// Each test makes its own ScriptedServer and StatsDesk, so no queued answers or session state pass
// from one test to the next.
class TestStats : public QObject
{
    Q_OBJECT

private slots:
    // --- the walks on the wire

    void walksAskTheirCodesInOrder_data()
    {
        // The menu item travels as a QString and is turned back into a MenuId in the test body.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QList<int>>("expected");
        // The period in yyyyMMdd form followed by the shift flag; only the after-hours row sends
        // flag 1.
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("heading");
        QTest::newRow("24 hours") << QString(MenuIds::Statistics24Hours.control) << kDailyCodes
                                  << "20080301|20080331|0"_ba << u"Daily 24 Hours Statistics"_s;
        QTest::newRow("day time") << QString(MenuIds::StatisticsDayTime.control) << kShiftCodes
                                  << "20080301|20080331|0"_ba << u"Day Time 7:00 am to 4:00 pm"_s;
        QTest::newRow("after hours") << QString(MenuIds::StatisticsAfterHours.control) << kShiftCodes
                                     << "20080301|20080331|1"_ba << u"After Hours 4:00 pm to 7:00 am"_s;
        QTest::newRow("annual") << QString(MenuIds::StatisticsAnnual.control) << kAnnualCodes
                                << "20080301|20080331|0"_ba << u"Annual Report    As On   "_s;
    }

    // Each walk asks exactly its codes, on one connection, then closes it and shows the report with
    // the answers at their positions; the progress window counted them and is gone.
    void walksAskTheirCodesInOrder()
    {
        QFETCH(QString, item);
        QFETCH(QList<int>, expected);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, heading);
        ScriptedServer server;
        // Exactly one reply is queued per expected code, so a walk that asked one code more would
        // find no answer and fail the request comparison.
        answerPositions(server, int(expected.size()));
        StatsDesk desk(server);
        desk.askPeriod(MenuId{QLatin1StringView(item.toLatin1())}, u"01.03.2008"_s, u"31.03.2008"_s);

        StatisticWindow *report = desk.report();
        QVERIFY(report);
        QList<QByteArray> lines;
        for (int code : expected)
            lines.append(codeLine("Stat", code, arguments));
        // The comparison checks order and count at once: a skipped, repeated or extra code makes
        // the lists differ.
        QCOMPARE(server.requests, lines);
        // One entry in connectionBytes means every step went over the same connection.
        QCOMPARE(server.connectionBytes.size(), 1);
        // Waiting for idle lets the walk finish handling its last answer before its results are
        // read.
        QTRY_VERIFY(desk.idle());
        QCOMPARE(desk.state().StatRows.size(), expected.size());
        // First and last position together show that the first answer sits at index 0 and that
        // none was lost at the end.
        QCOMPARE(desk.state().StatRows.first(), u"1"_s);
        QCOMPARE(desk.state().StatRows.last(), QString::number(expected.size()));
        QVERIFY(report->bez().startsWith(heading));
        QVERIFY(plainReport(report).contains(heading));
        QVERIFY(!desk.progress()->isVisible());
        // "N of N" with N the number of expected codes, e.g. "135 of 135" for the 24-hours walk:
        // the progress counted every step before closing.
        QCOMPARE(desk.progress()->stepText(), u"%1 of %1"_s.arg(expected.size()));
        QVERIFY(desk.prompts.shown.isEmpty());
    }

    // The step tag STAT0049 gives n = 49, whose next code is asked as "0050".
    void stepCodesKeepTheirLeadingZeros()
    {
        QCOMPARE(Stats::codeNumber(u"STAT0049"), std::optional<int>(49));
        // The code is prefixed with "00" rather than padded to a width, so 50 gives "0050" and 114
        // gives "00114".
        QCOMPARE(Stats::codeText(50), u"0050"_s);
        QCOMPARE(Stats::nextWalkCode(ActionCode::Statistics24Hours, 49), std::optional<int>(50));
        QCOMPARE(Stats::codeText(114), u"00114"_s);
    }

    void specialWalksAskCountsThenDetails_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QStringList>("rows");
        // Detail replies hold one "procedure|count" line per procedure.
        const QByteArray details = "CMDDATA\r\nIntravenous pyelogram|3\r\nCystogram|2\r\n/CMDDATA\r\n";
        const QByteArray one = "CMDDATA\r\nBronchogram|2\r\n/CMDDATA\r\n";
        // A category's count that is not zero triggers a detail request ten codes higher: count 5
        // at 395 asks 405, count 2 at 399 asks 409; each such category adds three rows, its name,
        // its count and its detail lines without the frame, while zero counts add nothing.
        QTest::newRow("counts 0 5 0 0 0 2")
            << QString(MenuIds::StatisticsSpecial1.control)
            << QList<QByteArray>{valueReply("0"), valueReply("5"), details, valueReply("0"), valueReply("0"),
                                 valueReply("0"), valueReply("2"), one}
            << QList<int>{394, 395, 405, 396, 397, 398, 399, 409}
            << QStringList{u"Genito-Urinary Tract"_s, u"5"_s, u"Intravenous pyelogram|3\r\nCystogram|2"_s,
                           u"Respiratory Tract"_s, u"2"_s, u"Bronchogram|2"_s};
        // All six counts are zero, so no detail is asked and StatRows stays empty.
        QTest::newRow("nothing to report")
            << QString(MenuIds::StatisticsSpecial1.control)
            << QList<QByteArray>(6, valueReply("0")) << QList<int>{394, 395, 396, 397, 398, 399} << QStringList{};
        // The second report asks counts from 400 to 403; the fourth answers 1, so its details come
        // from 403 + 10 = 413.
        QTest::newRow("second report, last category")
            << QString(MenuIds::StatisticsSpecial2.control)
            << QList<QByteArray>{valueReply("0"), valueReply("0"), valueReply("0"), valueReply("1"),
                                 "CMDDATA\r\nObstetric ultrasound|1\r\n/CMDDATA\r\n"}
            << QList<int>{400, 401, 402, 403, 413}
            << QStringList{u"Ultrasound"_s, u"1"_s, u"Obstetric ultrasound|1"_s};
    }

    void specialWalksAskCountsThenDetails()
    {
        QFETCH(QString, item);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QList<int>, expected);
        QFETCH(QStringList, rows);
        ScriptedServer server;
        for (const QByteArray &a : answers)
            server.answer(a);
        StatsDesk desk(server);
        desk.askPeriod(MenuId{QLatin1StringView(item.toLatin1())}, u"01.03.2008"_s, u"31.03.2008"_s);
        StatisticWindow *report = desk.report();
        QVERIFY(report);
        QList<QByteArray> lines;
        for (int code : expected)
            lines.append(codeLine(code == expected.first() ? "STAT" : "Stat", code, "20080301|20080331|0"));
        QCOMPARE(server.requests, lines);
        QCOMPARE(desk.state().StatRows, rows);
        QTRY_VERIFY(desk.idle());
        // Rows come in triples of name, count and details, so a stride of three visits each
        // category's heading and its "Total" line with its ten leading spaces.
        for (qsizetype p = 0; p < rows.size(); p += 3) {
            QVERIFY(plainReport(report).contains(rows.at(p) + u'\n'));
            QVERIFY(plainReport(report).contains(u"          Total :\t"_s + rows.at(p + 1) + u'\n'));
        }
    }

    // The single-procedure statistic: the procedure list arrives cut inside a record; the chosen
    // entry gives the code; the period and code go out and the answer is the report's total.
    void singleProcedureAsksForTheChosenCode()
    {
        ScriptedServer server;
        // Each record is id, name, empty fields and code; the combo shows name and code and keeps
        // the id as item data.
        const QByteArray list = listReply({"1|Chest X-ray PA|||  |87.44", "2|Skull X-ray||||87.17"});
        // The cut falls three characters into "Skull", inside the second record, so the list must
        // be joined from both pieces before it is split into records.
        const qsizetype cut = list.indexOf("Skull") + 3;
        server.answerInPieces({list.left(cut), list.mid(cut)});
        server.answer(valueReply("17"));
        StatsDesk desk(server);
        auto *window = desk.open<RepDates2Window>(MenuIds::StatisticsSingleProcedure);
        auto *procedure = child<QComboBox>(window, u"Procedure"_s);
        QTRY_COMPARE(procedure->count(), 2);
        QCOMPARE(procedure->itemText(1), u"Skull X-ray|87.17"_s);
        QCOMPARE(procedure->itemData(1).toInt(), 2);
        // No entry is chosen when the list arrives, so the Code field starts empty.
        QCOMPARE(procedure->currentIndex(), -1);
        QTRY_VERIFY(desk.idle());

        // Typing the whole text of an entry chooses it; another case does not; clearing clears.
        enter(window, u"Procedure=skull x-ray|87.17"_s);
        QCOMPARE(child<QLineEdit>(window, u"Code"_s)->text(), QString());
        enter(window, u"Procedure=Skull X-ray|87.17"_s);
        QCOMPARE(child<QLineEdit>(window, u"Code"_s)->text(), u"87.17"_s);
        enter(window, u"Procedure="_s);
        QCOMPARE(child<QLineEdit>(window, u"Code"_s)->text(), QString());
        // With the procedure cleared but both dates valid, OK still refuses and shows exactly one
        // prompt.
        enterAll(window, {u"Text1=01.03.2008"_s, u"Text2=31.03.2008"_s});
        QTest::mouseClick(child<QPushButton>(window, u"cmdOk"_s), Qt::LeftButton);
        QCOMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.last().text, u"Please enter a Pocedure, try again!"_s);

        enter(window, u"Procedure=#1"_s);
        QTest::mouseClick(child<QPushButton>(window, u"cmdOk"_s), Qt::LeftButton);
        StatisticWindow *report = desk.report();
        QVERIFY(report);
        // The fourth argument of this request is the chosen procedure's code, where the other
        // walks send a shift flag.
        QCOMPARE(server.requests.last(), "CMDSTAT00393|20080301|20080331|87.17/CMD"_ba);
        QCOMPARE(desk.state().SingleProcedureResult, u"17"_s);
        // The report line puts the code first, then the name, then the server's total.
        QVERIFY(plainReport(report).contains(u"87.17\t\tSkull X-ray\t\t17\n"_s));
        QVERIFY(report->bez().startsWith(u"Single Procedure Statistic   As On   "_s));
    }

    // --- mended faults of the walk

    // An answer that arrives in two pieces is used whole.
    void answerInPiecesIsUsedWhole()
    {
        ScriptedServer server;
        // The first reply breaks between the digits of "12", so keeping only the first piece would
        // store "1".
        server.answerInPieces({"CMDDATA\r\n1", "2\r\n/CMDDATA\r\n"});
        // 155 more replies bring the total to the 156 codes of the annual walk.
        for (int p = 2; p <= 156; ++p)
            server.answer(valueReply("0"));
        StatsDesk desk(server);
        desk.askPeriod(MenuIds::StatisticsAnnual, u"01.01.2008"_s, u"31.12.2008"_s);
        QVERIFY(desk.report());
        QCOMPARE(desk.state().StatRows.first(), u"12"_s);
        QCOMPARE(desk.state().StatRows.size(), 156);
    }

    // An error reply stops the walk with the server's message; the progress window goes with it
    // and the values received so far stay.
    void errorReplyEndsTheWalkAndItsProgress()
    {
        ScriptedServer server;
        answerPositions(server, 3);
        // The fourth step gets an error line instead of a value, so three values stay and no
        // report window is ever made.
        server.answer("ERROR|500|The database is locked|Stat004\r\n");
        StatsDesk desk(server);
        desk.askPeriod(MenuIds::Statistics24Hours, u"01.03.2008"_s, u"31.03.2008"_s);
        QTRY_COMPARE(desk.prompts.shown.size(), 1);
        QVERIFY(desk.prompts.shown.first().text.contains(u"The database is locked"_s));
        QTRY_VERIFY(!desk.progress()->isVisible());
        QCOMPARE(desk.state().StatRows, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QVERIFY(!desk.main->findChild<StatisticWindow *>());
    }

    // A server that goes silent in the middle of a walk: the step in hand times out like any
    // command, with the link's message, and the progress goes.
    void silentServerEndsTheWalkWithTheTimeOut()
    {
        ScriptedServer server;
        answerPositions(server, 37);
        server.stayQuiet();
        StatsDesk desk(server);
        // The smallest timeout the settings accept here keeps the wait short; the prompt is then
        // awaited for up to ten seconds.
        desk.session.settings.CommandTimeout = 1;
        desk.askPeriod(MenuIds::Statistics24Hours, u"01.03.2008"_s, u"31.03.2008"_s);
        QTRY_COMPARE_WITH_TIMEOUT(desk.prompts.shown.size(), 1, 10000);
        QCOMPARE(desk.prompts.shown.first().text,
                 u"ZEL-Server on '127.0.0.1' does not responding, please click on ZelServer Button!"_s);
        QTRY_VERIFY(!desk.progress()->isVisible());
        QCOMPARE(desk.state().StatRows.size(), 37);
        // 38 requests against 37 rows: the 38th step was sent, got no answer, and ended the walk
        // when its timeout ran out.
        QCOMPARE(server.requests.size(), 38);
        QVERIFY(desk.idle());
    }

    // A statistics menu chosen while a walk runs (which empties StatRows and sets another
    // ActionCode) does not send the running walk down the other statistic's codes.
    void walkKeepsItsStatisticWhenAnotherIsChosen()
    {
        ScriptedServer server;
        int answered = 0;
        StatsDesk desk(server);
        // The server answers each request as it arrives with the running count, so values equal
        // positions as with answerPositions.
        connect(&server, &ScriptedServer::requestReceived, this, [&](const QByteArray &) {
            ++answered;
            // At the 104th request, before its answer goes out, another statistic's period window
            // is opened and closed while the walk is still running.
            if (answered == 104) {
                // Halfway: the user opens the day-time statistic's period window and closes it.
                auto *other = desk.open<RepDatesWindow>(MenuIds::StatisticsDayTime);
                other->close();
            }
            server.sendNow(valueReply(QByteArray::number(answered)));
        });
        desk.askPeriod(MenuIds::Statistics24Hours, u"01.03.2008"_s, u"31.03.2008"_s);
        StatisticWindow *report = desk.report();
        QVERIFY(report);
        QList<QByteArray> lines;
        for (int code : kDailyCodes)
            lines.append(codeLine("Stat", code, "20080301|20080331|0"));
        QCOMPARE(server.requests, lines);
        // All 135 daily codes were asked and stored despite the other menu choice, and the title
        // stays exactly that of the 24-hours report.
        QCOMPARE(desk.state().StatRows.size(), 135);
        QCOMPARE(report->bez(), u"Daily 24 Hours Statistics"_s);
    }

    // Each statistic opens a window of its own: the second report is not written under the first.
    void secondStatisticStartsAFreshReport()
    {
        ScriptedServer server;
        // Twelve zero replies: six for the first report's counts, and more than the second
        // report's four counts need.
        for (int run = 0; run < 2; ++run)
            for (int i = 0; i < 6; ++i)
                server.answer(valueReply("0"));
        StatsDesk desk(server);
        desk.askPeriod(MenuIds::StatisticsSpecial1, u"01.03.2008"_s, u"31.03.2008"_s);
        QPointer<StatisticWindow> first = desk.report();
        QVERIFY(first);
        QTRY_VERIFY(desk.idle());
        desk.askPeriod(MenuIds::StatisticsSpecial2, u"01.03.2008"_s, u"31.03.2008"_s);
        // The first report's window must be destroyed, not merely hidden, before the second
        // appears.
        QTRY_VERIFY(!first);
        StatisticWindow *second = desk.report();
        QVERIFY(second);
        QCOMPARE(desk.main->findChildren<StatisticWindow *>().size(), 1);
        QVERIFY(plainReport(second).contains(u"Special Investigation 2"_s));
        QVERIFY(!plainReport(second).contains(u"Special Investigation 1"_s));
        // The hospital line appears once, so the second report's text does not follow the first's
        // in the same box.
        QCOMPARE(plainReport(second).count(u"Brenmoor Hospital"_s), 1);
    }

    // --- the period windows

    void periodMustBeTwoDates_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        // An empty start is reported before an empty end; a start that is not a real day, such as
        // 31 February, is named as the start.
        QTest::newRow("both empty") << QString() << QString()
                                    << u"Please insert a value start and end date, try again!"_s;
        QTest::newRow("start only") << u"01.03.2008"_s << QString() << u"'End Date' is not a valid date, please enter it as dd.mm.yyyy and try again!"_s;
        QTest::newRow("end only") << QString() << u"31.03.2008"_s << u"'Start Date' is not a valid date, please enter it as dd.mm.yyyy and try again!"_s;
        QTest::newRow("no such day") << u"31.02.2008"_s << u"31.03.2008"_s
                                     << u"'Start Date' is not a valid date, please enter it as dd.mm.yyyy and try again!"_s;
        QTest::newRow("not a date") << u"01.03.2008"_s << u"soon"_s << u"'End Date' is not a valid date, please enter it as dd.mm.yyyy and try again!"_s;
    }

    // Nothing is sent for a period that is not two dates; the window stays for a correction.
    void periodMustBeTwoDates()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        ScriptedServer server;
        StatsDesk desk(server);
        QPointer<RepDatesWindow> dates = desk.open<RepDatesWindow>(MenuIds::StatisticsDayTime);
        enterAll(dates, {u"Text1="_s + from, u"Text2="_s + to});
        QTest::mouseClick(child<QPushButton>(dates, u"cmdOk"_s), Qt::LeftButton);
        QCOMPARE(desk.prompts.shown.size(), 1);
        QCOMPARE(desk.prompts.shown.first().text, message);
        // The refusal carries no icon.
        QCOMPARE(desk.prompts.shown.first().icon, Prompter::Icon::None);
        QVERIFY(dates && dates->isVisible());
        // A short wait gives any stray request time to reach the server before the empty list is
        // checked.
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
    }

    // Dates typed in any of the accepted forms are shown in the short form once left, and reach the
    // server and the report's period line in their fixed forms.
    void typedDatesAreReformatted()
    {
        ScriptedServer server;
        answerPositions(server, 135);
        StatsDesk desk(server);
        // The flag is set to 0 first, so the after-hours window must itself set it to 1.
        desk.state().StatShiftFlag = 0;
        auto *dates = desk.open<RepDatesWindow>(MenuIds::StatisticsAfterHours);
        QCOMPARE(dates->windowTitle(), u"Enter Report Dates"_s);
        // A date without leading zeros and an ISO date are both accepted; each field shows the
        // short form once it is left.
        enterAll(dates, {u"Text1=1.3.2008"_s, u"Text2=2008-03-31"_s});
        QCOMPARE(child<QLineEdit>(dates, u"Text1"_s)->text(), QDate(2008, 3, 1).toString(Stats::shortDateFormat()));
        QCOMPARE(child<QLineEdit>(dates, u"Text2"_s)->text(), QDate(2008, 3, 31).toString(Stats::shortDateFormat()));
        QTest::mouseClick(child<QPushButton>(dates, u"cmdOk"_s), Qt::LeftButton);
        StatisticWindow *report = desk.report();
        QVERIFY(report);
        // The server gets yyyyMMdd dates and the after-hours flag 1, while the period line shows
        // dd.MM.yyyy.
        QCOMPARE(server.requests.first(), "CMDStat00113|20080301|20080331|1/CMD"_ba);
        QCOMPARE(desk.state().StatShiftFlag, 1);
        QVERIFY(plainReport(report).contains(u"For Period :\t01.03.2008\tto\t31.03.2008\n"_s));
    }

    // "Special Report 1" first closes a new examination being entered; without one nothing is made.
    void specialReportClosesTheNewExamination()
    {
        ScriptedServer server;
        StatsDesk desk(server);
        server.answer(valueReply("5000")); // the new examination's supply check
        QVERIFY(desk.trigger(MenuIds::NewExam));
        QPointer<QWidget> visit = desk.main->findChild<QWidget *>(u"fNewVisit"_s);
        QVERIFY(visit);
        QTRY_VERIFY(desk.idle());
        // Counted after the new examination has settled, so any request made by choosing the
        // statistic would raise the count.
        const qsizetype sent = server.requests.size();
        QVERIFY(desk.trigger(MenuIds::StatisticsSpecial1));
        QTRY_VERIFY(!visit);
        QVERIFY(desk.main->findChild<RepDatesWindow *>());
        QCOMPARE(desk.session.ActionCode, ActionCode::StatisticsSpecial1);
        QCOMPARE(server.requests.size(), sent);
    }

    // --- the report builders

    // The shift report: every piece in its order, the values at their positions, the totals of
    // table 3 from table 2 and the procedures.
    void shiftReportPiecesInOrder()
    {
        QTextDocument document;
        StatReport::startDocument(document);
        StatsState state;
        state.StatDateFrom = u"2008-03-01"_s;
        state.StatDateTo = u"2008-03-31"_s;
        // Values 1..135 make each position visible in the text: table 1 uses 1..56 with totals
        // 57..64, table 2 uses 65..120 with totals 121..128, and the procedures are 129..135.
        for (int p = 1; p <= 135; ++p)
            state.StatRows.append(QString::number(p));
        StatReport report(document, state, kNow);
        report.StatInsert(ActionCode::StatisticsDayTime, u"Day Time 7:00 am to 4:00 pm"_s);

        const QString rule = ruleLine() + u"\r\n\r\n"_s;
        const QString hp = tabs(4) + u"H\tP\tH\tP\t\tH\tP\tH\tP\r\n"_s;
        // Eight values with a double tab after the fourth and a trailing tab after the eighth;
        // row(label, 1) gives label then "1\t2\t3\t4\t\t5\t6\t7\t8\t" and CR LF.
        const auto row = [](const QString &label, int first) -> QString {
            QString line = label;
            for (int i = 0; i < 8; ++i)
                line += QString::number(first + i) + (i == 3 ? u"\t\t"_s : u"\t"_s);
            return line + u"\r\n"_s;
        };
        const QStringList labels = {u"Xray\t\t\t\t"_s,  u"CT Scan\t\t\t"_s, u"Mobile\t\t\t\t"_s, u"Ultrasound\t\t\t"_s,
                                    u"MRI\t\t\t\t"_s,   u"Trauma\t\t\t"_s,  u"Lodox\t\t\t\t"_s};
        QString expected = u"Brenmoor Hospital - Radiology Statistics\r\n\r\n"
                           u"Day Time 7:00 am to 4:00 pm\r\n\r\n"
                           u"For Period :\t01.03.2008\tto\t31.03.2008\r\n\r\n"
                           u"Report Printed :\t"_s
                           + StatReport::dateTime(kNow) + u"\r\n\r\n"_s
                           + u"White\t\tColoured\t\tBlack\t\tTotal\r\n"_s + rule + hp;
        for (int i = 0; i < 7; ++i)
            expected += row(labels.at(i), 1 + 8 * i);
        expected += rule + row(u"Total\t\t\t\t"_s, 57) + rule;
        expected += u"\r\nInpatients\t\tOutpatients\t\tStaff\t\tTotal\r\n"_s + rule + hp;
        for (int i = 0; i < 7; ++i)
            expected += row(labels.at(i), 65 + 8 * i);
        expected += rule + row(u"Total\t\t\t\t"_s, 121) + rule;
        expected += u"\r\nTotal Patients\t\tTotal Procedures\r\n"_s + rule;
        // Table 3: A is the sum of the last two values of the same row of table 2.
        const int a[] = {71 + 72, 79 + 80, 87 + 88, 95 + 96, 103 + 104, 111 + 112, 119 + 120};
        for (int i = 0; i < 7; ++i)
            expected += labels.at(i) + u'\t' + QString::number(a[i]) + tabs(4) + QString::number(129 + i) + u"\r\n"_s;
        // The patients total is 143 + 159 + 175 + 191 + 207 + 223 + 239 = 1337, and the procedures
        // total is 129 + 130 + ... + 135 = 924.
        expected += rule + u"Total"_s + tabs(5) + u"1337"_s + tabs(4) + u"924"_s + u"\r\n\r\n"_s;
        QCOMPARE(document.toPlainText(), asDocument(expected));

        const QTextBlock title = blockStarting(document, u"Brenmoor"_s);
        // The title is centred in bold italic Arial 14 and the period line centred in bold Arial
        // 10; the rule is left-aligned, and a row's label is bold while its values are not.
        QCOMPARE(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(hasFont(formatAt(title), {u"Arial"_s, 14, true, true, false}));
        const QTextBlock period = blockStarting(document, u"For Period"_s);
        QCOMPARE(period.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(hasFont(formatAt(period), {u"Arial"_s, 10, true, false, false}));
        QVERIFY(hasFont(formatAt(blockStarting(document, u"White"_s)), {u"Arial"_s, 12, true, false, false}));
        const QTextBlock ruleBlock = blockStarting(document, u"---"_s);
        QCOMPARE(ruleBlock.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QVERIFY(hasFont(formatAt(ruleBlock), {u"Arial"_s, 14, true, false, false}));
        const QTextBlock xray = blockStarting(document, u"Xray"_s);
        QVERIFY(hasFont(formatAt(xray), {u"Arial"_s, 10, true, false, false}));
        QVERIFY(hasFont(formatAt(xray, 4 + 4), {u"Arial"_s, 10, false, false, false}));
    }

    // A value that a total needs and that is missing or not a number stops the building; what was
    // built stays.
    void missingOrBrokenValueStopsTheReport_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("broken");
        // 128 values leave out the seven procedures at 129..135; position 72 is the last value of
        // table 2's Xray row, which the first patients total (71 + 72) needs.
        QTest::newRow("missing procedures") << 128 << 0;
        QTest::newRow("not a number") << 135 << 72;
    }

    void missingOrBrokenValueStopsTheReport()
    {
        QFETCH(int, count);
        QFETCH(int, broken);
        QTextDocument document;
        StatReport::startDocument(document);
        StatsState state;
        for (int p = 1; p <= count; ++p)
            state.StatRows.append(p == broken ? u"n/a"_s : u"1"_s);
        StatReport report(document, state, kNow);
        // Building throws HandlerFailure; what was written before the failing row stays in the
        // document.
        QVERIFY_THROWS_EXCEPTION(HandlerFailure, report.StatInsert(ActionCode::Statistics24Hours, u"x"_s));
        // Table 3's heading is written before the failure, but not its Lodox row, whose label is
        // followed by a fifth tab only in that table.
        QVERIFY(document.toPlainText().contains(u"Total Patients\t\tTotal Procedures"_s));
        QVERIFY(!document.toPlainText().contains(u"Lodox\t\t\t\t\t"_s));
    }

    // The annual summary leaves out months without values, gives the long month names one tab fewer,
    // and its totals are the sums of the months.
    void annualReportShowsMonthsWithValues()
    {
        QTextDocument document;
        StatReport::startDocument(document);
        StatsState state;
        state.StatDateFrom = u"2008-01-01"_s;
        state.StatDateTo = u"2008-12-31"_s;
        // 156 values: six per month for race from position 1, five per month for admission from
        // position 73, and two per month for patients from position 133; month m (0 for January)
        // starts at 6m + 1, 72 + 5m + 1 and 132 + 2m + 1.
        state.StatRows = QStringList(156, u"0"_s);
        // March and September (a long name): race, admission and patients.
        const auto set = [&](int position, int value) { state.StatRows[position - 1] = QString::number(value); };
        for (int i = 0; i < 6; ++i) {
            set(6 * 2 + 1 + i, i + 1);     // March: 1..6
            set(6 * 8 + 1 + i, 10 * (i + 1)); // September: 10..60
        }
        for (int i = 0; i < 5; ++i) {
            set(72 + 5 * 2 + 1 + i, i + 2);
            set(72 + 5 * 8 + 1 + i, 1);
        }
        set(132 + 2 * 2 + 1, 21), set(132 + 2 * 2 + 2, 30);
        set(132 + 2 * 8 + 1, 5), set(132 + 2 * 8 + 2, 6);
        StatReport report(document, state, kNow);
        report.StatInsert(ActionCode::StatisticsAnnual, u"Annual Report    As On   x"_s);

        const QString rule = ruleLine() + u"\r\n"_s;
        // All other months are zero and are left out of every table; unlike the shift report there
        // is no "Report Printed" line.
        const QString expected =
            u"Brenmoor Hospital - Radiology Statistics\r\n\r\nAnnual Report    As On   x\r\n\r\n"
            u"For Period :\t01.01.2008\tto\t31.12.2008\r\n\r\n"
            u"Whit\t\t\tColoured\t\tBlack\r\n"
            u"Month\t\t\tPvt\tHosp\t\tPvt\tHosp\t\tPvt\tHosp\t\tTotal\r\n"_s
            + rule + u"March\t\t\t\t1\t2\t\t3\t4\t\t5\t6\t\t21\t\r\n"_s
            + u"September\t\t\t10\t20\t\t30\t40\t\t50\t60\t\t210\t\r\n"_s + rule
            + u"\tTotals :\t\t11\t22\t\t33\t44\t\t55\t66\t\t231\r\n"_s + rule + u"\r\n"_s
            + u"Inpats\t\t\tOutpats\t\tStaff\r\n"
              u"Month\t\t\tPvt\tHosp\t\t\tPvt\tHosp\t\t\t\tTotal\r\n"_s
            + rule + u"March\t\t\t\t2\t3\t\t\t4\t5\t\t6\t\t20\t\r\n"_s
            + u"September\t\t\t1\t1\t\t\t1\t1\t\t1\t\t5\t\r\n"_s + rule
            + u"\tTotals :\t\t3\t4\t\t\t5\t6\t\t7\t\t25\r\n"_s + rule + u"\r\n"_s
            + u"Month\t\t\tTotal Patients\t\tTotal Examinations\r\n"_s + rule
            + u"March\t\t\t\t\t21\t\t\t\t30\t\r\n"_s + u"September\t\t\t\t5\t\t\t\t6\t\r\n"_s + rule
            + u"\tTotals :\t\t\t26\t\t\t\t36\r\n"_s + rule + u"\r\n"_s;
        QCOMPARE(document.toPlainText(), asDocument(expected));
        QVERIFY(hasFont(formatAt(blockStarting(document, u"Whit"_s)), {u"Century"_s, 12, true, true, false}));
        QCOMPARE(blockStarting(document, u"Whit"_s).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        QCOMPARE(blockStarting(document, u"Month"_s).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
        QVERIFY(hasFont(formatAt(blockStarting(document, u"March"_s)), {u"Arial"_s, 10, false, false, false}));
    }

    void longMonthNamesTakeOneTabFewer()
    {
        QTextDocument document;
        StatReport::startDocument(document);
        StatsState state;
        // With every value "1" all twelve months appear in each of the three tables, 36 month rows
        // in all.
        state.StatRows = QStringList(156, u"1"_s);
        StatReport report(document, state, kNow);
        report.StatInsert(ActionCode::StatisticsAnnual, u"x"_s);
        const QStringList months = {u"January"_s, u"February"_s, u"March"_s,     u"April"_s,   u"May"_s,      u"June"_s,
                                    u"July"_s,    u"August"_s,   u"September"_s, u"October"_s, u"November"_s, u"December"_s};
        const QStringList longNames = {u"February"_s, u"September"_s, u"November"_s, u"December"_s};
        int rows = 0;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            // The text before the first tab is the month name; headings and the "\tTotals" lines
            // give no month and are skipped.
            const QString name = b.text().section(u'\t', 0, 0);
            if (!months.contains(name))
                continue;
            // The race and admission tables, then the patients table with one tab more.
            const int usual = rows < 24 ? 4 : 5;
            ++rows;
            // No month name contains '1', so the first '1' is the first value and the tabs before
            // it are its offset minus the name's length.
            const qsizetype tabsBefore = b.text().indexOf(u'1') - name.size();
            QCOMPARE(int(tabsBefore), longNames.contains(name) ? usual - 1 : usual);
        }
        QCOMPARE(rows, 36);
    }

    // A special report: the category, its procedures with their counts, and its total.
    void specialReportShowsCategoryLinesAndTotal()
    {
        QTextDocument document;
        StatReport::startDocument(document);
        StatsState state;
        state.StatDateFrom = u"2008-03-01"_s;
        state.StatDateTo = u"2008-03-31"_s;
        // The details hold CR LF-separated "procedure|count" lines; the report writes each with a
        // tab in place of the bar.
        state.StatRows = {u"GI Tract"_s, u"3"_s, u"Barium meal|2\r\nBarium swallow|1"_s};
        StatReport report(document, state, kNow);
        report.StatInsert(ActionCode::StatisticsSpecial1, u"Special Investigation 1"_s);
        const QString expected = u"Brenmoor Hospital - Radiology Statistics\r\n\r\nSpecial Investigation 1\r\n\r\n"
                                 u"For Period :\t01.03.2008\tto\t31.03.2008\r\n\r\nReport Printed :\t"_s
                                 + StatReport::dateTime(kNow) + u"\r\n\r\n"_s
                                 + u"GI Tract\r\n\r\nBarium meal\t2\r\nBarium swallow\t1\r\n"_s + ruleLine()
                                 + u"\r\n          Total :\t3\r\n\r\n"_s;
        QCOMPARE(document.toPlainText(), asDocument(expected));
        // The category heading is bold underlined Arial 12, the procedure lines plain Arial 10,
        // and the Total line italic Century 12.
        QVERIFY(hasFont(formatAt(blockStarting(document, u"GI Tract"_s)), {u"Arial"_s, 12, true, false, true}));
        const QTextBlock line = blockStarting(document, u"Barium meal"_s);
        QVERIFY(hasFont(formatAt(line), {u"Arial"_s, 10, false, false, false}));
        // The count stands at about the middle of the box.
        const QList<QTextOption::Tab> stops = line.blockFormat().tabPositions();
        QCOMPARE(stops.size(), 2);
        // Of the line's two tab stops the second holds the count, between 300 and 400 units from
        // the left.
        QVERIFY(stops.at(1).position > 300 && stops.at(1).position < 400);
        QVERIFY(hasFont(formatAt(blockStarting(document, u"          Total"_s)), {u"Century"_s, 12, false, true, false}));
    }

    // --- the preview

    void onePageReportHasNoPaging()
    {
        ScriptedServer server;
        // Six zero counts give a report with no category, short enough for one page.
        for (int i = 0; i < 6; ++i)
            server.answer(valueReply("0"));
        StatsDesk desk(server);
        desk.askPeriod(MenuIds::StatisticsSpecial1, u"01.03.2008"_s, u"31.03.2008"_s);
        StatisticWindow *report = desk.report();
        QVERIFY(report);
        QTest::mouseClick(child<QPushButton>(report, u"cmdPrint"_s), Qt::LeftButton);
        auto *preview = desk.main->findChild<PreviewWindow *>();
        QVERIFY(preview);
        QCOMPARE(preview->windowTitle(), u"Print preview"_s);
        QCOMPARE(preview->pageCount(), 1);
        QCOMPARE(child<QLineEdit>(preview, u"txtTotalPages"_s)->text(), u"Total 1 pages"_s);
        // With one page both paging buttons are off and the page list has one entry.
        QVERIFY(!child<QPushButton>(preview, u"cmdPrevPage"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(preview, u"cmdNextPage"_s)->isEnabled());
        QCOMPARE(child<QComboBox>(preview, u"cboPageNo"_s)->count(), 1);
        // Shown maximised, so resized: at "75".
        QTRY_COMPARE(preview->zoomLevel(), 3);
        // Level 3 matches "75" in cboScale; the loop below shows levels 1 to 5 as scales 1.5, 1.0,
        // 0.75, 0.5 and 0.25.
        QCOMPARE(child<QComboBox>(preview, u"cboScale"_s)->currentText(), u"75"_s);
    }

    // A long report: paging, the five zoom images of one rendering, the resize rule, and printing to
    // a PDF file with the preview's page count.
    void longReportPagesZoomsAndPrints()
    {
        ScriptedServer server;
        StatsDesk desk(server);
        StatsState &state = desk.state();
        state.StatDateFrom = u"2008-01-01"_s;
        state.StatDateTo = u"2008-12-31"_s;
        QStringList lines;
        // Three categories of 150 procedures each, built directly without a walk, make a report of
        // at least five pages.
        for (int i = 0; i < 150; ++i)
            lines.append(u"Procedure number %1|%2"_s.arg(i).arg(i + 1));
        for (int c = 0; c < 3; ++c)
            state.StatRows << u"Category %1"_s.arg(c) << u"999"_s << lines.join(u"\r\n"_s);
        auto *report = new StatisticWindow(desk.main->context(), ActionCode::StatisticsSpecial1, kNow);
        report->build();
        desk.main->openInWorkspace(report)->showMaximized();
        QTest::mouseClick(child<QPushButton>(report, u"cmdPrint"_s), Qt::LeftButton);
        QPointer<PreviewWindow> preview = desk.main->findChild<PreviewWindow *>();
        QVERIFY(preview);
        const int pages = preview->pageCount();
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        auto *prev = child<QPushButton>(preview, u"cmdPrevPage"_s);
        auto *next = child<QPushButton>(preview, u"cmdNextPage"_s);
        // On the first page only "next" works; at the last page only "previous"; on any page
        // between, both.
        QVERIFY(!prev->isEnabled() && next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(preview->currentPage(), 2);
        QVERIFY(prev->isEnabled() && next->isEnabled());
        child<QComboBox>(preview, u"cboPageNo"_s)->setCurrentIndex(pages - 1);
        QCOMPARE(preview->currentPage(), pages);
        QVERIFY(prev->isEnabled() && !next->isEnabled());
        QTest::mouseClick(prev, Qt::LeftButton);
        QCOMPARE(preview->currentPage(), pages - 1);

        // Every level shows its own image of the one rendering: only that one, at its scale.
        const qint64 rendered = preview->pageImage().cacheKey();
        auto *scale = child<QComboBox>(preview, u"cboScale"_s);
        const QList<double> factors = {1.5, 1.0, 0.75, 0.5, 0.25};
        for (int level = 1; level <= 5; ++level) {
            scale->setCurrentIndex(level - 1);
            QCOMPARE(preview->zoomLevel(), level);
            for (int i = 1; i <= 5; ++i)
                QCOMPARE(child<QLabel>(preview, u"Pic"_s + QString::number(i))->isVisibleTo(preview), i == level);
            // Each level's image is the page image scaled by its factor and rounded; a page 1000
            // pixels wide gives 750 at level 3.
            QCOMPARE(preview->zoomImage(level).width(), qRound(preview->pageImage().width() * factors.at(level - 1)));
            // Zoom-in works above level 1 and zoom-out below level 5; after the loop the level is
            // 5, so zoom-in goes to 4, "50".
            QCOMPARE(child<QToolButton>(preview, u"cmdZoomIn"_s)->isEnabled(), level > 1);
            QCOMPARE(child<QToolButton>(preview, u"cmdZoomOut"_s)->isEnabled(), level < 5);
        }
        QCOMPARE(preview->pageImage().cacheKey(), rendered);
        QTest::mouseClick(child<QToolButton>(preview, u"cmdZoomIn"_s), Qt::LeftButton);
        QCOMPARE(scale->currentText(), u"50"_s);
        // The scroll bars move the image.
        child<QScrollBar>(preview, u"VScroll1"_s)->setValue(200);
        // Pic4 shows level 4, so moving the vertical bar to 200 lifts that label 200 pixels.
        QCOMPARE(child<QLabel>(preview, u"Pic4"_s)->y(), -200);

        // Any resize returns to "75".
        preview->parentWidget()->showNormal();
        preview->parentWidget()->resize(700, 500);
        QTRY_COMPARE(preview->zoomLevel(), 3);

        // The printer dialog cancelled: the preview stays and nothing is printed.
        QTemporaryDir dir;
        desk.dialogs.pdfPath = dir.filePath(u"report.pdf"_s);
        // The fake dialog is told to cancel; it is still asked once, the preview stays, and no
        // file is written.
        desk.dialogs.print = false;
        QTest::mouseClick(child<QToolButton>(preview, u"cmdPrint"_s), Qt::LeftButton);
        QCOMPARE(desk.dialogs.printerCalls, 1);
        QVERIFY(preview);
        QVERIFY(!QFile::exists(desk.dialogs.pdfPath));

        desk.dialogs.print = true;
        QTest::mouseClick(child<QToolButton>(preview, u"cmdPrint"_s), Qt::LeftButton);
        // An accepted print closes the preview; with no text selected the dialog is not offered
        // the selection.
        QTRY_VERIFY(!preview);
        QVERIFY(!desk.dialogs.offeredSelection);
        // The PDF's page count equals the preview's, and the last procedure's line in its text
        // shows that the last page was printed.
        QCOMPARE(pdfPages(desk.dialogs.pdfPath), pages);
        const QString text = pdfText(desk.dialogs.pdfPath);
        QVERIFY(text.contains(u"Brenmoor Hospital - Radiology Statistics"_s));
        QVERIFY(text.contains(u"Procedure number 149"_s));
    }

    // With text selected the dialog offers the selection, and only the selection is printed.
    void selectionPrintsAlone()
    {
        ScriptedServer server;
        StatsDesk desk(server);
        StatsState &state = desk.state();
        state.StatRows = {u"GI Tract"_s, u"3"_s, u"Barium meal|2\r\nBarium swallow|1"_s};
        auto *report = new StatisticWindow(desk.main->context(), ActionCode::StatisticsSpecial1, kNow);
        report->build();
        desk.main->openInWorkspace(report)->showMaximized();
        // find returns a cursor that selects the phrase; setting it on the box makes the print
        // path see a selection.
        QTextCursor cursor(report->textBox()->document()->find(u"Barium swallow"_s));
        report->textBox()->setTextCursor(cursor);
        QTest::mouseClick(child<QPushButton>(report, u"cmdPrint"_s), Qt::LeftButton);
        auto *preview = desk.main->findChild<PreviewWindow *>();
        QTemporaryDir dir;
        desk.dialogs.pdfPath = dir.filePath(u"part.pdf"_s);
        desk.dialogs.printSelection = true;
        QTest::mouseClick(child<QToolButton>(preview, u"cmdPrint"_s), Qt::LeftButton);
        QVERIFY(desk.dialogs.offeredSelection);
        QTRY_VERIFY(QFile::exists(desk.dialogs.pdfPath));
        const QString text = pdfText(desk.dialogs.pdfPath);
        QVERIFY2(text.contains(u"Barium swallow"_s), qPrintable(text));
        // The title is missing from the PDF, so only the selected words were printed.
        QVERIFY(!text.contains(u"Brenmoor"_s));
    }

    // The program's own printer dialog, as the user meets it from the preview: no page numbers to
    // choose, the whole report printed.
    void realPrinterDialogOffersNoPageRange()
    {
        ScriptedServer server;
        StatsDesk desk(server);
        QtDialogs real;
        // Here the desk uses the real Qt dialog instead of the scripted answers.
        desk.dialogs.realPrinterDialog = &real;
        desk.state().StatRows = {u"GI Tract"_s, u"3"_s, u"Barium meal|2\r\nBarium swallow|1"_s};
        auto *report = new StatisticWindow(desk.main->context(), ActionCode::StatisticsSpecial1, kNow);
        report->build();
        desk.main->openInWorkspace(report)->showMaximized();
        QTest::mouseClick(child<QPushButton>(report, u"cmdPrint"_s), Qt::LeftButton);
        QPointer<PreviewWindow> preview = desk.main->findChild<PreviewWindow *>();
        QVERIFY(preview);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"preview.pdf"_s);
        // It starts true, so the test fails if the dialog never runs the timer's code.
        bool pageRangeOffered = true;
        // Queued before the click, the timer fires inside the modal dialog's event loop, reads the
        // page-range option, sets the output file name and accepts.
        QTimer::singleShot(0, preview, [&] {
            QTRY_VERIFY(qobject_cast<QPrintDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            pageRangeOffered = dialog->testOption(QAbstractPrintDialog::PrintPageRange);
            dialog->findChild<QLineEdit *>(u"filename"_s)->setText(pdf);
            dialog->accept();
        });
        QTest::mouseClick(child<QToolButton>(preview, u"cmdPrint"_s), Qt::LeftButton);
        QTRY_VERIFY(!preview);
        QVERIFY(!pageRangeOffered);
        QVERIFY(pdfText(pdf).contains(u"Barium swallow"_s));
    }

private:
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // Returns an empty string when the program does not finish within 30 seconds, or does not
        // start at all.
        if (!process.waitForFinished(30000))
            return {};
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static int pdfPages(const QString &path)
    {
        // Reads the "Pages:" line of pdfinfo's output, skipping its six-character label; -1 when
        // there is no such line, so a missing tool cannot pass a page-count comparison.
        for (const QString &line : run(u"pdfinfo"_s, {path}).split(u'\n')) {
            if (line.startsWith(u"Pages:"_s))
                return line.mid(6).trimmed().toInt();
        }
        return -1;
    }

    // The "-" argument makes pdftotext write the text to standard output, where run collects it.
    static QString pdfText(const QString &path) { return run(u"pdftotext"_s, {path, u"-"_s}); }
};

// QTEST_MAIN makes the application object and runs every private slot; the moc include supplies
// the Q_OBJECT code for a class defined in this source file.
QTEST_MAIN(TestStats)
#include "tst_stats.moc"
