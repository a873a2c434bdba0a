/*
 * Fills one command registry with the handlers of every domain by calling each domain's
 * registration function in turn on the registry passed in.
 */
#include "handlers.h"

void registerAllCommands(CommandRegistry &registry)
{
    registerGenericCommands(registry);
    registerPatientCommands(registry);
    registerReferenceCommands(registry);
    registerTableCommands(registry);
    registerDictationCommands(registry);
    registerReportCommands(registry);
    registerStatsCommands(registry);
    registerXRayPoolCommands(registry);
    registerExamCommands(registry);
    registerScheduleCommands(registry);
}
