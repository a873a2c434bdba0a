/*
 * Registers the report commands on a CommandLink, each with a request sender and a reply handler.
 * A new document runs NEWDOCID and then DOCLIST2, which fills the radiologist list. A save runs
 * REPSEND or REPUPDATE with the header, then writes the text to Report.txt and streams it with
 * SENDDOC. Loading runs REPLOAD for the text and then REPLOAD2 for the header. Every step looks up
 * the ReportHost from the session and, if it is gone, ends the command without a message.
 */
#include "reportcommands.h"

#include "reporthosts.h"
#include "reportrequests.h"

#include "core/apptitle.h"
#include "core/hosts.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kNoDocument = u"Cannot create new document, please retry!";
constexpr QStringView kSaved = u"Report saved succesfully!";
constexpr QStringView kNotSaved = u"Report not saved, please try!";

// The command ends without a word: the report window it worked for is gone.
void abandon(CommandLink &link)
{
    // The socket is closed before the pointers are reset, the same order stopSaving and the
    // NEWDOCID failure path use.
    link.CloseSocket();
    link.ResetPointers();
}

// The save could not go on before anything reached the server: said once, the window keeps its text.
void stopSaving(CommandLink &link, Prompter &prompter, ReportHost *host, const QString &why)
{
    link.CloseSocket();
    link.ResetPointers();
    prompter.error(AppTitle, why);
    if (host)
        host->reportNotSaved();
}

// The header is in (REPSEND or REPUPDATE answered; the answer itself says nothing): the text goes to
// Report.txt and from there to the server.
void headerSent(CommandLink &link, Session &session, Prompter &prompter, const QString &appFolder)
{
    ReportHost *host = targetHost<ReportHost>(session);
    if (!host)
        return abandon(link);
    QSaveFile file(reportWorkFilePath(appFolder));
    // Report.txt is committed whole or not at all. A failure stops the save before SENDDOC, and
    // the error string explains it.
    if (!file.open(QIODevice::WriteOnly) || file.write(ReportRequests::reportFileBytes(host->reportText())) < 0
        || !file.commit())
        return stopSaving(link, prompter, host, kNotSaved + u"\r\n\r\n"_s + file.errorString());
    link.follow(Command::SENDDOC);
}

} // namespace

QString reportWorkFilePath(const QString &appFolder)
{
    return QDir(appFolder).filePath(u"Report.txt"_s);
}

