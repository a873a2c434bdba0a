// Dictations: the header a recorder sends before its wave file ("RepSend" with the examination key
// and a ".wav" file name), and the wave files themselves, which travel in PUT and GET blocks of the
// format "WAV" and are kept by examination UID in the files folder.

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

#include <QFile>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using namespace Handlers;

namespace {

constexpr QStringView kFormat = u"WAV";

// "DocID, X-ray, key, 'uid.wav', 'typist', doctor id": the first three are bare words (the key may
// be a word rather than a number), the rest an SQL value list. Nothing when the arguments are not
// of this form, and the problem kept in `read`.
std::optional<DocumentHeader> readHeader(const QString &arguments, ArgumentReader &read)
{
    QStringList bare;
    qsizetype at = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype comma = arguments.indexOf(u',', at);
        if (comma < 0) {
            read.problem(u"the dictation header needs six values"_s);
            return std::nullopt;
        }
        const QString word = arguments.sliced(at, comma - at).trimmed();
        if (word.isEmpty() || word.contains(u'\'')) {
            read.problem(u"value %1 of the dictation header is not a plain word"_s.arg(i + 1));
            return std::nullopt;
        }
        bare.append(word);
        at = comma + 1;
    }
    const QList<SqlValueList::Value> rest = read.valueList(QStringView(arguments).sliced(at), 3);
    if (!read.ok())
        return std::nullopt;
    using Kind = SqlValueList::Value::Kind;
    if (rest.at(0).kind != Kind::Text || rest.at(1).kind != Kind::Text) {
        read.problem(u"the dictation header ends with the file name, the typist and the doctor id"_s);
        return std::nullopt;
    }
    DocumentHeader header;
    header.docId = read.number(bare[0], u"the document id", kId);
    header.xrayNo = read.number(bare[1], u"the X-ray number", kId);
    header.studyKey = bare[2];
    header.fileName = rest.at(0).text;
    header.typist = read.sentBack(rest.at(1).text, u"the typist");
    header.doctorId = read.number(rest.at(2), u"the doctor id", kIdOrNone);
    if (!header.fileName.endsWith(u".wav"_s, Qt::CaseInsensitive))
        read.problem(u"the file of a dictation header is a .wav file"_s);
    if (!read.ok())
        return std::nullopt;
    return header;
}

} // namespace

std::optional<QVariant> knownDoctor(Database &database, qint64 doctorId, QString *error)
{
    QSqlQuery doctor = database.prepare(u"SELECT COUNT(*) FROM tblDoctors WHERE DoctorID = :doctor"_s);
    doctor.bindValue(u":doctor"_s, doctorId);
    if (!Database::run(doctor, error))
        return std::nullopt;
    return doctor.next() && doctor.value(0).toLongLong() > 0 ? QVariant(doctorId) : QVariant();
}

bool writeDocumentHeader(Database &database, const DocumentHeader &header, QString *error)
{
    Transaction transaction(database);
    if (!transaction.isActive()) {
        *error = transaction.error();
        return false;
    }
    const std::optional<QVariant> doctorId = knownDoctor(database, header.doctorId, error);
    if (!doctorId)
        return false;

    const auto bind = [&](QSqlQuery &query) {
        query.bindValue(u":doc"_s, header.docId);
        query.bindValue(u":xray"_s, header.xrayNo);
        query.bindValue(u":key"_s, header.studyKey);
        query.bindValue(u":file"_s, header.fileName);
        query.bindValue(u":typist"_s, header.typist);
        query.bindValue(u":doctor"_s, *doctorId);
        query.bindValue(u":date"_s, header.reportDate);
    };
    QSqlQuery update = database.prepare(
        u"UPDATE tblDocuments SET StudyNr = :xray, StudyKey = :key, Typist = :typist, DoctorID = :doctor,"
        u" ReportDate = :date WHERE DocID = :doc AND FileName = :file"_s);
    bind(update);
    if (!Database::run(update, error))
        return false;
    if (update.numRowsAffected() == 0) {
        QSqlQuery insert = database.prepare(
            u"INSERT INTO tblDocuments (DocID, StudyNr, StudyKey, FileName, Typist, DoctorID, ReportDate)"
            u" VALUES (:doc, :xray, :key, :file, :typist, :doctor, :date)"_s);
        bind(insert);
        if (!Database::run(insert, error))
            return false;
    }
    return transaction.commit(error);
}

