// The statistics: every cell of a statistics report is a numbered code, "Stat" + code, that the
// client asks for one after the other on one connection ("Stat001|20080301|20080331|0"). The codes of
// one period are answered from one summary of that period, made from the counts the database keeps
// per day and month (StatCounts) and shared by every connection until anything it reads changes, so
// a walk of 135 or 156 codes costs one sum over at most the period's months and the days at its
// ends, whether or not the data changed since the last walk, and however many examinations it holds.
//
// What is counted: an examination is one "patient" of a report; "procedures" and "examinations" of
// the annual report are the procedure rows of those examinations, each counted with its own
// examination's date and classification. The examination's classifications are its department (0 to
// 6, the report rows in code order: Xray, CT Scan, Mobile, Ultrasound, MRI, Trauma, Lodox), hospital
// (0, "H", "Hosp") or private (1, "P", "Pvt"), in-patient (0), out-patient (1) or staff (2), and
// office hours (0) or after hours (1). The race group comes from the patient's position in the
// race/sex list, through tblRaceGroups.

#include "handlerkit.h"
#include "recordcursor.h"
#include "handlers.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "servererrors.h"
#include "statcounts.h"

#include <QDate>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Race groups of the report columns; examinations of patients without one count in the totals only.
enum RaceGroup { NoRace = -1, White = 0, Coloured = 1, Black = 2 };

constexpr int kDepartments = 7;
constexpr int kLodox = 6;
constexpr int kMonths = 12;

// One group of the period's examinations with the same classification and race group: per month
// (department and office hours left out) for the annual codes, over the whole period (month left
// out) for the others.
struct ExamGroup
{
    int month = 0;        // 1 to 12
    int department = 0;
    int officeHours = 0;  // 0 office hours, 1 after hours
    int hospitalPrivate = 0;
    int inOut = 0;
    int race = NoRace;
    qint64 examinations = 0;
    qint64 procedures = 0; // their procedure rows
};

// The procedure rows of the period per procedure code.
struct ProcedureCount
{
    QString code;
    QString description;
    std::optional<int> report;   // SpInv: 1 or 2
    std::optional<int> heading;  // SpInvHead
    qint64 count = 0;
};

// What the codes of one period are answered from.
struct PeriodSummary
{
    QList<ExamGroup> groups;       // month 0: the whole period
    QList<ExamGroup> monthGroups;  // department and office hours 0
    QList<ProcedureCount> procedures;
};

// The period of a request: [from, to] as text bounds of StudyDate, `to` exclusive (the day after),
// so dates stored with or without a time of day compare alike. An empty bound is no limit.
struct Period
{
    QString from;
    QString toExclusive;
    bool operator==(const Period &) const = default;
};

size_t qHash(const Period &period, size_t seed = 0)
{
    return qHashMulti(seed, period.from, period.toExclusive);
}

// The bounds of a request's period, "yyyymmdd" each; an empty bound is no limit.
Period readPeriod(const QStringList &arguments, Handlers::ArgumentReader &read)
{
    const auto bound = [&read](const QString &text, QStringView name) {
        return text.trimmed().isEmpty() ? QDate() : read.day(text, name);
    };
    const QDate from = bound(arguments.value(0), u"the first day");
    const QDate to = bound(arguments.value(1), u"the last day");
    Period period;
    period.from = from.isValid() ? from.toString(Qt::ISODate) : u"0000-00-00"_s;
    period.toExclusive = to.isValid() ? to.addDays(1).toString(Qt::ISODate) : u"9999-99-99"_s;
    return period;
}

// Where a period's counts are read: the month rows of [firstMonth, endMonth) hold every day of those
// months, the day rows hold the rest: [from, firstMonth-01), [endMonth, toExclusive), and the odd days
// in between (see statcounts.h). A period within one month is read from its days alone.
struct CountRanges
{
    QString months[2];
    QString days[3][2];

