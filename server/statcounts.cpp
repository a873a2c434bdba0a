/*
 * Builds, as SQL text for SQLite or PostgreSQL, the count tables the statistics read and the
 * triggers that keep them current. It also builds the statements that drop those tables, refill
 * them from scratch and tell whether they may have changed. The Sql helper turns a row alias (NEW,
 * OLD or a table alias) into the pieces every statement shares: the day and month keys, the
 * odd-day test, the race/sex key and the upsert tails that add signed counts. A change is counted
 * out with sign "-" and in with no sign, so an update subtracts its old row and adds its new one.
 * On PostgreSQL the triggers and a rebuild take one advisory lock; on SQLite every trigger here
 * and a rebuild raise tblStatGeneration, which stampQuery reads.
 */
#include "statcounts.h"

#include "database.h"
#include "transaction.h"

using namespace Qt::StringLiterals;

namespace {

// The key columns of an examination's classification; the race/sex position is kept as two columns
// so that "no patient, or none given" is a key of its own (RaceKnown 0) on both databases.
const QString kClassColumns = u"Department, OfficeHours, HospitalPrivate, InOutPatient, RaceKnown, Rasse"_s;

// PostgreSQL: every writer of examinations takes this lock before it changes a kept count, so two
// transactions never wait for each other's count rows in opposite orders (a deadlock), and a rebuild
// counts while no writer is half way.
const QString kPostgresLock = u"PERFORM pg_advisory_xact_lock(73650131)"_s;

// Builds the SQL fragments shared by the triggers and the fill; the flag only changes the
// collation wrapper and the NULL-aware comparison in differs().
struct Sql
{
    bool postgres;

    // Text compared as bytes on both databases.
    QString text(const QString &expression) const
    {
        // SUBSTR makes a new text, which on PostgreSQL would take the database's collation, so it
        // is pinned to byte order to match the C-collated key columns.
        return postgres ? u'(' + expression + u") COLLATE \"C\""_s : expression;
    }
    // The first ten characters, e.g. "2024-03-05 10:12" gives "2024-03-05"; month() below gives
    // "2024-03".
    QString day(const QString &row) const { return text(u"SUBSTR("_s + row + u".StudyDate, 1, 10)"_s); }
    QString month(const QString &row) const { return text(u"SUBSTR("_s + row + u".StudyDate, 1, 7)"_s); }
    // Whether the day lies in its month's row (see statcounts.h).
    QString inMonth(const QString &row) const
    {
        const QString d = day(row);
        const QString m = month(row);
        // E.g. "2024-03-05" lies between "2024-03-01" and "2024-03-32", so it is in its month.
        // "2024-3-5" gives the month "2024-3-", and "2024-3-5" sorts after "2024-3--32" because
        // '5' follows '-', so it is not.
        return u'(' + d + u" >= "_s + m + u" || '-01' AND "_s + d + u" < "_s + m + u" || '-32')"_s;
    }
    // Odd is 1 exactly when the day is kept out of every month row, so the partial indexes on Odd
    // = 1 find such days.
    QString odd(const QString &row) const { return u"CASE WHEN "_s + inMonth(row) + u" THEN 0 ELSE 1 END"_s; }
    static QString race(const QString &patient)
    {
        // Gives the two key columns RaceKnown and Rasse: a missing patient (LEFT JOIN gave no row)
        // and a NULL Rasse both yield 0, 0.
        return u"CASE WHEN "_s + patient + u".Rasse IS NULL THEN 0 ELSE 1 END, COALESCE("_s + patient
               + u".Rasse, 0)"_s;
    }
    static QString classes(const QString &row)
    {
        return row + u".Department, "_s + row + u".OfficeHours, "_s + row + u".HospitalPrivate, "_s + row
               + u".InOutPatient"_s;
    }
    static QString addCounts(const QString &table)
    {
        // Upsert tail: an existing key row gets the new signed counts added, so a counted-out row
        // with negative values subtracts. The key column is Month for the month tables, else Day.
        return u" ON CONFLICT ("_s + (table.contains(u"Months"_s) ? u"Month"_s : u"Day"_s) + u", "_s + kClassColumns
               + u") DO UPDATE SET Examinations = "_s + table + u".Examinations + excluded.Examinations, Procedures = "_s
               + table + u".Procedures + excluded.Procedures"_s;
    }
    static QString addProcedures(const QString &table)
    {
        // Same as addCounts, keyed by period and procedure id, with only the Procedures column to
        // add.
        return u" ON CONFLICT ("_s + (table.contains(u"Months"_s) ? u"Month"_s : u"Day"_s)
               + u", ICD9ID) DO UPDATE SET Procedures = "_s + table + u".Procedures + excluded.Procedures"_s;
    }
    static QString procedureRows(const QString &study)
    {
        // Correlated count of one study's procedure rows, used as that examination's Procedures
        // value.
        return u"(SELECT COUNT(*) FROM tblStudyProcedures sp WHERE sp.StudyID = "_s + study + u')';
    }

