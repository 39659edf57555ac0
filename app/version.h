#pragma once

#include <QString>

// The order of program versions as the update check uses it.
namespace Version {

// Whether the program's version sorts before the latest version named by the account record. The two are
// compared as text, character by character, not as numbers: "4.02" sorts before "4.10" but after "10.0".
bool sortsBefore(const QString& programVersion, const QString& latestVersion);

} // namespace Version
