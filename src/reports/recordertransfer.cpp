/*
 * Carries a dictation between the recorder and the server. bindRecorderCommands ties three
 * commands to the link. WAVSEND checks and sends the header as one request line, and any reply to
 * it is followed by SENDWAV, which streams the work file in a PUT block. WAVLOAD sends the GET
 * pieces, and its reply goes through a DictationDownload into a QSaveFile that StoreReceivedVoice
 * then commits and plays. Every handler looks up the session's recorder host when it runs and ends
 * the command silently when there is none. The download handler moves from finding "REPORT", to
 * reading the content's first 12 bytes, to writing the content until its end.
 */
#include "recordertransfer.h"

#include "recorderworkfile.h"
#include "reportrequests.h"

#include "wire/typedtext.h"

#include "core/apptitle.h"
#include "core/hosts.h"
#include "core/logbook.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "link/replyhelpers.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace RecorderTransfer {

namespace {

// kSaved and kNotSaved go to the prompter under AppTitle; kLoaded and kKept go to the recorder's
// status line.
constexpr QStringView kSaved = u"Report saved succesfully!";
constexpr QStringView kNotSaved = u"Report not saved, please try!";
constexpr QStringView kLoaded = u"Audio-Report loaded (Player-Mode)";
constexpr QStringView kKept = u"The dictation is kept on this computer and offered again.";

// '|' and line breaks delimit the request line itself, so a value holding one would change how the
// line is split.
bool breaksFraming(QStringView text)
{
    return text.contains(u'|') || text.contains(u'\r') || text.contains(u'\n');
}

QString xrayValue(const DictationHeader &header)
{
    return StripLeadingZeros(header.xrayNo.trimmed());
}

// A blank study key falls back to the X-ray number, so the key is empty only when both are blank.
QString keyValue(const DictationHeader &header)
{
    const QString key = header.studyKey.trimmed();
    return StripLeadingZeros(key.isEmpty() ? header.xrayNo.trimmed() : key);
}

// The GET reply of a dictation, read by the wave file's own length where it has one, and written
// to its file as it comes: only the few bytes that may begin the end marker wait in memory.
class DictationDownload : public ReplyHandler
{
public:
    DictationDownload(QString path, DictationAction action)
        : ReplyHandler(Shape::FileTransfer), m_path(std::move(path)), m_action(std::move(action))
    {
    }

    // The handler object is shared by every WAVLOAD reply, so each reply starts again from the
    // Head phase with no file.
    void begin() override { reset(); }
    // Unfinished, the temporary file goes with its QSaveFile.
    void abandon() override { reset(); }

    // In the Head phase pieces build up until "REPORT" appears. For example, a piece ending in
    // "REPO" keeps those bytes, and a next piece starting "RT" completes the marker.
    Progress onData(CommandLink &link, const QByteArray &piece) override
    {
        switch (m_phase) {
        case Phase::Head: {
            m_start.append(piece);
            const qsizetype open = m_start.indexOf(kOpen);
            if (open < 0) {
                // Only the last bytes may still begin "REPORT".
                m_start.remove(0, std::max<qsizetype>(0, m_start.size() - (kOpen.size() - 1)));
                return Progress::Waiting;
            }
            // Drops everything up to the end of the marker, so m_start holds only content bytes.
            m_start.remove(0, open + kOpen.size());
            m_phase = Phase::Start;
            return start(link);
        }
        case Phase::Start:
            m_start.append(piece);
            return start(link);
        case Phase::Content:
            return content(link, piece);
        }
        return Progress::Waiting;
    }

private:
    enum class Phase { Head, Start, Content };
    static constexpr QByteArrayView kOpen = "REPORT";
    static constexpr QByteArrayView kEnd = "/REPORT";
    // "RIFF", the four-byte chunk size, then "WAVE".
    static constexpr qsizetype kRiffHead = 12;

    // Dropping m_file here discards an uncommitted temporary file. finish moves the file out
    // before it calls this.
    void reset()
    {
        m_phase = Phase::Head;
        m_start.clear();
        m_wave = false;
        m_length = -1;
        m_seen = 0;
        m_written = 0;
        m_endAt = -1;
        m_carry.clear();
        m_beyond.clear();
        m_hold.clear();
        m_file.reset();
        m_error.clear();
    }

