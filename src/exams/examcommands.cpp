/*
 * Registers the examination commands on the command link. Each one gets a sender that writes its
 * request and a reply handler that either ends the exchange or follows on with the next command.
 * Adding a visit runs NEWSTDID or PATDATA and then REFPHYS, whose end goes on to STDLIST,
 * NEWXRAYNO or PROCDATA, and saving it runs NEWUID, GETARCHIVEID, STDNEW and one PROCSAVE per
 * filled row. Editing loads with STDDATA, PATDATAID, REFPHYS and PROCDATA and saves with STDUPDATE
 * and one PROCUPDATE per filled row, while deleting runs DELSTUDY, DELPROC and XRAYUPDATE2.
 * Handlers reach the window through targetHost on the session and abandon the chain when it has
 * gone, and the numbers that pass between steps are kept in the session and its ExamState.
 */
#include "examcommands.h"

#include "examhosts.h"
#include "examrequests.h"
#include "examstate.h"

#include "core/apptitle.h"
#include "core/hosts.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "link/replyhelpers.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kNoStudyId = u"Cannot create new examination, please retry!";
constexpr QStringView kPatientNotFound = u"Patient/Folder No not found!";
constexpr QStringView kNoFreeNumber =
    u"No free Xray number is left in the table Xray, none has been reserved!\r\nPlease create new Xray Numbers!!";
constexpr QStringView kNoUid = u"Cannot save 'New Examination', no studyuid received";
constexpr QStringView kStudySaved = u"New examination/visit saved successfully!";
constexpr QStringView kStudyNotSaved = u"New examination/visit not saved, please try again";
constexpr QStringView kProceduresNotSaved = u"Procedure(s) not saved, please update examination/visit.";
constexpr QStringView kStudyNotUpdated = u"Examination/Visit not updated, please retry.";
constexpr QStringView kProceduresNotUpdated = u"Procedure(s) not saved successfully, please retry!";
constexpr QStringView kStudyUpdated = u"Examination/Visit updated succesfully!";
constexpr QStringView kStudyDeleted = u" current study deleted!";

// The command ends without a word: the window it works for has gone.
void abandon(CommandLink &link)
{
    // These are the same two calls that end every other chain, here without a box.
    link.CloseSocket();
    link.ResetPointers();
}

ReferrerTarget targetOf(const Session &session)
{
    // With no target window, or one that is not a referrer list, the end of REFPHYS is decided for
    // ReferrerTarget::Other.
    const ReferrerListHost *host = targetHost<ReferrerListHost>(session);
    return host ? host->referrerTarget() : ReferrerTarget::Other;
}

// The 1-based number of the first filled row after `after`; 0 when there is none.
int nextFilledRow(const QList<ProcedureRow> &rows, int after)
{
    // The loop starts at the 0-based index `after`, which is the row just past the 1-based row
    // `after`. With rows [filled, empty, filled], after 0 gives 1, after 1 skips the empty index 1
    // and gives 3, and after 3 gives 0.
    for (int i = after; i < rows.size(); ++i) {
        if (rows.at(i).isFilled())
            return i + 1;
    }
    return 0;
}

// The procedure rows of an update, one request per filled row from the row after `after`; an
// unfilled row in between is skipped rather than taken for the end of the list.
void SendProcUpdate(CommandLink &link, Session &session, Prompter &prompter, int after)
{
    EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session);
    if (!host)
        return abandon(link);
    const ExamUpdate &update = host->savingUpdate();
    ExamState &state = session.state<ExamState>();
    // ProcRow keeps the 1-based row about to be sent, so that the PROCUPDATE reply can pass it
    // back as `after` and go on from there.
    const int row = nextFilledRow(update.rows, after);
    if (row == 0) {
        link.CloseSocket();
        link.ResetPointers();
        // This point is reached once every filled row has been acknowledged, or straight after
        // STDUPDATE when no row is filled.
        prompter.plain(AppTitle, kStudyUpdated);
        // The host is looked up again after the box rather than reused, so a window that has gone
        // in the meantime is not called.
        if ((host = targetHost<EditVisitDetailsHost>(session)))
            host->updateDone();
        return;
    }
    state.ProcRow = row;
    // The request pairs the row with the update's folder number.
    link.follow(Command::PROCUPDATE, ProcUpdateRequest(update.rows.at(row - 1), update.FolderNo));
}

