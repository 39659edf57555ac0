#pragma once

#include <QString>

// A start that finds no ferolux.ini in the data root, as the first start of a folder unpacked from the zip does.
namespace FirstStart {

// Makes sure the data root holds ferolux.ini. It makes the data root where it is missing and, when the program
// folder holds a vendor's ferolux.ini, copies that in, readable by the user alone. Empty when the file is there
// now; otherwise the message for the user, which names the data root and the template to copy.
QString prepareConfig(const QString& programFolder);

// The name of the commented template that comes beside the program.
inline const QString templateName = QStringLiteral("ferolux.ini.template");

} // namespace FirstStart
