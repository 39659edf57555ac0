// The rule for the archive name of an update URL.
#include "app/updatename.h"

#include "app/paths.h"
#include "platform/platform.h"

#include <QStringList>

namespace UpdateName {

namespace {

constexpr int maxLength = 200;

bool isForbiddenCharacter(QChar c)
{
    static const QString forbidden = QStringLiteral("/\\:\"?#*<>|");
    return c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c);
}

// Windows opens the device for these base names whatever the extension ("CON.zip", "nul .txt").
bool isReservedDeviceName(const QString& name)
{
    // Only the part before the first dot counts, so "com1.tar.gz" gives "com1", and the blanks
    // before the dot go too: "nul .txt" becomes "nul" and then "NUL".
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList devices { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
    if (devices.contains(base))
        return true;
    // The length must be exactly four: "COM1" is reserved, while "COM10" and "COMET" are ordinary
    // names.
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar digit = base.at(3);
        // Windows counts the superscript digits 1, 2 and 3 as port numbers too.
        return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00b9)
            || digit == QChar(0x00b2) || digit == QChar(0x00b3);
    }
    return false;
}

// Both platforms' names: a release is built for Windows whichever system serves it.
bool isProgramFile(const QString& name)
{
    // The platform's own names may repeat ones written out here, which does no harm in a
    // membership test. Letter case is ignored, since "ferolux.EXE" names the same file as
    // "Ferolux.exe" on Windows.
    const QStringList own { QStringLiteral("FeroluxUpdator.bat"), QStringLiteral("FeroluxUpdator.sh"),
        Platform::updateScriptName(), QStringLiteral("7za"), QStringLiteral("7za.exe"), Platform::sevenZipProgram(),
        QStringLiteral("Ferolux"), QStringLiteral("Ferolux.exe"), Paths::configFileName, Paths::rtFormatFileName,
        Paths::backfillFormatFileName, Paths::eodFormatFileName, archiveFileName, stagingFolderName, asideFolderName };
    return own.contains(name, Qt::CaseInsensitive);
}

bool hasProgramExtension(const QString& name)
{
    static const QStringList extensions { QStringLiteral("exe"), QStringLiteral("dll"), QStringLiteral("bat"),
        QStringLiteral("cmd"), QStringLiteral("com"), QStringLiteral("scr"), QStringLiteral("msi"),
        QStringLiteral("ps1"), QStringLiteral("vbs"), QStringLiteral("js"), QStringLiteral("lnk"),
        QStringLiteral("sh") };
    // Only the last extension counts: "a.exe.zip" passes and "a.zip.exe" does not. A name without
    // a dot passes, and "a.exe." would give an empty extension here, but isAcceptable() has
    // refused a final dot before it calls this.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

} // namespace

QString startedMarkFile() { return Paths::inRoot(QStringLiteral("FeroluxStarted.txt")); }
QString rollbackNoteFile() { return Paths::inRoot(QStringLiteral("FeroluxUpdateFailed.txt")); }

// The name is judged as given, without trimming or correcting it, so true holds for that very
// string. The tests of length and characters come first and the later ones build on them: no
// separator, colon or wildcard is left when the name is compared with whole file names.
bool isAcceptable(const QString& name)
{
    if (name.isEmpty() || name.size() > maxLength || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (isForbiddenCharacter(c))
            return false;
    }
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('@')) || name.startsWith(QLatin1Char(' ')))
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !isReservedDeviceName(name) && !isProgramFile(name) && !hasProgramExtension(name);
}

} // namespace UpdateName
