#pragma once

class CommandRegistry;

// How a handler is written. One file per domain in this folder; each has one registration function,
// declared here and called from registerAllCommands():
//
//     registry.add(u"PATLIST", patientList, CommandAccess::Reads);
//
// A handler is a plain function (const CommandRequest &, ReplyWriter &, CommandContext &). It runs on a
// worker thread with a database connection of its own (context.database), never on the network
// thread, so it may take its time without holding up other clients; it must not keep state between
// calls or touch another thread's objects.
//
// - Reads: the handler only reads. It runs beside other reads.
// - Writes: it runs on the one writer thread, inside a transaction the server commits before the
//   reply leaves, together with the other writes queued at that moment; a handler's own Transaction
//   nests as a savepoint. An error reply, or a statement that fails through Database::run(), rolls
//   back what the handler wrote, and nothing else.
//
// Every client value is bound as a query parameter (prepare + bindValue), never pasted into SQL; run
// statements with Database::run(). Values read as numbers are checked to be numbers, ids to lie in
// the client's 32-bit range, and texts that will be sent back are refused when they hold a reply
// marker (ReplyWriter::markerInside()).
//
// A list is a query and its fields: prepare the SELECT with the fields in the order of the record,
// bind the values and hand it over; the rows then stream to the client in bounded pieces as they are
// read:
//
//     QSqlQuery query = context.database.prepare(u"SELECT a, b, c FROM t WHERE k = :k ORDER BY a"_s);
//     query.bindValue(u":k"_s, request.arguments.value(0));
//     reply.streamRecords(std::move(query));
//
// Other replies are one call on the writer: number(), value(), status() or error(); a failure writes
// error() with a ServerErrors number, which replaces anything written before it.
void registerGenericCommands(CommandRegistry &registry);
void registerPatientCommands(CommandRegistry &registry);
void registerReferenceCommands(CommandRegistry &registry);
void registerTableCommands(CommandRegistry &registry);
void registerDictationCommands(CommandRegistry &registry);
void registerReportCommands(CommandRegistry &registry);
void registerStatsCommands(CommandRegistry &registry);
void registerExamCommands(CommandRegistry &registry);
void registerScheduleCommands(CommandRegistry &registry);

void registerAllCommands(CommandRegistry &registry);
