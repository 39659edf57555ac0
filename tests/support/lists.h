#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// Small lists for test tables.

// The names as a QStringList, from UTF-8 literals.
inline QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out << QString::fromUtf8(name);
    return out;
}

// count copies of text.
inline QStringList repeated(int count, const QString& text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}
