// The patient commands: the search by folder number and surname patterns, the folder number check,
// registration and update.

#include "handlerkit.h"
#include "handlers.h"
#include "patients.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "sqlvaluelist.h"

#include <QList>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

using namespace Qt::StringLiterals;
using namespace Handlers;

namespace {

constexpr int kPatientFields = 8;
// What the fields of a patient are called in error replies, in the order of the value lists.
constexpr QStringView kFieldNames[kPatientFields] = {u"the patient id", u"the folder number", u"the surname",
                                                    u"the first name", u"the initials",  u"the birth date",
                                                    u"the sex",        u"the race/sex position"};

// One pattern of the search as conditions on UPPER(column): the LIKE itself, and for a pattern that
// begins with literal characters the range of values that begin with them, which the index on
// UPPER(column) serves. Pure "%" matches every row and adds nothing.
struct PatternCondition
{
    QString sql;
    QList<std::pair<QString, QString>> values; // placeholder, value
};

// UPPER() folds the ASCII letters alone; the pattern is folded the same way, so that UPPER(column)
// LIKE pattern finds what the column's own LIKE finds, in any case.
PatternCondition patternCondition(const SqlDialect &dialect, const QString &column, const QString &placeholder,
                                  const QString &pattern)
{
    PatternCondition condition;
    if (pattern == u"%"_s)
        return condition;
    const QString folded = SqlDialect::upper(pattern);
    const QString expression = u"UPPER("_s + column + u')';
    condition.sql = dialect.like(expression, placeholder);
    condition.values.append({placeholder, folded});
    qsizetype literal = 0;
    while (literal < folded.size() && folded[literal] != u'%' && folded[literal] != u'_')
        ++literal;
    QString low = folded.left(literal);
    QString high = low;
    // The first value above every one that begins with the prefix: its last character one higher.
    while (!high.isEmpty() && high.back() == QChar(0xFFFF))
        high.chop(1);
    if (!low.isEmpty()) {
        condition.sql += u" AND "_s + expression + u" >= "_s + placeholder + u"Low"_s;
        condition.values.append({placeholder + u"Low"_s, low});
    }
    if (!high.isEmpty()) {
        high.back() = QChar(high.back().unicode() + 1);
        condition.sql += u" AND "_s + expression + u" < "_s + placeholder + u"High"_s;
        condition.values.append({placeholder + u"High"_s, high});
    }
    return condition;
}

// Both patterns use SQL LIKE: "_" is one character, "%" any run of them, letters in any case. The
// rows stream to the client in the order of the surname index.
void patientList(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 2);
    if (read.refused(reply))
        return;
    const PatientSearchSql search = patientSearchSql(context.database.dialect(), read.field(0), read.field(1));
    QSqlQuery query = context.database.prepare(search.sql);
    for (const auto &[placeholder, value] : search.values)
        query.bindValue(placeholder, value);
    reply.streamRecords(std::move(query));
}

// 0 when no patient has the folder number, 1 when one has.
void folderTaken(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    context.audit.folderNo = auditKey(request.argumentText);
    QSqlQuery query = context.database.prepare(u"SELECT COUNT(*) FROM tblPatienten WHERE PATID1 = :folder"_s);
    query.bindValue(u":folder"_s, request.argumentText);
    if (run(query, reply))
        reply.number(query.next() && query.value(0).toLongLong() > 0 ? 1 : 0);
}

void bindPatient(QSqlQuery &query, const QList<QVariant> &v)
{
    query.bindValue(u":id"_s, v[0]);
    query.bindValue(u":folder"_s, v[1]);
    query.bindValue(u":surname"_s, v[2]);
    query.bindValue(u":first"_s, v[3]);
    query.bindValue(u":initials"_s, v[4]);
    query.bindValue(u":born"_s, v[5].isNull() ? QVariant() : QVariant(v[5].toString().trimmed()));
    query.bindValue(u":sex"_s, v[6]);
    query.bindValue(u":race"_s, v[7]);
}

