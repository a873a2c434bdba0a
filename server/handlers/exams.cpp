// The examination commands: new examinations with their procedure rows, the examination search, and
// the loading, updating and deleting of one examination. The X-ray number pool they draw from is
// served from xraypool.cpp.
//
// Several examinations may share one X-ray number (a further examination filed under an earlier
// one's number). The requests that name an examination by its X-ray number (load, update, delete)
// mean the newest examination with that number, which is the one the search lists first.

#include "handlers.h"
#include "handlerkit.h"
#include "xraypool.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "connectionstate.h"
#include "database.h"
#include "replywriter.h"
#include "servererrors.h"
#include "sqlvaluelist.h"
#include "transaction.h"

#include <QDate>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

using namespace Qt::StringLiterals;
using namespace Handlers;

namespace {

constexpr int kStudyValues = 15;
// What the classifications of an examination are called in error replies, in the order of the
// requests: office hours, hospital or private, in- or out-patient, department.
constexpr QStringView kClassNames[] = {u"the office hours", u"hospital or private", u"in- or out-patient",
                                      u"the department"};

// The newest examination filed under an X-ray number; 0 when there is none.
std::optional<qint64> newestStudy(Database &database, qint64 xrayNumber, QString *error)
{
    return scalar(database, u"SELECT MAX(StudyID) FROM tblStudies WHERE StudyNr = ?"_s, {xrayNumber}, error);
}

// The examination an update or a deletion by X-ray number changes: the newest with the number.
// Nothing once the reply is given: an error, or 0 when no examination has the number.
std::optional<qint64> studyToChange(Database &database, qint64 xrayNumber, ReplyWriter &reply)
{
    QString error;
    const std::optional<qint64> study = newestStudy(database, xrayNumber, &error);
    if (!study)
        reply.error(ServerErrors::DatabaseFailure, error);
    else if (*study == 0)
        reply.number(0);
    return study && *study != 0 ? study : std::nullopt;
}

// Dates travel as yyyy-mm-dd, times as the client's date-time "1899-12-30 HH:MM".
QString shownDate(const QString &stored)
{
    const QDate date = storedDay(stored.left(10));
    return date.isValid() ? dottedDay(date) : stored;
}

QString shownTime(const QString &stored)
{
    const qsizetype blank = stored.lastIndexOf(u' ');
    const QString time = blank >= 0 ? stored.mid(blank + 1) : stored;
    return time.left(5);
}

// --- the new examination

// The patient of a folder number: internal id, surname, initials; no record when unknown.
void patientByFolder(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    QSqlQuery query = context.database.prepare(
        u"SELECT PATID, PATNachname, PAT2Vorname FROM tblPatienten WHERE PATID1 = ?"_s);
    query.bindValue(0, request.argumentText);
    context.audit.folderNo = auditKey(request.argumentText);
    if (!run(query, reply))
        return;
    reply.beginRecords();
    if (query.next()) {
        context.audit.patientId = text(query.value(0));
        reply.record({text(query.value(0)), text(query.value(1)), text(query.value(2))});
    }
    reply.endRecords();
}

// The patient of an internal id: folder number, surname, initials; no record when unknown.
void patientById(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    // A value that is no id names no patient.
    const std::optional<qint64> id = wholeNumber(request.argumentText, kId);
    context.audit.patientId = auditKey(request.argumentText);
    if (!id)
        return reply.records({});
    QSqlQuery query =
        context.database.prepare(u"SELECT PATID1, PATNachname, PAT2Vorname FROM tblPatienten WHERE PATID = ?"_s);
    query.bindValue(0, *id);
    reply.streamRecords(std::move(query));
}

// A study UID in the DICOM form for UUID-derived UIDs: "2.25." and a 128-bit random number in decimal.
QString newUid()
{
    // The number as four 32-bit limbs, most significant first, divided by 10 digit by digit.
    quint32 limbs[4];
    for (quint32 &limb : limbs)
        limb = QRandomGenerator::system()->generate();
    QString digits;
    const auto isZero = [&limbs] { return limbs[0] == 0 && limbs[1] == 0 && limbs[2] == 0 && limbs[3] == 0; };
    while (!isZero()) {
        quint64 remainder = 0;
        for (quint32 &limb : limbs) {
            const quint64 part = (remainder << 32) | limb;
            limb = quint32(part / 10);
            remainder = part % 10;
        }
        digits.prepend(QChar(u'0' + int(remainder)));
    }
    return u"2.25."_s + (digits.isEmpty() ? u"0"_s : digits);
}

void studyUid(const CommandRequest &, ReplyWriter &reply, CommandContext &context)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString uid = newUid();
        QString error;
        const auto taken = scalar(context.database, u"SELECT COUNT(*) FROM tblStudies WHERE StudyUID = ?"_s, {uid}, &error);
        if (!taken)
            return reply.error(ServerErrors::DatabaseFailure, error);
        if (*taken == 0)
            return reply.value(uid);
    }
    reply.error(ServerErrors::DatabaseFailure, u"no unused study UID found"_s);
}

