/*
 * Builds the report commands' request lines, checks a report before it is saved, frames the text
 * in PUT and GET blocks and converts it to and from Report.txt's bytes. PutBlock is pulled one
 * piece at a time: next() yields the head pieces, then the file in ChunkSize reads, then the tail
 * pieces, then nothing. remaining() counts what is still due, and drain() pulls it all. The last
 * helpers read FillRadiologists records and a REPLOAD2 reply.
 */
#include "reportrequests.h"

#include "link/commandlink.h"
#include "link/replyhelpers.h"
#include "wire/wirecodec.h"
#include "wire/typedtext.h"

#include <QIODevice>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ReportRequests {

namespace {

QString xrayValue(const ReportHeader &header)
{
    return StripLeadingZeros(header.xrayNo.trimmed());
}

} // namespace

bool isPlainUid(QStringView uid)
{
    // "1.2.3-a_b" passes; "1.2 3" fails on its space, as does an empty UID or one over 128
    // characters.
    if (uid.isEmpty() || uid.size() > 128)
        return false;
    for (QChar c : uid) {
        // Explicit ASCII ranges, so a letter such as 'é' fails where a Unicode letter test would
        // pass it.
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
                        || c == u'.' || c == u'-' || c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

QString sqlQuoted(QString text)
{
    // Works on its own copy: "O'Brien" comes back as "O''Brien".
    return text.replace(u"'"_s, u"''"_s);
}

QString reportKey(const ReportHeader &header)
{
    // A StudyDesc of only spaces counts as empty, so with X-ray number " 00123" the key is "123".
    const QString key = header.studyKey.trimmed();
    return StripLeadingZeros(key.isEmpty() ? header.xrayNo.trimmed() : key);
}

QString savingProblem(const ReportHeader &header, const QString &studyUid, const QString &text, bool update)
{
    // The checks run in order, and the first problem found is the one reported.
    if (studyUid.isEmpty())
        return u"No examination is chosen for this report: please press \"Find\" and choose it."_s;
    if (!isPlainUid(studyUid))
        return u"The examination UID '"_s + studyUid.left(64) + u"' cannot be sent."_s;
    if (update) {
        const QString key = reportKey(header);
        // The key goes unquoted at the end of RepUpdateRequest, so a quote is refused here rather
        // than doubled.
        if (key.isEmpty() || key.contains(u'\'') || !TypedText::problem({{u"StudyDesc"_s, key}}).isEmpty())
            return u"The examination key '"_s + key + u"' cannot be sent."_s;
    } else {
        // DocID and the X-ray number go unquoted into RepSendRequest, so each must be a whole
        // number.
        if (!TypedText::isWholeNumber(header.docId.trimmed()))
            return u"The document id '"_s + header.docId + u"' is not a number."_s;
        if (!TypedText::isWholeNumber(xrayValue(header)))
            return u"The X-ray number '"_s + header.xrayNo + u"' is not a number."_s;
    }
    if (const QString problem = TypedText::problem({{u"Typist"_s, header.typist}, {u"Report_Date"_s, header.reportDate}});
        !problem.isEmpty())
        return problem;
    if (const QString lost = WireCodec::unencodable(text); !lost.isEmpty())
        return u"The report contains characters that cannot be sent to the server: "_s + lost;
    // The stored text comes back between "REPORT" and "/REPORT", and its upload ends at "/DATA" and
    // "/PUT": a text holding these could not travel whole.
    static const QRegularExpression uploadEnd(u"/DATA\\s*/PUT"_s);
    // \s* also catches the two words when spaces or a line break separate them.
    if (text.contains(u"/REPORT"_s) || text.contains(uploadEnd))
        return u"The report must not contain \"/REPORT\" or \"/DATA/PUT\"."_s;
    return {};
}

QByteArray RepSendRequest(const ReportHeader &header, const QString &studyUid)
{
    // DocID " 42 ", X-ray "007", UID "1.2.3", typist "O'Neil", radiologist 5 and date "d" give the
    // argument "42, 7, '1.2.3.txt', 'O''Neil', 5, 'd'".
    return CommandLink::requestLine(Command::REPSEND, header.docId.trimmed() + u", "_s + xrayValue(header) + u", '"_s
                                                          + sqlQuoted(studyUid) + u".txt', '"_s + sqlQuoted(header.typist)
                                                          + u"', "_s + QString::number(header.radiologistId)
                                                          + u", '"_s + sqlQuoted(header.reportDate) + u"'"_s);
}

QByteArray RepUpdateRequest(const ReportHeader &header)
{
    // The fields are separated by "|", and only the date is quoted, with its quotes doubled.
    return CommandLink::requestLine(Command::REPUPDATE, header.typist + u"|"_s
                                                            + QString::number(header.radiologistId) + u"|'"_s
                                                            + sqlQuoted(header.reportDate) + u"'|"_s + reportKey(header));
}

QByteArray RepLoad2Request(const ReportHeader &header)
{
    return CommandLink::requestLine(Command::REPLOAD2, reportKey(header));
}

PutBlock::PutBlock(QList<Piece> head, QIODevice *file, QList<Piece> tail, Log log, bool chunkLog)
    : m_head(std::move(head))
    , m_file(file)
    , m_tail(std::move(tail))
    , m_log(std::move(log))
    , m_chunkLog(chunkLog)
{
    // Counting from the current position sends only what is still unread; no file, or a position
    // past the end, gives no data.
    m_fileLeft = file ? std::max<qint64>(0, file->size() - file->pos()) : 0;
    m_fullChunks = m_fileLeft / ChunkSize;
}

void PutBlock::own(std::unique_ptr<QIODevice> file)
{
    // Reads still go through the pointer given to the constructor; this only ties the device's
    // lifetime to the block.
    m_owned = std::move(file);
}

std::optional<QByteArray> PutBlock::next()
{
    const auto log = [this](const QString &text) {
        // With no Log set, or an empty entry, nothing is logged, so pieces without log texts stay
        // silent.
        if (m_log && !text.isEmpty())
            m_log(text);
    };
    // What follows a piece is logged once it has been handed on: at the next call.
    log(std::exchange(m_logAfter, {}));
    const auto piece = [&](const Piece &p) {
        log(p.logBefore);
        m_logAfter = p.logAfter;
        return p.bytes;
    };
    if (!m_inTail && m_at < m_head.size())
        return piece(m_head.at(m_at++));
    if (!m_inTail && m_fileLeft > 0) {
        ++m_chunk;
        const qint64 size = std::min(m_fileLeft, ChunkSize);
        // For 150000 bytes m_fullChunks is 2, and the entries are "Sending data 1", "Sending data
        // 2" and "sending data 3" (22000 bytes); 128000 bytes give no lower-case entry.
        if (m_chunkLog)
            log((m_chunk > m_fullChunks ? u"sending data "_s : u"Sending data "_s) + QString::number(m_chunk));
        QByteArray chunk = m_file->read(size);
        if (chunk.size() != size)
            chunk.resize(size, '\0'); // a file that shrank under us still ends where its length said
        m_fileLeft -= size;
        return chunk;
    }
    // Entered once: m_at then indexes the tail, and the head and file branches are not taken
    // again.
    if (!m_inTail) {
        m_inTail = true;
        m_at = 0;
    }
    if (m_at < m_tail.size())
        return piece(m_tail.at(m_at++));
    return std::nullopt;
}

qint64 PutBlock::remaining() const
{
    qint64 bytes = m_fileLeft;
    // While not in the tail, the head counts from m_at and the whole tail is added; once in the
    // tail, only the tail from m_at on is counted.
    for (qsizetype i = m_inTail ? m_head.size() : m_at; i < m_head.size(); ++i)
        bytes += m_head.at(i).bytes.size();
    for (qsizetype i = m_inTail ? m_at : 0; i < m_tail.size(); ++i)
        bytes += m_tail.at(i).bytes.size();
    return bytes;
}

void PutBlock::drain(const std::function<void(const QByteArray &)> &send)
{
    // The last call, which returns nothing, is the one that logs the final piece's after-entry.
    while (const std::optional<QByteArray> piece = next())
        send(*piece);
}

std::unique_ptr<PutBlock> textPut(const QString &studyUid, QIODevice *file)
{
    // No log and no chunk entries, and the block does not own the file, so the caller keeps it
    // open until the block is done.
    return std::make_unique<PutBlock>(
        QList<PutBlock::Piece>{{"PUT\r\n", {}, {}},
                               {"UID" + studyUid.toLatin1() + "/UID", {}, {}},
                               {"FORMATTXT/FORMAT", {}, {}},
                               {"STATUS" + TextStatus.toLatin1() + "/STATUS", {}, {}},
                               {"DATA", {}, {}}},
        file, QList<PutBlock::Piece>{{"/DATA", {}, {}}, {"/PUT\r\n", {}, {}}}, PutBlock::Log{}, false);
}

void writeTextPut(const QString &studyUid, QIODevice *file, const std::function<void(const QByteArray &)> &send)
{
    textPut(studyUid, file)->drain(send);
}

QList<QByteArray> textGetPieces(const QString &studyUid)
{
    return {"GET", "UID" + studyUid.toLatin1() + "/UID", "FORMATTXT/FORMAT", "/GET"};
}

QByteArray reportFileBytes(const QString &text)
{
    QString lines = text;
    // CR LF becomes LF first, then each lone CR, then every LF becomes CR LF, so no CR is doubled:
    // "a\r\nb\rc" becomes "a\r\nb\r\nc", and the final CR LF follows.
    lines.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    return WireCodec::encode(lines) + "\r\n";
}

QString storedReportText(const QByteArray &content)
{
    QByteArrayView bytes = content;
    // Only the one CR LF added on upload comes off, so "a\r\nb\r\n" reads back as "a\nb"; a lone
    // CR stays.
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    QString text = WireCodec::decode(bytes);
    return text.replace(u"\r\n"_s, u"\n"_s);
}

QList<std::pair<QString, std::int32_t>> radiologists(const RecordBatch &records)
{
    QList<std::pair<QString, std::int32_t>> entries;
    for (const Record &record : records) {
        if (record.size() < 2)
            continue;
        bool ok = false;
        // The id is trimmed before parsing, and a record whose id is not a number is dropped; the
        // name is kept as it came.
        const int id = record.at(0).trimmed().toInt(&ok);
        if (ok)
            entries.append({record.at(1), id});
    }
    return entries;
}

std::optional<QStringList> headerRecord(const QString &reply)
{
    const QList<Record> records = splitRecords(reply);
    if (records.isEmpty())
        return std::nullopt;
    // Any further records in the reply are ignored.
    return records.constFirst();
}

} // namespace ReportRequests
