/*
 * Binds the statistics commands of a CommandLink to one Walk object that all handlers share
 * through a shared_ptr. The Walk's rows therefore live across the separate requests of a walk. A
 * first command's connect handler starts the walk. Each answer is stored in StatRows and decides
 * which STAT request follows. The last answer hands control to the StatisticsPresenter, which
 * builds the report. The single-procedure command instead gathers record batches and joins them
 * into one result string.
 */
#include "statcommands.h"

#include "stathosts.h"
#include "statrequests.h"
#include "statsstate.h"

#include "core/hosts.h"
#include "core/session.h"
#include "link/commandlink.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One statistics walk from its first request to its report.
class Walk
{
public:
    // Only references are held, so the session and the presenter must outlive every handler that
    // captures this Walk.
    Walk(Session &session, StatisticsPresenter &presenter) : m_session(session), m_presenter(presenter) {}

    // The connect handler of a first request: the progress window, then the request.
    void start(CommandLink &link)
    {
        StatsState &state = m_session.state<StatsState>();
        // The statistic is captured once here. Every later step reads this copy, not the session's
        // current action code.
        m_statistic = m_session.ActionCode;
        // Both lists and the session's rows are emptied, so a new walk never mixes in values from
        // an earlier one.
        m_rows.clear();
        m_single.clear();
        state.StatRows.clear();
        m_presenter.walkStarted(m_statistic);
        link.send(Stats::firstRequestLine(m_statistic, state));
    }

    // One answer of the walk, stripped.
    void step(CommandLink &link, const QString &reply)
    {
        StatsState &state = m_session.state<StatsState>();
        // The code number is read back from the link's tag, which follow() sets below to "STAT"
        // plus the code text. A tag without a number ends the walk with HandlerFailure 5.
        const std::optional<int> n = Stats::codeNumber(link.tag());
        if (!n)
            throw HandlerFailure(5, u"The statistics step "_s + link.tag() + u" has no code"_s);
        std::optional<int> next;
        // Shift and annual walks keep every answer and follow a fixed code sequence; no next code
        // means this answer was the last.
        if (Stats::isShiftOrAnnual(m_statistic)) {
            next = Stats::nextWalkCode(m_statistic, *n);
            if (!next)
                link.CloseSocket();
            m_rows.append(reply);
        } else if (Stats::isSpecial(m_statistic)) {
            // Special walks keep only answers that are not numeric. NextSpecialCode sees the reply
            // and the rows so far, so the walk's length is decided as it goes.
            if (!Stats::isNumeric(reply))
                m_rows.append(reply);
            next = Stats::NextSpecialCode(*n, reply, m_rows);
        } else {
            // Not a walk this program starts: nothing to go on with.
            link.CloseSocket();
            link.ResetPointers();
            return;
        }
        // The rows are copied after every answer, so the session already holds the values received
        // if the command ends early.
        state.StatRows = m_rows;
        // The total comes from walkLength; the next code is 0 once the walk is over.
        m_presenter.walkAdvanced(m_statistic, int(m_rows.size()), Stats::walkLength(m_statistic), next.value_or(0));
        if (!next) {
            link.CloseSocket();
            m_presenter.walkEnded(m_statistic);
            link.ResetPointers();
            return;
        }
        // Sends the next request under Command::STAT with the tag that step() parses at its start.
        link.follow(Command::STAT, Stats::stepRequestLine(*next, state), u"STAT"_s + Stats::codeText(*next));
    }

    // STAT00393: the one answer of the single-procedure statistic.
    void single()
    {
        StatsState &state = m_session.state<StatsState>();
        // Records become lines joined by CRLF. For example, records ("A","3") and ("B","4") give
        // "A|3\r\nB|4".
        state.SingleProcedureResult = m_single.join(u"\r\n"_s);
        m_single.clear();
        // The single answer is reported as one of one before the report is built.
        m_presenter.walkAdvanced(m_statistic, 1, 1, 0);
        m_presenter.walkEnded(m_statistic);
    }

    void singleRecords(const RecordBatch &records)
    {
        for (const Record &record : records)
            m_single.append(record.join(u'|'));
    }

private:
    Session &m_session;
    StatisticsPresenter &m_presenter;
    ActionCode m_statistic = ActionCode::Empty;
    QStringList m_rows;
    QStringList m_single;
};

} // namespace

void bindStatsCommands(CommandLink &link, Session &session, StatisticsPresenter &presenter)
{
    // One Walk for every binding below, so the first command and its STAT follow-ups update the
    // same rows.
    auto walk = std::make_shared<Walk>(session, presenter);
    const auto starter = [walk](CommandLink &l) { walk->start(l); };
    // Each call makes a new statisticsStep wrapper, but all of the wrappers forward to the same
    // walk.
    const auto stepper = [walk] {
        return statisticsStep([walk](CommandLink &l, const QString &reply) { walk->step(l, reply); });
    };
    // These five commands begin a walk: connecting runs start(), and each answer goes to step().
    for (Command first : {Command::STAT001, Command::STAT00113, Command::STAT00237, Command::STAT00394,
                          Command::STAT00400}) {
        link.bind(first, starter, stepper());
    }
    // The follow-up command has no connect handler. It only continues a walk that a first command
    // started.
    link.bind(Command::STAT, {}, stepper());
    // The single-procedure command also runs start(), which clears the rows and shows progress,
    // but its records go to singleRecords and its end to single().
    link.bind(Command::STAT00393, starter,
              recordsPerEvent([walk](CommandLink &, const RecordBatch &records) { walk->singleRecords(records); },
                              [walk](CommandLink &) { walk->single(); }));
    // PROCLIST, which the procedure window loads, is one of the reference lists: its handler fills
    // every ProcedureListHost.
}