// The archive new examinations are filed in; 0 when none is active.
void archiveId(const CommandRequest &, ReplyWriter &reply, CommandContext &context)
{
    QString error;
    const auto id = scalar(context.database, u"SELECT MIN(ArchiveID) FROM tblArchives WHERE Active = 1"_s, {}, &error);
    if (!id)
        return reply.error(ServerErrors::DatabaseFailure, error);
    reply.number(*id);
}

// The examination row, and its number marked as used in the pool, in one transaction. 1 when stored,
// 0 when the database refused it (an id or a UID in use, an unknown patient or referrer).
void newStudy(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> v = read.valueList(request.argumentText, kStudyValues);
    const qint64 studyId = read.number(v[0], u"the study id", kId);
    const qint64 xrayNumber = read.number(v[1], u"the X-ray number", kId);
    const qint64 patient = read.number(v[3], u"the patient id", kId);
    const qint64 archive = read.number(v[4], u"the archive id", kIdOrNone);
    const qint64 referrer = read.number(v[5], u"the referrer id", kIdOrNone);
    const qint64 status = read.number(v[6], u"the study status", kSigned);
    qint64 classes[4] = {};
    for (int i = 0; i < 4; ++i)
        classes[i] = read.number(v[8 + i], kClassNames[i], kCount);
    read.isoDate(v[12].text, u"the visit date");
    if (!isDateTime(v[13].text))
        read.problem(u"the visit time is not of the form yyyy-mm-dd HH:MM"_s);
    if (v[14].kind != SqlValueList::Value::Kind::Text || v[14].text.trimmed().isEmpty())
        read.problem(u"the study UID is missing"_s);
    read.sentBack(v[2].text, u"the study description");
    read.sentBack(v[14].text, u"the study UID");
    context.audit.xrayNo = auditKey(v[1].text);
    context.audit.patientId = auditKey(v[3].text);
    context.audit.studyUid = auditKey(v[14].text);
    if (read.refused(reply))
        return;

    Transaction transaction(context.database);
    if (!transaction.isActive())
        return reply.error(ServerErrors::DatabaseFailure, transaction.error());
    QSqlQuery insert = context.database.prepare(
        u"INSERT INTO tblStudies (StudyID, StudyNr, StudyDesc, PATID, ArchiveID, FKeyUeberweiserID, StudyStatus,"
        u" WebKey, OfficeHours, HospitalPrivate, InOutPatient, Department, StudyDate, StudyTime, StudyUID)"
        u" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    const QVariantList bound = {studyId,
                                xrayNumber,
                                v[2].kind == SqlValueList::Value::Kind::Null ? QVariant() : QVariant(v[2].text.trimmed()),
                                patient,
                                archive,
                                referrer,
                                status,
                                v[7].toVariant(),
                                classes[0],
                                classes[1],
                                classes[2],
                                classes[3],
                                v[12].text.trimmed(),
                                v[13].text.trimmed(),
                                v[14].text.trimmed()};
    for (qsizetype i = 0; i < bound.size(); ++i)
        insert.bindValue(int(i), bound.at(i));
    QString error;
    if (!Database::run(insert, &error))
        return reply.number(0);
    QSqlQuery used = context.database.prepare(
        u"INSERT INTO tblXRay (XRayNumber, Status) VALUES (?, ?)"
        u" ON CONFLICT (XRayNumber) DO UPDATE SET Status = excluded.Status"_s);
    used.bindValue(0, xrayNumber);
    used.bindValue(1, int(XRayStatus::Used));
    if (!Database::run(used, &error) || !transaction.commit(&error))
        return reply.number(0);
    context.connection->studyId = studyId;
    reply.number(1);
}

