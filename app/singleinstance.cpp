// The single-instance check's count of the program's name.
#include "app/singleinstance.h"

#include "app/identity.h"

namespace SingleInstance {

int programNameCount(QString listing)
{
    const int nul = listing.indexOf(QChar(0));
    if (nul >= 0)
        listing.truncate(nul);
    return listing.simplified().count(Identity::application, Qt::CaseInsensitive);
}

} // namespace SingleInstance
