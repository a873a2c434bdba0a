#include "schema.h"

#include "database.h"
#include "statcounts.h"
#include "transaction.h"

#include <QLatin1StringView>

#include <span>

using namespace Qt::StringLiterals;

namespace {

// One statement of a step, in SQLite's words; PostgreSQL reads them through
// SqlDialect::definition(). Where PostgreSQL needs other words than that gives, the statement has a
// second text for it (in SQLite's words as well); an empty text leaves a database out.
struct Statement
{
    constexpr Statement(QLatin1StringView both) : sqlite(both), postgres(both) {}
    constexpr Statement(QLatin1StringView sqliteText, QLatin1StringView postgresText)
        : sqlite(sqliteText), postgres(postgresText) {}
    QLatin1StringView sqlite;
    QLatin1StringView postgres;
};

// PostgreSQL keeps the schema version in a table of its own, and gives the row id of an insert that
// leaves it out from zel_next_id(): the next number of the column's sequence (SqlDialect::definition
// makes one per row id), so an id is never given twice (SQLite's AUTOINCREMENT) and two servers or
// another program never wait for each other for one, but above every id the table holds, as rows
// stored with ids of their own (the demo seed, the department's tools) may have passed the sequence.
constexpr QLatin1StringView kPostgresOnly{};
const Statement kPostgresBase[] = {
    {kPostgresOnly, "CREATE TABLE tblSchemaVersion (Version INTEGER NOT NULL)"_L1},
    {kPostgresOnly, "INSERT INTO tblSchemaVersion (Version) VALUES (0)"_L1},
    {kPostgresOnly, R"(CREATE FUNCTION zel_next_id(tbl text, col text) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
    seq regclass := CAST(lower(tbl) || '_' || lower(col) || '_seq' AS regclass);
    given bigint := nextval(seq);
    highest bigint;
BEGIN
    EXECUTE format('SELECT MAX(%I) FROM %I', lower(col), lower(tbl)) INTO highest;
    IF given <= highest THEN
        -- The sequence goes on above the stored ids, one caller at a time.
        PERFORM pg_advisory_xact_lock(hashtext(CAST(seq AS text)));
        given := nextval(seq);
        EXECUTE format('SELECT MAX(%I) FROM %I', lower(col), lower(tbl)) INTO highest;
        IF given <= highest THEN
            given := highest + 1;
            PERFORM setval(seq, given);
        END IF;
    END IF;
    RETURN given;
END
$$)"_L1},
};

const Statement kVersion1[] = {
    // Patients. PATID is drawn with NewID before the row is inserted; PATID1 is the hospital's folder
    // number, unique. Rasse is the position of the entry in the client's race/sex list.
    R"(CREATE TABLE tblPatienten (
        PATID         INTEGER PRIMARY KEY,
        PATID1        TEXT NOT NULL UNIQUE,
        PATNachname   TEXT NOT NULL,
        PATVorname    TEXT,
        PAT2Vorname   TEXT,
        PATGebDatum   TEXT,
        PATGeschlecht TEXT,
        Rasse         INTEGER))"_L1,
    {"CREATE INDEX idxPatientenNachname ON tblPatienten (PATNachname COLLATE NOCASE)"_L1,
     "CREATE INDEX idxPatientenNachname ON tblPatienten (UPPER(PATNachname))"_L1},

    // Referring locations (wards, clinics, practices); Zel: offered in the examination windows.
    R"(CREATE TABLE tblUeberweiser (
        UeberweiserID   INTEGER PRIMARY KEY,
        UeberweiserName TEXT NOT NULL,
        Zel             INTEGER NOT NULL DEFAULT 1))"_L1,

    // The department's doctors (radiologists); a new doctor's id is given here, not by NewID.
    R"(CREATE TABLE tblDoctors (
        DoctorID   INTEGER PRIMARY KEY AUTOINCREMENT,
        DoctorName TEXT NOT NULL))"_L1,

    // Procedure codes. SpInvHead/SpInv place a special investigation in the special reports'
    // categories; plain examinations leave them empty.
    // SQLite keeps a category number with a fraction as it is given; so does PostgreSQL's NUMERIC.
    {R"(CREATE TABLE tblICD9 (
        ICD9ID          INTEGER PRIMARY KEY AUTOINCREMENT,
        ICD9Code        TEXT NOT NULL,
        ICD9Description TEXT NOT NULL,
        SpInvHead       INTEGER,
        SpInv           INTEGER,
        InvestType      TEXT))"_L1,
     R"(CREATE TABLE tblICD9 (
        ICD9ID          INTEGER PRIMARY KEY AUTOINCREMENT,
        ICD9Code        TEXT NOT NULL,
        ICD9Description TEXT NOT NULL,
        SpInvHead       NUMERIC,
        SpInv           NUMERIC,
        InvestType      TEXT))"_L1},

    // Image archives; GetArchiveID hands out the active one.
    R"(CREATE TABLE tblArchives (
        ArchiveID   INTEGER PRIMARY KEY,
        ArchiveName TEXT NOT NULL,
        Active      INTEGER NOT NULL DEFAULT 0))"_L1,

    // Examinations (visits). StudyID is drawn with NewID; StudyNr is the X-ray (accession) number,
    // which several examinations may share. The classifications are the option indices of the
    // examination window; StudyTime keeps the client's date-time form "1899-12-30 HH:MM".
    R"(CREATE TABLE tblStudies (
        StudyID           INTEGER PRIMARY KEY,
        StudyNr           INTEGER NOT NULL,
        StudyDesc         TEXT,
        PATID             INTEGER REFERENCES tblPatienten (PATID),
        ArchiveID         INTEGER REFERENCES tblArchives (ArchiveID),
        FKeyUeberweiserID INTEGER REFERENCES tblUeberweiser (UeberweiserID),
        StudyStatus       INTEGER,
        WebKey            TEXT,
        OfficeHours       INTEGER NOT NULL DEFAULT 0 CHECK (OfficeHours IN (0, 1)),
        HospitalPrivate   INTEGER NOT NULL DEFAULT 0 CHECK (HospitalPrivate IN (0, 1)),
        InOutPatient      INTEGER NOT NULL DEFAULT 0 CHECK (InOutPatient BETWEEN 0 AND 2),
        Department        INTEGER NOT NULL DEFAULT 0 CHECK (Department BETWEEN 0 AND 6),
        StudyDate         TEXT,
        StudyTime         TEXT,
        StudyUID          TEXT UNIQUE))"_L1,
    "CREATE INDEX idxStudiesStudyNr ON tblStudies (StudyNr)"_L1,
    "CREATE INDEX idxStudiesPatient ON tblStudies (PATID)"_L1,
    "CREATE INDEX idxStudiesDate ON tblStudies (StudyDate)"_L1,

    // Procedure rows of the examinations, filed under the X-ray number as the client sends them.
    R"(CREATE TABLE tblStudyProcedures (
        ProcID  INTEGER PRIMARY KEY AUTOINCREMENT,
        StudyNr INTEGER NOT NULL,
        ICD9ID  INTEGER NOT NULL REFERENCES tblICD9 (ICD9ID),
        PATID1  TEXT))"_L1,
    "CREATE INDEX idxStudyProceduresStudyNr ON tblStudyProcedures (StudyNr)"_L1,

    // The X-ray number pool. Status 0 is free (the client's number tool relies on it), 1 reserved
    // for an examination being entered, 2 used by a stored examination.
    R"(CREATE TABLE tblXRay (
        XRayID     INTEGER PRIMARY KEY AUTOINCREMENT,
        XRayNumber INTEGER NOT NULL UNIQUE,
        Status     INTEGER NOT NULL DEFAULT 0))"_L1,
    "CREATE INDEX idxXRayStatus ON tblXRay (Status, XRayNumber)"_L1,

    // Report and dictation headers. DocID is drawn with NewID and shared by a report's text and its
    // dictation; StudyKey is the examination key the client files them under.
    R"(CREATE TABLE tblDocuments (
        DocRowID   INTEGER PRIMARY KEY AUTOINCREMENT,
        DocID      INTEGER NOT NULL,
        StudyNr    INTEGER,
        StudyKey   TEXT,
        FileName   TEXT,
        Typist     TEXT,
        DoctorID   INTEGER REFERENCES tblDoctors (DoctorID),
        ReportDate TEXT,
        CreatedAt  TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"_L1,
    "CREATE INDEX idxDocumentsDocID ON tblDocuments (DocID)"_L1,
    "CREATE INDEX idxDocumentsStudyKey ON tblDocuments (StudyKey)"_L1,

    // The stored report text and dictation files of an examination, by its UID; the bytes live in
    // the files folder under FileName.
    R"(CREATE TABLE tblReportFiles (
        StudyUID  TEXT NOT NULL,
        Format    TEXT NOT NULL CHECK (Format IN ('TXT', 'WAV')),
        Status    INTEGER,
        FileName  TEXT NOT NULL,
        ByteCount INTEGER NOT NULL DEFAULT 0,
        SavedAt   TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
        PRIMARY KEY (StudyUID, Format)))"_L1,

    // Appointment system: modalities with their three button texts, body parts, appointments.
    R"(CREATE TABLE tblModality (
        ModalityID   INTEGER PRIMARY KEY,
        ModalityName TEXT NOT NULL,
        Room         TEXT,
        Description  TEXT,
        SortOrder    INTEGER NOT NULL DEFAULT 0))"_L1,
    R"(CREATE TABLE tblBodyParts (
        BodyPartID INTEGER PRIMARY KEY AUTOINCREMENT,
        BodyPart   TEXT NOT NULL UNIQUE))"_L1,
    R"(CREATE TABLE tblAppointments (
        AppointmentID   INTEGER PRIMARY KEY AUTOINCREMENT,
        PATID           INTEGER REFERENCES tblPatienten (PATID),
        ModalityID      INTEGER REFERENCES tblModality (ModalityID),
        AppDate         TEXT NOT NULL,
        StartTime       TEXT NOT NULL,
        BodyPart        TEXT,
        Information     TEXT,
        Duration        INTEGER NOT NULL DEFAULT 0,
        Status          TEXT,
        Emergency       INTEGER NOT NULL DEFAULT 0,
        AccessionNumber TEXT,
        CreatedAt       TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP))"_L1,
    "CREATE INDEX idxAppointmentsDay ON tblAppointments (AppDate, ModalityID)"_L1,

    // Users of the logon port. The user id is the login answer, a 16-bit number on the client side.
    // A NULL hash is an empty password, which the user must change at the next logon.
    // A user name is one in any case of its ASCII letters: UserStore compares UPPER(UserName).
    {R"(CREATE TABLE tblUsers (
        UserID              INTEGER PRIMARY KEY CHECK (UserID BETWEEN 1 AND 32767),
        UserName            TEXT NOT NULL UNIQUE COLLATE NOCASE,
        PasswordSalt        BLOB,
        PasswordHash        BLOB,
        PasswordIterations  INTEGER NOT NULL DEFAULT 0,
        RightUtilities      INTEGER NOT NULL DEFAULT 0,
        RightStatistics     INTEGER NOT NULL DEFAULT 0,
        Disabled            INTEGER NOT NULL DEFAULT 0,
        PasswordChangeDay   TEXT,
        PasswordChangeCount INTEGER NOT NULL DEFAULT 0))"_L1,
     R"(CREATE TABLE tblUsers (
        UserID              INTEGER PRIMARY KEY CHECK (UserID BETWEEN 1 AND 32767),
        UserName            TEXT NOT NULL,
        PasswordSalt        BLOB,
        PasswordHash        BLOB,
        PasswordIterations  INTEGER NOT NULL DEFAULT 0,
        RightUtilities      INTEGER NOT NULL DEFAULT 0,
        RightStatistics     INTEGER NOT NULL DEFAULT 0,
        Disabled            INTEGER NOT NULL DEFAULT 0,
        PasswordChangeDay   TEXT,
        PasswordChangeCount INTEGER NOT NULL DEFAULT 0))"_L1},
    {kPostgresOnly, "CREATE UNIQUE INDEX idxUsersName ON tblUsers (UPPER(UserName))"_L1},

    // The last id NewID handed out per table, so an id is never handed out twice, even when the row
    // it was drawn for was never stored.
    R"(CREATE TABLE tblNewID (
        TableName TEXT PRIMARY KEY,
        LastID    INTEGER NOT NULL))"_L1,
};

