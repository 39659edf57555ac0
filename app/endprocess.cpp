// Ending the process at once.
#include "app/endprocess.h"

#include "app/eventlog.h"

#include <cstdio>
#include <cstdlib>

// Logs the reason, drains the log and stdio, then exits without running destructors.
void endProcessNow(int status, const QString& why)
{
    // lastRunNotice() knows a closed run by this subject and the opening "the program ".
    EventLog::info("close", QStringLiteral("the program ends at once with status %1: %2").arg(status).arg(why));
    EventLog::stop();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
