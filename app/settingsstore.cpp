#include "app/settingsstore.h"

#include "app/identity.h"

namespace SettingsStore {

std::unique_ptr<QSettings> open() { return std::make_unique<QSettings>(Identity::organisation, Identity::application); }

QString segmentFlagKey(int segment) { return QStringLiteral("checkbox") + QString::number(segment); }

QStringList firstRunSymbols()
{
    return { QStringLiteral("BANKNIFTY-I"), QStringLiteral("CRUDEOIL-I"), QStringLiteral("GOLDM-I"),
        QStringLiteral("SILVERM-I"), QStringLiteral("USDINR-I"), QStringLiteral("INDIAVIX"),
        QStringLiteral("ICICIBANK"), QStringLiteral("NIFTY-I") };
}

QStringList firstRunExchanges()
{
    return { QStringLiteral("FUTURE"), QStringLiteral("MCX"), QStringLiteral("MCX"), QStringLiteral("MCX"),
        QStringLiteral("CURRENCY"), QStringLiteral("SPOTINDEX"), QStringLiteral("CASH"), QStringLiteral("FUTURE") };
}

QList<QPair<QString, QVariant>> firstRunValues()
{
    return {
        { Key::selectedSymbolsList, firstRunSymbols() },
        { Key::corrExchList, firstRunExchanges() },
        { Key::disableAutoBackfill5, false },
        { Key::dataMode, 2 },
        { Key::fastBackfill, true },
        { Key::saveLayout, false },
        { Key::controlAmibroker, false },
    };
}

} // namespace SettingsStore
