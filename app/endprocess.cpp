// Ending the process at once.
#include "app/endprocess.h"

#include <cstdio>
#include <cstdlib>

void endProcessNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
