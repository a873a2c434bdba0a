/*
 * Binds each schedule command on the command link to a request and a reply handler. Requests read
 * their parameters from the session's ScheduleState, which the windows fill before calling
 * StartCommand. Handlers find the windows through scheduleHost from the window pointers held in
 * that state, show messages and sometimes start the next command themselves. After a registered
 * EMNEU, EmergencyFlow moves the appointments the emergency pushes back: TERMID, then EMINSERT,
 * then one APPUPDATE for each move, with a timer and the link's busyEnded signal used to send a
 * step again if another command replaced it. emergencyInHand reports whether the flow is running
 * or an EMNEU is still on the link.
 */
#include "schedulecommands.h"

#include "appointmentrecord.h"
#include "schedulehosts.h"
#include "schedulerequests.h"
#include "schedulerules.h"
#include "schedulestate.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "link/replyhelpers.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kEmergencyCaption = u"Emergency Appointment";
constexpr QStringView kNoModalities = u"No Modalities in database, please configure modality list!";
constexpr QStringView kNoBodyparts = u"No Bodyparts in database, please configure bodypart list!";
constexpr QStringView kRegistered = u"New appointment registered successfully!";
constexpr QStringView kNotRegistered = u"New appointment not registered, please try again!";
constexpr QStringView kEmergencyRegistered = u"New emergency appointment registered successfully!";
constexpr QStringView kEmergencyNotRegistered = u"New emergency appointment not registered, please try again!";
constexpr QStringView kDelayed = u"Other appointments have been delayed!";
constexpr QStringView kEdited = u"Appointment edit successfully";
constexpr QStringView kDeleted = u"Appointment delete succesfully!";
constexpr QStringView kDeletedCount = u" Appointments deleted!";
constexpr QStringView kNoEmergencyId =
    u"The emergency appointment is registered, but the server did not name it: no other appointment has been delayed.";
constexpr QStringView kNotMoved =
    u"These appointments would be delayed past midnight and were left where they are; please rebook them:";

// How often a running emergency looks whether its command is still on the link.
constexpr int kWatchMs = 500;

// The schedule state kept in the session, shared by every window and handler here.
ScheduleState &stateOf(Session &session)
{
    return session.state<ScheduleState>();
}

QList<Record> recordsOf(const QString &text)
{
    return splitRecords(text);
}

// The MODLIST reply: each data event's records become an entry of ModalityList; a reply without a
// single record tells the user and opens nothing.
class ModListReply : public ReplyHandler
{
public:
    ModListReply(Session &session, Prompter &prompter, std::function<void()> showDayView)
        : ReplyHandler(Shape::RecordsPerEvent)
    {
        // Each record's fields are joined with '|' and the records with "\r\n": a batch of two
        // records a,b and c,d becomes the entry "a|b\r\nc|d".
        m_stream = recordsPerEvent(
            [this, &session](CommandLink &, const RecordBatch &records) {
                QStringList lines;
                for (qsizetype i = 0; i < records.size(); ++i)
                    lines.append(records.at(i).join(u'|'));
                m_records += records.size();
                stateOf(session).ModalityList.append(lines.join(u"\r\n"_s));
            },
            [this, &session, &prompter, showDayView = std::move(showDayView)](CommandLink &) {
                // A run with no records at all clears ModalityList, which also drops any empty
                // entries that record-less events appended, and the day view is not opened.
                if (m_records == 0) {
                    stateOf(session).ModalityList.clear();
                    prompter.information(AppTitle, kNoModalities);
                    return;
                }
                // The caller may leave showDayView empty, and then nothing is opened.
                if (showDayView)
                    showDayView();
            });
    }

    void begin() override
    {
        // The count starts from zero on every MODLIST run, so an earlier list cannot make an empty
        // reply look full.
        m_records = 0;
        m_stream->begin();
    }
    // Data, pending end and settling all go to the inner per-event stream.
    Progress onData(CommandLink &link, const QByteArray &piece) override { return m_stream->onData(link, piece); }
    bool hasPendingEnd() const override { return m_stream->hasPendingEnd(); }
    Progress settle(CommandLink &link) override { return m_stream->settle(link); }

private:
    HandlerPtr m_stream;
    qsizetype m_records = 0;
};

