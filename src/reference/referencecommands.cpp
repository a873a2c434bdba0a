/*
 * Binds PROCLIST so that its streamed reply goes to whatever window the session currently targets,
 * as long as that window is a ProcedureListHost. One binding therefore serves every window with a
 * procedure choice. Each batch of records is handed on as it arrives, and the host is told when
 * the stream ends.
 */
#include "referencecommands.h"

#include "referencehosts.h"

#include "core/hosts.h"
#include "core/session.h"
#include "link/commandlink.h"

void bindReferenceCommands(CommandLink &link, Session &session)
{
    // Every window with a procedure choice: the picker, and the single-procedure statistic.
    link.bind(Command::PROCLIST, [](CommandLink &l) { l.send(CommandLink::requestLine(Command::PROCLIST)); },
              streamedRecords(
                  [&session](CommandLink &, const RecordBatch &records) {
                      // When targetHost yields no host, the batch is dropped and nothing else
                      // happens.
                      if (ProcedureListHost *host = targetHost<ProcedureListHost>(session))
                          host->addProcedureRecords(records);
                  },
                  [&session](CommandLink &) {
                      if (ProcedureListHost *host = targetHost<ProcedureListHost>(session))
                          host->procedureListComplete();
                  }));
}
