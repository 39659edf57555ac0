#include "platform/posix/standinbroker.h"

#include "platform/platform.h"
#include "platform/posix/importformat.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QAtomicInt connectionCounter;

bool exec(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    return q.exec(statement);
}

} // namespace

StandInBroker::StandInBroker(const QString& journalPath)
    : m_journalPath(journalPath)
    , m_connectionName(QStringLiteral("standinbroker-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{ }

StandInBroker::~StandInBroker() { closeDatabase(); }

QString StandInBroker::journalFile() { return Platform::dataRoot() + QStringLiteral("/broker-calls.log"); }

void StandInBroker::journal(const QString& call)
{
    QFile file(m_journalPath.isEmpty() ? journalFile() : m_journalPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(call.toUtf8() + '\n');
}

void StandInBroker::closeDatabase()
{
    if (m_databaseFile.isEmpty() && !QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_databaseFile.clear();
}

void StandInBroker::loadDatabase(const QString& folder)
{
    journal(QStringLiteral("LoadDatabase(%1)").arg(folder));
    closeDatabase();

    const QString dir = QDir::fromNativeSeparators(folder);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return;
    const QString file = dir + QLatin1Char('/') + quoteStoreName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(file);
        const bool ready = db.open() && exec(db, QStringLiteral("PRAGMA journal_mode=WAL"))
            && exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"))
            && exec(db, QStringLiteral("PRAGMA busy_timeout=5000"))
            && exec(db,
                QStringLiteral("CREATE TABLE IF NOT EXISTS quotes (ticker TEXT NOT NULL, date TEXT NOT NULL, "
                               "time TEXT NOT NULL, open REAL, high REAL, low REAL, close REAL, volume REAL, "
                               "openint REAL, PRIMARY KEY (ticker, date, time))"));
        if (!ready) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            return;
        }
    }
    m_databaseFile = file;
}

void StandInBroker::import(int type, const QString& file, const QString& formatFile)
{
    journal(QStringLiteral("Import(%1,%2,%3)").arg(type).arg(file, formatFile));
    if (m_databaseFile.isEmpty() || type != 0) // only ASCII imports exist here
        return;

    const std::optional<ImportDefinition> def = ImportDefinition::fromFile(QDir::fromNativeSeparators(formatFile));
    if (!def)
        return;
    QFile data(QDir::fromNativeSeparators(file));
    if (!data.open(QIODevice::ReadOnly))
        return;
    const QVector<ImportDefinition::Record> records = def->parseData(data.readAll());
    data.close();
    if (records.isEmpty())
        return;

    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSet<QString> known;
    if (!def->autoAdd()) {
        // Without $AUTOADD only symbols that the database already holds take quotes.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT DISTINCT ticker FROM quotes")))
            return;
        while (q.next())
            known.insert(q.value(0).toString());
    }

    if (!db.transaction())
        return;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO quotes (ticker, date, time, open, high, low, close, "
                                  "volume, openint) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString dayBar = QStringLiteral(""); // not a null string: that would bind as NULL
    for (const ImportDefinition::Record& r : records) {
        if (!def->autoAdd() && !known.contains(r.ticker))
            continue;
        insert.bindValue(0, r.ticker);
        insert.bindValue(1, r.date.toString(QStringLiteral("yyyy-MM-dd")));
        insert.bindValue(2, r.time.isValid() ? r.time.toString(QStringLiteral("HH:mm:ss")) : dayBar);
        insert.bindValue(3, r.open);
        insert.bindValue(4, r.high);
        insert.bindValue(5, r.low);
        insert.bindValue(6, r.close);
        insert.bindValue(7, r.volume);
        insert.bindValue(8, r.openInt);
        if (!insert.exec()) {
            db.rollback();
            return;
        }
    }
    if (!db.commit())
        db.rollback();
}

void StandInBroker::refreshAll() { journal(QStringLiteral("RefreshAll()")); }

void StandInBroker::saveLayout(const QString& file)
{
    journal(QStringLiteral("SaveLayout(%1)").arg(file));
    const QString path = QDir::fromNativeSeparators(file);
    QDir().mkpath(QFileInfo(path).path());
    QFile layout(path);
    if (!layout.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QString database = m_databaseFile.isEmpty() ? QString() : QFileInfo(m_databaseFile).path();
    layout.write("[Layout]\nDatabase=" + QDir::toNativeSeparators(database).toUtf8() + '\n');
}

void StandInBroker::saveDatabase()
{
    journal(QStringLiteral("SaveDatabase()"));
    if (m_databaseFile.isEmpty())
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // Moves the log into the database file and syncs it.
    exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

void StandInBroker::activateWindow() { journal(QStringLiteral("Activate()")); }

void StandInBroker::quit(int)
{
    journal(QStringLiteral("Quit()"));
    closeDatabase();
}