// The handlers capture session and prompter by reference, so both must outlive the link's
// bindings. appFolder is copied.
void bindReportCommands(CommandLink &link, Session &session, Prompter &prompter, const QString &appFolder)
{
    link.bind(
        Command::NEWDOCID, [](CommandLink &l) { l.send(CommandLink::requestLine(Command::NEWDOCID)); },
        numberReply([&session, &prompter](CommandLink &l, std::int32_t id) {
            ReportHost *host = targetHost<ReportHost>(session);
            if (!host)
                return abandon(l);
            // An id of 0 or less means the server created no document.
            if (id <= 0) {
                l.CloseSocket();
                prompter.warning(ReportCaption.toString(), kNoDocument);
                l.ResetPointers();
                // The host is looked up again after the warning returns, so a window closed in the
                // meantime is not called.
                if ((host = targetHost<ReportHost>(session)))
                    host->documentNotCreated();
                return;
            }
            host->setDocumentId(id);
            // With the id set, the chain goes on to the radiologist list.
            l.follow(Command::DOCLIST2, CommandLink::requestLine(Command::DOCLIST2));
        }));

    link.bind(
        Command::DOCLIST2, [](CommandLink &l) { l.send(CommandLink::requestLine(Command::DOCLIST2)); },
        recordsPerEvent(
            [&session](CommandLink &, const RecordBatch &records) {
                if (ReportHost *host = targetHost<ReportHost>(session))
                    host->addRadiologists(records);
            },
            [&session](CommandLink &) {
                if (ReportHost *host = targetHost<ReportHost>(session))
                    host->radiologistListComplete();
            }));

    const auto sendHeader = [&session, &prompter](CommandLink &l, bool update) {
        ReportHost *host = targetHost<ReportHost>(session);
        if (!host)
            return abandon(l);
        const ReportHeader header = host->reportHeader();
        const QString uid = host->reportStudyUid();
        // Checked when "Save" was pressed; what changed since is not sent broken.
        if (const QString problem = ReportRequests::savingProblem(header, uid, host->reportText(), update);
            !problem.isEmpty())
            return stopSaving(l, prompter, host, problem);
        // An update sends only the header. A new report also carries the examination's UID.
        l.send(update ? ReportRequests::RepUpdateRequest(header) : ReportRequests::RepSendRequest(header, uid));
    };
    const auto afterHeader = [&session, &prompter, appFolder](CommandLink &l) {
        headerSent(l, session, prompter, appFolder);
    };
    link.bind(Command::REPSEND, [sendHeader](CommandLink &l) { sendHeader(l, false); }, anyReply(afterHeader));
    link.bind(Command::REPUPDATE, [sendHeader](CommandLink &l) { sendHeader(l, true); }, anyReply(afterHeader));

    link.bind(
        Command::SENDDOC,
        [&session, &prompter, appFolder](CommandLink &l) {
            ReportHost *host = targetHost<ReportHost>(session);
            if (!host)
                return abandon(l);
            auto file = std::make_unique<QFile>(reportWorkFilePath(appFolder));
            // A PUT without the text would store an empty report over the one the server keeps.
            if (!file->open(QIODevice::ReadOnly) || file->size() == 0)
                return stopSaving(l, prompter, host, kNotSaved + u"\r\n\r\nReport.txt cannot be read."_s);
            // The block takes ownership of the file, so the file stays open as long as the
            // streaming lambda holds the block. The total byte count is passed along with it.
            std::shared_ptr<ReportRequests::PutBlock> block = ReportRequests::textPut(host->reportStudyUid(), file.get());
            block->own(std::move(file));
            const qint64 bytes = block->remaining();
            l.sendStreamed([block] { return block->next(); }, bytes);
        },
        statusWord([&session, &prompter, appFolder](CommandLink &l, StatusWord word) {
            if (word == StatusWord::Failed) {
                // Report.txt stays, and the window keeps the text: the user can save again.
                prompter.error(AppTitle, kNotSaved);
                l.ResetPointers();
                if (ReportHost *host = targetHost<ReportHost>(session))
                    host->reportNotSaved();
                return;
            }
            prompter.information(AppTitle, kSaved);
            // Report.txt is removed only after the server confirms the save.
            QFile::remove(reportWorkFilePath(appFolder));
            l.ResetPointers();
            if (ReportHost *host = targetHost<ReportHost>(session))
                host->reportSaved();
        }));

    link.bind(
        Command::REPLOAD,
        [&session](CommandLink &l) {
            const ReportHost *host = targetHost<ReportHost>(session);
            if (!host)
                return abandon(l);
            // The GET request goes out as several pieces, sent in order.
            for (const QByteArray &piece : ReportRequests::textGetPieces(host->reportStudyUid()))
                l.send(piece);
        },
        fileTransfer([&session](CommandLink &l, const QByteArray &content) {
            ReportHost *host = targetHost<ReportHost>(session);
            // If the window is gone, only the pointers are reset here, and REPLOAD2 is not
            // started.
            if (!host)
                return l.ResetPointers();
            host->ShowReportText(ReportRequests::storedReportText(content));
            l.follow(Command::REPLOAD2);
        }));

    link.bind(
        Command::REPLOAD2,
        [&session](CommandLink &l) {
            const ReportHost *host = targetHost<ReportHost>(session);
            if (!host)
                return abandon(l);
            l.send(ReportRequests::RepLoad2Request(host->reportHeader()));
        },
        wholeReply([&session](CommandLink &, const QString &reply) {
            if (ReportHost *host = targetHost<ReportHost>(session)) {
                const std::optional<QStringList> header = ReportRequests::headerRecord(reply);
                // A reply without a header record shows an empty header instead of leaving the old
                // one.
                host->ShowReportHeader(header.value_or(QStringList()));
            }
        }));
}
