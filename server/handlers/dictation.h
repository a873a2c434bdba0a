#pragma once

#include <QString>
#include <QVariant>

class Database;
class ReplyWriter;
struct CommandContext;
struct CommandRequest;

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
