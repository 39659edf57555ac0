#pragma once

#include <QString>

// Ends the process at once with the given status: no event loop, no close handling, nothing saved. The log's
// last line names why ("another copy of Ferolux is running"). Whatever must survive (a new user
// identifier, say) has to be on disk before this is called.
[[noreturn]] void endProcessNow(int status, const QString& why);