    // One examination (the trigger's NEW or OLD row) counted in (sign "") or out (sign "-").
    QStringList examination(const QString &row, const QString &sign) const
    {
        // Classification, race/sex key, one examination and its procedure rows, all carrying the
        // sign.
        const QString values = classes(row) + u", "_s + race(u"p"_s) + u", "_s + sign + u"1, "_s + sign
                               + procedureRows(row + u".StudyID"_s);
        // The one-row derived table keeps exactly one row even when PATID matches no patient (then
        // counted as no patient); an undated examination yields no row and is never counted.
        const QString from = u" FROM (SELECT 1 AS one) o LEFT JOIN tblPatienten p ON p.PATID = "_s + row
                             + u".PATID WHERE "_s + row + u".StudyDate IS NOT NULL"_s;
        // One row per procedure id of this study with its signed row count; it also yields nothing
        // for an undated examination.
        const QString perCode = u", sp.ICD9ID, "_s + sign + u"COUNT(*) FROM tblStudyProcedures sp WHERE sp.StudyID = "_s
                                + row + u".StudyID AND "_s + row + u".StudyDate IS NOT NULL"_s;
        // The month rows get the examination only when inMonth holds, so an odd day is kept by day
        // alone.
        return {
            u"INSERT INTO tblStatDays (Day, Odd, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s + day(row)
                + u", "_s + odd(row) + u", "_s + values + from + addCounts(u"tblStatDays"_s),
            u"INSERT INTO tblStatMonths (Month, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s + month(row)
                + u", "_s + values + from + u" AND "_s + inMonth(row) + addCounts(u"tblStatMonths"_s),
            u"INSERT INTO tblStatProcedureDays (Day, Odd, ICD9ID, Procedures) SELECT "_s + day(row) + u", "_s + odd(row)
                + perCode + u" GROUP BY sp.ICD9ID"_s + addProcedures(u"tblStatProcedureDays"_s),
            u"INSERT INTO tblStatProcedureMonths (Month, ICD9ID, Procedures) SELECT "_s + month(row) + perCode + u" AND "_s
                + inMonth(row) + u" GROUP BY sp.ICD9ID"_s + addProcedures(u"tblStatProcedureMonths"_s),
        };
    }

    // One procedure row counted in or out, with its examination's day and classification.
    QStringList procedure(const QString &row, const QString &sign) const
    {
        // The procedure's examination is looked up; a missing or undated one makes every statement
        // select no row.
        const QString where = u" WHERE s.StudyID = "_s + row + u".StudyID AND s.StudyDate IS NOT NULL"_s;
        // A procedure row adds or removes one procedure and no examination under its examination's
        // classification.
        const QString values = classes(u"s"_s) + u", "_s + race(u"p"_s) + u", 0, "_s + sign + u'1';
        const QString from = u" FROM tblStudies s LEFT JOIN tblPatienten p ON p.PATID = s.PATID"_s + where;
        return {
            u"INSERT INTO tblStatDays (Day, Odd, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s + day(u"s"_s)
                + u", "_s + odd(u"s"_s) + u", "_s + values + from + addCounts(u"tblStatDays"_s),
            u"INSERT INTO tblStatMonths (Month, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s
                + month(u"s"_s) + u", "_s + values + from + u" AND "_s + inMonth(u"s"_s) + addCounts(u"tblStatMonths"_s),
            u"INSERT INTO tblStatProcedureDays (Day, Odd, ICD9ID, Procedures) SELECT "_s + day(u"s"_s) + u", "_s
                + odd(u"s"_s) + u", "_s + row + u".ICD9ID, "_s + sign + u"1 FROM tblStudies s"_s + where
                + addProcedures(u"tblStatProcedureDays"_s),
            u"INSERT INTO tblStatProcedureMonths (Month, ICD9ID, Procedures) SELECT "_s + month(u"s"_s) + u", "_s + row
                + u".ICD9ID, "_s + sign + u"1 FROM tblStudies s"_s + where + u" AND "_s + inMonth(u"s"_s)
                + addProcedures(u"tblStatProcedureMonths"_s),
        };
    }