// The emergency once it is registered: TERMID names it, EMINSERT lists the appointments it pushes
// back, and each of them is moved by an APPUPDATE of its own. The link runs one command at a time
// and a new one replaces the one in hand, so the moves go one after the other, each once the
// server has answered the one before; the message and the refresh of the day view come once, at
// the end. A command another window starts meanwhile is waited out, and the step it replaced is
// sent again (every step from TERMID on can be repeated without harm).
class EmergencyFlow : public QObject
{
public:
    EmergencyFlow(CommandLink &link, Session &session, Prompter &prompter)
        : QObject(&link), m_link(link), m_session(session), m_prompter(prompter)
    {
        // The timer calls check every half second while an emergency runs, in addition to the
        // busyEnded trigger below.
        m_watch.setInterval(kWatchMs);
        connect(&m_watch, &QTimer::timeout, this, &EmergencyFlow::check);
        // A command that ends resets the pointers: a moment to look whether the step is still ours.
        connect(&link, &CommandLink::busyEnded, this, [this] {
            if (stateOf(m_session).EmergencyRunning)
                QTimer::singleShot(0, this, &EmergencyFlow::check);
        });
    }

    void begin()
    {
        ScheduleState &s = stateOf(m_session);
        s.EmergencyRunning = true;
        // The emergency has no id until TERMID names it, and the move lists start empty for each
        // emergency.
        s.EmergencyTerminID = 0;
        s.PendingDelays.clear();
        s.UnmovedDelays.clear();
        m_watch.start();
        run(Command::TERMID);
    }

    void named(std::int32_t id)
    {
        ScheduleState &s = stateOf(m_session);
        // With no usable id, nothing can be moved: the flow ends with an error and the day view is
        // refreshed.
        if (id <= 0) {
            end(kNoEmergencyId.toString(), Prompter::Icon::Error);
            return;
        }
        s.EmergencyTerminID = id;
        // The end of the emergency: a 10:00 emergency of 20 minutes gives 10:20.
        s.DelayStart = s.EmergencyTime.addSecs(qint64(s.EmergencyDuration) * 60);
        // m_step is set before the command goes out, so check compares the link's command with
        // EMINSERT.
        m_step = Command::EMINSERT;
        m_link.follow(Command::EMINSERT);
    }

    void listed(const QString &reply)
    {
        ScheduleState &s = stateOf(m_session);
        // delayPlan splits the listed appointments into the moves to make and the ones left in
        // place; the latter are reported when the flow ends.
        const DelayPlan plan = delayPlan(recordsOf(reply), s.EmergencyTime, s.EmergencyDuration);
        s.PendingDelays = plan.moves;
        s.UnmovedDelays = plan.unmoved;
        // Nothing to move: the flow ends without a message but still reports unmoved appointments
        // and refreshes the day view.
        if (s.PendingDelays.isEmpty()) {
            end();
            return;
        }
        m_step = Command::APPUPDATE;
        // The first move's target time and appointment id go into DelayStart and DelayTerminID,
        // which the APPUPDATE request reads.
        prepareMove();
        m_link.follow(Command::APPUPDATE);
    }

    void moved()
    {
        ScheduleState &s = stateOf(m_session);
        m_link.CloseSocket();
        if (!s.PendingDelays.isEmpty()) {
            // The first pending move is the one just sent; it is removed and recorded in
            // MovedAppointments under its id, together with the emergency's date and modality.
            const DelayMove done = s.PendingDelays.takeFirst();
            s.MovedAppointments.insert(done.id, {s.EmergencyDate, s.EmergencyModality, done});
        }
        if (!s.PendingDelays.isEmpty()) {
            // run calls prepareMove, so the next request carries the next appointment.
            run(Command::APPUPDATE);
            return;
        }
        end(kDelayed.toString(), Prompter::Icon::Information);
    }

    void prepareMove()
    {
        ScheduleState &s = stateOf(m_session);
        if (s.PendingDelays.isEmpty())
            return;
        s.DelayStart = s.PendingDelays.constFirst().to;
        s.DelayTerminID = s.PendingDelays.constFirst().id;
    }

private:
    void run(Command step)
    {
        // The step is recorded before it starts, so check can tell whether the idle link still
        // holds it.
        m_step = step;
        if (step == Command::APPUPDATE)
            prepareMove();
        m_link.StartCommand(step);
    }

