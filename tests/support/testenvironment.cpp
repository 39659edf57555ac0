// A test's own data root and settings store.
#include "testenvironment.h"

#include "app/settingsstore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// Sets a test up with a temporary folder as its data root and with settings of its own, passed on
// through environment variables that child processes inherit and through QSettings paths for this
// process. The object has to exist before the code under test looks up its root or opens settings.
// After that a test may copy the installed files in, and turn a configuration into a flat map with
// programConfig() for writeConfigFile() to save as an ini file.
QString installedFilesSource() { return QStringLiteral(FEROLUX_SOURCE_DIR "/resources/installed"); }

TestEnvironment::TestEnvironment()
    : m_oldRoot(qgetenv("FEROLUX_ROOT"))
{
    // On failure QVERIFY2 returns from the constructor at once, so the environment and the
    // settings paths stay untouched.
    QVERIFY2(m_dir.isValid(), "no temporary directory");
    qputenv("FEROLUX_ROOT", QFile::encodeName(m_dir.path()));
    // Settings of this test only: the native format's user scope is redirected into the temporary folder,
    // and child processes find the same store through XDG_CONFIG_HOME.
    QDir().mkpath(settingsDir());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsDir()));
    // setPath() affects only QSettings objects created after it, so this has to come before the
    // first one is opened.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir());
    FeroluxConfig::setCurrent(testConfig());
}

TestEnvironment::~TestEnvironment()
{
    // A null array means the variable was not set at all, which is restored by unsetting it, not
    // by leaving it empty.
    if (m_oldRoot.isNull())
        qunsetenv("FEROLUX_ROOT");
    else
        qputenv("FEROLUX_ROOT", m_oldRoot);
}

void TestEnvironment::installDataFiles() const
{
    const QString source = installedFilesSource();
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // The rest keeps its leading slash: source + "/a/b.txt" becomes root() + "/a/b.txt".
        const QString to = root() + from.mid(source.size());
        QDir().mkpath(QFileInfo(to).path());
        // QFile::copy() refuses to overwrite, so a copy from an earlier call has to go first.
        QFile::remove(to);
        QFile::copy(from, to);
        // The copy takes over the source's permissions, which may be read-only; the owner must be
        // able to write to it.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

QMap<QString, QString> TestEnvironment::programConfig(
    const FeroluxConfig& database, int probePort, const QString& backfillFileServer, const QString& vendorSite)
{
    return {
        { QStringLiteral("database/host"), database.databaseHost },
        { QStringLiteral("database/port"), QString::number(database.databasePort) },
        { QStringLiteral("database/name"), database.databaseName },
        { QStringLiteral("database/user"), database.databaseUser },
        { QStringLiteral("database/password"), database.databasePassword },
        { QStringLiteral("services/probeHost"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("services/probePort"), QString::number(probePort) },
        { QStringLiteral("services/backfillFileServer"), backfillFileServer },
        { QStringLiteral("services/vendorSite"), vendorSite },
    };
}

QString TestEnvironment::writeConfigFile(const QMap<QString, QString>& values) const
{
    QMap<QString, QMap<QString, QString>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        // Splits at the first slash: "database/host" goes into section "database" as key "host".
        // Grouping first gives each section a single header.
        sections[it.key().left(slash)][it.key().mid(slash + 1)] = it.value();
    }
    QByteArray text;
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        text += '[' + s.key().toUtf8() + "]\n";
        for (auto k = s.value().cbegin(); k != s.value().cend(); ++k)
            text += k.key().toUtf8() + " = " + k.value().toUtf8() + '\n';
    }
    const QString path = root() + QStringLiteral("/ferolux.ini");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text);
        file.close();
    }
    // The file can hold the database password, so only its owner may read it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

FeroluxConfig TestEnvironment::testConfig()
{
    FeroluxConfig c;
    c.databaseHost = qEnvironmentVariable("FEROLUX_TEST_DB_HOST", QStringLiteral("127.0.0.1"));
    // Gives 0 when the variable is unset or not a number.
    c.databasePort = qEnvironmentVariableIntValue("FEROLUX_TEST_DB_PORT");
    c.databaseName = QStringLiteral("account");
    c.databaseUser = qEnvironmentVariable("FEROLUX_TEST_DB_USER");
    c.databasePassword = qEnvironmentVariable("FEROLUX_TEST_DB_PASSWORD");
    c.probeHost = QStringLiteral("127.0.0.1");
    c.probePort = 9;
    c.backfillFileServer = QStringLiteral("127.0.0.1:9");
    c.vendorSite = QStringLiteral("www.vendor.example");
    return c;
}

void TestEnvironment::clearSettings() { SettingsStore::open()->clear(); }