void bindXRayCommands(CommandLink &link, Session &session, Prompter &prompter)
{
    link.bind(Command::FREEXRAY, [](CommandLink &l) { l.send(FreeXRaysRequest()); },
              numberReply([&session, &prompter](CommandLink &l, std::int32_t count) {
                  // The count is stored whether or not a warning follows; freeXRayWarning returns
                  // an empty text when no box is due.
                  session.state<ExamState>().FreeXRayCount = count;
                  l.CloseSocket();
                  if (const QString warning = freeXRayWarning(count); !warning.isEmpty())
                      prompter.plain(AppTitle, warning);
                  l.ResetPointers();
              }));

    link.bind(Command::NEWXRAYNO, [](CommandLink &l) { l.send(NewXRayNumberRequest()); },
              numberReply([&session, &prompter](CommandLink &l, std::int32_t number) {
                  NewVisitHost *host = targetHost<NewVisitHost>(session);
                  if (!host)
                      return abandon(l);
                  if (number <= 0) {
                      // Nothing to reserve: a 0 shown as the number would be saved as one.
                      l.CloseSocket();
                      prompter.error(AppTitle, kNoFreeNumber);
                      l.ResetPointers();
                      return;
                  }
                  // WorkNumber is set first because the XRAYUPDATE request is built from it.
                  session.WorkNumber = number;
                  host->xrayNumberDrawn(number);
                  // The drawn number is then reserved by XRAYUPDATE, whose acknowledgement is not
                  // examined.
                  l.follow(Command::XRAYUPDATE, XRayUpdateRequest(session.WorkNumber));
              }));

    // The acknowledgements are not examined.
    link.bind(Command::XRAYUPDATE, {}, wholeReply([](CommandLink &, const QString &) {}));
    // XRAYUPDATE2's sender reads WorkNumber at the moment it sends, so whoever follows it sets
    // WorkNumber first, as DELSTUDY does.
    link.bind(Command::XRAYUPDATE2,
              [&session](CommandLink &l) { l.send(XRayUpdate2Request(session.WorkNumber)); },
              wholeReply([](CommandLink &, const QString &) {}));

    link.bind(Command::EXISTXRAY,
              [&session](CommandLink &l) {
                  const NewVisitHost *host = targetHost<NewVisitHost>(session);
                  if (!host)
                      return abandon(l);
                  // The folder number comes from the window; the number in the reply goes to
                  // setPreviousXRayNumber as it comes, and the chain ends.
                  l.send(ExistXRayRequest(host->folderNumber()));
              },
              numberReply([&session](CommandLink &l, std::int32_t number) {
                  if (NewVisitHost *host = targetHost<NewVisitHost>(session))
                      host->setPreviousXRayNumber(number);
                  abandon(l);
              }));
}

