// The reference table maintenance: every referring location with its visibility flag, and the
// updates and inserts of referring locations, doctors and procedure codes. The lists the examination
// and report windows load are served from reference.cpp; what is stored here shows there at once.

#include "handlerkit.h"
#include "handlers.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "sqlvaluelist.h"

#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;
using namespace Handlers;

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A flag as the client writes it: 0 or 1 (or False / True).
std::optional<int> flag(const QString &field)
{
    const QString t = field.trimmed();
    if (t == u"1"_s || t.compare(u"True"_s, Qt::CaseInsensitive) == 0)
        return 1;
    if (t == u"0"_s || t.compare(u"False"_s, Qt::CaseInsensitive) == 0)
        return 0;
    return std::nullopt;
}

// SpInvHead and SpInv: NULL (any case), or a number in plain decimal notation. A whole number is
// stored as one.
std::optional<QVariant> numberOrNull(const QString &field)
{
    const QString t = field.trimmed();
    if (t.compare(u"NULL"_s, Qt::CaseInsensitive) == 0)
        return QVariant();
    qsizetype i = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
    qsizetype digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (isAsciiDigit(t[i]))
            ++digits;
        else if (t[i] == u'.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    if (!point) {
        const qint64 whole = t.toLongLong(&ok);
        if (ok)
            return QVariant(whole);
    }
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return QVariant(value);
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// The client sends line breaks as LF; they are stored as the CR LF of a Windows text box.
QString storedLines(QString text)
{
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text.replace(u'\n', u"\r\n"_s);
}

// A name that the lists show on one line.
void checkName(ArgumentReader &read, const QString &what, const QString &name)
{
    if (name.trimmed().isEmpty())
        read.problem(what + u" is empty"_s);
    else if (hasLineBreak(name))
        read.problem(what + u" must be one line"_s);
    read.sentBack(name, what);
}

// --- referring locations

// Every referring location, offered or not: id, name, visibility flag (1 or 0), in the order the
// examination windows list them.
void referrerTable(const CommandRequest &, ReplyWriter &reply, CommandContext &context)
{
    reply.streamRecords(context.database.prepare(
        u"SELECT UeberweiserID, UeberweiserName, CASE WHEN Zel <> 0 THEN 1 ELSE 0 END FROM tblUeberweiser"
        u" ORDER BY UeberweiserName, UeberweiserID"_s));
}

struct Referrer
{
    qint64 id = 0;
    QString name;
    int visible = 0;
};

// The id as a value of the insert's value list, or the update's field as a bare number.
Referrer readReferrer(ArgumentReader &read, const SqlValueList::Value &id, const QString &name, const QString &visible)
{
    Referrer referrer;
    referrer.id = read.number(id, u"the id", kId);
    referrer.name = name;
    checkName(read, u"the name"_s, name);
    const std::optional<int> shown = flag(visible);
    if (!shown)
        read.problem(u"the visibility flag must be 0 or 1"_s);
    referrer.visible = shown.value_or(0);
    return referrer;
}

// Runs the update or the insert of a referrer: a statement with :id, :name and :zel.
void writeReferrer(Database &database, const QString &sql, const Referrer &r, ReplyWriter &reply)
{
    QSqlQuery query = database.prepare(sql);
    query.bindValue(u":id"_s, r.id);
    query.bindValue(u":name"_s, r.name);
    query.bindValue(u":zel"_s, r.visible);
    writeRow(query, reply);
}

// "ID|name|flag".
void referrerUpdate(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 3);
    const SqlValueList::Value id{SqlValueList::Value::Kind::Number, read.field(0)};
    const Referrer r = readReferrer(read, id, plainText(read.field(1)), read.field(2));
    if (read.refused(reply))
        return;
    writeReferrer(context.database, u"UPDATE tblUeberweiser SET UeberweiserName = :name, Zel = :zel WHERE UeberweiserID = :id"_s,
                  r, reply);
}

// "ID, 'name', flag": the id was drawn with NewID.
void referrerInsert(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> v = read.valueList(request.argumentText, 3);
    if (v[1].kind != SqlValueList::Value::Kind::Text)
        read.problem(u"the name must be a quoted text"_s);
    const Referrer r = readReferrer(read, v[0], v[1].text, v[2].text);
    if (read.refused(reply))
        return;
    writeReferrer(context.database,
                  u"INSERT INTO tblUeberweiser (UeberweiserID, UeberweiserName, Zel) VALUES (:id, :name, :zel)"_s, r, reply);
}

// --- doctors

