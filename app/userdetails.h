#pragma once

#include <QString>

// What the user hands the vendor to have a computer registered or to ask for help: the program, the user
// identifier and the version, one per line, the colons lined up. "Copy ID" and the unregistered start put it
// on the clipboard.
namespace UserDetails {
QString text(const QString& userIdentifier);
}