void bindNewVisitCommands(CommandLink &link, Session &session, Prompter &prompter)
{
    link.bind(Command::NEWSTDID, [](CommandLink &l) { l.send(NewStudyIdRequest()); },
              numberReply([&session, &prompter](CommandLink &l, std::int32_t id) {
                  NewVisitHost *host = targetHost<NewVisitHost>(session);
                  // Only the two modes that asked for it use the id.
                  if (!host || (session.ActionCode != ActionCode::New && session.ActionCode != ActionCode::ExistingXRayNo))
                      return abandon(l);
                  // An id of 0 stops the chain with a warning; any other value, negatives
                  // included, is handed to the window.
                  if (id == 0) {
                      l.CloseSocket();
                      prompter.warning(NewVisitCaption.toString(), kNoStudyId);
                      l.ResetPointers();
                      return;
                  }
                  host->setStudyId(id);
                  l.follow(Command::REFPHYS, RefPhysRequest());
              }));

    // Sent when the connection is up: the referrer field's own request (the chained ones are sent by
    // the handlers before it).
    link.bind(Command::REFPHYS, [](CommandLink &l) { l.send(RefPhysRequest()); },
              recordsPerEventThenChain(
                  [&session](CommandLink &, const RecordBatch &records) {
                      if (ReferrerListHost *host = targetHost<ReferrerListHost>(session))
                          host->addReferrers(records);
                  },
                  [&session](CommandLink &l) {
                      // refPhysEnd chooses the ending from the action code, the kind of window and
                      // whether that window already holds a reserved X-ray number.
                      ReferrerListHost *host = targetHost<ReferrerListHost>(session);
                      const bool reserved = host && host->holdsReservedXRayNumber();
                      switch (refPhysEnd(session.ActionCode, targetOf(session), reserved)) {
                      case RefPhysEnd::Close:
                          return abandon(l);
                      case RefPhysEnd::CloseAndShow:
                          l.CloseSocket();
                          host->referrerListComplete();
                          l.ResetPointers();
                          return;
                      case RefPhysEnd::CloseShowAndDrawNumber:
                          l.CloseSocket();
                          host->referrerListComplete();
                          l.ResetPointers();
                          // The list is shown and the link reset first, and only then does a fresh
                          // NEWXRAYNO draw the number.
                          l.follow(Command::NEWXRAYNO);
                          return;
                      case RefPhysEnd::ListExaminations:
                          // The connection stays open for STDLIST, whose records go to the visit
                          // list.
                          l.follow(Command::STDLIST);
                          return;
                      case RefPhysEnd::LoadProcedures: {
                          host->referrerListComplete();
                          const EditVisitDetailsHost *edit = targetHost<EditVisitDetailsHost>(session);
                          if (!edit)
                              return abandon(l);
                          // The X-ray number is read from the edit dialog's field at this moment,
                          // and PROCDATA ends the edit load.
                          l.follow(Command::PROCDATA, ProcDataRequest(edit->procedureXRayNumber()));
                          return;
                      }
                      }
                  }));

    link.bind(Command::PATDATA,
              [&session](CommandLink &l) {
                  const NewVisitHost *host = targetHost<NewVisitHost>(session);
                  if (!host)
                      return abandon(l);
                  l.send(PatDataRequest(host->folderNumber()));
              },
              firstEvent([&session, &prompter](CommandLink &l, const QString &text) {
                  // PatDataFill.
                  const QList<Record> records = splitRecords(text);
                  // An empty reply is not fatal: after the error box the chain still goes on to
                  // REFPHYS, as long as the window still exists.
                  if (records.isEmpty()) {
                      prompter.error(AppTitle, kPatientNotFound);
                      if (NewVisitHost *host = targetHost<NewVisitHost>(session))
                          host->patientNotFound();
                  } else if (NewVisitHost *host = targetHost<NewVisitHost>(session)) {
                      host->showPatientData(records.first());
                  }
                  // The window is checked again after the box and the host calls, and the
                  // referrers are loaded only if it is still there.
                  if (!targetHost<NewVisitHost>(session))
                      return abandon(l);
                  l.follow(Command::REFPHYS, RefPhysRequest());
              }));

    link.bind(Command::STDLIST,
              [&session](CommandLink &l) {
                  // The search numbers come from the session, where the starter of the list put
                  // them.
                  l.send(StdListRequest(session.SearchXRayNo, session.SearchFolderNo));
              },
              streamedRecords(
                  [&session](CommandLink &, const RecordBatch &records) {
                      if (VisitListHost *host = targetHost<VisitListHost>(session))
                          host->addVisitRecords(records);
                  },
                  [&session](CommandLink &) {
                      if (VisitListHost *host = targetHost<VisitListHost>(session))
                          host->visitListComplete();
                  }));
}

void bindPickerCommands(CommandLink &link, Session &session)
{
    // The connection stays open after the code: the next command closes it.
    link.bind(Command::PROCCODE,
              [&session](CommandLink &l) {
                  // The code is asked for the procedure id held in ExamState.
                  l.send(ProcCodeRequest(session.state<ExamState>().ProcedureId));
              },
              firstEvent([&session](CommandLink &l, const QString &code) {
                  if (ProcedurePickerHost *host = targetHost<ProcedurePickerHost>(session))
                      host->setProcedureCode(code);
                  l.ResetPointers();
              }));
}

