#pragma once

#include "reporthosts.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QIODevice;

// The report window's requests and the rules around them, without widgets.
namespace ReportRequests {

// File data goes out in pieces of this size, a last shorter one after them.
inline constexpr qint64 ChunkSize = 64000;
// The status a report text travels with.
inline constexpr QStringView TextStatus = u"-20";

// A UID travels inside a block's framing ("UID" + uid + "/UID") and inside a quoted file name: only
// the characters UIDs are made of.
bool isPlainUid(QStringView uid);
// A text for a quoted SQL value: its quotes doubled.
QString sqlQuoted(QString text);

// The examination key: StudyDesc without its leading zeros, or the X-ray number where it is empty.
QString reportKey(const ReportHeader &header);

// Why the report cannot be saved as it stands, in words for the user; empty when it can. `update`:
// REPUPDATE (by key) rather than REPSEND (by document id and X-ray number).
QString savingProblem(const ReportHeader &header, const QString &studyUid, const QString &text, bool update);

// "CMDRepSend|" + DocID + ", " + X-ray + ", '" + UID + ".txt', '" + typist + "', " + radiologist id
// + ", '" + report date + "'/CMD", the X-ray number without leading zeros, quotes inside quoted
// values doubled.
QByteArray RepSendRequest(const ReportHeader &header, const QString &studyUid);
// "CMDRepUpdate|" + typist + "|" + radiologist id + "|'" + report date + "'|" + key + "/CMD".
QByteArray RepUpdateRequest(const ReportHeader &header);
// "CMDRepLoad2|" + key + "/CMD".
QByteArray RepLoad2Request(const ReportHeader &header);

// A PUT block, handed out one send at a time as the connection takes it: its head pieces, the bytes
// of the file in chunks of ChunkSize and a last, shorter one, and its tail pieces. Log entries can
// go before or after a piece, and before each chunk. The file is read only as its chunks are asked
// for, so the block never holds more than one chunk.
class PutBlock
{
public:
    struct Piece
    {
        QByteArray bytes;
        QString logBefore;
        QString logAfter;
    };
    using Log = std::function<void(const QString &)>;

    // `file`: read from its current position; nullptr sends no data. `chunkLog`: the status log
    // entries of a dictation's chunks ("Sending data k", "sending data n" before the last, short one).
    PutBlock(QList<Piece> head, QIODevice *file, QList<Piece> tail, Log log, bool chunkLog);
    // Takes the file along, to be closed with the block.
    void own(std::unique_ptr<QIODevice> file);

    std::optional<QByteArray> next();
    // Bytes still to come, the file's included.
    qint64 remaining() const;
    // Every piece at once, to `send`.
    void drain(const std::function<void(const QByteArray &)> &send);

private:
    QList<Piece> m_head;
    QIODevice *m_file;
    std::unique_ptr<QIODevice> m_owned;
    QList<Piece> m_tail;
    Log m_log;
    bool m_chunkLog;
    qsizetype m_at = 0;     // the next head or tail piece
    bool m_inTail = false;
    qint64 m_fileLeft = 0;
    qint64 m_fullChunks = 0;
    qint64 m_chunk = 0;
    QString m_logAfter; // the entry due once the last piece has been handed on
};

// The PUT block of a report text: "PUT" CR LF, the UID, "FORMATTXT/FORMAT", the status, "DATA",
// the file's bytes, "/DATA", "/PUT" CR LF.
std::unique_ptr<PutBlock> textPut(const QString &studyUid, QIODevice *file);
void writeTextPut(const QString &studyUid, QIODevice *file, const std::function<void(const QByteArray &)> &send);
// The pieces of the GET block that asks for the report text, one send each.
QList<QByteArray> textGetPieces(const QString &studyUid);

// Report.txt's content for a text: lines ended by CR LF, in the wire's code page, and a CR LF after it.
QByteArray reportFileBytes(const QString &text);
// A downloaded report text as the window shows it: the CR LF its upload added taken off again, lines
// ended by "\n".
QString storedReportText(const QByteArray &content);

// FillRadiologists: the name (field 1) and id (field 0) of every record that has both.
QList<std::pair<QString, std::int32_t>> radiologists(const RecordBatch &records);

// ShowReportHeader's reading of a REPLOAD2 reply: the first record's fields; nothing when the reply
// holds no record.
std::optional<QStringList> headerRecord(const QString &reply);

} // namespace ReportRequests
