#pragma once

#include <QString>

// The single-instance check's count: occurrences of the program's name ("Ferolux") in the listing of running
// programs, ignoring letter case, after its white space is simplified. The listing is read up to its first NUL.
// A count above one means another copy runs.
namespace SingleInstance {

int programNameCount(QString listing);

inline bool anotherCopyRuns(const QString& listing) { return programNameCount(listing) > 1; }

} // namespace SingleInstance