void bindSaveCommands(CommandLink &link, Session &session, Prompter &prompter)
{
    link.bind(Command::NEWUID, [](CommandLink &l) { l.send(NewUidRequest()); },
              firstEvent([&session, &prompter](CommandLink &l, const QString &uid) {
                  // Trimming makes a reply of only blanks or line ends count as no uid.
                  session.StudyUid = uid.trimmed();
                  if (session.StudyUid.isEmpty()) {
                      l.CloseSocket();
                      prompter.error(AppTitle, kNoUid);
                      l.ResetPointers();
                      return;
                  }
                  l.follow(Command::GETARCHIVEID, GetArchiveIdRequest());
              }));

    link.bind(Command::GETARCHIVEID, {}, numberReply([&session](CommandLink &l, std::int32_t archive) {
                  const NewVisitHost *host = targetHost<NewVisitHost>(session);
                  if (!host)
                      return abandon(l);
                  ExamState &state = session.state<ExamState>();
                  // An archive id of 0 becomes 1, and any other value, negatives included, is
                  // kept: a reply of 0 files the examination under archive 1.
                  state.ArchiveId = archive == 0 ? 1 : archive;
                  l.follow(Command::STDNEW,
                           StudyInsertString(host->savingExamination(), state.ArchiveId, session.StudyUid));
              }));

    link.bind(Command::STDNEW, {}, numberReply([&session, &prompter](CommandLink &l, std::int32_t saved) {
                  if (saved != 1) {
                      // Rows without their examination would be filed under nothing or another one.
                      l.CloseSocket();
                      prompter.error(AppTitle, kStudyNotSaved);
                      l.ResetPointers();
                      return;
                  }
                  // This box reports only the examination; the procedure rows are saved after it,
                  // and a PROCSAVE failure shows its own error.
                  prompter.information(AppTitle, kStudySaved);
                  NewVisitHost *host = targetHost<NewVisitHost>(session);
                  if (!host)
                      return abandon(l);
                  host->examinationStored();
                  const QList<ProcedureRow> &rows = host->savingExamination().rows;
                  ExamState &state = session.state<ExamState>();
                  // ProcRow goes from 0 to the first filled row (rows [empty, filled] give 2), and
                  // each PROCSAVE reply moves it on.
                  state.ProcRow = nextFilledRow(rows, 0);
                  if (state.ProcRow == 0)
                      return abandon(l); // no procedure picked: the window stays open
                  l.follow(Command::PROCSAVE, ProcInsertString(rows.at(state.ProcRow - 1)));
              }));

    link.bind(Command::PROCSAVE, {}, numberReply([&session, &prompter](CommandLink &l, std::int32_t saved) {
                  NewVisitHost *host = targetHost<NewVisitHost>(session);
                  if (!host)
                      return abandon(l);
                  if (saved != 1) {
                      l.CloseSocket();
                      prompter.error(AppTitle, kProceduresNotSaved);
                      l.ResetPointers();
                      // The host is looked up again after the error box before it is told to
                      // close.
                      if ((host = targetHost<NewVisitHost>(session)))
                          host->saveChainEnded(NewVisitHost::SaveEnd::Close);
                      return;
                  }
                  const QList<ProcedureRow> &rows = host->savingExamination().rows;
                  ExamState &state = session.state<ExamState>();
                  // With rows [filled, filled] and ProcRow 1, next is 2. After that reply next is
                  // 0 and ProcRow equals the row count of 2, so the window is closed. With
                  // [filled, empty], ProcRow ends at 1, below 2, and the window is hidden instead.
                  const int next = nextFilledRow(rows, state.ProcRow);
                  if (next != 0) {
                      state.ProcRow = next;
                      l.follow(Command::PROCSAVE, ProcInsertString(rows.at(next - 1)));
                      return;
                  }
                  l.CloseSocket();
                  l.ResetPointers();
                  if (state.ProcRow == rows.size()) {
                      // The last row was a filled one: nothing was left for the appointment hand-over.
                      host->saveChainEnded(NewVisitHost::SaveEnd::Close);
                      return;
                  }
                  host->saveChainEnded(NewVisitHost::SaveEnd::Hide);
                  // exchange clears BookAppointment whether or not the appointment system opens,
                  // so one wish to book is used only once.
                  const bool book = std::exchange(state.BookAppointment, false);
                  // OpenAppointmentSystem is tested before it is called, so an unset one is
                  // skipped.
                  if (book && state.OpenAppointmentSystem)
                      state.OpenAppointmentSystem();
              }));
}