    explicit CountRanges(const Period &period)
    {
        // The first month whose first day is in the period; the month of the period's end is never
        // whole in it (the end is exclusive and no later than that month's "-31").
        QString first = period.from.left(7);
        if (!period.from.endsWith(u"-01"_s) && period.from != u"0000-00-00"_s) {
            const QDate next = QDate::fromString(period.from, Qt::ISODate).addMonths(1);
            first = next.isValid() && next.year() <= 9999 ? next.toString(u"yyyy-MM"_s) : u"9999-99"_s;
        }
        const QString end = period.toExclusive.left(7);
        if (first >= end) {
            days[0][0] = period.from;
            days[0][1] = period.toExclusive;
            return; // the other ranges stay empty
        }
        months[0] = first;
        months[1] = end;
        days[0][0] = period.from;
        days[0][1] = first + u"-01"_s;
        days[1][0] = end;
        days[1][1] = period.toExclusive;
        days[2][0] = first + u"-01"_s;
        days[2][1] = end;
    }

    // Binds the ranges in the order of rows() below.
    void bind(QSqlQuery &query) const
    {
        for (const QString &bound : months)
            query.addBindValue(bound);
        for (const auto &range : days) {
            query.addBindValue(range[0]);
            query.addBindValue(range[1]);
        }
    }

    // The rows of a kept pair of tables ("tblStat" + kind + "Months" / "Days") in the ranges.
    static QString rows(const QString &kind, const QString &columns)
    {
        const QString days = u" FROM tblStat"_s + kind + u"Days WHERE "_s;
        return u"SELECT Month AS Span, "_s + columns + u" FROM tblStat"_s + kind
               + u"Months WHERE Month >= ? AND Month < ?"_s
               + u" UNION ALL SELECT Day, "_s + columns + days + u"Day >= ? AND Day < ?"_s
               + u" UNION ALL SELECT Day, "_s + columns + days + u"Day >= ? AND Day < ?"_s
               + u" UNION ALL SELECT Day, "_s + columns + days + u"Odd = 1 AND Day >= ? AND Day < ?"_s;
    }
};

// The race group of every position of the race/sex list: the first word of its line.
QHash<int, int> raceGroups(Database &database, QString *error)
{
    QHash<int, int> groups;
    QSqlQuery query = database.prepare(u"SELECT Rasse, Entry FROM tblRaceGroups"_s);
    query.setForwardOnly(true);
    if (!Database::run(query, error))
        return groups;
    while (query.next()) {
        const QString word = query.value(1).toString().trimmed().section(u' ', 0, 0);
        int group = NoRace;
        if (word.compare(u"White"_s, Qt::CaseInsensitive) == 0)
            group = White;
        else if (word.compare(u"Coloured"_s, Qt::CaseInsensitive) == 0)
            group = Coloured;
        else if (word.compare(u"Black"_s, Qt::CaseInsensitive) == 0)
            group = Black;
        groups.insert(query.value(0).toInt(), group);
    }
    return groups;
}

// The period's examinations and their procedure rows per classification and race group.
bool summariseExaminations(Database &database, const CountRanges &ranges, PeriodSummary &summary, QString *error)
{
    const QHash<int, int> races = raceGroups(database, error);
    if (!error->isEmpty())
        return false;
    QSqlQuery query = database.prepare(
        u"SELECT SUBSTR(Span, 6, 2), Department, OfficeHours, HospitalPrivate, InOutPatient, RaceKnown, Rasse,"
        u" Examinations, Procedures FROM ("_s
        + CountRanges::rows(u""_s, u"Department, OfficeHours, HospitalPrivate, InOutPatient, RaceKnown, Rasse,"
                                   u" Examinations, Procedures"_s)
        + u") x"_s);
    query.setForwardOnly(true);
    ranges.bind(query);
    if (!Database::run(query, error))
        return false;
    using Key = std::tuple<int, int, int, int, int, int>;
    std::map<Key, qsizetype> whole;
    std::map<Key, qsizetype> monthly;
    const auto add = [](QList<ExamGroup> &groups, std::map<Key, qsizetype> &index, const ExamGroup &group) {
        const Key key{group.month, group.department, group.officeHours, group.hospitalPrivate, group.inOut,
                      group.race};
        auto [it, added] = index.try_emplace(key, groups.size());
        if (added) {
            groups.append(group);
            return;
        }
        groups[it->second].examinations += group.examinations;
        groups[it->second].procedures += group.procedures;
    };
    // A year's summary reads some ten thousand rows of nine numbers: straight from the statement.
    NumberRows rows(query);
    while (rows.next()) {
        ExamGroup group;
        group.department = int(rows.value(1));
        group.officeHours = int(rows.value(2));
        group.hospitalPrivate = int(rows.value(3));
        group.inOut = int(rows.value(4));
        group.race = rows.value(5) == 0 ? NoRace : races.value(int(rows.value(6)), NoRace);
        group.examinations = rows.value(7);
        group.procedures = rows.value(8);
        add(summary.groups, whole, group);
        group.month = int(rows.value(0));
        group.department = 0;
        group.officeHours = 0;
        add(summary.monthGroups, monthly, group);
    }
    if (!rows.failure().isEmpty()) {
        *error = rows.failure();
        return false;
    }
    return true;
}