// One procedure row: X-ray number, procedure id, folder number. It belongs to the examination the
// preceding STDNEW or STDUPDATE on this connection wrote, otherwise to the newest examination with
// that X-ray number, and takes that examination's number.
void newProcedure(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> v = read.valueList(request.argumentText, 3);
    const qint64 xrayNumber = read.number(v[0], u"the X-ray number", kId);
    context.audit.xrayNo = auditKey(v[0].text);
    const qint64 procedure = read.number(v[1], u"the procedure id", kId);
    read.sentBack(v[2].text, u"the folder number");
    if (read.refused(reply))
        return;

    QString error;
    qint64 studyId = 0;
    qint64 studyNumber = xrayNumber;
    if (context.connection->studyId > 0) {
        const auto number = scalar(context.database, u"SELECT StudyNr FROM tblStudies WHERE StudyID = ?"_s,
                                   {context.connection->studyId}, &error);
        if (!number)
            return reply.error(ServerErrors::DatabaseFailure, error);
        if (*number > 0) {
            studyId = context.connection->studyId;
            studyNumber = *number;
        }
    }
    if (studyId == 0) {
        const auto newest = newestStudy(context.database, xrayNumber, &error);
        if (!newest)
            return reply.error(ServerErrors::DatabaseFailure, error);
        studyId = *newest;
    }
    if (studyId == 0)
        return reply.number(0); // no examination to file it under
    QSqlQuery insert = context.database.prepare(
        u"INSERT INTO tblStudyProcedures (StudyNr, ICD9ID, PATID1, StudyID) VALUES (?, ?, ?, ?)"_s);
    insert.bindValue(0, studyNumber);
    insert.bindValue(1, procedure);
    insert.bindValue(2, v[2].toVariant());
    insert.bindValue(3, studyId);
    if (!Database::run(insert, &error))
        return reply.number(0);
    reply.number(1);
}

// The code of one procedure; empty when the id is unknown.
void procedureCode(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const qint64 id = read.number(request.argumentText, u"the procedure id", kId);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"SELECT ICD9Code FROM tblICD9 WHERE ICD9ID = ?"_s);
    query.bindValue(0, id);
    if (!run(query, reply))
        return;
    reply.value(query.next() ? text(query.value(0)) : QString());
}

// --- finding and editing examinations

// Examinations by X-ray number and folder number patterns (SQL LIKE), newest first: folder number,
// surname, first name, department, X-ray number, date, time, UID, description, patient id.
void studyList(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 2);
    if (read.refused(reply))
        return;
    const SqlDialect &dialect = context.database.dialect();
    QSqlQuery query = context.database.prepare(
        u"SELECT p.PATID1, p.PATNachname, p.PATVorname, s.Department, s.StudyNr, s.StudyDate, s.StudyTime,"
        u" s.StudyUID, s.StudyDesc, s.PATID"
        u" FROM tblStudies s LEFT JOIN tblPatienten p ON p.PATID = s.PATID"
        u" WHERE "_s + dialect.like(u"CAST(s.StudyNr AS TEXT)", u"?") + u" AND "_s
        + dialect.like(u"COALESCE(p.PATID1, '')", u"?")
        + u" ORDER BY s.StudyDate DESC NULLS LAST, s.StudyTime DESC NULLS LAST, s.StudyID DESC"_s);
    query.setForwardOnly(true);
    query.bindValue(0, read.field(0));
    query.bindValue(1, read.field(1));
    if (!run(query, reply))
        return;
    reply.beginRecords();
    while (query.next()) {
        reply.record({text(query.value(0)), text(query.value(1)), text(query.value(2)), text(query.value(3)),
                      text(query.value(4)), shownDate(text(query.value(5))), shownTime(text(query.value(6))),
                      text(query.value(7)), text(query.value(8)), text(query.value(9))});
    }
    reply.endRecords();
}