void bindEditCommands(CommandLink &link, Session &session, Prompter &prompter)
{
    // The X-ray number to load comes from session.SearchXRayNo, not from the dialog.
    link.bind(Command::STDDATA, [&session](CommandLink &l) { l.send(StdDataRequest(session.SearchXRayNo)); },
              firstEvent([&session, &prompter](CommandLink &l, const QString &text) {
                  // VisitDataFill.
                  const QList<Record> records = splitRecords(text);
                  // On an empty reply the dialog is told studyNotFound and the load still goes on,
                  // so examinationLoaded is still reached and leaves Save and Delete disabled.
                  if (records.isEmpty()) {
                      prompter.error(AppTitle, kPatientNotFound);
                      if (EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session))
                          host->studyNotFound();
                  } else if (EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session)) {
                      host->showStudyData(records.first());
                  }
                  const EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session);
                  if (!host)
                      return abandon(l);
                  // PatDataIdRequest uses the patient id that showStudyData has just put into the
                  // dialog.
                  l.follow(Command::PATDATAID, PatDataIdRequest(host->patientId()));
              }));

    // The dialog shows the patient it was opened with: the record is not used.
    link.bind(Command::PATDATAID, {}, firstEvent([&session](CommandLink &l, const QString &) {
                  if (!targetHost<EditVisitDetailsHost>(session))
                      return abandon(l);
                  l.follow(Command::REFPHYS, RefPhysRequest());
              }));

    link.bind(Command::PROCDATA, {},
              recordsPerEvent(
                  [&session](CommandLink &, const RecordBatch &records) {
                      // Each batch of procedure rows goes to the dialog as it arrives, and the end
                      // callback tells the dialog that loading is complete.
                      if (EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session))
                          host->addProcedureRecords(records);
                  },
                  [&session](CommandLink &) {
                      if (EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session))
                          host->examinationLoaded();
                  }));

    link.bind(Command::STDUPDATE,
              [&session](CommandLink &l) {
                  const EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session);
                  if (!host)
                      return abandon(l);
                  // The request is built from the update the dialog kept in onSave.
                  l.send(StdUpdateRequest(host->savingUpdate()));
              },
              numberReply([&session, &prompter](CommandLink &l, std::int32_t saved) {
                  if (saved != 1) {
                      l.CloseSocket();
                      l.ResetPointers();
                      prompter.error(AppTitle, kStudyNotUpdated);
                      return;
                  }
                  // ProcRow is reset to 0 so that SendProcUpdate searches for filled rows from the
                  // top.
                  session.state<ExamState>().ProcRow = 0;
                  SendProcUpdate(l, session, prompter, 0);
              }));

    link.bind(Command::PROCUPDATE, {}, numberReply([&session, &prompter](CommandLink &l, std::int32_t saved) {
                  if (saved != 1) {
                      l.CloseSocket();
                      l.ResetPointers();
                      prompter.error(AppTitle, kProceduresNotUpdated);
                      return;
                  }
                  // Passing the row just acknowledged makes the chain go on with the next filled
                  // row after it.
                  SendProcUpdate(l, session, prompter, session.state<ExamState>().ProcRow);
              }));

    link.bind(Command::DELSTUDY,
              [&session](CommandLink &l) {
                  l.send(DelStudyRequest(session.state<ExamState>().DeleteXRayNo));
              },
              wholeReplyThenChain([&session, &prompter](CommandLink &l, const QString &reply) {
                  const std::int32_t number = session.state<ExamState>().DeleteXRayNo;
                  // Nothing deleted: the procedure rows stay, and the number stays with the examination.
                  const bool deleted = ExtractID(reply) > 0;
                  // On a deletion, DELPROC follows to remove the procedure rows before the box is
                  // shown; otherwise the connection is simply closed.
                  if (deleted)
                      l.follow(Command::DELPROC, DelProcRequest(number));
                  else
                      l.CloseSocket();
                  // The box is shown in both cases, with the server's stripped reply in front of
                  // the fixed text.
                  prompter.plain(AppTitle, StripReply(reply) + kStudyDeleted);
                  if (deleted) {
                      if (EditVisitDetailsHost *host = targetHost<EditVisitDetailsHost>(session))
                          host->deletionDone();
                  }
                  l.ResetPointers();
                  if (deleted) {
                      // The deleted number is put in WorkNumber because XRAYUPDATE2's sender reads
                      // it from there to release the number.
                      session.WorkNumber = number;
                      l.follow(Command::XRAYUPDATE2);
                  }
              }));

    // DELPROC's reply is not read.
    link.bind(Command::DELPROC, {}, notRead());
}

} // namespace

void bindExamCommands(CommandLink &link, Session &session, Prompter &prompter)
{
    // Every group binds its commands on the same link, and the handlers capture session and
    // prompter by reference, so both must outlive these bindings.
    bindXRayCommands(link, session, prompter);
    bindNewVisitCommands(link, session, prompter);
    bindPickerCommands(link, session);
    bindSaveCommands(link, session, prompter);
    bindEditCommands(link, session, prompter);
}