// Version 2: every procedure row names the examination it belongs to (several examinations may share
// one X-ray number, and each procedure must count once, with its own examination's date); doctors can
// be withdrawn from the lists without losing the reports that name them.
const Statement kVersion2[] = {
    "ALTER TABLE tblStudyProcedures ADD COLUMN StudyID INTEGER REFERENCES tblStudies (StudyID)"_L1,
    // Rows stored before: the newest examination with their X-ray number.
    R"(UPDATE tblStudyProcedures SET StudyID = (
        SELECT MAX(s.StudyID) FROM tblStudies s WHERE s.StudyNr = tblStudyProcedures.StudyNr))"_L1,
    "CREATE INDEX idxStudyProceduresStudy ON tblStudyProcedures (StudyID)"_L1,
    "ALTER TABLE tblDoctors ADD COLUMN Visible INTEGER NOT NULL DEFAULT 1"_L1,
};

// Version 3: the statistics. The server's mirror of the client's race/sex list (Rasse.ini), which
// the reports' race columns need: one row per line of the list, by its position (the value patients
// store in Rasse); the first word of the line names the race group. Indexes that let the grouped pass
// over a period read the examinations' dates and classifications from the index alone.
const Statement kVersion3[] = {
    R"(CREATE TABLE IF NOT EXISTS tblRaceGroups (
        Rasse INTEGER PRIMARY KEY,
        Entry TEXT NOT NULL))"_L1,
    R"(CREATE INDEX IF NOT EXISTS idxStudiesPeriodClasses ON tblStudies
        (StudyDate, Department, OfficeHours, HospitalPrivate, InOutPatient, PATID))"_L1,
    "CREATE INDEX IF NOT EXISTS idxICD9Category ON tblICD9 (SpInv, SpInvHead)"_L1,
};

