#pragma once

#include <QString>
#include <QStringList>

class Database;

// The counts the statistics codes are answered from, kept by the database itself: per day and per
// month of StudyDate, the examinations and their procedure rows in each classification and race/sex
// position (tblStatDays, tblStatMonths), and the procedure rows per procedure id
// (tblStatProcedureDays, tblStatProcedureMonths).
//
// Triggers on tblStudies, tblStudyProcedures and tblPatienten change them in the same transaction as
// the row they follow, so every writer is covered: this server's handlers, a second server on the
// same PostgreSQL database, and the department's own tools. A period is then a sum over its whole
// months and the days at its ends, whatever the number of examinations in it.
//
// A day belongs to a month's row when it lies between "yyyy-mm-01" and "yyyy-mm-32" of the month its
// first seven characters name; any other StudyDate (a form the server never writes, but a tool
// might) is an odd day, kept by day alone and found by the index on its flag.
namespace StatCounts {

// The tables, indexes and triggers, in SQLite's words or PostgreSQL's.
QStringList definitions(bool postgres);

// What removes the tables and triggers again, whichever of them are there.
QStringList removalStatements(bool postgres);

// The statements that count the kept tables anew from the examinations and procedure rows (the
// tables are emptied first). Run inside a write transaction.
QStringList fillStatements(bool postgres);

// Whether a table is one of the kept counts (in any case of letters): what is derived from the
// other tables rather than data of its own, which a restore counts anew instead of copying.
bool isKeptTable(const QString &name);

// Counts the kept tables anew in a transaction of its own; what a site runs when it doubts them.
bool rebuild(Database &database, QString *error);

// The query that tells whether anything a statistics reply depends on may have changed: its text
// is the same while nothing the counts, the race/sex mirror or the procedure codes hold has changed,
// on any connection or server.
QString stampQuery(bool postgres);

} // namespace StatCounts
