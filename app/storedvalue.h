#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Checks on what the settings store holds before Qt reads it. QSettings turns a value written as
// "@Variant(...)" into a QVariant by deserialising its bytes, and a list in there that claims a huge length
// makes it reserve that much: QSettings::value() throws bad_alloc, for every key of the file, since the whole
// section is parsed at once. So the store's text is looked at first, and a value that could not be what the
// program stores is taken out, as if it had never been written.
namespace StoredValue {

// Whether the bytes after "@Variant(" describe one QVariant of a plain type (invalid, bool, integer, double,
// string, byte array, string list, or a list of those) whose every length fits in the bytes that follow.
bool isSafeVariantPayload(const QByteArray& payload);

// Whether a value as the store's INI text holds it (after "key=", escapes and all) reads safely: each of its
// comma-separated items is plain text or a safe "@Variant(...)", and none is a serialised type the program
// never stores ("@DateTime(").
bool isSafeIniValue(const QByteArray& rawValue);

// The store's INI text without the lines whose value is not safe; removedKeys gets their keys.
QByteArray withoutUnsafeValues(const QByteArray& iniText, QStringList* removedKeys = nullptr);

} // namespace StoredValue
