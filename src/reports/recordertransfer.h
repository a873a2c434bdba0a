#pragma once

#include "recorderhosts.h"
#include "reportrequests.h"

#include "link/replyshapes.h"

#include <QByteArray>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <functional>
#include <memory>

class CommandLink;
class LogBook;
class Prompter;
class QIODevice;
struct Session;

// The dictation's way to the server and back: WAVSEND (the header, a request line), SENDWAV (the
// wave file in a PUT block) and WAVLOAD (a GET block, answered with the file between "REPORT" and
// "/REPORT").
namespace RecorderTransfer {

// Why the dictation of `studyUid` with this header cannot be sent, in words for the user; empty
// when it can. The document id, the X-ray number and the examination key are read by the server
// as numbers or plain words, the UID and the typist travel in quotes.
QString sendingProblem(const DictationHeader &header, const QString &studyUid);

// "CMDRepSend|" + DocID + ", " + X-ray + ", " + key + ", '" + UID + ".wav', '" + typist + "', "
// + radiologist id + "/CMD", the X-ray number and the key without leading zeros, quotes inside the
// quoted values doubled.
QByteArray WavSendRequest(const DictationHeader &header, const QString &studyUid);

// The pieces of the GET block that asks for the dictation, one socket send each.
QList<QByteArray> wavLoadPieces(const QString &studyUid);

// The PUT block of a dictation, piece by piece as the connection takes it, with its status log
// entries; the file data in chunks of ReportRequests::ChunkSize and a last, shorter one. Without a
// file the block carries no data.
std::unique_ptr<ReportRequests::PutBlock> dictationPut(const QString &studyUid, QIODevice *file,
                                                       const std::function<void(const QString &)> &log);
// The same block, every piece at once.
void writeDictationPut(const QString &studyUid, QIODevice *file, const std::function<void(const QByteArray &)> &send,
                       const std::function<void(const QString &)> &log);

// A dictation's download once its reply is complete: the file its content went into, not yet in
// place (none when nothing was written), the content's size, and why the content could not be
// written, when it could not.
struct ReceivedDictation
{
    std::unique_ptr<QSaveFile> file;
    qint64 size = 0;
    QString error;
};
using DictationAction = std::function<void(CommandLink &, ReceivedDictation &)>;

// The content of a GET reply: the bytes between the first "REPORT" and "/REPORT", written as they
// arrive into a temporary file beside `path` (never held whole), which takes the place of `path`
// only when the action commits it; a reply that never completes leaves nothing behind. A wave file
// says its own length in its RIFF header, so its end is found there and a "/REPORT" among the audio
// samples cannot cut it short; anything else, or a wave whose length disagrees with the marker,
// ends at the first "/REPORT".
HandlerPtr dictationDownload(QString path, DictationAction action);

// StoreReceivedVoice: the downloaded dictation becomes Report.wav and the recorder plays it. A
// reply without content (nothing stored yet) leaves the recorder ready to record.
void StoreReceivedVoice(ReceivedDictation &received, RecorderHost *host, const QString &appFolder, Prompter &prompter);

// Binds WAVLOAD, WAVSEND and SENDWAV on the link. Their handlers work for the session's
// TargetWindow through the recorder host it implements.
void bindRecorderCommands(CommandLink &link, Session &session, Prompter &prompter, LogBook &log,
                          const QString &appFolder);

} // namespace RecorderTransfer
