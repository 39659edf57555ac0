// Ending the process at once.
#include "app/endprocess.h"

#include "app/eventlog.h"

#include <cstdio>
#include <cstdlib>

// Writes out the queued log events and flushes stdout and stderr itself, because _Exit skips
// destructors and atexit handlers.
void endProcessNow(int status)
{
    EventLog::info("close", QStringLiteral("the program ends at once with status %1").arg(status));
    EventLog::stop();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
