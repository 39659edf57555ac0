// The fixed files and folders under the data root.
#include "app/paths.h"

#include "platform/platform.h"

#include <QDir>

namespace Paths {

// Builds paths by joining names to one root that the platform layer supplies. Nothing is cached,
// checked or created on disk here, so callers make the folders they need.
QString dataRoot() { return Platform::dataRoot(); }

// Joins the name unchecked; an empty one leaves a trailing slash.
QString inRoot(const QString& name) { return dataRoot() + QLatin1Char('/') + name; }
QString native(const QString& path) { return QDir::toNativeSeparators(path); }

QString amibrokerFolder() { return inRoot(QStringLiteral("Amibroker")); }
// With the root "C:/Ferolux" this gives "C:/Ferolux/Amibroker/FLX1000".
QString databaseFolder() { return amibrokerFolder() + QStringLiteral("/FLX1000"); }
QString dbFilesFolder() { return inRoot(QStringLiteral("dbfiles")); }
// Bare names, since installMissing() joins each to both dbFilesFolder() and databaseFolder().
QStringList emptyDatabaseFileNames()
{
    return { QStringLiteral("broker.master"), QStringLiteral("broker.watch"), QStringLiteral("broker.workspace") };
}
QString layoutFile() { return databaseFolder() + QStringLiteral("/Layouts/Default.awl"); }

// The name comes from the constant the downloader is also handed, so writer and reader meet at the
// same file.
QString quoteFile() { return inRoot(quoteFileName); }
QString importFile() { return inRoot(importFileName); }
QString rtFormatFile() { return inRoot(rtFormatFileName); }
QString backfillFormatFile() { return inRoot(backfillFormatFileName); }
QString eodFormatFile() { return inRoot(eodFormatFileName); }
QString backfillFile() { return inRoot(backfillFileName); }
QString siftedImportFile() { return inRoot(siftedImportFileName); }
QString eodArchiveFile() { return inRoot(eodArchiveFileName); }
QString backfillFolder() { return inRoot(QStringLiteral("Backfill")); }
QString configFile() { return inRoot(configFileName); }
QString logsFolder() { return inRoot(QStringLiteral("logs")); }

} // namespace Paths