    // The content's first bytes say whether it is a wave file, which gives its own length.
    Progress start(CommandLink &link)
    {
        // Waits for a full RIFF head, unless the end marker has already come. An empty reply such
        // as "REPORT/REPORT" goes on with fewer than 12 bytes.
        if (m_start.size() < kRiffHead && !m_start.contains(kEnd))
            return Progress::Waiting;
        if (m_start.size() >= kRiffHead && m_start.startsWith("RIFF") && m_start.mid(8, 4) == "WAVE") {
            m_wave = true;
            // The RIFF size counts the bytes after its first 8. A size field of 36 gives a 44-byte
            // file.
            m_length = 8 + qint64(qFromLittleEndian<quint32>(m_start.constData() + 4));
        }
        m_phase = Phase::Content;
        // std::exchange empties m_start, so the bytes buffered so far are passed exactly once as
        // the first content piece.
        return content(link, std::exchange(m_start, {}));
    }

    Progress content(CommandLink &link, QByteArrayView bytes)
    {
        // `from` is the content offset of this piece's first byte.
        const qint64 from = m_seen;
        // findEnd runs before m_seen moves on, because it uses m_seen as this piece's offset.
        findEnd(bytes);
        m_seen += bytes.size();
        if (!m_wave)
            return untilMarker(link, bytes);
        // Only the part inside the wave's length is written. With m_length 1000, from 990 and a
        // 20-byte piece, 10 bytes are written and 10 go to m_beyond.
        if (from < m_length)
            write(bytes.first(qsizetype(std::min<qint64>(bytes.size(), m_length - from))));
        if (m_seen > m_length)
            m_beyond.append(bytes.sliced(qsizetype(std::max<qint64>(0, m_length - from))));
        // At least seven bytes past the length are needed before they can be compared with
        // "/REPORT".
        if (m_beyond.size() < kEnd.size())
            return Progress::Waiting;
        if (m_beyond.startsWith(kEnd))
            return finish(link, m_length);
        // The header's length is wrong: the content ends at the first marker instead.
        m_wave = false;
        // The marker lies inside the declared length, so the bytes written past it are cut off by
        // resizing the file to the marker's offset.
        if (m_endAt >= 0 && m_endAt <= m_length) {
            if (m_file && !m_file->resize(m_endAt))
                failed();
            return finish(link, m_endAt);
        }
        // No marker within the length yet: the bytes past the length have not been written and
        // become the held-back start of marker-based reading.
        m_hold = std::exchange(m_beyond, {});
        return untilMarker(link, {});
    }

    // Without a length: everything up to the first marker, holding back what may begin one.
    // The content not written yet is m_hold, then `bytes`.
    Progress untilMarker(CommandLink &link, QByteArrayView bytes)
    {
        // Without a known end, all but the last six unwritten bytes are written. With nothing
        // written or held and a 100-byte piece, 94 are written and 6 held.
        const qint64 unwritten = m_hold.size() + bytes.size();
        const qint64 end = m_endAt >= 0 ? m_endAt : m_written + unwritten - (kEnd.size() - 1);
        qint64 want = std::max<qint64>(0, end - m_written);
        const qsizetype fromHold = qsizetype(std::min<qint64>(want, m_hold.size()));
        write(QByteArrayView(m_hold).first(fromHold));
        want -= fromHold;
        write(bytes.first(qsizetype(want)));
        if (m_endAt >= 0)
            return finish(link, m_endAt);
        m_hold = m_hold.sliced(fromHold) + bytes.sliced(qsizetype(want)).toByteArray();
        return Progress::Waiting;
    }

    // Where the first "/REPORT" of the content begins, once it has come, whatever pieces it came in.
    void findEnd(QByteArrayView bytes)
    {
        if (m_endAt >= 0)
            return;
        // The carry (the last six earlier bytes) is joined with this piece's first six, so a
        // marker split over pieces is found. For example, "/REP" at one piece's end and "ORT" at
        // the next one's start.
        const QByteArray edge = m_carry + bytes.first(std::min(bytes.size(), kEnd.size() - 1)).toByteArray();
        if (const qsizetype at = edge.indexOf(kEnd); at >= 0) {
            m_endAt = m_seen - m_carry.size() + at;
            return;
        }
        if (const qsizetype at = bytes.indexOf(kEnd); at >= 0) {
            m_endAt = m_seen + at;
            return;
        }
        // A piece shorter than six bytes keeps the tail of the old carry together with it.
        m_carry = bytes.size() >= kEnd.size() - 1 ? bytes.last(kEnd.size() - 1).toByteArray()
                                                  : QByteArray(m_carry + bytes.toByteArray()).right(kEnd.size() - 1);
    }

    void write(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return;
        // The count grows even after an error, so offsets stay consistent while the bytes are
        // dropped.
        m_written += bytes.size();
        if (!m_error.isEmpty())
            return;
        // The file is opened only on the first byte, so empty content leaves ReceivedDictation
        // without a file.
        if (!m_file) {
            m_file = std::make_unique<QSaveFile>(m_path);
            if (!m_file->open(QIODevice::WriteOnly))
                return failed();
        }
        if (m_file->write(bytes.data(), bytes.size()) != bytes.size())
            failed();
    }