// Reads what the table must hold from the values of both commands: `v` in the order of the value
// lists, and the id and the race/sex position as they were written (a race/sex position of Null is
// none).
void checkPatient(ArgumentReader &read, const SqlValueList::Value &id, const SqlValueList::Value &race,
                  QList<QVariant> &v)
{
    v[0] = read.number(id, kFieldNames[0], kId);
    for (int i = 1; i < kPatientFields; ++i)
        read.sentBack(text(v[i]), kFieldNames[i]);
    if (text(v[1]).trimmed().isEmpty())
        read.problem(u"the folder number is missing"_s);
    if (text(v[2]).trimmed().isEmpty())
        read.problem(u"the surname is missing"_s);
    // Dates travel as yyyy-mm-dd; anything else is refused rather than stored as it stands.
    if (!v[5].isNull())
        read.isoDate(v[5].toString(), kFieldNames[5]);
    if (!v[7].isNull())
        v[7] = read.number(race, kFieldNames[7], kCount);
}

void newPatient(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> values = read.valueList(request.argumentText, kPatientFields);
    QList<QVariant> v;
    for (const SqlValueList::Value &value : values)
        v.append(value.toVariant());
    checkPatient(read, values[0], values[7], v);
    context.audit.patientId = auditKey(v[0].toString());
    context.audit.folderNo = auditKey(v[1].toString());
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PAT2Vorname, PATGebDatum,"
        u" PATGeschlecht, Rasse) VALUES (:id, :folder, :surname, :first, :initials, :born, :sex, :race)"_s);
    bindPatient(query, v);
    // A folder number taken meanwhile, or an id in use, is a patient not saved.
    writeRow(query, reply);
}

void updatePatient(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, kPatientFields);
    if (read.refused(reply))
        return;
    QList<QVariant> v;
    for (const QString &field : request.arguments)
        v.append(SqlValueList::plainField(field));
    // The folder number comes as it stands: the client doubles no quotes in it.
    v[1] = read.field(1);
    // The id and the race/sex position are bare numbers in this list.
    using Kind = SqlValueList::Value::Kind;
    const SqlValueList::Value id{Kind::Number, read.field(0)};
    const SqlValueList::Value race{v[7].isNull() ? Kind::Null : Kind::Number, read.field(7)};
    checkPatient(read, id, race, v);
    context.audit.patientId = auditKey(v[0].toString());
    context.audit.folderNo = auditKey(v[1].toString());
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"UPDATE tblPatienten SET PATID1 = :folder, PATNachname = :surname, PATVorname = :first,"
        u" PAT2Vorname = :initials, PATGebDatum = :born, PATGeschlecht = :sex, Rasse = :race"
        u" WHERE PATID = :id"_s);
    bindPatient(query, v);
    // A folder number taken meanwhile, or an id in use, is a patient not saved.
    writeRow(query, reply);
}

} // namespace

PatientSearchSql patientSearchSql(const SqlDialect &dialect, const QString &folderPattern,
                                  const QString &surnamePattern)
{
    PatientSearchSql search;
    QStringList conditions;
    for (const PatternCondition &condition :
         {patternCondition(dialect, u"PATID1"_s, u":folder"_s, folderPattern),
          patternCondition(dialect, u"PATNachname"_s, u":surname"_s, surnamePattern)}) {
        if (!condition.sql.isEmpty())
            conditions.append(condition.sql);
        search.values += condition.values;
    }
    search.sql = u"SELECT PATID, PATID1, PATNachname, PATVorname, PAT2Vorname, PATGebDatum, PATGeschlecht, Rasse"
                 u" FROM tblPatienten"_s
                 + (conditions.isEmpty() ? QString() : u" WHERE "_s + conditions.join(u" AND "_s))
                 + u" ORDER BY UPPER(PATNachname), UPPER(PATVorname) NULLS FIRST, PATID1"_s;
    return search;
}

void registerPatientCommands(CommandRegistry &registry)
{
    registry.add(u"PATLIST", patientList, CommandAccess::Reads);
    registry.add(u"PATID1", folderTaken, CommandAccess::Reads);
    registry.add(u"PATNEW", newPatient, CommandAccess::Writes);
    registry.add(u"PATUPDATE", updatePatient, CommandAccess::Writes);
}