// The newest examination with the X-ray number: study id, patient id, referrer id, date
// (yyyy-mm-dd), time (1899-12-30 HH:MM), in/out patient, office hours, hospital/private, department.
void studyData(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    // A value that is no X-ray number names no examination.
    const std::optional<qint64> number = wholeNumber(request.argumentText, kId);
    context.audit.xrayNo = auditKey(request.argumentText);
    if (!number)
        return reply.records({});
    QSqlQuery query = context.database.prepare(
        u"SELECT StudyID, PATID, FKeyUeberweiserID, StudyDate, StudyTime, InOutPatient, OfficeHours,"
        u" HospitalPrivate, Department FROM tblStudies WHERE StudyNr = ? ORDER BY StudyID DESC LIMIT 1"_s);
    query.bindValue(0, *number);
    reply.streamRecords(std::move(query));
}

// The procedure rows of the newest examination with the X-ray number: row id, procedure id, X-ray
// number, folder number, description, code.
void procedureData(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    const std::optional<qint64> number = wholeNumber(request.argumentText, kId);
    context.audit.xrayNo = auditKey(request.argumentText);
    if (!number)
        return reply.records({});
    QString error;
    const auto study = newestStudy(context.database, *number, &error);
    if (!study)
        return reply.error(ServerErrors::DatabaseFailure, error);
    QSqlQuery query = context.database.prepare(
        u"SELECT r.ProcID, r.ICD9ID, r.StudyNr, r.PATID1, i.ICD9Description, i.ICD9Code"
        u" FROM tblStudyProcedures r LEFT JOIN tblICD9 i ON i.ICD9ID = r.ICD9ID"
        u" WHERE r.StudyID = ? ORDER BY r.ProcID"_s);
    query.bindValue(0, *study);
    reply.streamRecords(std::move(query));
}

// Updates the newest examination with the old X-ray number: old number, referrer, date, time, in/out
// patient, department, office hours, hospital/private, new number, patient id. Its procedure rows
// follow its number and its patient's folder number. The pool is left as it is.
void updateStudy(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 10);
    const qint64 oldNumber = read.number(read.field(0), u"the X-ray number", kId);
    const qint64 referrer = read.number(read.field(1), u"the referrer id", kIdOrNone);
    read.isoDate(read.field(2), u"the visit date");
    if (!isDateTime(read.field(3)))
        read.problem(u"the visit time is not of the form yyyy-mm-dd HH:MM"_s);
    const qint64 inOut = read.number(read.field(4), kClassNames[2], kCount);
    const qint64 department = read.number(read.field(5), kClassNames[3], kCount);
    const qint64 officeHours = read.number(read.field(6), kClassNames[0], kCount);
    const qint64 hospitalPrivate = read.number(read.field(7), kClassNames[1], kCount);
    const qint64 newNumber = read.number(read.field(8), u"the new X-ray number", kId);
    const qint64 patient = read.number(read.field(9), u"the patient id", kId);
    context.audit.xrayNo = auditKey(read.field(0));
    context.audit.patientId = auditKey(read.field(9));
    if (read.refused(reply))
        return;

    Transaction transaction(context.database);
    if (!transaction.isActive())
        return reply.error(ServerErrors::DatabaseFailure, transaction.error());
    const std::optional<qint64> study = studyToChange(context.database, oldNumber, reply);
    if (!study)
        return;
    QString error;
    QSqlQuery update = context.database.prepare(
        u"UPDATE tblStudies SET FKeyUeberweiserID = ?, StudyDate = ?, StudyTime = ?, InOutPatient = ?,"
        u" Department = ?, OfficeHours = ?, HospitalPrivate = ?, StudyNr = ?, PATID = ? WHERE StudyID = ?"_s);
    const QVariantList bound = {referrer,   read.field(2).trimmed(), read.field(3).trimmed(), inOut,   department,
                                officeHours, hospitalPrivate,  newNumber,         patient, *study};
    for (qsizetype i = 0; i < bound.size(); ++i)
        update.bindValue(int(i), bound.at(i));
    if (!Database::run(update, &error) || update.numRowsAffected() != 1)
        return reply.number(0);
    QSqlQuery rows = context.database.prepare(
        u"UPDATE tblStudyProcedures SET StudyNr = ?,"
        u" PATID1 = COALESCE((SELECT PATID1 FROM tblPatienten WHERE PATID = ?), PATID1) WHERE StudyID = ?"_s);
    rows.bindValue(0, newNumber);
    rows.bindValue(1, patient);
    rows.bindValue(2, *study);
    if (!Database::run(rows, &error) || !transaction.commit(&error))
        return reply.number(0);
    context.connection->studyId = *study;
    reply.number(1);
}

