// Written reports: the header of a report ("RepSend" with a ".txt" file and the report date,
// "RepUpdate" by examination key), the stored header ("RepLoad2"), and the report texts themselves,
// which travel in PUT and GET blocks of the format "TXT" and are kept by examination UID in the files
// folder beside the dictations.
//
// A header row of tblDocuments belongs to one document id and one file ("<uid>.txt" or "<uid>.wav")
// and carries the examination key the client finds it by: the examination's description without its
// leading zeros, or its X-ray number where the description is empty, as the report window's key is.

#include "dictation.h"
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

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kFormat = u"TXT"_s;
// What a GET reply ends its content with: a text holding it could never be read back whole.
constexpr QByteArrayView kContentEnd = "/REPORT";

bool idValue(QStringView text, qint64 *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok && *value >= 0 && *value <= std::numeric_limits<qint32>::max();
}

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

// A doctor id that names no doctor is kept as no doctor.
QVariant doctorValue(Database &database, qint64 doctorId, QString *error)
{
    QSqlQuery doctor = database.prepare(u"SELECT COUNT(*) FROM tblDoctors WHERE DoctorID = :doctor"_s);
    doctor.bindValue(u":doctor"_s, doctorId);
    if (!Database::run(doctor, error))
        return {};
    return doctor.next() && doctor.value(0).toLongLong() > 0 ? QVariant(doctorId) : QVariant();
}

QString markerProblem(const QString &field, const QString &text)
{
    if (const QLatin1StringView marker = ReplyWriter::markerInside(text); !marker.isEmpty())
        return u"the "_s + field + u" contains "_s + marker + u", which replies use as a marker"_s;
    return {};
}

struct ReportHeader
{
    qint64 docId = 0;
    qint64 xrayNo = 0;
    QString uid;
    QString fileName;
    QString typist;
    qint64 doctorId = 0;
    QString reportDate;
};

// "DocID, X-ray, 'uid.txt', 'typist', doctor id, 'date'"; nothing when the arguments are of another
// form (a dictation's header).
std::optional<ReportHeader> readTextHeader(const QString &arguments)
{
    QString ignored;
    const std::optional<QList<SqlValueList::Value>> values = SqlValueList::parse(arguments, &ignored);
    using Kind = SqlValueList::Value::Kind;
    if (!values || values->size() != 6 || values->at(2).kind != Kind::Text
        || !values->at(2).text.endsWith(u".txt"_s, Qt::CaseInsensitive))
        return std::nullopt;
    ReportHeader header;
    header.fileName = values->at(2).text;
    header.uid = header.fileName.chopped(4);
    header.typist = values->at(3).text;
    header.reportDate = values->at(5).text;
    if (values->at(3).kind != Kind::Text || values->at(5).kind != Kind::Text || !idValue(values->at(0).text, &header.docId)
        || !idValue(values->at(1).text, &header.xrayNo) || !idValue(values->at(4).text, &header.doctorId))
        header.docId = -1; // of the text form, but not readable: refused by the caller
    return header;
}

// "RepSend": the header of a report text, or of a dictation (which has its own handler). One header
// row per document id and file, written again when the report is saved again.
void reportHeader(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    const std::optional<ReportHeader> header = readTextHeader(request.argumentText);
    if (!header) {
        dictationHeader(request, reply, context);
        return;
    }
    if (header->docId < 0) {
        reply.error(ServerErrors::BadArgument, u"RepSend: the document id, the X-ray number and the doctor id must be"
                                               u" whole numbers, the typist and the report date quoted texts"_s);
        return;
    }
    for (const auto &[field, text] : {std::pair{u"typist"_s, header->typist}, {u"report date"_s, header->reportDate}}) {
        if (const QString problem = markerProblem(field, text); !problem.isEmpty()) {
            reply.error(ServerErrors::BadArgument, u"RepSend: "_s + problem);
            return;
        }
    }
    Database &database = context.database;
    QString error;
    const std::optional<QString> key = studyKey(database, header->uid, &error);
    if (!key) {
        reply.error(error.isEmpty() ? ServerErrors::BadArgument : ServerErrors::DatabaseFailure,
                    error.isEmpty() ? u"RepSend: no examination has the UID '"_s + header->uid.left(64) + u"'"_s : error);
        return;
    }
    if (!writeDocumentHeader(database,
                             {header->docId, header->xrayNo, *key, header->fileName, header->typist,
                              header->doctorId, header->reportDate},
                             &error)) {
        reply.error(ServerErrors::DatabaseFailure, error);
        return;
    }
    reply.number(1);
}

// The header the client means by an examination key: the newest of a report text, else the newest
// of a dictation (whose examination has no text header yet).
const QString kHeaderOfKey = u"SELECT DocRowID, DocID, StudyNr, FileName, Typist, DoctorID, ReportDate"
                             u" FROM tblDocuments WHERE StudyKey = :key"
                             u" ORDER BY CASE WHEN FileName LIKE '%.txt' THEN 0 ELSE 1 END, DocRowID DESC LIMIT 1"_s;