bool summariseProcedures(Database &database, const CountRanges &ranges, PeriodSummary &summary, QString *error)
{
    QSqlQuery query = database.prepare(
        u"SELECT i.ICD9ID, i.ICD9Code, i.ICD9Description, i.SpInv, i.SpInvHead, CAST(SUM(x.Procedures) AS BIGINT)"
        u" FROM ("_s + CountRanges::rows(u"Procedure"_s, u"ICD9ID, Procedures"_s)
        + u") x JOIN tblICD9 i ON i.ICD9ID = x.ICD9ID"
          u" GROUP BY i.ICD9ID, i.ICD9Code, i.ICD9Description, i.SpInv, i.SpInvHead HAVING SUM(x.Procedures) > 0"
          u" ORDER BY i.ICD9Description, i.ICD9Code, i.ICD9ID"_s);
    query.setForwardOnly(true);
    ranges.bind(query);
    if (!Database::run(query, error))
        return false;
    while (query.next()) {
        ProcedureCount row;
        row.code = query.value(1).toString();
        row.description = query.value(2).toString();
        if (!query.value(3).isNull())
            row.report = query.value(3).toInt();
        if (!query.value(4).isNull())
            row.heading = query.value(4).toInt();
        row.count = query.value(5).toLongLong();
        summary.procedures.append(row);
    }
    return true;
}

// The summaries of the periods asked for lately, shared by every connection. An entry holds while the
// stamp of what the replies read (StatCounts::stampQuery) is the one it was made under, whichever
// connection or server changed it.
class SummaryCache
{
public:
    std::shared_ptr<const PeriodSummary> find(const Period &period, const QString &stamp)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.find(period);
        if (it == m_entries.end() || it->stamp != stamp)
            return nullptr;
        it->used = ++m_clock;
        return it->summary;
    }

    void keep(const Period &period, std::shared_ptr<const PeriodSummary> summary, const QString &stamp)
    {
        QMutexLocker lock(&m_mutex);
        if (m_entries.size() >= kEntries && !m_entries.contains(period)) {
            auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                           [](const Entry &a, const Entry &b) { return a.used < b.used; });
            m_entries.erase(oldest);
        }
        m_entries.insert(period, Entry{std::move(summary), stamp, ++m_clock});
    }

private:
    static constexpr qsizetype kEntries = 16;
    struct Entry
    {
        std::shared_ptr<const PeriodSummary> summary;
        QString stamp;
        quint64 used = 0;
    };

    QMutex m_mutex;
    QHash<Period, Entry> m_entries;
    quint64 m_clock = 0;
};

SummaryCache &cache()
{
    static SummaryCache instance;
    return instance;
}

// Asked before every code, so it is prepared once per connection (and thread) and kept.
bool readStamp(Database &database, QString *stamp, QString *error)
{
    const bool postgres = database.dialect().isPostgres();
    if (!postgres) {
        // A number, read by the shortest path: every code of a walk asks for it.
        qint64 generation = 0;
        if (!database.runSmall(StatCounts::stampQuery(false), {}, &generation, error))
            return false;
        *stamp = QString::number(generation);
        return true;
    }
    const QSqlDatabase connection = database.connection();
    thread_local QHash<QString, QSqlQuery> prepared;
    auto it = prepared.find(connection.connectionName());
    if (it == prepared.end() || it->driver() != connection.driver()) {
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!query.prepare(StatCounts::stampQuery(postgres))) {
            *error = query.lastError().text();
            return false;
        }
        it = prepared.insert(connection.connectionName(), query);
    }
    QSqlQuery &query = *it;
    if (!Database::run(query, error) || !query.next()) {
        if (error->isEmpty())
            *error = u"the statistics' change stamp is missing"_s;
        return false;
    }
    *stamp = query.value(0).toString();
    query.finish();
    return true;
}

