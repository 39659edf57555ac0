#include "app/version.h"

namespace Version {

bool sortsBefore(const QString& programVersion, const QString& latestVersion)
{
    return QString::compare(programVersion, latestVersion, Qt::CaseSensitive) < 0;
}

} // namespace Version