    void failed()
    {
        // Only the first error is kept. errorString is read before the file is released.
        if (m_error.isEmpty())
            m_error = u"cannot write "_s + QDir::toNativeSeparators(m_path) + u": "_s + m_file->errorString();
        m_file.reset();
    }

    Progress finish(CommandLink &link, qint64 size)
    {
        // Built before reset(), which would clear the file and the error. The socket closes before
        // the action runs.
        ReceivedDictation received{std::move(m_file), size, m_error};
        reset();
        link.CloseSocket();
        m_action(link, received);
        return Progress::Done;
    }

    QString m_path;
    DictationAction m_action;
    Phase m_phase = Phase::Head;
    QByteArray m_start; // before the content is known to be a wave or not
    bool m_wave = false;
    qint64 m_length = -1;  // of a wave, as its header gives it
    qint64 m_seen = 0;     // content bytes so far
    qint64 m_written = 0;  // content bytes handed to the file
    qint64 m_endAt = -1;   // where the first end marker begins in the content
    QByteArray m_carry;    // the last bytes before the current piece, where a marker may begin
    QByteArray m_beyond;   // of a wave: what came after its length
    QByteArray m_hold;     // without a length: what may begin the end marker
    std::unique_ptr<QSaveFile> m_file;
    QString m_error;
};

// The command ends without a word: the recorder it worked for is gone.
void abandon(CommandLink &link)
{
    // No message is shown to the user.
    link.CloseSocket();
    link.ResetPointers();
}

} // namespace

// The checks run in order and return the first problem. The UID is quoted at most 64 characters
// long.
QString sendingProblem(const DictationHeader &header, const QString &studyUid)
{
    if (studyUid.isEmpty())
        return u"No examination is chosen for this dictation."_s;
    if (!ReportRequests::isPlainUid(studyUid))
        return u"The examination UID '"_s + studyUid.left(64) + u"' cannot be sent."_s;
    if (!TypedText::isWholeNumber(header.docId.trimmed()))
        return u"The document id '"_s + header.docId + u"' is not a number."_s;
    if (!TypedText::isWholeNumber(xrayValue(header)))
        return u"The X-ray number '"_s + header.xrayNo + u"' is not a number."_s;
    const QString key = keyValue(header);
    // A ',' would split the key into two arguments, and the key travels unquoted, so a '\'' cannot
    // be escaped.
    if (key.isEmpty() || breaksFraming(key) || key.contains(u',') || key.contains(u'\''))
        return u"The examination key '"_s + key + u"' cannot be sent."_s;
    if (breaksFraming(header.typist))
        return u"The typist must not contain '|' or a line break."_s;
    return {};
}

QByteArray WavSendRequest(const DictationHeader &header, const QString &studyUid)
{
    using ReportRequests::sqlQuoted;
    // With docId "12", X-ray "007", a blank key, UID "1.2.3", typist "O'Neil" and radiologist 5,
    // the arguments are "12, 7, 7, '1.2.3.wav', 'O''Neil', 5".
    return CommandLink::requestLine(Command::WAVSEND,
                                    header.docId.trimmed() + u", "_s + xrayValue(header) + u", "_s + keyValue(header)
                                        + u", '"_s + sqlQuoted(studyUid) + u".wav', '"_s + sqlQuoted(header.typist)
                                        + u"', "_s + QString::number(header.radiologistId));
}

QList<QByteArray> wavLoadPieces(const QString &studyUid)
{
    return {"GET", "UID" + studyUid.toLatin1() + "/UID", "FORMATWAV/FORMAT", "STATUS-10/STATUS", "/GET"};
}

std::unique_ptr<ReportRequests::PutBlock> dictationPut(const QString &studyUid, QIODevice *file,
                                                       const std::function<void(const QString &)> &log)
{
    using Piece = ReportRequests::PutBlock::Piece;
    // The header pieces, then the file's data, then the footer pieces, each with its status texts
    // for the log.
    return std::make_unique<ReportRequests::PutBlock>(
        QList<Piece>{{"PUT", u"Sending header"_s, {}},
                     {"UID" + studyUid.toLatin1() + "/UID", {}, {}},
                     {"FORMATWAV/FORMAT", {}, {}},
                     {"STATUS-10/STATUS", {}, {}},
                     {"DATA", {}, u"Header sent"_s}},
        file, QList<Piece>{{"/DATA", u"Sending footer"_s, {}}, {"/PUT", {}, u"Footer sent"_s}}, log, true);
}

void writeDictationPut(const QString &studyUid, QIODevice *file, const std::function<void(const QByteArray &)> &send,
                       const std::function<void(const QString &)> &log)
{
    dictationPut(studyUid, file, log)->drain(send);
}