// The period's summary, as the database holds it now.
std::shared_ptr<const PeriodSummary> summaryFor(Database &database, const Period &period, QString *error)
{
    QString stamp;
    if (!readStamp(database, &stamp, error))
        return nullptr;
    if (std::shared_ptr<const PeriodSummary> summary = cache().find(period, stamp))
        return summary;
    // Read after the stamp: a change in between makes the next code read anew, never the reverse.
    auto fresh = std::make_shared<PeriodSummary>();
    const CountRanges ranges(period);
    if (!summariseExaminations(database, ranges, *fresh, error) || !summariseProcedures(database, ranges, *fresh, error))
        return nullptr;
    cache().keep(period, fresh, stamp);
    return fresh;
}

// --- what each code counts

// Table 1 columns: white, coloured, black (H, P each), then the total of hospital or private
// patients of any race. Table 2: in-patients, out-patients, staff, then the same totals.
struct ShiftCell
{
    enum Kind { Race, Admission, Procedures } kind;
    int department;     // -1: the Total row, every department
    int column = 0;     // 0 to 7
    bool shiftFiltered; // day time / after hours only
};

std::optional<ShiftCell> shiftCell(int c)
{
    // The 24-hour codes, and the day-time / after-hours codes 112 further on.
    const auto fromK = [](int k, bool filtered) -> std::optional<ShiftCell> {
        if (k >= 1 && k <= 48)
            return ShiftCell{ShiftCell::Race, (k - 1) / 8, (k - 1) % 8, filtered};
        if (k >= 49 && k <= 56)
            return ShiftCell{ShiftCell::Race, -1, k - 49, filtered};
        if (k >= 57 && k <= 104)
            return ShiftCell{ShiftCell::Admission, (k - 57) / 8, (k - 57) % 8, filtered};
        if (k >= 105 && k <= 112)
            return ShiftCell{ShiftCell::Admission, -1, k - 105, filtered};
        return std::nullopt;
    };
    if (c >= 1 && c <= 112)
        return fromK(c, false);
    if (c >= 113 && c <= 224)
        return fromK(c - 112, true);
    if (c >= 225 && c <= 230)
        return ShiftCell{ShiftCell::Procedures, c - 225, 0, false};
    if (c >= 231 && c <= 236)
        return ShiftCell{ShiftCell::Procedures, c - 231, 0, true};
    if (c >= 414 && c <= 421)
        return ShiftCell{ShiftCell::Race, kLodox, c - 414, false};
    if (c >= 422 && c <= 429)
        return ShiftCell{ShiftCell::Admission, kLodox, c - 422, false};
    if (c == 430)
        return ShiftCell{ShiftCell::Procedures, kLodox, 0, false};
    if (c >= 431 && c <= 438)
        return ShiftCell{ShiftCell::Race, kLodox, c - 431, true};
    if (c >= 439 && c <= 446)
        return ShiftCell{ShiftCell::Admission, kLodox, c - 439, true};
    if (c == 447)
        return ShiftCell{ShiftCell::Procedures, kLodox, 0, true};
    return std::nullopt;
}

qint64 countShift(const PeriodSummary &summary, const ShiftCell &cell, int flag)
{
    qint64 total = 0;
    for (const ExamGroup &g : summary.groups) {
        if (cell.department >= 0 && g.department != cell.department)
            continue;
        if (cell.shiftFiltered && g.officeHours != flag)
            continue;
        if (cell.kind == ShiftCell::Procedures) {
            total += g.procedures;
            continue;
        }
        if (g.hospitalPrivate != cell.column % 2)
            continue;
        if (cell.column < 6) {
            const int group = cell.column / 2;
            if ((cell.kind == ShiftCell::Race ? g.race : g.inOut) != group)
                continue;
        }
        total += g.examinations;
    }
    return total;
}

