#pragma once

#include <QString>

// A value as the program puts it into the query of a service request (user id, key, day count, symbol).
namespace QueryValue {

// The value with every character that would change what the query means percent-encoded: "&", "#", "%", "+",
// "?", the space and the control characters. Every other character is sent as it stands, so the values the
// services know today ("M&M" as "M%26M", keys of letters, digits, "/" and "=") go out byte for byte as before.
QString encoded(const QString& value);

} // namespace QueryValue