// Version 4: patient searches that use indexes. The client searches with LIKE patterns that mostly
// begin with a literal prefix (a folder number, the first letters of a surname) and are meant without
// regard to case. The searches compare UPPER() of the column with the upper-cased pattern, which every
// SQL database reads alike, and add a range on the prefix, which these indexes on the same expressions
// serve; the surname index also gives the order of the list, so its first rows leave at once, and
// holds every field of the list, so the rows of a surname, scattered over the table, are read from
// the index alone.
const Statement kVersion4[] = {
    "DROP INDEX IF EXISTS idxPatientenNachname"_L1,
    // PostgreSQL sorts NULLs last unless told: the index holds them where the list wants them.
    {"CREATE INDEX IF NOT EXISTS idxPatientenSurname ON tblPatienten (UPPER(PATNachname), UPPER(PATVorname), PATID1, PATID,"
     " PATNachname, PATVorname, PAT2Vorname, PATGebDatum, PATGeschlecht, Rasse)"_L1,
     "CREATE INDEX IF NOT EXISTS idxPatientenSurname ON tblPatienten (UPPER(PATNachname), UPPER(PATVorname) NULLS FIRST,"
     " PATID1, PATID, PATNachname, PATVorname, PAT2Vorname, PATGebDatum, PATGeschlecht, Rasse)"_L1},
    "CREATE INDEX IF NOT EXISTS idxPatientenFolder ON tblPatienten (UPPER(PATID1))"_L1,
};

