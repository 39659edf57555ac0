#include "app/settingsstore.h"

#include "app/identity.h"

namespace SettingsStore {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(Identity::organisation, Identity::application);
}

QString segmentFlagKey(int segment) { return QStringLiteral("checkbox") + QString::number(segment); }

} // namespace SettingsStore