HandlerPtr dictationDownload(QString path, DictationAction action)
{
    // One shared instance serves every reply the link routes to it; begin resets it.
    return std::make_shared<DictationDownload>(std::move(path), std::move(action));
}

void StoreReceivedVoice(ReceivedDictation &received, RecorderHost *host, const QString &appFolder, Prompter &prompter)
{
    QString why = received.error;
    // Size zero without an error means the server had nothing. Cancelling the write drops the
    // temporary file.
    if (why.isEmpty() && received.size == 0) {
        // Nothing stored for the examination yet: not a dictation to listen to.
        if (received.file)
            received.file->cancelWriting();
        if (host)
            host->noDictationStored();
        return;
    }
    if (why.isEmpty())
        RecorderWorkFile(appFolder).commitDownload(*received.file, &why);
    if (!why.isEmpty()) {
        prompter.error(RecorderCaption.toString(), u"The dictation from the server cannot be played: "_s + why);
        return;
    }
    // With no host, the dictation is still committed to disk but not played.
    if (!host)
        return;
    host->showRecorderStatus(kLoaded.toString());
    host->PlayReceived();
}

void bindRecorderCommands(CommandLink &link, Session &session, Prompter &prompter, LogBook &log,
                          const QString &appFolder)
{
    link.bind(
        Command::WAVLOAD,
        [&session](CommandLink &l) {
            const RecorderHost *host = targetHost<RecorderHost>(session);
            if (!host)
                return abandon(l);
            // Each piece is its own send.
            for (const QByteArray &piece : wavLoadPieces(host->dictationStudyUid()))
                l.send(piece);
        },
        dictationDownload(RecorderWorkFile(appFolder).path(), [&session, &prompter, appFolder](CommandLink &l,
                                                                                               ReceivedDictation &received) {
            // The host is looked up again at reply time rather than kept from the request.
            StoreReceivedVoice(received, targetHost<RecorderHost>(session), appFolder, prompter);
            l.ResetPointers();
        }));

    link.bind(
        Command::WAVSEND,
        [&session](CommandLink &l) {
            const RecorderHost *host = targetHost<RecorderHost>(session);
            if (!host)
                return abandon(l);
            // Header and UID are read fresh when the command runs.
            const DictationHeader header = host->dictationHeader();
            const QString uid = host->dictationStudyUid();
            // Checked before the command started; a header changed since is not sent broken.
            if (!sendingProblem(header, uid).isEmpty())
                return abandon(l);
            l.send(WavSendRequest(header, uid));
        },
        anyReply([](CommandLink &l) { l.follow(Command::SENDWAV); }));

    link.bind(
        Command::SENDWAV,
        [&session, &prompter, &log, appFolder](CommandLink &l) {
            const RecorderHost *host = targetHost<RecorderHost>(session);
            if (!host)
                return abandon(l);
            auto file = std::make_unique<QFile>(RecorderWorkFile(appFolder).path());
            // A PUT without the wave would store an empty dictation over the one the server keeps.
            if (!file->open(QIODevice::ReadOnly) || file->size() == 0) {
                abandon(l);
                prompter.error(AppTitle, kNotSaved + u"\r\n\r\nReport.wav cannot be read."_s);
                return;
            }
            std::shared_ptr<ReportRequests::PutBlock> block
                = dictationPut(host->dictationStudyUid(), file.get(), [&log](const QString &text) { log.LogStatus(text); });
            // The block owns the file, so the file stays open through every streamed send.
            block->own(std::move(file));
            // Taken before streaming begins, this is the whole block's size.
            const qint64 bytes = block->remaining();
            // The lambda holds the shared block alive until streaming ends.
            l.sendStreamed([block] { return block->next(); }, bytes);
        },
        statusWord([&session, &prompter, appFolder](CommandLink &l, StatusWord word) {
            RecorderHost *host = targetHost<RecorderHost>(session);
            if (word == StatusWord::Failed) {
                // The dictation stays on disk until the server has it.
                prompter.error(AppTitle, kNotSaved);
                // The host is fetched again after the prompter call instead of reusing `host`.
                if ((host = targetHost<RecorderHost>(session)))
                    host->showRecorderStatus(kKept.toString());
                l.ResetPointers();
                return;
            }
            // The kept file is confirmed as sent before the user is told. dictationSent comes
            // after the link's pointers are reset.
            RecorderWorkFile(appFolder).confirmSent();
            prompter.information(AppTitle, kSaved);
            l.ResetPointers();
            if ((host = targetHost<RecorderHost>(session)))
                host->dictationSent();
        }));
}

} // namespace RecorderTransfer