// Version 5: the statistics count themselves. Tables of counts per day and month that triggers keep
// up to date with every write of an examination, a procedure row or a patient's race/sex position,
// filled from the tables already stored (StatCounts). Whatever of them a file already holds (one
// taken back to an older version by hand) goes first: they only ever hold what the tables say.
QStringList version5(bool postgres)
{
    return StatCounts::removalStatements(postgres) + StatCounts::definitions(postgres)
           + StatCounts::fillStatements(postgres);
}

// Version 6: the audit trail, one row per access to patient data, per logon and per connection
// turned away. Rows are only ever added: the triggers refuse to change or remove one, whoever asks
// (a command, a tool, a person at the SQL prompt), so the trail can be shown to hold what happened.
// TRUNCATE bypasses row triggers on PostgreSQL and is refused by a statement trigger of its own. A
// file taken back to an older version by hand keeps its rows: what it holds of the step stays.
const Statement kVersion6[] = {
    {R"(CREATE TABLE IF NOT EXISTS tblAudit (
        AuditID    INTEGER PRIMARY KEY AUTOINCREMENT,
        EventTime  TEXT NOT NULL,
        EventID    TEXT NOT NULL,
        Action     TEXT NOT NULL,
        Outcome    INTEGER NOT NULL,
        UserName   TEXT NOT NULL DEFAULT '',
        UserID     INTEGER NOT NULL DEFAULT 0,
        Address    TEXT NOT NULL DEFAULT '',
        Computer   TEXT NOT NULL DEFAULT '',
        Command    TEXT NOT NULL DEFAULT '',
        PatientID  TEXT NOT NULL DEFAULT '',
        FolderNo   TEXT NOT NULL DEFAULT '',
        XRayNo     TEXT NOT NULL DEFAULT '',
        StudyUID   TEXT NOT NULL DEFAULT '',
        Detail     TEXT NOT NULL DEFAULT ''))"_L1,
     // Its own identity column: the trail's ids need not stay above rows stored by others, and an
     // insert must not look up the highest id first.
     R"(CREATE TABLE IF NOT EXISTS tblAudit (
        AuditID    BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
        EventTime  TEXT NOT NULL,
        EventID    TEXT NOT NULL,
        Action     TEXT NOT NULL,
        Outcome    INTEGER NOT NULL,
        UserName   TEXT NOT NULL DEFAULT '',
        UserID     INTEGER NOT NULL DEFAULT 0,
        Address    TEXT NOT NULL DEFAULT '',
        Computer   TEXT NOT NULL DEFAULT '',
        Command    TEXT NOT NULL DEFAULT '',
        PatientID  TEXT NOT NULL DEFAULT '',
        FolderNo   TEXT NOT NULL DEFAULT '',
        XRayNo     TEXT NOT NULL DEFAULT '',
        StudyUID   TEXT NOT NULL DEFAULT '',
        Detail     TEXT NOT NULL DEFAULT ''))"_L1},
    "CREATE INDEX IF NOT EXISTS idxAuditPatient ON tblAudit (PatientID)"_L1,
    "CREATE INDEX IF NOT EXISTS idxAuditTime ON tblAudit (EventTime)"_L1,
    {"DROP TRIGGER IF EXISTS trgAuditNoUpdate"_L1, kPostgresOnly},
    {"DROP TRIGGER IF EXISTS trgAuditNoDelete"_L1, "DROP TRIGGER IF EXISTS trgAuditNoChange ON tblAudit"_L1},
    {kPostgresOnly, "DROP TRIGGER IF EXISTS trgAuditNoTruncate ON tblAudit"_L1},
    {"CREATE TRIGGER trgAuditNoUpdate BEFORE UPDATE ON tblAudit BEGIN"
     " SELECT RAISE(ABORT, 'audit records cannot be changed'); END"_L1,
     R"(CREATE OR REPLACE FUNCTION zel_audit_append_only() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'audit records cannot be changed or removed';
END
$$)"_L1},
    {"CREATE TRIGGER trgAuditNoDelete BEFORE DELETE ON tblAudit BEGIN"
     " SELECT RAISE(ABORT, 'audit records cannot be removed'); END"_L1,
     "CREATE TRIGGER trgAuditNoChange BEFORE UPDATE OR DELETE ON tblAudit"
     " FOR EACH ROW EXECUTE FUNCTION zel_audit_append_only()"_L1},
    {kPostgresOnly, "CREATE TRIGGER trgAuditNoTruncate BEFORE TRUNCATE ON tblAudit"
                    " FOR EACH STATEMENT EXECUTE FUNCTION zel_audit_append_only()"_L1},
};

