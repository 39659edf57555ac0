// The platform layer on Windows.
#include "platform/platform.h"

#include "platform/processrunner.h"
#include "platform/win/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sddl.h>
#include <softpub.h>
#include <wintrust.h>

#include <vector>

namespace Platform {

QString defaultDataRoot() { return QStringLiteral("C:/Ferolux"); }

QString sevenZipProgram() { return QStringLiteral("7za.exe"); }

// Gives the time the system has been awake: 10,000 ticks make a millisecond, so 25,000,000 ticks
// give 2500. Set against bootMilliseconds(), which goes on counting through sleep, the growth of
// the difference is the time spent asleep.
qint64 awakeMilliseconds()
{
    // In units of 100 ns, without the time spent asleep or hibernated.
    ULONGLONG ticks = 0;
    QueryUnbiasedInterruptTime(&ticks);
    return qint64(ticks / 10000);
}

// The interrupt time with the time asleep, in milliseconds; it drifts from the unbiased time by at most a tick.
qint64 bootMilliseconds() { return qint64(GetTickCount64()); }

Qt::CaseSensitivity fileNameCase(const QString&) { return Qt::CaseInsensitive; }

// Reads only the file's access list and leaves the judgement to daclLetsOthersRead(). A false
// result therefore also covers a path whose list could not be read, not just a private file.
bool othersMayAccess(const QString& path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(
            name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false; // the file cannot be read either, which the caller reports
    const bool open = daclLetsOthersRead(dacl);
    // The list points into the descriptor, so the descriptor is freed only after the list has been
    // judged.
    LocalFree(descriptor);
    return open;
}

// Opens or creates a file for appending, and refuses links and devices. The checks run on the open
// handle rather than on the path, so the file that was checked is the one written to. On failure
// `why` holds the reason and nothing stays open. Ownership moves from the handle to the descriptor
// to `file`, and each error path closes whichever holds it at that point.
bool openPlainFile(QFile& file, const QString& path, bool truncate, QString& why)
{
    const QString name = QFileInfo(path).fileName();
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // The reparse point itself is opened, not what it leads to, so that a link in the file's place is seen.
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The error code is read before any other call can overwrite it.
        why = qt_error_string(int(GetLastError()));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        // For a device such as NUL the information is never fetched and `info` stays zeroed, so
        // the message says "not a plain file".
        const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        CloseHandle(handle);
        why = (link ? QStringLiteral("%1 is a symbolic link") : QStringLiteral("%1 is not a plain file")).arg(name);
        return false;
    }
    // A freshly opened handle stands at offset 0, so setting the end there empties the file. This
    // waits until the checks have passed, so that a refused file keeps its contents.
    if (truncate && !SetEndOfFile(handle)) {
        why = qt_error_string(int(GetLastError()));
        CloseHandle(handle);
        return false;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_APPEND);
    if (fd < 0) {
        CloseHandle(handle);
        why = QStringLiteral("%1 cannot be opened").arg(name);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        // The descriptor owns the handle by now, so closing it closes both; a CloseHandle() as
        // well would close the handle twice.
        _close(fd);
        why = file.errorString();
        return false;
    }
    return true;
}

QString makePrivateCommand(const QString& path)
{
    return QStringLiteral("icacls \"%1\" /inheritance:r /grant:r \"%USERNAME%:F\" /grant:r *S-1-5-18:F "
                          "/grant:r *S-1-5-32-544:F")
        .arg(QDir::toNativeSeparators(path));
}

// Builds the list as SDDL text, converts it to a descriptor and sets its DACL on the path,
// replacing the old list. Returns false when any step fails.
bool makePrivate(const QString& path)
{
    // The current user's SID, for the access list that icacls /grant:r would leave: the user, SYSTEM
    // (S-1-5-18) and the Administrators (BA), full access each, nothing inherited.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    // This first call is expected to fail; it only reports the size the buffer needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool gotUser = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    LPWSTR sid = nullptr;
    // The SID lies inside the buffer, which must outlive this conversion.
    if (!gotUser || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return false;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    LocalFree(sid);

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // Without the check of `present` a null list could be set, which would grant everybody full
    // access.
    bool done = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present;
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    done = done
        && SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr)
            == ERROR_SUCCESS;
    LocalFree(descriptor);
    return done;
}

QString systemCertificateBundle() { return QString(); }

QString updateScriptName() { return QStringLiteral("FeroluxUpdator.bat"); }
QString updateScriptProgram(const QString& stagingFolder)
{
    return QDir::toNativeSeparators(QDir(stagingFolder).filePath(updateScriptName()));
}
// Every slash in every argument becomes a backslash, so a switch written as "/x" would arrive as
// "\x".
QStringList updateScriptArguments(const QString&, const QStringList& arguments)
{
    QStringList native;
    for (const QString& argument : arguments)
        native.append(QDir::toNativeSeparators(argument));
    return native;
}

// Tells whether Windows accepts the signature embedded in the program, without showing any window.
// It does not tell who signed it.
bool codeSignatureVerifies(const QString& programFile)
{
    const std::wstring path = QDir::toNativeSeparators(programFile).toStdWString();
    WINTRUST_FILE_INFO file {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verify call leaves state behind in `data`, which this second call releases. The answer
    // is the status of the first call.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status == ERROR_SUCCESS;
}

bool anotherCopyRuns(ProcessRunner& runner, int timeoutMs, bool (*namesAnotherCopy)(const QString& listing))
{
    const ProcessRunner::Result result = runner.run(QStringLiteral("tasklist"), {}, timeoutMs);
    QByteArray output = result.output;
    // The text is cut at the first NUL byte; what is left, even if empty, goes to
    // namesAnotherCopy(), which alone decides.
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    return namesAnotherCopy(QString::fromLocal8Bit(output));
}

void releaseFreedMemory() { _heapmin(); }

// Updates the version shown in the list of installed programs, but only when the entry belongs to
// this program folder, so a copy run from elsewhere leaves it alone.
void recordInstalledVersion(const QString& programFolder, const QString& version)
{
    // The key the installer writes (UNINSTALL_KEY in tools/release/ferolux.nsi), opened, never created.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferolux", 0,
            KEY_QUERY_VALUE | KEY_SET_VALUE, &key)
        != ERROR_SUCCESS)
        return;
    auto text = [key](const wchar_t* name) {
        wchar_t buffer[1024];
        DWORD type = 0;
        // Registry strings may lack their terminator, so room for one character is held back. A
        // value longer than 1023 characters fails to read and counts as empty.
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS
            || type != REG_SZ)
            return QString();
        buffer[size / sizeof(wchar_t)] = L'\0';
        return QString::fromWCharArray(buffer);
    };
    const QString installed = QDir::cleanPath(QDir::fromNativeSeparators(text(L"InstallLocation")));
    if (!installed.isEmpty() && installed.compare(QDir::cleanPath(programFolder), Qt::CaseInsensitive) == 0
        && text(L"DisplayVersion") != version) {
        const std::wstring value = version.toStdWString();
        // The size is in bytes and includes the terminator: "1.2" takes (3 + 1) * 2 = 8.
        RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
            DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

} // namespace Platform