// The header of a dictation: one document row per document id and file, written again when the
// dictation is sent again.
void dictationHeader(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    ArgumentReader read(request);
    const std::optional<DocumentHeader> header = readHeader(request.argumentText, read);
    if (header)
        context.audit.xrayNo = QString::number(header->xrayNo);
    if (read.refused(reply))
        return;
    QString error;
    if (!writeDocumentHeader(context.database, *header, &error)) {
        reply.error(ServerErrors::DatabaseFailure, error);
        return;
    }
    reply.number(1);
}

namespace {

// One file on its way into the store; the reply says whether it arrived whole. Data that holds the
// forbidden bytes (watched across the pieces it arrives in) is refused.
class StoredUpload : public FileUpload
{
public:
    StoredUpload(const QString &folder, QByteArray forbidden) : m_store(folder), m_forbidden(std::move(forbidden)) {}

    bool begin(const FileBlock &block, const QString &format)
    {
        QString error;
        m_upload = m_store.begin(block.uid, format, block.status, &error);
        return m_upload != nullptr;
    }

    void write(QByteArrayView bytes) override
    {
        if (m_refused)
            return;
        if (!m_forbidden.isEmpty()) {
            const QByteArray seen = m_tail + bytes;
            if (seen.contains(m_forbidden)) {
                m_refused = true;
                return;
            }
            m_tail = seen.right(m_forbidden.size() - 1);
        }
        m_upload->write(bytes);
    }

    void ended() override
    {
        if (!m_refused)
            m_upload->startWriteback();
    }

    QByteArray finish(CommandContext &context) override
    {
        if (m_refused)
            return "FAILED DATA"; // the stored file, if any, stays as it was
        QString error;
        return m_upload->commit(context.database, &error) ? QByteArray("DATA SAVED") : QByteArray("FAILED DATA");
    }

private:
    ReportFileStore m_store;
    QByteArray m_forbidden;
    std::unique_ptr<ReportFileStore::Upload> m_upload;
    QByteArray m_tail;
    bool m_refused = false;
};

} // namespace

FileFormatHandler storedFileFormat(const QString &format, const QString &function, const QByteArray &forbidden)
{
    const auto put = [format, forbidden](const FileBlock &block, const QString &filesDirectory) {
        auto upload = std::make_unique<StoredUpload>(filesDirectory, forbidden);
        if (!upload->begin(block, format))
            return std::unique_ptr<FileUpload>(); // answered "FAILED DATA" once its data has passed
        return std::unique_ptr<FileUpload>(std::move(upload));
    };
    const auto get = [format, function](const FileBlock &block, CommandContext &context) -> FileReply {
        ReportFileStore store(context.filesDirectory);
        QString error;
        std::optional<std::unique_ptr<QFile>> file = store.open(context.database, block.uid, format, &error);
        if (!file)
            return FileReply{ReplyWriter::errorReply(ServerErrors::DatabaseFailure, error, function), {}, 0, {}};
        // Nothing stored yet: an empty file, so the client is not left waiting.
        if (!*file)
            return FileReply{"REPORT/REPORT\r\n", {}, 0, {}};
        const qint64 size = (*file)->size();
        return FileReply{"REPORT", std::shared_ptr<QFile>(std::move(*file)), size, "/REPORT\r\n"};
    };
    return FileFormatHandler{put, get};
}

void registerDictationCommands(CommandRegistry &registry)
{
    registry.addFileFormat(kFormat, storedFileFormat(kFormat.toString(), u"WavLoad"_s, {}));
}