// Version 7: who is logged on at which workstation, for every server on the database: a logon at one
// server opens the command port of all of them to the workstation, and a use at any of them keeps it
// alive. One row per address, replaced by the next logon from there; the times are the database's
// clock in milliseconds since 1970.
const Statement kVersion7[] = {
    R"(CREATE TABLE IF NOT EXISTS tblWorkstationLogon (
        Address    TEXT PRIMARY KEY,
        Computer   TEXT NOT NULL DEFAULT '',
        UserName   TEXT NOT NULL,
        UserID     INTEGER NOT NULL,
        LoggedOnAt INTEGER NOT NULL,
        LastUseAt  INTEGER NOT NULL))"_L1,
};

struct Step
{
    std::span<const Statement> statements;
    std::span<const Statement> before = {};
    // Statements made for the database at hand, run after the others.
    QStringList (*generated)(bool postgres) = nullptr;
};

// Step n brings a database from version n to version n + 1.
const Step kSteps[] = {
    {kVersion1, kPostgresBase},
    {kVersion2},
    {kVersion3},
    {kVersion4},
    {{}, {}, version5},
    {kVersion6},
    {kVersion7},
};

} // namespace

namespace Schema {

int currentVersion()
{
    return int(std::size(kSteps));
}

bool upgrade(Database &database, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    for (;;) {
        // The version is read again under the write lock: a second server starting on the same new
        // database waits here and then finds the work done.
        Transaction transaction(database);
        if (!transaction.isActive())
            return fail(u"cannot lock the database: "_s + transaction.error());
        const int version = database.schemaVersion();
        if (version < 0)
            return fail(u"cannot read the schema version (not a database file?)"_s);
        if (version > currentVersion()) {
            return fail(u"the file has schema version "_s + QString::number(version)
                        + u", newer than this server's "_s + QString::number(currentVersion()));
        }
        if (version == currentVersion())
            return true;
        QString failure;
        const SqlDialect &dialect = database.dialect();
        for (const auto &statements : {kSteps[version].before, kSteps[version].statements}) {
            for (const Statement &statement : statements) {
                const QLatin1StringView text = dialect.isPostgres() ? statement.postgres : statement.sqlite;
                if (!failure.isEmpty() || text.isEmpty())
                    continue;
                database.execute(dialect.definition(QString(text)), &failure);
            }
        }
        if (kSteps[version].generated) {
            for (const QString &statement : kSteps[version].generated(dialect.isPostgres())) {
                if (failure.isEmpty())
                    database.execute(dialect.definition(statement), &failure);
            }
        }
        if (failure.isEmpty())
            database.execute(dialect.writeVersion(version + 1), &failure);
        if (failure.isEmpty())
            transaction.commit(&failure);
        if (!failure.isEmpty())
            return fail(u"upgrade to version "_s + QString::number(version + 1) + u" failed: "_s + failure);
    }
}

} // namespace Schema
