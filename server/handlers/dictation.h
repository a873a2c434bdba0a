#pragma once

#include "filetransfer.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

class Database;
class ReplyWriter;
struct CommandContext;
struct CommandRequest;

// The files of a format kept by examination UID (report texts, dictations) as PUT and GET blocks: a
// PUT replaces the stored file once it has arrived whole, and is refused when its data holds
// `forbidden` (unless that is empty), leaving the stored file as it was; a GET answers the stored
// file between "REPORT" and "/REPORT", an empty one when there is none yet. `function` names the
// GET's error replies.
FileFormatHandler storedFileFormat(const QString &format, const QString &function, const QByteArray &forbidden);

// "RepSend" of a dictation: "DocID, X-ray, key, 'uid.wav', 'typist', doctor id". The report texts'
// handler takes "RepSend" and hands this form on.
void dictationHeader(const CommandRequest &request, ReplyWriter &reply, CommandContext &context);

// The header row of a document (a report text or a dictation) in tblDocuments: one row per document
// id and file, written again when the document is sent again. A doctor id that names no doctor is
// kept as no doctor; a dictation has no report date.
struct DocumentHeader
{
    qint64 docId = 0;
    qint64 xrayNo = 0;
    QString studyKey;
    QString fileName;
    QString typist;
    qint64 doctorId = 0;
    QVariant reportDate;
};
bool writeDocumentHeader(Database &database, const DocumentHeader &header, QString *error);
// The doctor id as it is stored: NULL for an id that names no doctor. Nothing, and `error`, when the
// doctors cannot be read.
std::optional<QVariant> knownDoctor(Database &database, qint64 doctorId, QString *error);
