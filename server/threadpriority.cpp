/*
 * On Linux, raises the calling thread's nice value through its kernel thread id; zero or negative
 * niceness changes nothing.
 */
#include "threadpriority.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ThreadPriority {

void lower(int niceness)
{
#ifdef Q_OS_LINUX
    if (niceness > 0)
        ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), niceness);
#else
    Q_UNUSED(niceness);
#endif
}

} // namespace ThreadPriority
