/*
 * Wires the reference commands onto the desk's shared link and session.
 */
#include "referencetasks.h"

#include "referencecommands.h"

#include "ui/taskdesk.h"

void installReferenceTasks(TaskDesk &desk)
{
    const TaskContext &context = desk.context();
    bindReferenceCommands(context.link, context.session);
}
