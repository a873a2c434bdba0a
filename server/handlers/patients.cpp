// The patient commands: the search by folder number and surname patterns, the folder number check,
// registration and update.

#include "handlers.h"
#include "patients.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "servererrors.h"
#include "sqlvaluelist.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPatientFields = 8;
// Ids travel as the client's 32-bit integers; a larger one would come back to it as another number.
constexpr qint64 kLargestId = 2147483647;
// What the fields of a patient are called in error replies, in the order of the value lists.
constexpr QStringView kFieldNames[kPatientFields] = {u"patient id", u"folder number", u"surname", u"first name",
                                                    u"initials", u"birth date", u"sex", u"race/sex position"};

// Dates travel as yyyy-mm-dd; anything else is refused rather than stored as it stands.
bool validDate(const QVariant &value)
{
    return value.isNull() || QDate::fromString(value.toString().trimmed(), u"yyyy-MM-dd"_s).isValid();
}

QString text(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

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
    if (request.arguments.size() != 2) {
        reply.error(ServerErrors::BadArgument, u"PATLIST takes a folder number and a surname pattern"_s);
        return;
    }
    const PatientSearchSql search =
        patientSearchSql(context.database.dialect(), request.arguments.at(0), request.arguments.at(1));
    QSqlQuery query = context.database.prepare(search.sql);
    for (const auto &[placeholder, value] : search.values)
        query.bindValue(placeholder, value);
    reply.streamRecords(std::move(query));
}

// 0 when no patient has the folder number, 1 when one has.
void folderTaken(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    QSqlQuery query = context.database.prepare(u"SELECT COUNT(*) FROM tblPatienten WHERE PATID1 = :folder"_s);
    query.bindValue(u":folder"_s, request.argumentText);
    QString error;
    if (!Database::run(query, &error) || !query.next()) {
        reply.error(ServerErrors::DatabaseFailure, error);
        return;
    }
    reply.number(query.value(0).toLongLong() > 0 ? 1 : 0);
}

// Runs an insert or update of one patient; 1 when a row was written, 0 when the database refused it
// (a folder number taken meanwhile, an id in use).
void writePatient(QSqlQuery &query, ReplyWriter &reply)
{
    QString error;
    if (!Database::run(query, &error)) {
        reply.number(0);
        return;
    }
    reply.number(query.numRowsAffected() > 0 ? 1 : 0);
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

// Refuses what the table must never hold; empty when the values are fine.
QString checkPatient(const QList<QVariant> &v)
{
    bool ok = false;
    const qint64 id = v[0].toString().toLongLong(&ok);
    if (!ok || id <= 0 || id > kLargestId)
        return u"the patient id must be a whole number from 1 to "_s + QString::number(kLargestId);
    for (int i = 1; i < kPatientFields; ++i) {
        if (const QLatin1StringView marker = ReplyWriter::markerInside(text(v[i])); !marker.isEmpty())
            return u"the "_s + kFieldNames[i] + u" contains "_s + marker + u", which replies use as a marker"_s;
    }
    if (text(v[1]).trimmed().isEmpty())
        return u"the folder number is missing"_s;
    if (text(v[2]).trimmed().isEmpty())
        return u"the surname is missing"_s;
    if (!validDate(v[5]))
        return u"the birth date is not a date of the form yyyy-mm-dd"_s;
    if (!v[7].isNull()) {
        v[7].toString().trimmed().toInt(&ok);
        if (!ok)
            return u"the race/sex position is not a whole number"_s;
    }
    return {};
}

void newPatient(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    QString error;
    const auto values = SqlValueList::parse(request.argumentText, &error);
    if (!values || values->size() != kPatientFields) {
        reply.error(ServerErrors::BadArgument,
                    u"PATNEW needs eight values: "_s + (values ? u"got %1"_s.arg(values->size()) : error));
        return;
    }
    QList<QVariant> v;
    for (const SqlValueList::Value &value : *values)
        v.append(value.toVariant());
    if (const QString problem = checkPatient(v); !problem.isEmpty()) {
        reply.error(ServerErrors::BadArgument, u"PATNEW: "_s + problem);
        return;
    }
    QSqlQuery query = context.database.prepare(
        u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname, PAT2Vorname, PATGebDatum,"
        u" PATGeschlecht, Rasse) VALUES (:id, :folder, :surname, :first, :initials, :born, :sex, :race)"_s);
    bindPatient(query, v);
    writePatient(query, reply);
}

void updatePatient(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    if (request.arguments.size() != kPatientFields) {
        reply.error(ServerErrors::BadArgument,
                    u"PATUPDATE needs eight values, got %1"_s.arg(request.arguments.size()));
        return;
    }
    QList<QVariant> v;
    for (const QString &field : request.arguments)
        v.append(SqlValueList::plainField(field));
    // The id and the folder number come as they stand: the client doubles no quotes in them.
    v[0] = request.arguments.at(0);
    v[1] = request.arguments.at(1);
    if (const QString problem = checkPatient(v); !problem.isEmpty()) {
        reply.error(ServerErrors::BadArgument, u"PATUPDATE: "_s + problem);
        return;
    }
    QSqlQuery query = context.database.prepare(
        u"UPDATE tblPatienten SET PATID1 = :folder, PATNachname = :surname, PATVorname = :first,"
        u" PAT2Vorname = :initials, PATGebDatum = :born, PATGeschlecht = :sex, Rasse = :race"
        u" WHERE PATID = :id"_s);
    bindPatient(query, v);
    writePatient(query, reply);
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
