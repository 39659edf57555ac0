// The text a user hands the vendor: program, user identifier and version.
#include "app/userdetails.h"

#include "app/identity.h"

QString UserDetails::text(const QString& userIdentifier)
{
    return QStringLiteral("Software : Ferolux \nUser ID  : ") + userIdentifier + QStringLiteral("\nVersion  : ")
        + Identity::version;
}
