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
// statements with Database::run(), or with run() of handlerkit.h, which answers a failure itself.
// Arguments are read with the readers of handlerkit.h (ArgumentReader), which hold the rules every
// command shares: what a whole number is and which range an id, a count or a flag has, the forms of
// dates and times, and that a text sent back later must not hold a reply marker. A bad argument is
// answered with an error that names the argument and the value.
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
void registerXRayPoolCommands(CommandRegistry &registry);
void registerExamCommands(CommandRegistry &registry);
void registerScheduleCommands(CommandRegistry &registry);

void registerAllCommands(CommandRegistry &registry);