    // The examinations of one patient id counted in or out under a race/sex key ("p" a patient row,
    // or empty: no patient).
    QStringList patientExaminations(const QString &patientId, const QString &patient, const QString &sign) const
    {
        // An empty patient alias stands for the no-patient key 0, 0; otherwise the key comes from
        // the given patient row.
        const QString key = patient.isEmpty() ? u"0, 0"_s : race(patient);
        // Every dated examination of the id is moved together, with its summed procedure rows; an
        // id with no examinations groups to no rows and changes nothing.
        const QString values = classes(u"s"_s) + u", "_s + key + u", "_s + sign + u"COUNT(*), "_s + sign + u"SUM("_s
                               + procedureRows(u"s.StudyID"_s) + u')';
        const QString from = u" FROM tblStudies s WHERE s.PATID = "_s + patientId + u" AND s.StudyDate IS NOT NULL"_s;
        // Only the two classification tables carry the race/sex key, so the per-procedure tables
        // are untouched. The key is constant per statement, so grouping is by period, Odd (days
        // only) and the four class columns.
        return {
            u"INSERT INTO tblStatDays (Day, Odd, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s + day(u"s"_s)
                + u", "_s + odd(u"s"_s) + u", "_s + values + from + u" GROUP BY 1, 2, 3, 4, 5, 6"_s
                + addCounts(u"tblStatDays"_s),
            u"INSERT INTO tblStatMonths (Month, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s
                + month(u"s"_s) + u", "_s + values + from + u" AND "_s + inMonth(u"s"_s) + u" GROUP BY 1, 2, 3, 4, 5"_s
                + addCounts(u"tblStatMonths"_s),
        };
    }

