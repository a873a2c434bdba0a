#pragma once

#include "reporthosts.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QIODevice;

// The report window's requests and the rules around them, without widgets.
namespace ReportRequests {

// File data goes out in pieces of this size, a last shorter one after them.
inline constexpr qint64 ChunkSize = 64000;
// The status a report text travels with.
inline constexpr QStringView TextStatus = u"-20";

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

// Sends the bytes of `file` in chunks of ChunkSize and a last, shorter one, one send each, with the
// status log entries of a dictation when `log` is given. An empty or missing file sends nothing.
void writeFileData(QIODevice *file, const std::function<void(const QByteArray &)> &send,
                   const std::function<void(const QString &)> &log = {});
// The PUT block of a report text: "PUT" CR LF, the UID, "FORMATTXT/FORMAT", the status, "DATA",
// the file's bytes, "/DATA", "/PUT" CR LF, one send each.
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
