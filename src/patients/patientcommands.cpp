/*
 * Binds request senders and reply handlers for PATLIST, NEWPATID, PATID1, NEWPAT and PATUPDATE to
 * one link. Each handler finds the window it works for through the session's target, cast to the
 * host interface it needs, and abandons the command when there is none. Registration runs
 * NEWPATID, then PATID1, then NEWPAT, each step following the last on the same connection; the
 * drawn id is kept in session.WorkNumber between steps. A successful PATUPDATE clears the list and
 * follows with a PATLIST built from the session's stored search patterns. Any step that neither
 * follows nor abandons closes the socket and resets the link's pointers itself.
 */
#include "patientcommands.h"

#include "patienthosts.h"
#include "patientrequests.h"

#include "core/apptitle.h"
#include "core/hosts.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kNotInDatabase = u"'Folder No' not in database, please create new patient!";
constexpr QStringView kNewPatientNotSaved = u"New patient not saved, please retry!";
constexpr QStringView kFolderNoExists = u"New patient not saved!\r\nFolderNo. already exists in Database!";
constexpr QStringView kRegistered = u"New patient registered successfully!";
constexpr QStringView kNotRegistered = u"New patient not registered, please try again!";

// The PATLIST reply: records stream into the patient list as they arrive; a reply without a single
// record line tells the user the patient is not registered.
class PatListReply : public ReplyHandler
{
public:
    PatListReply(Session &session, Prompter &prompter)
        : ReplyHandler(Shape::StreamedRecords)
        , m_session(session)
        , m_prompter(prompter)
    {
        // The first callback handles each arriving batch of records and the second runs once when
        // the reply's records end.
        m_stream = streamedRecords(
            [this](CommandLink &, const RecordBatch &records) {
                // Counts records across all batches of one reply; the end callback tests this
                // total.
                m_lines += records.size();
                PatListInsert(m_session, records);
            },
            [this](CommandLink &) {
                // The list is finished before any message box opens, so rows already received are
                // complete behind it.
                PatientListHost *host = targetHost<PatientListHost>(m_session);
                if (host)
                    host->patientListComplete();
                if (m_lines > 0)
                    return;
                m_prompter.information(AppTitle, kNotInDatabase);
                // The box may have outlived the window.
                if ((host = targetHost<PatientListHost>(m_session)))
                    host->noPatientFound();
            });
    }

    void begin() override
    {
        // One handler object is bound once and serves every PATLIST reply on this link, so the
        // count must start again at zero for each reply.
        m_lines = 0;
        m_stream->begin();
    }

    // All three calls are passed unchanged to the streamed-records handler; this class only adds
    // counting and the end behaviour.
    Progress onData(CommandLink &link, const QByteArray &piece) override { return m_stream->onData(link, piece); }
    bool hasPendingEnd() const override { return m_stream->hasPendingEnd(); }
    Progress settle(CommandLink &link) override { return m_stream->settle(link); }

private:
    Session &m_session;
    Prompter &m_prompter;
    HandlerPtr m_stream;
    qsizetype m_lines = 0;
};

// The command ends without a word: the window it works for has been closed, or the server refused an
// update, which the unchanged window shows well enough.
void abandon(CommandLink &link)
{
    // Ends the command quietly: the connection is closed and the link's pointers are reset, with
    // no message.
    link.CloseSocket();
    link.ResetPointers();
}

} // namespace

void PatListInsert(Session &session, const RecordBatch &records)
{
    // When the target window is gone or is not a list host, the batch is dropped.
    if (PatientListHost *host = targetHost<PatientListHost>(session))
        host->addPatientRecords(records);
}

void bindPatientCommands(CommandLink &link, Session &session, Prompter &prompter)
{
    link.bind(
        Command::PATLIST,
        [&session](CommandLink &l) { l.send(PatListRequest(session.SearchFolderNo, session.SearchSurname)); },
        std::make_shared<PatListReply>(session, prompter));

    link.bind(Command::NEWPATID, [](CommandLink &l) { l.send(NewPatIdRequest()); },
              numberReply([&session, &prompter](CommandLink &l, std::int32_t id) {
                  const PatientRegistrationHost *host = targetHost<PatientRegistrationHost>(session);
                  if (!host)
                      return abandon(l);
                  // An id of 0 means none was drawn. The socket is closed before the warning, and
                  // the pointers are reset after it.
                  if (id == 0) {
                      l.CloseSocket();
                      prompter.warning(NewPatientCaption.toString(), kNewPatientNotSaved);
                      l.ResetPointers();
                      return;
                  }
                  // Kept until the PATID1 reply builds NEWPAT from it.
                  session.WorkNumber = id;
                  // The folder number comes from the copy made at "Save", not from the live form.
                  l.follow(Command::PATID1, PatId1Request(host->savingDetails().FolderNo));
              }));

    // No sender is bound because PATID1 is only reached through follow from NEWPATID, with its
    // request already built.
    link.bind(Command::PATID1, {}, numberReply([&session, &prompter](CommandLink &l, std::int32_t taken) {
                  const PatientRegistrationHost *host = targetHost<PatientRegistrationHost>(session);
                  if (!host)
                      return abandon(l);
                  // Zero means the folder number is free, so the insert follows. Any other value,
                  // for example 1, ends the chain with the "already exists" warning.
                  if (taken == 0) {
                      l.follow(Command::NEWPAT, NewPatRequest(session.WorkNumber, host->savingDetails()));
                      return;
                  }
                  l.CloseSocket();
                  prompter.warning(AppTitle, kFolderNoExists);
                  l.ResetPointers();
              }));

    link.bind(Command::NEWPAT, {}, numberReply([&session, &prompter](CommandLink &l, std::int32_t result) {
                  l.CloseSocket();
                  // Only 1 counts as registered. Any other value, for example 0, shows the retry
                  // message and leaves the window open. The socket is closed in both cases.
                  if (result == 1) {
                      prompter.information(AppTitle, kRegistered);
                      l.ResetPointers();
                      // The host is looked up again after the message box, so a window closed
                      // while the box was open is not touched.
                      if (PatientRegistrationHost *host = targetHost<PatientRegistrationHost>(session))
                          host->registrationDone();
                      return;
                  }
                  // The window keeps the typed data for another attempt.
                  prompter.information(AppTitle, kNotRegistered);
                  l.ResetPointers();
              }));

    link.bind(
        Command::PATUPDATE,
        [&session](CommandLink &l) {
            // The sender checks the host itself; without an update host, nothing is sent.
            const PatientUpdateHost *host = targetHost<PatientUpdateHost>(session);
            if (!host)
                return abandon(l);
            l.send(PatUpdateRequest(host->updateDetails()));
        },
        numberReply([&session](CommandLink &l, std::int32_t saved) {
            PatientUpdateHost *host = targetHost<PatientUpdateHost>(session);
            // A result other than 1, or a target window that is gone, ends the command without a
            // message.
            if (saved != 1 || !host)
                return abandon(l);
            // The refreshed list is the confirmation: the last search again, on this connection.
            host->clearPatientRows();
            l.follow(Command::PATLIST, PatListRequest(session.SearchFolderNo, session.SearchSurname));
        }));
}
