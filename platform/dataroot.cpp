// The data root: FEROLUX_ROOT or the platform's default.
#include "platform/platform.h"

#include <QDir>

namespace Platform {

QString dataRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("FEROLUX_ROOT");
    QString root = QDir::fromNativeSeparators(fromEnvironment.isEmpty() ? defaultDataRoot() : fromEnvironment);
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

} // namespace Platform