    // The link is idle while the emergency is not finished: either its step ended without its
    // handler (a server error or a time-out, already reported: the flow ends there), or another
    // command replaced it and has finished (the step goes again).
    void check()
    {
        const ScheduleState &s = stateOf(m_session);
        // Nothing to do once the emergency is over or while a command is still in progress.
        if (!s.EmergencyRunning || m_link.phase() != CommandLink::Phase::Idle)
            return;
        // The link still names this step but is idle, so the step ended without reaching its
        // handler; its failure has been reported already, so the flow stops.
        if (m_link.command() == m_step) {
            end();
            return;
        }
        // Another command replaced the step; it goes again, and for APPUPDATE prepareMove re-reads
        // the same first pending move, which has not been taken yet.
        run(m_step);
    }

    // The emergency is done (or can go no further): its message, the moves it could not make, and
    // the day view shows the day as it now is.
    void end(const QString &message = {}, Prompter::Icon icon = Prompter::Icon::None)
    {
        ScheduleState &s = stateOf(m_session);
        // end can be reached from both a handler and check; only the first call acts.
        if (!s.EmergencyRunning)
            return;
        s.EmergencyRunning = false;
        m_watch.stop();
        // With the default icon None, no message is shown.
        if (icon == Prompter::Icon::Information)
            m_prompter.information(s.MainCaption, message);
        else if (icon == Prompter::Icon::Error)
            m_prompter.error(kEmergencyCaption, message);
        if (!s.UnmovedDelays.isEmpty()) {
            QStringList lines{kNotMoved.toString()};
            for (const DelayMove &move : std::as_const(s.UnmovedDelays)) {
                // Each line reads time, two spaces, name and id, for example "11:15  <name>
                // (#42)".
                lines.append(move.from.toString(u"HH:mm"_s) + u"  "_s + move.name + u" (#"_s
                             + QString::number(move.id) + u')');
            }
            s.UnmovedDelays.clear();
            m_prompter.warning(kEmergencyCaption, lines.join(u"\r\n"_s));
        }
        // The pointers are reset before the day view asks for the day again, so its refresh starts
        // on a clean link.
        m_link.ResetPointers();
        if (DayViewHost *day = scheduleHost<DayViewHost>(s.DayView))
            day->refreshDay();
    }

    CommandLink &m_link;
    Session &m_session;
    Prompter &m_prompter;
    Command m_step = Command::TERMID;
    QTimer m_watch;
};

} // namespace

bool emergencyInHand(const CommandLink &link, const ScheduleState &state)
{
    // Running flow or an EMNEU still in progress on the link both count as an emergency in hand.
    if (state.EmergencyRunning)
        return true;
    return link.command() == Command::EMNEU && link.phase() != CommandLink::Phase::Idle;
}

