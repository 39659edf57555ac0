// The settings store's INI text. Whatever is left after the unsafe values are taken out must read through
// QSettings without an exception, and a payload called safe must deserialise without one.
#include "app/storedvalue.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QVariant>

#include <cstdlib>
#include <new>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));

    if (StoredValue::isSafeVariantPayload(input)) {
        QByteArray bytes = input;
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        QVariant value;
        try {
            stream >> value;
        } catch (const std::bad_alloc&) {
            std::abort();
        }
    }

    const QByteArray cleaned = StoredValue::withoutUnsafeValues(input);
    // A new name each time: QSettings keeps the files it has read and would not read a changed one again
    // within the same second.
    static int round = 0;
    const QString path = QDir::tempPath() + QStringLiteral("/fuzz_settings_%1_%2.conf").arg(getpid()).arg(round++ % 64);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(cleaned);
    }
    try {
        QSettings settings(path, QSettings::IniFormat);
        const QStringList keys = settings.allKeys();
        for (const QString& key : keys)
            settings.value(key);
    } catch (const std::bad_alloc&) {
        std::abort();
    }
    QFile::remove(path);
    return 0;
}
