// The first start without ferolux.ini: the data root made, a vendor's file taken over, or what to copy.
#include "app/firststart.h"

#include "app/paths.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace FirstStart {

QString prepareConfig(const QString& programFolder)
{
    const QString config = Paths::configFile();
    if (QFileInfo::exists(config))
        return QString();
    const QString root = Paths::dataRoot();
    if (!QDir().mkpath(root))
        return QStringLiteral("The data folder %1 cannot be made. Make it yourself, then start Ferolux again.")
            .arg(QDir::toNativeSeparators(root));

    const QString vendors = programFolder + QLatin1Char('/') + Paths::configFileName;
    if (QFileInfo(vendors).isFile()) {
        // Copied to a private name first, so the password is never readable by others, not even for a moment.
        const QString partial = config + QStringLiteral(".part");
        QFile::remove(partial);
        if (QFile::copy(vendors, partial) && Platform::makePrivate(partial) && QFile::rename(partial, config))
            return QString();
        QFile::remove(partial);
        return QStringLiteral("The configuration file %1 cannot be copied to %2. Copy it yourself and make it "
                              "private with: %3")
            .arg(QDir::toNativeSeparators(vendors), QDir::toNativeSeparators(config),
                Platform::makePrivateCommand(config));
    }
    return QStringLiteral("The configuration file %1 does not exist yet.\n\nCopy %2 from the program folder, %3, "
                          "to %4 as %5, fill in the values your vendor gave you, and start Ferolux again.")
        .arg(QDir::toNativeSeparators(config), templateName, QDir::toNativeSeparators(programFolder),
            QDir::toNativeSeparators(root), Paths::configFileName);
}

} // namespace FirstStart
