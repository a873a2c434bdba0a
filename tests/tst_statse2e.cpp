// The statistics end to end: the real windows and walks against zelserver on the demo department.
// The reports must agree with each other and with the database.

#include "core/session.h"
#include "stats/repdates2window.h"
#include "stats/repdateswindow.h"
#include "stats/statisticwindow.h"
#include "stats/statsstate.h"
#include "support/desk.h"
#include "support/wait.h"
#include "support/workstation.h"
#include "support/secureserver.h"
#include "zelserver.h"

#include <QComboBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

// Prepares the query, binds the values to its placeholders in their order, runs it and returns the
// first column of the first row as a whole number. If the run fails or gives no row it returns -1,
// which no count can equal, so the calling check fails instead of passing on a zero.
qint64 scalar(Database &database, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = database.prepare(sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    return Database::run(query, nullptr) && query.next() ? query.value(0).toLongLong() : -1;
}

// Turns each row of the report state into a whole number in the same order. A row that is no
// number becomes 0, as QString::toLongLong gives on failure, so the result has as many entries as
// there are rows.
QList<qint64> numbers(const QStringList &rows)
{
    QList<qint64> values;
    for (const QString &r : rows)
        values.append(r.toLongLong());
    return values;
}

// The numbers of a report line after its label.
QList<qint64> lineNumbers(const QString &line)
{
    QList<qint64> values;
    // Empty fields between double tabs are skipped, and a field that does not parse, such as the
    // label, is dropped: "Total\t12\t\t5" gives {12, 5}.
    for (const QString &field : line.split(u'\t', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = field.toLongLong(&ok);
        if (ok)
            values.append(n);
    }
    return values;
}

} // namespace

// Runs the statistics windows against a real server seeded with the demo department in a temporary
// directory. A Desk drives the client over the server's command port. walk() fills a dates window
// and collects the rows the report leaves in StatsState, and waitReport() tracks which report
// window is new so each test reads its own report's text.
class TestStatsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The database file lives in the temporary directory, so each run starts from a freshly
        // seeded demo department.
        ZelServer::Options options;
        options.databasePath = m_dir.filePath(u"zel.db"_s);
        options.seed = u"demo"_s;
        options.passwordIterations = 500;
        QString error;
        // startTestServer fills error, which then becomes the failure message.
        QVERIFY2(startTestServer(m_server, options, &error), qPrintable(error));
        // A workstation log-on has to succeed, returning a positive value, before the Desk is
        // built on the command port.
        QVERIFY(logOnWorkstation(m_server) > 0);
        m_desk = std::make_unique<Desk>(m_server.commandPort());
    }

    // Drops the desk and its windows while the server still runs; the server and the directory go
    // with the test object afterwards.
    void cleanupTestCase() { m_desk.reset(); }

    // Day time and after hours split the 24 hours at every position; in every table the totals
    // agree; the patients of table 3 are the period's examinations.
    void shiftReportsAgree()
    {
        // The period is 365 days counted inclusively: with today as the end, the start is 364 days
        // earlier.
        const QDate to = QDate::currentDate();
        const QDate from = to.addDays(-364);
        // Each walk gives the 135 StatRows of one report. From the checks below, positions 1 to 56
        // are seven rows of eight columns of table 1 and 57 to 64 its totals line; 65 to 120 and
        // 121 to 128 are the same for table 2; 129 to 135 are seven procedure counts.
        const QList<qint64> daily = walk(MenuIds::Statistics24Hours, from, to);
        const QList<qint64> day = walk(MenuIds::StatisticsDayTime, from, to);
        const QList<qint64> after = walk(MenuIds::StatisticsAfterHours, from, to);
        QCOMPARE(daily.size(), 135);
        QCOMPARE(day.size(), 135);
        QCOMPARE(after.size(), 135);
        for (int p = 0; p < 135; ++p)
            QVERIFY2(day[p] + after[p] == daily[p], qPrintable(u"position %1"_s.arg(p + 1)));
        // Index 62 is position 63, column 7 of table 1's totals line. Without examinations in both
        // shifts, the sum check above would also pass with one report all zero.
        QVERIFY(day[56 + 6] > 0 && after[56 + 6] > 0); // both shifts have examinations

        for (const QList<qint64> &v : {daily, day, after}) {
            // Converts a one-based position into a list index.
            const auto at = [&v](int position) { return v[position - 1]; };
            // In each column the seven rows of a table add up to its totals line: in column 0,
            // positions 1, 9, ..., 49 sum to position 57, and 65, 73, ..., 113 sum to 121.
            for (int column = 0; column < 8; ++column) {
                qint64 first = 0;
                qint64 second = 0;
                for (int row = 0; row < 7; ++row) {
                    first += at(1 + 8 * row + column);
                    second += at(65 + 8 * row + column);
                }
                QCOMPARE(at(57 + column), first);
                QCOMPARE(at(121 + column), second);
            }
            // Row 7 stands for the totals lines at 57 and 121, so the row rules hold for the
            // totals as well.
            for (int row = 0; row < 8; ++row) {
                const int t1 = row < 7 ? 1 + 8 * row : 57;
                const int t2 = row < 7 ? 65 + 8 * row : 121;
                // Both tables share their last two columns for each row. In table 2, column 7 is
                // the sum of columns 1, 3 and 5, and column 8 the sum of 2, 4 and 6.
                QCOMPARE(at(t1 + 6), at(t2 + 6));
                QCOMPARE(at(t1 + 7), at(t2 + 7));
                QCOMPARE(at(t2 + 6), at(t2) + at(t2 + 2) + at(t2 + 4));
                QCOMPARE(at(t2 + 7), at(t2 + 1) + at(t2 + 3) + at(t2 + 5));
                // Every patient of the demo has a race: the race columns add up to the totals.
                QCOMPARE(at(t1 + 6), at(t1) + at(t1 + 2) + at(t1 + 4));
            }
        }
        // The end bound is the day after the last day, so with the strict < the last day's studies
        // count.
        const QVariantList period = {from.toString(Qt::ISODate), to.addDays(1).toString(Qt::ISODate)};
        const qint64 examinations = scalar(m_server.database(),
                                           u"SELECT COUNT(*) FROM tblStudies WHERE StudyDate >= ? AND StudyDate < ?"_s, period);
        const qint64 procedures = scalar(m_server.database(),
                                         u"SELECT COUNT(*) FROM tblStudyProcedures sp JOIN tblStudies s ON s.StudyID = sp.StudyID"
                                         u" WHERE s.StudyDate >= ? AND s.StudyDate < ?"_s, period);
        QVERIFY(examinations > 100);
        // Columns 7 and 8 of table 1's totals line together make all examinations of the period.
        QCOMPARE(daily[56 + 6] + daily[56 + 7], examinations);
        qint64 procedureTotal = 0;
        // Positions 129 to 135, at indices 128 to 134, together count every procedure of the
        // period.
        for (int p = 129; p <= 135; ++p)
            procedureTotal += daily[p - 1];
        QCOMPARE(procedureTotal, procedures);
        // The report shown last, after hours, says the same of its shift in its grand total line.
        qint64 afterProcedures = 0;
        for (int p = 129; p <= 135; ++p)
            afterProcedures += after[p - 1];
        QString total;
        // m_report is the after-hours window because its walk ran last. If several lines start
        // with "Total" and a tab, the last wins; with none, total stays empty, lineNumbers gives
        // an empty list and the comparison fails.
        for (const QString &line : m_report->textBox()->document()->toPlainText().split(u'\n')) {
            if (line.startsWith(u"Total\t"_s))
                total = line;
        }
        QCOMPARE(lineNumbers(total), (QList<qint64>{after[56 + 6] + after[56 + 7], afterProcedures}));
    }

    // The annual summary: its totals lines are the sums of its month rows, and the patients are the
    // year's examinations.
    void annualTotalsAreTheSumsOfTheMonths()
    {
        // Last year is complete, so all twelve months lie in the past.
        const int year = QDate::currentDate().year() - 1;
        const QList<qint64> values = walk(MenuIds::StatisticsAnnual, QDate(year, 1, 1), QDate(year, 12, 31));
        QCOMPARE(values.size(), 156);
        const QStringList lines = m_report->textBox()->document()->toPlainText().split(u'\n');
        const QStringList months = {u"January"_s, u"February"_s, u"March"_s,     u"April"_s,   u"May"_s,      u"June"_s,
                                    u"July"_s,    u"August"_s,   u"September"_s, u"October"_s, u"November"_s, u"December"_s};
        QList<qint64> sums;
        int tables = 0;
        int monthRows = 0;
        for (const QString &line : lines) {
            // The label is the text before the first tab.
            const QString label = line.section(u'\t', 0, 0);
            if (months.contains(label)) {
                const QList<qint64> n = lineNumbers(line);
                ++monthRows;
                // A table's sums take their length from its first month row, and each later month
                // row must carry as many numbers.
                if (sums.isEmpty())
                    sums = QList<qint64>(n.size(), 0);
                QCOMPARE(n.size(), sums.size());
                for (qsizetype i = 0; i < n.size(); ++i)
                    sums[i] += n[i];
            } else if (line.startsWith(u"\tTotals :"_s)) {
                // A totals line must equal the month sums gathered since the previous totals line;
                // clearing them starts the next table.
                QCOMPARE(lineNumbers(line), sums);
                ++tables;
                sums.clear();
            }
        }
        // Three tables of twelve month rows each.
        QCOMPARE(tables, 3);
        QCOMPARE(monthRows, 36);
        const qint64 examinations = scalar(m_server.database(),
                                           u"SELECT COUNT(*) FROM tblStudies WHERE StudyDate >= ? AND StudyDate < ?"_s,
                                           {u"%1-01-01"_s.arg(year), u"%1-01-01"_s.arg(year + 1)});
        qint64 patients = 0;
        qint64 admitted = 0;
        // Going by the indices, values 72 to 131 hold five numbers per month and 132 to 155 hold
        // two per month, the first of each pair taken as patients. Each group must add up to the
        // year's examinations.
        for (int m = 0; m < 12; ++m) {
            patients += values[132 + 2 * m];
            for (int i = 0; i < 5; ++i)
                admitted += values[72 + 5 * m + i];
        }
        QCOMPARE(patients, examinations);
        QCOMPARE(admitted, examinations);
    }

    // A single procedure's total is its count in the database.
    void singleProcedureCountsTheDatabase()
    {
        // A 730-day period counted inclusively.
        const QDate to = QDate::currentDate();
        const QDate from = to.addDays(-729);
        auto *window = m_desk->open<RepDates2Window>(MenuIds::StatisticsSingleProcedure);
        auto *procedure = child<QComboBox>(window, u"Procedure"_s);
        // The window loads its procedure list from the server after opening, so the count is
        // polled until more than ten entries are in.
        QTRY_VERIFY(procedure->count() > 10);
        // Entries read description, bar, code.
        const int chosen = procedure->findText(u"Chest X-ray PA|87.44"_s);
        QVERIFY(chosen >= 0);
        // Dates go in the day.month.year form of the boxes; the procedure is given by its index
        // after '#'.
        enterAll(window, {u"Text1="_s + from.toString(u"dd.MM.yyyy"_s), u"Text2="_s + to.toString(u"dd.MM.yyyy"_s),
                          u"Procedure=#"_s + QString::number(chosen)});
        QTest::mouseClick(child<QPushButton>(window, u"cmdOk"_s), Qt::LeftButton);
        QVERIFY(waitReport());
        const qint64 direct = scalar(m_server.database(),
                                     u"SELECT COUNT(*) FROM tblStudyProcedures sp JOIN tblStudies s ON s.StudyID = sp.StudyID"
                                     u" JOIN tblICD9 i ON i.ICD9ID = sp.ICD9ID"
                                     u" WHERE i.ICD9Code = '87.44' AND s.StudyDate >= ? AND s.StudyDate < ?"_s,
                                     {from.toString(Qt::ISODate), to.addDays(1).toString(Qt::ISODate)});
        QVERIFY(direct > 0);
        // The result the window leaves in StatsState is the count as plain text.
        QCOMPARE(m_desk->session.state<StatsState>().SingleProcedureResult, QString::number(direct));
        // The report line holds code, description and count, separated by double tabs.
        QVERIFY(m_report->textBox()->document()->toPlainText().contains(
            u"87.44\t\tChest X-ray PA\t\t"_s + QString::number(direct)));
    }

    // The special reports: every category's detail counts add up to its count.
    void specialDetailsAddUpToTheirCounts()
    {
        const QDate to = QDate::currentDate();
        for (MenuId item : {MenuIds::StatisticsSpecial1, MenuIds::StatisticsSpecial2}) {
            // The returned numbers go unused: the rows are read as text, since every third row is
            // not a single number.
            walk(item, to.addDays(-729), to);
            // Rows come in groups of three. At p+1 is the category count, and at p+2 its detail
            // lines, separated by CR LF, each with its count in the second bar-separated field.
            const QStringList rows = m_desk->session.state<StatsState>().StatRows;
            // At least two categories.
            QVERIFY(rows.size() >= 6);
            QCOMPARE(rows.size() % 3, 0);
            for (qsizetype p = 0; p < rows.size(); p += 3) {
                qint64 sum = 0;
                for (const QString &line : rows.at(p + 2).split(u"\r\n"_s))
                    sum += line.section(u'|', 1, 1).toLongLong();
                QCOMPARE(sum, rows.at(p + 1).toLongLong());
            }
        }
    }