void bindScheduleCommands(CommandLink &link, Session &session, Prompter &prompter, ScheduleShell shell)
{
    ScheduleState &state = stateOf(session);
    // A new link (a new login) has no emergency under way, whatever the last one left.
    state.EmergencyRunning = false;
    // The flow is a child of the link and is deleted with it; the EMNEU, TERMID, EMINSERT and
    // APPUPDATE handlers all share it by pointer.
    auto *flow = new EmergencyFlow(link, session, prompter);

    link.bind(Command::MODLIST, [](CommandLink &l) { l.send(ModListRequest()); },
              std::make_shared<ModListReply>(session, prompter, std::move(shell.showDayView)));

    link.bind(Command::BODYLIST, [](CommandLink &l) { l.send(BodyListRequest()); },
              wholeReply([&session, &prompter](CommandLink &, const QString &text) {
                  ScheduleState &s = stateOf(session);
                  // The window is chosen by the action code before it is reset below, so
                  // bodyPartsLoaded still reaches it; any other code finds no window.
                  BodyPartHost *host = nullptr;
                  switch (session.ActionCode) {
                  case ActionCode::NewAppointment: host = scheduleHost<BodyPartHost>(s.NewWindow); break;
                  case ActionCode::NewEmergencyAppointment: host = scheduleHost<BodyPartHost>(s.EmergencyWindow); break;
                  case ActionCode::EditAppointment: host = scheduleHost<BodyPartHost>(s.EditWindow); break;
                  default: break;
                  }
                  if (text.isEmpty()) {
                      prompter.information(AppTitle, kNoBodyparts);
                  } else if (actionNumber(session.ActionCode) >= 100 && actionNumber(session.ActionCode) <= 102) {
                      QStringList parts;
                      // Lines are split on "\r\n" and empty ones dropped: "Head\r\nKnee\r\n" gives
                      // Head and Knee.
                      for (const QString &line : text.split(u"\r\n"_s)) {
                          if (!line.isEmpty())
                              parts.append(line);
                      }
                      if (host)
                          host->addBodyParts(parts);
                      session.ActionCode = ActionCode::Empty;
                  }
                  // Called also after an empty reply, so the window goes on with an empty list.
                  if (host)
                      host->bodyPartsLoaded();
              }));

    link.bind(Command::TERMCOUNT, [&state](CommandLink &l) { l.send(TermCountRequest(state.ListDate, state.lAETID)); },
              wholeReply([&state](CommandLink &l, const QString &text) {
                  DayViewHost *day = scheduleHost<DayViewHost>(state.DayView);
                  // The count is stored even when no day view is open to show it.
                  state.TermCount = text.trimmed();
                  if (!day)
                      return;
                  // The count is this day's: none means an empty list, without asking for it.
                  if (state.TermCount == u"0"_s)
                      day->showAppointments({});
                  else
                      l.StartCommand(Command::TERMLIST);
              }));

    link.bind(Command::TERMLIST, [&state](CommandLink &l) { l.send(TermListRequest(state.ListDate, state.lAETID)); },
              wholeReply([&state](CommandLink &, const QString &text) {
                  if (DayViewHost *day = scheduleHost<DayViewHost>(state.DayView))
                      day->showAppointments(text);
              }));

    link.bind(Command::TERMNEU, [&state](CommandLink &l) { l.send(TermNeuRequest(state.Booking)); },
              numberReply([&state, &prompter](CommandLink &l, std::int32_t result) {
                  // The socket is closed and the message shown before the pointers are reset and
                  // the window is told the result.
                  l.CloseSocket();
                  prompter.information(AppTitle, result == 1 ? kRegistered : kNotRegistered);
                  l.ResetPointers();
                  if (BookingHost *host = scheduleHost<BookingHost>(state.NewWindow))
                      result == 1 ? host->bookingRegistered() : host->bookingRefused();
              }));

    link.bind(Command::EMNEU, [&state](CommandLink &l) { l.send(EmNeuRequest(state.Booking)); },
              numberReply([&state, &prompter, flow](CommandLink &l, std::int32_t result) {
                  l.CloseSocket();
                  prompter.information(AppTitle, result == 1 ? kEmergencyRegistered : kEmergencyNotRegistered);
                  l.ResetPointers();
                  BookingHost *host = scheduleHost<BookingHost>(state.EmergencyWindow);
                  // A refused emergency starts no flow, and nothing is moved.
                  if (result != 1) {
                      if (host)
                          host->bookingRefused();
                      return;
                  }
                  if (host)
                      host->bookingRegistered();
                  // Registered: now the ones it pushes back move, whatever became of the window.
                  flow->begin();
              }));

    link.bind(Command::TERMID,
              [&state](CommandLink &l) {
                  l.send(TermIdRequest(state.EmergencyPatient, state.EmergencyDate.toString(u"yyyyMMdd"_s),
                                       state.EmergencyTime));
              },
              wholeReply([flow](CommandLink &, const QString &text) { flow->named(ExtractID(text)); }));

    // The day list of the emergency's day; its reply is not needed (the server checks nothing the
    // client could act on), so the emergency goes on to EMINSERT without it.
    link.bind(Command::CHECKAPP,
              [&state](CommandLink &l) { l.send(CheckAppRequest(state.EmergencyDate, state.EmergencyModality)); },
              wholeReply([](CommandLink &, const QString &) {}));

    link.bind(Command::EMINSERT,
              [&state](CommandLink &l) {
                  l.send(EmInsertRequest(state.EmergencyDate, state.EmergencyTime, state.EmergencyModality,
                                         state.EmergencyTerminID));
              },
              wholeReply([flow](CommandLink &, const QString &text) { flow->listed(text); }));

    // The reply's content is not read: any reply counts as the current move done.
    link.bind(Command::APPUPDATE, [&state](CommandLink &l) { l.send(AppUpdateRequest(state.DelayStart, state.DelayTerminID)); },
              anyReply([flow](CommandLink &) { flow->moved(); }));

    link.bind(Command::APPEDIT, [&state](CommandLink &l) { l.send(AppEditRequest(state.Booking, state.CurrentTerminID)); },
              anyReply([&state, &prompter](CommandLink &l) {
                  l.CloseSocket();
                  // The message uses the day view's caption, held in the state.
                  prompter.information(state.MainCaption, kEdited);
                  l.ResetPointers();
                  if (EditAppointmentHost *host = scheduleHost<EditAppointmentHost>(state.EditWindow))
                      host->editSaved();
                  if (DayViewHost *day = scheduleHost<DayViewHost>(state.DayView))
                      day->refreshDay();
              }));

    link.bind(Command::WEEKREC, [&state](CommandLink &l) { l.send(WeekRecRequest(state.WeekTerminID)); },
              wholeReply([&session, &state](CommandLink &, const QString &text) {
                  const QList<Record> records = recordsOf(text);
                  // Without a record, nothing changes and the edit window keeps OK disabled.
                  if (records.isEmpty())
                      return;
                  const Record &r = records.constFirst();
                  BookingData &b = state.Booking;
                  bool ok = false;
                  b.PatientId = r.value(AppointmentField::PatientId);
                  // Numeric fields are taken only when they parse; otherwise Booking keeps its
                  // earlier value, so a duration of "abc" leaves the previous duration in place.
                  if (const int modality = r.value(AppointmentField::Modality).toInt(&ok); ok)
                      b.ModalityId = modality;
                  b.Date = r.value(AppointmentField::Date);
                  if (const QTime time = recordTime(r.value(AppointmentField::Start)); time.isValid())
                      b.Time = time;
                  b.BodyPart = r.value(AppointmentField::BodyPart);
                  b.Information = r.value(AppointmentField::Information);
                  if (const short minutes = r.value(AppointmentField::Duration).toShort(&ok); ok)
                      b.Duration = minutes;
                  b.Status = r.value(AppointmentField::Status);
                  if (const short flag = r.value(AppointmentField::Emergency).toShort(&ok); ok)
                      b.Emergency = flag;
                  // Booking is updated whatever the action code, but only an edit under way gets
                  // the record shown.
                  if (session.ActionCode != ActionCode::EditAppointment)
                      return;
                  if (EditAppointmentHost *host = scheduleHost<EditAppointmentHost>(state.EditWindow))
                      host->showAppointment(r);
              }));

    link.bind(Command::DELAPP, [&state](CommandLink &l) { l.send(DelAppRequest(state.DeleteDay)); },
              wholeReply([&prompter](CommandLink &, const QString &text) {
                  // The reply is taken as the count: "3" becomes "3 Appointments deleted!".
                  prompter.plain(AppTitle, text + kDeletedCount);
              }));

    link.bind(Command::DELAPP2, [&state](CommandLink &l) { l.send(DelApp2Request(state.DeleteBefore)); },
              wholeReply([&prompter](CommandLink &, const QString &text) {
                  prompter.plain(AppTitle, text + kDeletedCount);
              }));

    // Deletes the appointment named by CurrentTerminID; the reply's content is not read, and the
    // day view is refreshed afterwards.
    link.bind(Command::TERMDEL, [&state](CommandLink &l) { l.send(TermDelRequest(state.CurrentTerminID)); },
              anyReply([&state, &prompter](CommandLink &l) {
                  l.CloseSocket();
                  prompter.plain(AppTitle, kDeleted);
                  l.ResetPointers();
                  if (DayViewHost *day = scheduleHost<DayViewHost>(state.DayView))
                      day->refreshDay();
              }));
}
