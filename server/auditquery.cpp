/*
 * Turns stored rows of tblAudit into one text line each and writes them to a stream. list() builds
 * a SELECT of kColumns with optional patient and day conditions, binds their values and steps
 * forward-only through the rows. It hands each row to line() as a list of 14 strings. line() reads
 * fields purely by position, so its indexes must follow the order of kColumns.
 */
#include "auditquery.h"

#include "auditrecord.h"
#include "database.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// The columns in the order line() reads them.
const QString kColumns = u"EventTime, Action, EventID, Outcome, UserName, UserID, Address, Computer, Command,"
                         u" PatientID, FolderNo, XRayNo, StudyUID, Detail"_s;

} // namespace

namespace AuditQuery {

QString line(const QStringList &f)
{
    // Field 2 is the event code; a known code gets its name in parentheses, and an unknown one is
    // shown bare.
    const auto event = AuditRecord::eventFromCode(f.value(2));
    QString text = f.value(0) + u' ' + f.value(1) + u' ' + f.value(2)
                   + (event ? u" ("_s + AuditRecord::eventName(*event) + u')' : QString()) + u" outcome "_s + f.value(3)
                   + u" user "_s + (f.value(4).isEmpty() ? u"-"_s : f.value(4));
    // A user id of "0" or an empty one is left out, so only a real id appears after the name.
    if (f.value(5) != u"0"_s && !f.value(5).isEmpty())
        text += u" ("_s + f.value(5) + u')';
    text += u" from "_s + (f.value(6).isEmpty() ? u"-"_s : f.value(6));
    if (!f.value(7).isEmpty())
        text += u" computer "_s + f.value(7);
    text += u" command "_s + (f.value(8).isEmpty() ? u"-"_s : f.value(8));
    const QString keys[] = {u"patient"_s, u"folder"_s, u"xray"_s, u"study"_s, u"detail"_s};
    // Fields 9 to 13 appear only when non-empty, each after its key word, e.g. " folder 1234".
    for (int i = 0; i < 5; ++i) {
        if (!f.value(9 + i).isEmpty())
            text += u' ' + keys[i] + u' ' + f.value(9 + i);
    }
    // One record, one line, whatever a stored text holds.
    for (QChar &c : text) {
        // Tabs, newlines and every other character below 32 become spaces.
        if (c.unicode() < 32)
            c = u' ';
    }
    return text;
}

bool list(Database &database, const Filter &filter, std::FILE *out, qint64 *count, QString *error)
{
    QStringList conditions;
    if (filter.patientId) {
        // Commands name a patient by its id, its folder number, or one of its examinations (X-ray
        // number, study UID): each leads to the patient's records. Every placeholder once, as not
        // every driver lets one stand in two places.
        conditions.append(
            u"(PatientID = :patient OR FolderNo IN (SELECT PATID1 FROM tblPatienten WHERE PATID = :id1)"
            u" OR LTRIM(XRayNo, '0') IN (SELECT CAST(StudyNr AS TEXT) FROM tblStudies WHERE PATID = :id2)"
            u" OR StudyUID IN (SELECT StudyUID FROM tblStudies WHERE PATID = :id3))"_s);
    }
    if (filter.from)
        conditions.append(u"EventTime >= :from"_s);
    if (filter.to)
        conditions.append(u"EventTime < :to"_s);
    // Every condition is joined with AND; with no filter, every record is listed, in AuditID
    // order.
    QSqlQuery query = database.prepare(u"SELECT "_s + kColumns + u" FROM tblAudit"_s
                                       + (conditions.isEmpty() ? QString() : u" WHERE "_s + conditions.join(u" AND "_s))
                                       + u" ORDER BY AuditID"_s);
    query.setForwardOnly(true);
    if (filter.patientId) {
        // The PatientID column is compared as text, so it gets the number as a string; the three
        // subqueries compare PATID with the number itself.
        query.bindValue(u":patient"_s, QString::number(*filter.patientId));
        query.bindValue(u":id1"_s, *filter.patientId);
        query.bindValue(u":id2"_s, *filter.patientId);
        query.bindValue(u":id3"_s, *filter.patientId);
    }
    if (filter.from)
        query.bindValue(u":from"_s, filter.from->toString(Qt::ISODate));
    if (filter.to)
        query.bindValue(u":to"_s, filter.to->addDays(1).toString(Qt::ISODate));
    if (!Database::run(query, error))
        return false;
    qint64 lines = 0;
    while (query.next()) {
        QStringList fields;
        // 14 is the number of columns in kColumns.
        for (int i = 0; i < 14; ++i)
            fields.append(query.value(i).toString());
        std::fprintf(out, "%s\n", line(fields).toUtf8().constData());
        ++lines;
    }
    // `count` may be null when the caller does not want the number of lines.
    if (count)
        *count = lines;
    return true;
}

} // namespace AuditQuery