// Changes the procedure of a stored row: row id, procedure id.
void updateProcedure(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 2);
    const qint64 row = read.number(read.field(0), u"the row id", kId);
    const qint64 procedure = read.number(read.field(1), u"the procedure id", kId);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"UPDATE tblStudyProcedures SET ICD9ID = ? WHERE ProcID = ?"_s);
    query.bindValue(0, procedure);
    query.bindValue(1, row);
    QString error;
    if (!Database::run(query, &error))
        return reply.number(0);
    reply.number(query.numRowsAffected() == 1 ? 1 : 0);
}

// Deletes the newest examination with the X-ray number together with its procedure rows; answers
// how many examinations were deleted (0 or 1).
void deleteStudy(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const qint64 number = read.number(request.argumentText, u"the X-ray number", kId);
    context.audit.xrayNo = auditKey(request.argumentText);
    if (read.refused(reply))
        return;
    Transaction transaction(context.database);
    if (!transaction.isActive())
        return reply.error(ServerErrors::DatabaseFailure, transaction.error());
    const std::optional<qint64> study = studyToChange(context.database, number, reply);
    if (!study)
        return;
    QString error;
    QSqlQuery rows = context.database.prepare(u"DELETE FROM tblStudyProcedures WHERE StudyID = ?"_s);
    rows.bindValue(0, *study);
    QSqlQuery examination = context.database.prepare(u"DELETE FROM tblStudies WHERE StudyID = ?"_s);
    examination.bindValue(0, *study);
    if (!run(rows, reply) || !run(examination, reply))
        return;
    const int deleted = examination.numRowsAffected();
    if (!transaction.commit(&error))
        return reply.error(ServerErrors::DatabaseFailure, error);
    reply.number(deleted);
}

// Deletes the procedure rows filed under the X-ray number that no longer belong to an examination.
void deleteProcedures(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const qint64 number = read.number(request.argumentText, u"the X-ray number", kId);
    context.audit.xrayNo = auditKey(request.argumentText);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"DELETE FROM tblStudyProcedures WHERE StudyNr = ? AND (StudyID IS NULL"
        u" OR NOT EXISTS (SELECT 1 FROM tblStudies s WHERE s.StudyID = tblStudyProcedures.StudyID))"_s);
    query.bindValue(0, number);
    if (run(query, reply))
        reply.number(query.numRowsAffected());
}

} // namespace

void registerExamCommands(CommandRegistry &registry)
{
    registry.add(u"Patdata", patientByFolder, CommandAccess::Reads);
    registry.add(u"Patdataid", patientById, CommandAccess::Reads);
    registry.add(u"NEWUID", studyUid, CommandAccess::Reads);
    registry.add(u"GetArchiveID", archiveId, CommandAccess::Reads);
    registry.add(u"STDNEW", newStudy, CommandAccess::Writes);
    registry.add(u"Procinsert", newProcedure, CommandAccess::Writes);
    registry.add(u"Proccode", procedureCode, CommandAccess::Reads);
    registry.add(u"Stdlist", studyList, CommandAccess::Reads);
    registry.add(u"Stddata", studyData, CommandAccess::Reads);
    registry.add(u"Procdata", procedureData, CommandAccess::Reads);
    registry.add(u"Stdupdate", updateStudy, CommandAccess::Writes);
    registry.add(u"Procupdate", updateProcedure, CommandAccess::Writes);
    registry.add(u"DelStudy", deleteStudy, CommandAccess::Writes);
    registry.add(u"DelProc", deleteProcedures, CommandAccess::Writes);
}