// Annual codes 237 to 392: race columns (Pvt before Hosp), admission columns, patients and
// examinations, month by month.
qint64 countAnnual(const PeriodSummary &summary, int c)
{
    const int o = c - 237;
    qint64 total = 0;
    for (const ExamGroup &g : summary.monthGroups) {
        if (o < 72) {
            const int i = o % 6;
            if (g.month == o / 6 + 1 && g.race == i / 2 && g.hospitalPrivate == 1 - i % 2)
                total += g.examinations;
        } else if (o < 132) {
            const int i = (o - 72) % 5;
            if (g.month != (o - 72) / 5 + 1)
                continue;
            if (i == 4 ? g.inOut == 2 : (g.inOut == i / 2 && g.hospitalPrivate == 1 - i % 2))
                total += g.examinations;
        } else {
            const int i = (o - 132) % 2;
            if (g.month == (o - 132) / 2 + 1)
                total += i == 0 ? g.examinations : g.procedures;
        }
    }
    return total;
}

// The special categories: report 1 headings 1 to 6 are codes 394 to 399, report 2 headings 1 to 4
// are codes 400 to 403; a heading's detail list is its code + 10.
std::optional<int> categoryCode(const ProcedureCount &row)
{
    if (!row.report || !row.heading)
        return std::nullopt;
    if (*row.report == 1 && *row.heading >= 1 && *row.heading <= 6)
        return 393 + *row.heading;
    if (*row.report == 2 && *row.heading >= 1 && *row.heading <= 4)
        return 399 + *row.heading;
    return std::nullopt;
}

void statistic(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    const QString digits = request.keyword.mid(4);
    bool isNumber = !digits.isEmpty();
    for (QChar ch : digits)
        isNumber = isNumber && ch.isDigit();
    const int c = isNumber ? digits.toInt() : -1;
    const bool annual = c >= 237 && c <= 392;
    const bool special = c >= 394 && c <= 413;
    const std::optional<ShiftCell> cell = shiftCell(c);
    if (!cell && !annual && !special && c != 393) {
        reply.error(ServerErrors::UnknownCommand, u"Unknown statistics code "_s + ReplyWriter::errorText(digits));
        return;
    }
    Handlers::ArgumentReader read(request);
    const Period period = readPeriod(request.arguments, read);
    // The flag is read only where it filters: the client sends whatever the last shift report left.
    int flag = 0;
    if (cell && cell->shiftFiltered)
        flag = int(read.number(request.arguments.value(2), u"the shift flag", Handlers::NumberRange{0, 1}));
    if (read.refused(reply))
        return;

    QString error;
    const std::shared_ptr<const PeriodSummary> summary = summaryFor(context.database, period, &error);
    if (!summary) {
        reply.error(ServerErrors::DatabaseFailure, error);
        return;
    }
    if (cell) {
        reply.number(countShift(*summary, *cell, flag));
        return;
    }
    if (annual) {
        reply.number(countAnnual(*summary, c));
        return;
    }
    if (c == 393) {
        const QString code = request.arguments.value(2).trimmed();
        qint64 total = 0;
        for (const ProcedureCount &row : summary->procedures) {
            if (!code.isEmpty() && row.code.trimmed() == code)
                total += row.count;
        }
        reply.number(total);
        return;
    }
    const int category = c < 404 ? c : c - 10;
    if (c < 404) {
        qint64 total = 0;
        for (const ProcedureCount &row : summary->procedures) {
            if (categoryCode(row) == category)
                total += row.count;
        }
        reply.number(total);
        return;
    }
    // A detail list is never a bare number, not even when it is empty.
    reply.beginRecords();
    for (const ProcedureCount &row : summary->procedures) {
        if (categoryCode(row) == category && row.count > 0)
            reply.record({row.description, QString::number(row.count)});
    }
    reply.endRecords();
}

} // namespace

void registerStatsCommands(CommandRegistry &registry)
{
    registry.addPrefix(u"Stat", statistic, CommandAccess::Reads);
}
