#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The per-user settings store: the platform's native store (the registry on Windows), addressed by the
// program's organisation and application names. Every use opens its own handle for its duration.
namespace SettingsStore {

std::unique_ptr<QSettings> open();

namespace Key {
inline const QString userIdentifier = QStringLiteral("value");
inline const QString selectedSymbolsList = QStringLiteral("selectedSymbolsList");
inline const QString corrExchList = QStringLiteral("corrExchList");
inline const QString disableAutoBackfill5 = QStringLiteral("disableAutoBackfill5");
inline const QString dataMode = QStringLiteral("Data Mode");
inline const QString fastBackfill = QStringLiteral("fastBackfill");
inline const QString saveLayout = QStringLiteral("saveLayout");
inline const QString controlAmibroker = QStringLiteral("controlAmibroker");
} // namespace Key

constexpr int segmentCount = 7;
// "checkbox0" .. "checkbox6": the last checked state of each segment button.
QString segmentFlagKey(int segment);

} // namespace SettingsStore