    QString differs(const QString &column) const
    {
        // NULL-aware inequality, so a change from or to NULL also counts as a change.
        return u"OLD."_s + column + (postgres ? u" IS DISTINCT FROM NEW."_s : u" IS NOT NEW."_s) + column;
    }
    QString anyDiffers(const QStringList &columns) const
    {
        QStringList parts;
        for (const QString &column : columns)
            parts.append(differs(column));
        return parts.join(u" OR "_s);
    }
};

// The columns whose update fires the update triggers; a change to any other column moves no count.
const QStringList kStudyColumns = {u"StudyID"_s, u"PATID"_s, u"StudyDate"_s, u"Department"_s,
                                   u"OfficeHours"_s, u"HospitalPrivate"_s, u"InOutPatient"_s};
const QStringList kProcedureColumns = {u"StudyID"_s, u"ICD9ID"_s};
const QStringList kPatientColumns = {u"PATID"_s, u"Rasse"_s};

QString block(const QStringList &statements)
{
    // Each statement is ended with ";\n" so the list can be pasted into a trigger body.
    return statements.join(u";\n"_s) + u";\n"_s;
}

// What a row of each table changes, as NEW and OLD.
struct Changes
{
    QStringList in;  // after an insert, and the second half of an update
    QStringList out; // after a delete, and the first half of an update
};

Changes studyChanges(const Sql &sql)
{
    // An update runs the OLD list before the NEW list, so its old classification is subtracted and
    // its new one added.
    return {sql.examination(u"NEW"_s, QString()), sql.examination(u"OLD"_s, u"-"_s)};
}

Changes procedureChanges(const Sql &sql)
{
    return {sql.procedure(u"NEW"_s, QString()), sql.procedure(u"OLD"_s, u"-"_s)};
}

// A patient's examinations move between "no patient" and the patient's race/sex position: counted
// out of the one and into the other. An update moves those of the old id out of the old position
// and those of the new id into the new one (an id is one patient's at most).
Changes patientChanges(const Sql &sql)
{
    // E.g. patient 7's Rasse changes from 1 to 2. The out list moves its examinations from key 1,
    // 1 to 0, 0, then the in list moves them from 0, 0 to 1, 2. An insert only runs the in list,
    // taking the examinations already filed under that id out of no-patient.
    return {sql.patientExaminations(u"NEW.PATID"_s, QString(), u"-"_s)
                + sql.patientExaminations(u"NEW.PATID"_s, u"NEW"_s, QString()),
            sql.patientExaminations(u"OLD.PATID"_s, u"OLD"_s, u"-"_s)
                + sql.patientExaminations(u"OLD.PATID"_s, QString(), QString())};
}

// Three SQLite triggers per table; each body also raises tblStatGeneration so stampQuery sees the
// change.
QStringList sqliteTriggers(const Sql &sql, const QString &name, const QString &table, const Changes &changes,
                           const QStringList &columns, const QString &insertWhen, const QString &deleteWhen)
{
    const QString bump = u"UPDATE tblStatGeneration SET Generation = Generation + 1;\n"_s;
    // An empty condition leaves the trigger unconditional.
    const auto when = [](const QString &condition) {
        return condition.isEmpty() ? QString() : u" WHEN "_s + condition;
    };
    return {
        u"CREATE TRIGGER trgStat"_s + name + u"Insert AFTER INSERT ON "_s + table + when(insertWhen) + u" BEGIN\n"_s
            + block(changes.in) + bump + u"END"_s,
        u"CREATE TRIGGER trgStat"_s + name + u"Delete AFTER DELETE ON "_s + table + when(deleteWhen) + u" BEGIN\n"_s
            + block(changes.out) + bump + u"END"_s,
        u"CREATE TRIGGER trgStat"_s + name + u"Update AFTER UPDATE OF "_s + columns.join(u", "_s) + u" ON "_s + table
            + when(sql.anyDiffers(columns)) + u" BEGIN\n"_s + block(changes.out) + block(changes.in) + bump + u"END"_s,
    };
}

QStringList postgresTriggers(const Sql &sql, const QString &name, const QString &table, const Changes &changes,
                             const QStringList &columns, const QString &insertWhen, const QString &deleteWhen)
{
    // One plpgsql function per table, e.g. zel_stat_studies, which removalStatements drops by the
    // same name.
    const QString function = u"zel_stat_"_s + name.toLower();
    const auto guard = [](const QString &op, const QString &condition) {
        // Turns a WHEN condition into an early return for the given operation, since one function
        // serves all three events.
        return condition.isEmpty() ? QString()
                                   : u"    IF TG_OP = '"_s + op + u"' AND NOT ("_s + condition + u") THEN RETURN NULL; END IF;\n"_s;
    };
    // After the guards, the function takes the advisory lock and then runs out for UPDATE and
    // DELETE and in for UPDATE and INSERT, so an update subtracts before it adds. The result of an
    // AFTER row trigger is ignored, hence RETURN NULL.
    return {
        u"CREATE FUNCTION "_s + function + u"() RETURNS trigger LANGUAGE plpgsql AS $$\nBEGIN\n"_s
            + guard(u"UPDATE"_s, sql.anyDiffers(columns)) + guard(u"INSERT"_s, insertWhen)
            + guard(u"DELETE"_s, deleteWhen) + u"    "_s + kPostgresLock + u";\n    IF TG_OP <> 'INSERT' THEN\n"_s
            + block(changes.out) + u"    END IF;\n    IF TG_OP <> 'DELETE' THEN\n"_s + block(changes.in)
            + u"    END IF;\n    RETURN NULL;\nEND\n$$"_s,
        u"CREATE TRIGGER trgStat"_s + name + u" AFTER INSERT OR DELETE OR UPDATE OF "_s + columns.join(u", "_s)
            + u" ON "_s + table + u" FOR EACH ROW EXECUTE FUNCTION "_s + function + u"()"_s,
    };
}

} // namespace

