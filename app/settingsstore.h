#pragma once

#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The per-user settings store: the platform's native store (the registry on Windows), addressed by the
// program's organisation and application names. Every use opens its own handle for its duration; opening
// takes out, first, any stored value that Qt could not read without failing (see app/storedvalue.h).
//
// Each setting the program reads stands below once, with its key and the value it falls back to when the
// store holds none; callers read and write through that entry and never repeat a key or a default.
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

template <typename T> struct Setting {
    QString key;
    T fallback;
};

inline const Setting<QString> userIdentifier { Key::userIdentifier, QString() };
inline const Setting<QStringList> selectedSymbolsList { Key::selectedSymbolsList, QStringList() };
inline const Setting<QStringList> corrExchList { Key::corrExchList, QStringList() };
inline const Setting<bool> disableAutoBackfill5 { Key::disableAutoBackfill5, false };
inline const Setting<int> dataMode { Key::dataMode, 0 };
inline const Setting<bool> fastBackfill { Key::fastBackfill, false };
inline const Setting<bool> saveLayout { Key::saveLayout, false };
inline const Setting<bool> controlAmibroker { Key::controlAmibroker, false };

// "checkbox0" .. "checkbox6": the last checked state of each segment's button, by the segment's index.
QString segmentFlagKey(int segment);
inline Setting<bool> segmentFlag(int segment) { return { segmentFlagKey(segment), false }; }

// The stored value, never a failure: a key whose value Qt cannot read reads as absent.
QVariant readValue(const QSettings& store, const QString& key);

// Whether a stored value is of the kind the program writes for the type: a list of strings for a string
// list, "true" or "false" for a boolean, a decimal integer for an integer.
bool holds(const QVariant& value, QString*);
bool holds(const QVariant& value, QStringList*);
bool holds(const QVariant& value, bool*);
bool holds(const QVariant& value, int*);

// The stored value, or the setting's fallback when the store holds none or holds one that is not of the
// setting's type (a list of numbers where a list of strings belongs, a word where a number does).
template <typename T> T read(const QSettings& store, const Setting<T>& setting)
{
    const QVariant value = readValue(store, setting.key);
    if (!value.isValid() || !holds(value, static_cast<T*>(nullptr)))
        return setting.fallback;
    return value.value<T>();
}

template <typename T> void write(QSettings& store, const Setting<T>& setting, const T& value)
{
    store.setValue(setting.key, QVariant::fromValue(value));
}

// The options that shape what the program does, as the event log names them: "Data Mode 2, five-day backfill on,
// fast backfill on, save layout off, control AmiBroker off".
QString describeOptions(const QSettings& store);

// The watch list a new user starts with, and its exchange values.
QStringList firstRunSymbols();
QStringList firstRunExchanges();

// The values written on a start that finds no account record, where the store holds nothing yet.
QList<QPair<QString, QVariant>> firstRunValues();

} // namespace SettingsStore