// "ID|name".
void doctorUpdate(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 2);
    const qint64 id = read.number(read.field(0), u"the id", kId);
    const QString name = plainText(read.field(1));
    checkName(read, u"the name"_s, name);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"UPDATE tblDoctors SET DoctorName = :name WHERE DoctorID = :id"_s);
    query.bindValue(u":name"_s, name);
    query.bindValue(u":id"_s, id);
    writeRow(query, reply);
}

// "'name'": the table gives the id; a new doctor is offered in the lists.
void doctorInsert(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> v = read.valueList(request.argumentText, 1);
    if (v[0].kind != SqlValueList::Value::Kind::Text)
        read.problem(u"the name must be a quoted text"_s);
    const QString name = v[0].text;
    checkName(read, u"the name"_s, name);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(u"INSERT INTO tblDoctors (DoctorName, Visible) VALUES (:name, 1)"_s);
    query.bindValue(u":name"_s, name);
    writeRow(query, reply);
}

// --- procedure codes

struct Procedure
{
    QString code;
    QString description;
    QVariant spInvHead;
    QVariant spInv;
    QVariant investType; // null for none
};

void checkProcedure(ArgumentReader &read, Procedure &p, const QString &spInvHead, const QString &spInv)
{
    checkName(read, u"the code"_s, p.code);
    if (p.description.trimmed().isEmpty())
        read.problem(u"the description is empty"_s);
    const std::optional<QVariant> head = numberOrNull(spInvHead);
    const std::optional<QVariant> inv = numberOrNull(spInv);
    if (!head || !inv)
        read.problem(u"SpInvHead and SpInv must be numbers or NULL"_s);
    p.description = storedLines(read.sentBack(p.description, u"the description"));
    p.spInvHead = head.value_or(QVariant());
    p.spInv = inv.value_or(QVariant());
    if (!p.investType.isNull())
        p.investType = storedLines(read.sentBack(p.investType.toString(), u"InvestType"));
}

void bindProcedure(QSqlQuery &query, const Procedure &p)
{
    query.bindValue(u":code"_s, p.code);
    query.bindValue(u":description"_s, p.description);
    query.bindValue(u":head"_s, p.spInvHead);
    query.bindValue(u":inv"_s, p.spInv);
    query.bindValue(u":type"_s, p.investType);
}

// "ID|code|description|SpInvHead|SpInv|InvestType": an empty InvestType (or Null) is none. The
// procedure with that id changes.
void procedureUpdate(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 6);
    const qint64 id = read.number(read.field(0), u"the id", kId);
    const QVariant investType = read.field(5).isEmpty() ? QVariant() : SqlValueList::plainField(read.field(5));
    Procedure p{plainText(read.field(1)), plainText(read.field(2)), {}, {}, investType};
    checkProcedure(read, p, read.field(3), read.field(4));
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"UPDATE tblICD9 SET ICD9Code = :code, ICD9Description = :description, SpInvHead = :head, SpInv = :inv,"
        u" InvestType = :type WHERE ICD9ID = :id"_s);
    bindProcedure(query, p);
    query.bindValue(u":id"_s, id);
    writeRow(query, reply);
}

// "'code', 'description', SpInvHead, SpInv, InvestType": the table gives the id.
void procedureInsert(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const QList<SqlValueList::Value> v = read.valueList(request.argumentText, 5);
    using Kind = SqlValueList::Value::Kind;
    if (v[0].kind != Kind::Text || v[1].kind != Kind::Text || v[4].kind == Kind::Number)
        read.problem(u"the code, the description and InvestType must be quoted texts"_s);
    const auto number = [](const SqlValueList::Value &value) {
        return value.kind == Kind::Null ? u"NULL"_s : value.kind == Kind::Number ? value.text : QString();
    };
    Procedure p{v[0].text, v[1].text, {}, {}, v[4].kind == Kind::Null ? QVariant() : QVariant(v[4].text)};
    checkProcedure(read, p, number(v[2]), number(v[3]));
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"INSERT INTO tblICD9 (ICD9Code, ICD9Description, SpInvHead, SpInv, InvestType)"
        u" VALUES (:code, :description, :head, :inv, :type)"_s);
    bindProcedure(query, p);
    writeRow(query, reply);
}

} // namespace

void registerTableCommands(CommandRegistry &registry)
{
    registry.add(u"Refphysall", referrerTable, CommandAccess::Reads);
    registry.add(u"Refphysupdate", referrerUpdate, CommandAccess::Writes);
    registry.add(u"Refphysinsert", referrerInsert, CommandAccess::Writes);
    registry.add(u"Docupdate", doctorUpdate, CommandAccess::Writes);
    registry.add(u"Docinsert", doctorInsert, CommandAccess::Writes);
    registry.add(u"ICD9Update", procedureUpdate, CommandAccess::Writes);
    registry.add(u"ICD9Insert", procedureInsert, CommandAccess::Writes);
}
