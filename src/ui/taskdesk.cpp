/*
 * Gives a window its context's desk, throwing std::logic_error when it has none.
 */
#include "taskdesk.h"

#include <stdexcept>

TaskDesk &taskDesk(const TaskContext &context)
{
    if (!context.desk)
        throw std::logic_error("a window that needs the desk was made without one");
    return *context.desk;
}
