// The settings store and its keys.
#include "app/settingsstore.h"

#include "app/identity.h"
#include "app/storedvalue.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <new>

namespace SettingsStore {

namespace {

// Where the store is a file (an INI text everywhere but on Windows), the values Qt could not read without
// failing are taken out before any QSettings reads it; the keys then read as never written.
void removeUnsafeValues(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    file.close();
    const QByteArray cleaned = StoredValue::withoutUnsafeValues(text);
    if (cleaned.size() == text.size())
        return;
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(cleaned);
        out.commit();
    }
}

} // namespace

std::unique_ptr<QSettings> open()
{
    QString path;
    {
        // Only asks where the store is; nothing of it is parsed until a value is read.
        const QSettings probe(Identity::organisation, Identity::application);
        path = probe.fileName();
    }
    removeUnsafeValues(path);
    return std::make_unique<QSettings>(Identity::organisation, Identity::application);
}

QVariant readValue(const QSettings& store, const QString& key)
{
    // A value the checks above do not reach (the registry's, on Windows) may still make Qt give up.
    try {
        return store.value(key);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool holds(const QVariant& value, QString*) { return value.userType() == QMetaType::QString; }

bool holds(const QVariant& value, QStringList*)
{
    // A one-item list is stored as its item's text.
    if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QString)
        return true;
    if (value.userType() != QMetaType::QVariantList)
        return false;
    const QVariantList items = value.toList();
    for (const QVariant& item : items) {
        if (item.userType() != QMetaType::QString)
            return false;
    }
    return true;
}

bool holds(const QVariant& value, bool*)
{
    if (value.userType() == QMetaType::Bool)
        return true;
    if (value.userType() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    return text == QLatin1String("true") || text == QLatin1String("false");
}

bool holds(const QVariant& value, int*)
{
    if (value.userType() == QMetaType::Int)
        return true;
    bool ok = false;
    if (value.userType() == QMetaType::QString)
        value.toString().toInt(&ok);
    return ok;
}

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

QString describeOptions(const QSettings& store)
{
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    return QStringLiteral("Data Mode %1, five-day backfill %2, fast backfill %3, save layout %4, control AmiBroker %5")
        .arg(QString::number(read(store, dataMode)), onOff(!read(store, disableAutoBackfill5)),
            onOff(read(store, fastBackfill)), onOff(read(store, saveLayout)), onOff(read(store, controlAmibroker)));
}

} // namespace SettingsStore
