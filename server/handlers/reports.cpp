// Written reports: the header of a report ("RepSend" with a ".txt" file and the report date,
// "RepUpdate" by examination key), the stored header ("RepLoad2"), and the report texts themselves,
// which travel in PUT and GET blocks of the format "TXT" and are kept by examination UID in the files
// folder beside the dictations.
//
// A header row of tblDocuments belongs to one document id and one file ("<uid>.txt" or "<uid>.wav")
// and carries the examination key the client finds it by: the examination's description without its
// leading zeros, or its X-ray number where the description is empty, as the report window's key is.

#include "dictation.h"
#include "handlerkit.h"
#include "handlers.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "filetransfer.h"
#include "replywriter.h"
#include "reportfilestore.h"
#include "servererrors.h"
#include "sqlvaluelist.h"
#include "transaction.h"

#include <QSqlQuery>
#include <QVariant>

#include <optional>

using namespace Qt::StringLiterals;
using namespace Handlers;

namespace {

constexpr QStringView kFormat = u"TXT";
// What a GET reply ends its content with: a text holding it could never be read back whole.
constexpr QByteArrayView kContentEnd = "/REPORT";

QString withoutLeadingZeros(QString text)
{
    qsizetype zeros = 0;
    while (zeros < text.size() && text.at(zeros) == u'0')
        ++zeros;
    return text.remove(0, zeros);
}

// The examination key of the examination with `uid`; nothing when no examination has it.
std::optional<QString> studyKey(Database &database, const QString &uid, QString *error)
{
    QSqlQuery query = database.prepare(u"SELECT StudyDesc, StudyNr FROM tblStudies WHERE StudyUID = :uid"_s);
    query.bindValue(u":uid"_s, uid);
    if (!Database::run(query, error) || !query.next())
        return std::nullopt;
    const QString description = withoutLeadingZeros(query.value(0).toString().trimmed());
    return description.isEmpty() ? withoutLeadingZeros(query.value(1).toString()) : description;
}

// "DocID, X-ray, 'uid.txt', 'typist', doctor id, 'date'"; nothing when the arguments are of another
// form (a dictation's header).
std::optional<QList<SqlValueList::Value>> textHeader(const QString &arguments)
{
    QString ignored;
    std::optional<QList<SqlValueList::Value>> values = SqlValueList::parse(arguments, &ignored);
    if (!values || values->size() != 6 || values->at(2).kind != SqlValueList::Value::Kind::Text
        || !values->at(2).text.endsWith(u".txt"_s, Qt::CaseInsensitive))
        return std::nullopt;
    return values;
}

// "RepSend": the header of a report text, or of a dictation (which has its own handler). One header
// row per document id and file, written again when the report is saved again.
void reportHeader(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    const std::optional<QList<SqlValueList::Value>> values = textHeader(request.argumentText);
    if (!values) {
        dictationHeader(request, reply, context);
        return;
    }
    using Kind = SqlValueList::Value::Kind;
    const QList<SqlValueList::Value> &v = *values;
    ArgumentReader read(request);
    DocumentHeader header;
    header.docId = read.number(v[0], u"the document id", kId);
    header.xrayNo = read.number(v[1], u"the X-ray number", kId);
    context.audit.xrayNo = auditKey(v[1].text);
    header.fileName = v[2].text;
    header.doctorId = read.number(v[4], u"the doctor id", kIdOrNone);
    if (v[3].kind != Kind::Text || v[5].kind != Kind::Text)
        read.problem(u"the typist and the report date must be quoted texts"_s);
    header.typist = read.sentBack(v[3].text, u"the typist");
    header.reportDate = read.sentBack(v[5].text, u"the report date");
    if (read.refused(reply))
        return;
    Database &database = context.database;
    const QString uid = header.fileName.chopped(4);
    QString error;
    const std::optional<QString> key = studyKey(database, uid, &error);
    if (!key) {
        reply.error(error.isEmpty() ? ServerErrors::BadArgument : ServerErrors::DatabaseFailure,
                    error.isEmpty() ? u"RepSend: no examination has the UID '"_s + uid.left(64) + u"'"_s : error);
        return;
    }
    header.studyKey = *key;
    if (!writeDocumentHeader(database, header, &error)) {
        reply.error(ServerErrors::DatabaseFailure, error);
        return;
    }
    reply.number(1);
}

// The header the client means by an examination key: the newest of a report text, else the newest
// of a dictation (whose examination has no text header yet).
constexpr QStringView kHeaderOfKey =
    u"SELECT DocRowID, DocID, StudyNr, FileName, Typist, DoctorID, ReportDate"
    u" FROM tblDocuments WHERE StudyKey = :key"
    u" ORDER BY CASE WHEN FileName LIKE '%.txt' THEN 0 ELSE 1 END, DocRowID DESC LIMIT 1";

// "RepUpdate": typist | doctor id | 'report date' | key. The typist is a bare field, the date a quoted
// text. Answers 1 when a header was written, 0 when the key has none (the text is still stored by the
// upload that follows).
void reportUpdate(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request, 4);
    const qint64 doctorId = read.number(read.field(1), u"the doctor id", kIdOrNone);
    const QString date = read.field(2).trimmed();
    const QString key = withoutLeadingZeros(read.field(3).trimmed());
    context.audit.xrayNo = auditKey(key);
    const bool isQuoted = date.size() >= 2 && date.startsWith(u'\'') && date.endsWith(u'\'');
    QString quoted = isQuoted ? date.sliced(1, date.size() - 2) : QString();
    if (!isQuoted)
        read.problem(u"the report date must be a quoted text"_s);
    else if (QString(quoted).remove(u"''"_s).contains(u'\''))
        read.problem(u"a quote inside the report date must be doubled"_s);
    if (key.isEmpty())
        read.problem(u"the examination key is missing"_s);
    const QString typist = read.sentBack(read.field(0), u"the typist");
    const QString reportDate = read.sentBack(quoted.replace(u"''"_s, u"'"_s), u"the report date");
    if (read.refused(reply))
        return;
    Database &database = context.database;
    QString error;
    Transaction transaction(database);
    if (!transaction.isActive()) {
        reply.error(ServerErrors::DatabaseFailure, transaction.error());
        return;
    }
    const std::optional<QVariant> doctor = knownDoctor(database, doctorId, &error);
    QSqlQuery current = database.prepare(kHeaderOfKey.toString());
    current.bindValue(u":key"_s, key);
    if (!doctor || !Database::run(current, &error)) {
        reply.error(ServerErrors::DatabaseFailure, error);
        return;
    }
    if (!current.next()) {
        reply.number(0);
        return;
    }
    const QString fileName = current.value(3).toString();
    QSqlQuery write(database.connection());
    if (fileName.endsWith(u".txt"_s, Qt::CaseInsensitive)) {
        write = database.prepare(u"UPDATE tblDocuments SET Typist = :typist, DoctorID = :doctor, ReportDate = :date"
                                 u" WHERE DocRowID = :row"_s);
        write.bindValue(u":row"_s, current.value(0));
    } else {
        // Only a dictation so far: the text gets a header of its own under the same document id.
        write = database.prepare(
            u"INSERT INTO tblDocuments (DocID, StudyNr, StudyKey, FileName, Typist, DoctorID, ReportDate)"
            u" VALUES (:doc, :xray, :key, :file, :typist, :doctor, :date)"_s);
        write.bindValue(u":doc"_s, current.value(1));
        write.bindValue(u":xray"_s, current.value(2));
        write.bindValue(u":key"_s, key);
        write.bindValue(u":file"_s, QString(fileName.chopped(4) + u".txt"_s));
    }
    write.bindValue(u":typist"_s, typist);
    write.bindValue(u":doctor"_s, *doctor);
    write.bindValue(u":date"_s, reportDate);
    current.finish();
    if (!Database::run(write, &error) || !transaction.commit(&error)) {
        reply.error(ServerErrors::DatabaseFailure, error);
        return;
    }
    reply.number(1);
}

// "RepLoad2": the stored header of an examination key, one record
// DocID|X-ray number|file|typist|doctor id|report date; no record when the key has none.
void reportHeaderLoad(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    const QString key = withoutLeadingZeros(request.arguments.value(0).trimmed());
    context.audit.xrayNo = auditKey(key);
    QSqlQuery query = context.database.prepare(u"SELECT DocID, StudyNr, FileName, Typist, DoctorID, ReportDate FROM ("_s
                                               + kHeaderOfKey + u") AS header"_s);
    query.bindValue(u":key"_s, key);
    reply.streamRecords(std::move(query));
}

} // namespace

void registerReportCommands(CommandRegistry &registry)
{
    registry.add(u"RepSend", reportHeader, CommandAccess::Writes);
    registry.add(u"RepUpdate", reportUpdate, CommandAccess::Writes);
    registry.add(u"RepLoad2", reportHeaderLoad, CommandAccess::Reads);
    // A text holding the content's end marker could not be read back whole.
    registry.addFileFormat(kFormat, storedFileFormat(kFormat.toString(), u"RepLoad"_s, kContentEnd.toByteArray()));
}
