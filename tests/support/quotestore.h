#pragma once

// Reading the stand-in broker's quote store (quotes.db in the database folder) from a test.
#include "app/paths.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

// The first value of the statement's first row, with the values bound in order; invalid when there is none or
// the store cannot be read.
inline QVariant quoteStoreValue(const QString& statement, const QVariantList& values = {})
{
    QVariant result;
    const QString connection = QStringLiteral("test-quote-store");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(Paths::databaseFolder() + QStringLiteral("/quotes.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(statement);
            for (const QVariant& value : values)
                q.addBindValue(value);
            if (q.exec() && q.next())
                result = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}