namespace StatCounts {

QStringList definitions(bool postgres)
{
    const Sql sql{postgres};
    // SQLite keeps each table in the order of its key, so a period's rows lie side by side.
    const QString clustered = postgres ? QString() : u" WITHOUT ROWID"_s;
    // Turns each key column into "name INTEGER NOT NULL", adds the two count columns and opens the
    // primary key, which the callers complete with their period column and the key columns.
    const QString counts = kClassColumns.split(u", "_s).join(u" INTEGER NOT NULL, "_s)
                           + u" INTEGER NOT NULL, Examinations INTEGER NOT NULL, Procedures INTEGER NOT NULL, PRIMARY KEY ("_s;
    QStringList statements = {
        u"CREATE TABLE tblStatDays (Day TEXT NOT NULL, Odd INTEGER NOT NULL, "_s + counts + u"Day, "_s + kClassColumns
            + u"))"_s + clustered,
        u"CREATE INDEX idxStatDaysOdd ON tblStatDays (Day) WHERE Odd = 1"_s,
        u"CREATE TABLE tblStatMonths (Month TEXT NOT NULL, "_s + counts + u"Month, "_s + kClassColumns + u"))"_s
            + clustered,
        u"CREATE TABLE tblStatProcedureDays (Day TEXT NOT NULL, Odd INTEGER NOT NULL, ICD9ID INTEGER NOT NULL,"
        u" Procedures INTEGER NOT NULL, PRIMARY KEY (Day, ICD9ID))"_s + clustered,
        u"CREATE INDEX idxStatProcedureDaysOdd ON tblStatProcedureDays (Day) WHERE Odd = 1"_s,
        u"CREATE TABLE tblStatProcedureMonths (Month TEXT NOT NULL, ICD9ID INTEGER NOT NULL,"
        u" Procedures INTEGER NOT NULL, PRIMARY KEY (Month, ICD9ID))"_s + clustered,
    };
    // Both builders share one signature, so the dialect picks which one to call.
    const auto triggers = postgres ? postgresTriggers : sqliteTriggers;
    statements += triggers(sql, u"Studies"_s, u"tblStudies"_s, studyChanges(sql), kStudyColumns, QString(), QString());
    statements += triggers(sql, u"Procedures"_s, u"tblStudyProcedures"_s, procedureChanges(sql), kProcedureColumns,
                           QString(), QString());
    // A patient without a race/sex position counts as no patient: adding or removing one moves nothing.
    statements += triggers(sql, u"Patients"_s, u"tblPatienten"_s, patientChanges(sql), kPatientColumns,
                           u"NEW.Rasse IS NOT NULL"_s, u"OLD.Rasse IS NOT NULL"_s);
    if (!postgres) {
        // SQLite tells a change to the replies by a number every change of what they read raises;
        // PostgreSQL by its snapshot (stampQuery), which needs no row that every writer would lock.
        statements += {
            u"CREATE TABLE tblStatGeneration (Generation INTEGER NOT NULL)"_s,
            u"INSERT INTO tblStatGeneration (Generation) VALUES (0)"_s,
        };
        // These tables hold nothing counted here, but the replies read them, so any change to them
        // raises the generation too.
        for (const QString &table : {u"tblRaceGroups"_s, u"tblICD9"_s}) {
            for (const QString &event : {u"INSERT"_s, u"UPDATE"_s, u"DELETE"_s}) {
                // E.g. tblICD9 and INSERT give trgStatICD9Insert, the name removalStatements
                // drops.
                statements.append(u"CREATE TRIGGER trgStat"_s + table.mid(3) + event.left(1) + event.mid(1).toLower()
                                  + u" AFTER "_s + event + u" ON "_s + table
                                  + u" BEGIN UPDATE tblStatGeneration SET Generation = Generation + 1; END"_s);
            }
        }
    }
    return statements;
}

// Every drop uses IF EXISTS, so the list runs whatever part of the set is present. Triggers go
// before the tables they write.
QStringList removalStatements(bool postgres)
{
    QStringList statements;
    for (const QString &name : {u"Studies"_s, u"Procedures"_s, u"Patients"_s}) {
        if (postgres) {
            // CASCADE also drops the trigger that runs the function.
            statements.append(u"DROP FUNCTION IF EXISTS zel_stat_"_s + name.toLower() + u"() CASCADE"_s);
            continue;
        }
        for (const QString &event : {u"Insert"_s, u"Delete"_s, u"Update"_s})
            statements.append(u"DROP TRIGGER IF EXISTS trgStat"_s + name + event);
    }
    if (!postgres) {
        for (const QString &table : {u"RaceGroups"_s, u"ICD9"_s}) {
            for (const QString &event : {u"Insert"_s, u"Update"_s, u"Delete"_s})
                statements.append(u"DROP TRIGGER IF EXISTS trgStat"_s + table + event);
        }
        statements.append(u"DROP TABLE IF EXISTS tblStatGeneration"_s);
    }
    for (const QString &table : {u"tblStatDays"_s, u"tblStatMonths"_s, u"tblStatProcedureDays"_s, u"tblStatProcedureMonths"_s})
        statements.append(u"DROP TABLE IF EXISTS "_s + table);
    return statements;
}

QStringList fillStatements(bool postgres)
{
    const Sql sql{postgres};
    // Counts each study's procedure rows once in a grouped subquery instead of per examination.
    const QString studies = u" FROM tblStudies s LEFT JOIN tblPatienten p ON p.PATID = s.PATID"
                            u" LEFT JOIN (SELECT StudyID, COUNT(*) AS n FROM tblStudyProcedures GROUP BY StudyID) c"
                            u" ON c.StudyID = s.StudyID WHERE s.StudyDate IS NOT NULL"_s;
    const QString values = Sql::classes(u"s"_s) + u", "_s + Sql::race(u"p"_s)
                           + u", COUNT(*), SUM(COALESCE(c.n, 0))"_s;
    const QString procedures = u" FROM tblStudyProcedures sp JOIN tblStudies s ON s.StudyID = sp.StudyID"
                               u" WHERE s.StudyDate IS NOT NULL"_s;
    QStringList statements;
    // Plain SQL takes the lock with SELECT; PERFORM exists only inside plpgsql. Holding it keeps
    // every counting trigger waiting until this transaction ends.
    if (postgres)
        statements.append(u"SELECT pg_advisory_xact_lock(73650131)"_s);
    // Grouping is by all key columns: days by Day, Odd, four class columns and the two race/sex
    // columns (eight), months by the same without Odd (seven).
    statements += {
        u"DELETE FROM tblStatDays"_s,
        u"DELETE FROM tblStatMonths"_s,
        u"DELETE FROM tblStatProcedureDays"_s,
        u"DELETE FROM tblStatProcedureMonths"_s,
        u"INSERT INTO tblStatDays (Day, Odd, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s
            + sql.day(u"s"_s) + u", "_s + sql.odd(u"s"_s) + u", "_s + values + studies
            + u" GROUP BY 1, 2, 3, 4, 5, 6, 7, 8"_s,
        u"INSERT INTO tblStatMonths (Month, "_s + kClassColumns + u", Examinations, Procedures) SELECT "_s
            + sql.month(u"s"_s) + u", "_s + values + studies + u" AND "_s + sql.inMonth(u"s"_s)
            + u" GROUP BY 1, 2, 3, 4, 5, 6, 7"_s,
        u"INSERT INTO tblStatProcedureDays (Day, Odd, ICD9ID, Procedures) SELECT "_s + sql.day(u"s"_s) + u", "_s
            + sql.odd(u"s"_s) + u", sp.ICD9ID, COUNT(*)"_s + procedures + u" GROUP BY 1, 2, 3"_s,
        u"INSERT INTO tblStatProcedureMonths (Month, ICD9ID, Procedures) SELECT "_s + sql.month(u"s"_s)
            + u", sp.ICD9ID, COUNT(*)"_s + procedures + u" AND "_s + sql.inMonth(u"s"_s) + u" GROUP BY 1, 2"_s,
    };
    // The fill writes only the count tables, which fire no trigger, so the generation is raised
    // here for stampQuery to change.
    if (!postgres)
        statements.append(u"UPDATE tblStatGeneration SET Generation = Generation + 1"_s);
    return statements;
}

bool isKeptTable(const QString &name)
{
    static const QStringList kept{u"tblStatDays"_s, u"tblStatMonths"_s, u"tblStatProcedureDays"_s,
                                  u"tblStatProcedureMonths"_s, u"tblStatGeneration"_s};
    // Compared without case, so "TBLSTATDAYS" is kept too.
    return kept.contains(name, Qt::CaseInsensitive);
}

// error must not be null: it is written on every failure.
bool rebuild(Database &database, QString *error)
{
    Transaction transaction(database);
    if (!transaction.isActive()) {
        *error = transaction.error();
        return false;
    }
    // Stops at the first failing statement and returns without committing.
    for (const QString &statement : fillStatements(database.dialect().isPostgres())) {
        if (!database.execute(statement, error))
            return false;
    }
    return transaction.commit(error);
}

QString stampQuery(bool postgres)
{
    // On PostgreSQL the snapshot text changes as transactions begin and end anywhere on the
    // server; on SQLite it is the generation number the triggers raise.
    return postgres ? u"SELECT CAST(pg_current_snapshot() AS TEXT)"_s
                    : u"SELECT Generation FROM tblStatGeneration"_s;
}

} // namespace StatCounts