private:
    // Clears m_report and polls for up to 20 seconds until a visible StatisticWindow other than
    // the previous call's is found and the desk is idle; if several qualify, the last in
    // findChildren order wins. m_previous is set even when the wait fails, then to null. Returns
    // whether a report appeared.
    bool waitReport()
    {
        m_report = nullptr;
        const bool shown = waitUntil([this] {
            for (StatisticWindow *w : m_desk->main->findChildren<StatisticWindow *>()) {
                if (w->isVisible() && w != m_previous)
                    m_report = w;
            }
            return m_report != nullptr && m_desk->idle();
        }, 20000);
        m_previous = m_report;
        return shown;
    }

    // Opens the dates window of the menu item, types both dates, presses OK and waits for the
    // report. Returns an empty list when no report appears or any prompt was shown, which fails
    // the callers' size checks; otherwise returns the StatRows as numbers.
    QList<qint64> walk(MenuId item, const QDate &from, const QDate &to)
    {
        auto *dates = m_desk->open<RepDatesWindow>(item);
        enterAll(dates, {u"Text1="_s + from.toString(u"dd.MM.yyyy"_s), u"Text2="_s + to.toString(u"dd.MM.yyyy"_s)});
        QTest::mouseClick(child<QPushButton>(dates, u"cmdOk"_s), Qt::LeftButton);
        if (!waitReport() || !m_desk->prompts.shown.isEmpty())
            return {};
        return numbers(m_desk->session.state<StatsState>().StatRows);
    }

    // Members are destroyed in reverse order, so the desk goes before the server, and the server
    // before the directory holding its database.
    QTemporaryDir m_dir;
    ZelServer m_server;
    std::unique_ptr<Desk> m_desk;
    // A deleted report window leaves these pointers null instead of dangling.
    QPointer<StatisticWindow> m_report;
    QPointer<StatisticWindow> m_previous;
};

// Builds the application and runs the private slots in declared order after initTestCase, so
// m_previous carries one test's report into the next.
QTEST_MAIN(TestStatsEndToEnd)
#include "tst_statse2e.moc"
