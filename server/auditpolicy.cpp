/*
 * Maps a request keyword to the audit event and action it is recorded under. entry() first looks
 * the keyword up in kCommands, ignoring case, and then falls back to prefix rules for statistics
 * and file blocks. Any other command gets no entry.
 */
#include "auditpolicy.h"

#include <QLatin1StringView>

using namespace Qt::StringLiterals;

namespace {

using Event = AuditRecord::Event;

struct Command
{
    QLatin1StringView keyword;
    Event event;
    // The letter is the DICOM EventActionCode: C create, R read, U update, D delete, E execute.
    char action;
};

// The table is searched in order and the first match wins. Because matching is on whole keywords,
// DELAPP and DELAPP2 each need a row of their own.
constexpr Command kCommands[] = {
    // Patients.
    {"PATLIST"_L1, Event::Query, 'E'},
    {"PATID1"_L1, Event::PatientRecord, 'R'},
    {"PATNEW"_L1, Event::PatientRecord, 'C'},
    {"PATUPDATE"_L1, Event::PatientRecord, 'U'},
    {"Patdata"_L1, Event::PatientRecord, 'R'},
    {"Patdataid"_L1, Event::PatientRecord, 'R'},
    // The id of a new patient, examination or report: the first step of creating one.
    {"NewID"_L1, Event::PatientRecord, 'E'},
    // Examinations.
    {"STDNEW"_L1, Event::PatientRecord, 'C'},
    {"Procinsert"_L1, Event::PatientRecord, 'C'},
    {"Stdlist"_L1, Event::PatientRecord, 'R'},
    {"Stddata"_L1, Event::PatientRecord, 'R'},
    {"Procdata"_L1, Event::PatientRecord, 'R'},
    {"Stdupdate"_L1, Event::PatientRecord, 'U'},
    {"Procupdate"_L1, Event::PatientRecord, 'U'},
    {"DelStudy"_L1, Event::PatientRecord, 'D'},
    {"DelProc"_L1, Event::PatientRecord, 'D'},
    // Reports and dictations.
    {"RepSend"_L1, Event::PatientRecord, 'C'},
    {"RepUpdate"_L1, Event::PatientRecord, 'U'},
    {"RepLoad2"_L1, Event::PatientRecord, 'R'},
    // Appointments.
    {"TermCount"_L1, Event::Query, 'E'},
    {"Termlist"_L1, Event::PatientRecord, 'R'},
    {"WeekRec"_L1, Event::PatientRecord, 'R'},
    {"TermNeu"_L1, Event::PatientRecord, 'C'},
    {"EmNeu"_L1, Event::PatientRecord, 'C'},
    {"TermId"_L1, Event::PatientRecord, 'R'},
    {"EmInsert"_L1, Event::PatientRecord, 'R'},
    {"AppUpdate"_L1, Event::PatientRecord, 'U'},
    {"AppEdit"_L1, Event::PatientRecord, 'U'},
    {"TermDel"_L1, Event::PatientRecord, 'D'},
    {"DELAPP"_L1, Event::PatientRecord, 'D'},
    {"DELAPP2"_L1, Event::PatientRecord, 'D'},
};

} // namespace

namespace AuditPolicy {

std::optional<Entry> entry(QStringView command)
{
    for (const Command &known : kCommands) {
        // The whole keyword is compared without case, so "patlist" matches PATLIST but "PATLISTX"
        // does not.
        if (command.compare(known.keyword, Qt::CaseInsensitive) == 0)
            return Entry{known.event, known.action};
    }
    // The statistics: one code per cell, each a count over the period's examinations.
    if (command.startsWith(u"Stat"_s, Qt::CaseInsensitive))
        return Entry{Event::Query, 'E'};
    // A report text or dictation stored, or read back.
    if (command.startsWith(u"PUT "_s))
        return Entry{Event::PatientRecord, 'U'};
    // Unlike the Stat prefix, PUT and GET must be uppercase and followed by a space, so "get
    // report" gets no entry.
    if (command.startsWith(u"GET "_s))
        return Entry{Event::PatientRecord, 'R'};
    // Anything else, including an empty command, has no entry.
    return std::nullopt;
}

} // namespace AuditPolicy