// "RepUpdate": typist | doctor id | 'report date' | key. The typist is a bare field, the date a quoted
// text. Answers 1 when a header was written, 0 when the key has none (the text is still stored by the
// upload that follows).
void reportUpdate(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    const QStringList &a = request.arguments;
    qint64 doctorId = 0;
    const QString date = a.value(2).trimmed();
    const QString key = withoutLeadingZeros(a.value(3).trimmed());
    if (a.size() != 4 || !idValue(a.at(1), &doctorId) || date.size() < 2 || !date.startsWith(u'\'')
        || !date.endsWith(u'\'') || key.isEmpty()) {
        reply.error(ServerErrors::BadArgument,
                    u"RepUpdate: typist|doctor id|'report date'|examination key expected"_s);
        return;
    }
    QString quoted = date.sliced(1, date.size() - 2);
    if (QString(quoted).remove(u"''"_s).contains(u'\'')) {
        reply.error(ServerErrors::BadArgument, u"RepUpdate: a quote inside the report date must be doubled"_s);
        return;
    }
    const QString reportDate = quoted.replace(u"''"_s, u"'"_s);
    const QString typist = a.at(0);
    for (const auto &[field, text] : {std::pair{u"typist"_s, typist}, {u"report date"_s, reportDate}}) {
        if (const QString problem = markerProblem(field, text); !problem.isEmpty()) {
            reply.error(ServerErrors::BadArgument, u"RepUpdate: "_s + problem);
            return;
        }
    }
    Database &database = context.database;
    QString error;
    Transaction transaction(database);
    if (!transaction.isActive()) {
        reply.error(ServerErrors::DatabaseFailure, transaction.error());
        return;
    }
    const QVariant doctor = doctorValue(database, doctorId, &error);
    QSqlQuery current = database.prepare(kHeaderOfKey);
    current.bindValue(u":key"_s, key);
    if (!error.isEmpty() || !Database::run(current, &error)) {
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
    write.bindValue(u":doctor"_s, doctor);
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
    QSqlQuery query = context.database.prepare(u"SELECT DocID, StudyNr, FileName, Typist, DoctorID, ReportDate FROM ("_s
                                               + kHeaderOfKey + u") AS header"_s);
    query.bindValue(u":key"_s, key);
    reply.streamRecords(std::move(query));
}

// One report text on its way into the store. A text holding the content's end marker could not be
// read back whole, so it is refused; the watch for it runs across the pieces the data arrives in.
class TextUpload : public FileUpload
{
public:
    explicit TextUpload(const QString &folder) : m_store(folder) {}

    bool begin(const FileBlock &block)
    {
        QString error;
        m_upload = m_store.begin(block.uid, kFormat, block.status, &error);
        return m_upload != nullptr;
    }

    void write(QByteArrayView bytes) override
    {
        if (m_refused)
            return;
        const QByteArray seen = m_tail + bytes;
        if (seen.contains(kContentEnd)) {
            m_refused = true;
            return;
        }
        m_upload->write(bytes);
        m_tail = seen.right(kContentEnd.size() - 1);
    }

    QByteArray finish(CommandContext &context) override
    {
        if (m_refused)
            return "FAILED DATA"; // the stored text, if any, stays as it was
        QString error;
        return m_upload->commit(context.database, &error) ? QByteArray("DATA SAVED") : QByteArray("FAILED DATA");
    }

private:
    ReportFileStore m_store;
    std::unique_ptr<ReportFileStore::Upload> m_upload;
    QByteArray m_tail;
    bool m_refused = false;
};

std::unique_ptr<FileUpload> putText(const FileBlock &block, const QString &filesDirectory)
{
    auto upload = std::make_unique<TextUpload>(filesDirectory);
    if (!upload->begin(block))
        return nullptr; // answered "FAILED DATA" once its data has passed
    return upload;
}

QByteArray getText(const FileBlock &block, CommandContext &context)
{
    ReportFileStore store(context.filesDirectory);
    QString error;
    const std::optional<QByteArray> bytes = store.read(context.database, block.uid, kFormat, &error);
    if (!bytes)
        return ReplyWriter::errorReply(ServerErrors::DatabaseFailure, error, u"RepLoad");
    // No report yet: an empty one, so the client is not left waiting.
    return "REPORT" + *bytes + "/REPORT\r\n";
}

} // namespace

void registerReportCommands(CommandRegistry &registry)
{
    registry.add(u"RepSend", reportHeader, CommandAccess::Writes);
    registry.add(u"RepUpdate", reportUpdate, CommandAccess::Writes);
    registry.add(u"RepLoad2", reportHeaderLoad, CommandAccess::Reads);
    registry.addFileFormat(kFormat, FileFormatHandler{putText, getText});
}
