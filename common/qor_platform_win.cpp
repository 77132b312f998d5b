#include "qor_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <iterator>

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

namespace qor::platform {

namespace {
bool HasStdHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Our programs are Windows (not console) programs, so they start without a console. Started from
// one (vrila.exe add ...), they write to and read from that console; output already going to a
// pipe or a file stays there.
bool UseParentConsole()
{
    const bool input = HasStdHandle(STD_INPUT_HANDLE);
    const bool output = HasStdHandle(STD_OUTPUT_HANDLE);
    const bool errors = HasStdHandle(STD_ERROR_HANDLE);
    if ((input && output && errors) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const auto open = [](const wchar_t *name, DWORD access) {
        return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    if (!output) {
        SetStdHandle(STD_OUTPUT_HANDLE, open(L"CONOUT$", GENERIC_READ | GENERIC_WRITE));
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!errors) {
        SetStdHandle(STD_ERROR_HANDLE, open(L"CONOUT$", GENERIC_READ | GENERIC_WRITE));
        std::freopen("CONOUT$", "w", stderr);
    }
    if (!input) {
        SetStdHandle(STD_INPUT_HANDLE, open(L"CONIN$", GENERIC_READ | GENERIC_WRITE));
        std::freopen("CONIN$", "r", stdin);
    }
    return true;
}

// Before main(), so the command line's first line of output already reaches the console.
[[maybe_unused]] const bool ParentConsoleUsed = UseParentConsole();

// One argument as the C runtime's parser reads it back: in quotes, a quote escaped with a
// backslash, and backslashes doubled where they precede a quote or the closing quote.
QString QuoteArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            quoted += c;
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
            quoted += c;
        }
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}
} // namespace

QString EnvironmentValue(const QString &name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString LocalPath(const QString &path)
{
    return path;
}

QString OwnProgramPath()
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    return QString::fromWCharArray(buffer, int(length));
}

QString ReadFileVersion(const QString &path)
{
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0)
        return QString();
    QByteArray data(int(size), 0);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return QString();
    VS_FIXEDFILEINFO *info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&info), &infoSize) || !info)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(HIWORD(info->dwFileVersionMS))
        .arg(LOWORD(info->dwFileVersionMS))
        .arg(HIWORD(info->dwFileVersionLS))
        .arg(LOWORD(info->dwFileVersionLS));
}

std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(maxBytes);
}

void OnAbruptExit(std::function<void()> handler)
{
    // Windows ends a program whose display went away through the window messages, not exit().
    Q_UNUSED(handler);
}

int TaskbarHeight()
{
    HWND tray = FindWindowW(L"Shell_TrayWnd", L"");
    if (!tray)
        return 0;
    RECT rect;
    if (!GetWindowRect(tray, &rect))
        return 0;
    return rect.bottom - rect.top;
}

bool StartElevated(const QString &program, const QStringList &arguments)
{
    // ShellExecuteEx takes one parameter string; each argument is quoted for the C runtime.
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << QuoteArgument(argument);
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring parameters = quoted.join(QLatin1Char(' ')).toStdWString();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

void OnTerminationRequest(std::function<void()>)
{
    // Windows ends a session through the window messages that Qt already turns into close events.
}

namespace {
HANDLE instanceLock = nullptr;
} // namespace

TqorInstanceLock TakeInstanceLock(const QString &path, qint64 *holder)
{
    HANDLE &held = instanceLock;
    if (holder)
        *holder = 0;
    if (held)
        return TqorInstanceLock::Taken;
    if (path.isEmpty())
        return TqorInstanceLock::Unavailable;
    // A mutex of this session; Windows lets go of it when the owning process ends.
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    const std::wstring wide = (QStringLiteral("Local\\") + name).toStdWString();
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (!mutex)
        return TqorInstanceLock::Unavailable;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        held = mutex;
        return TqorInstanceLock::Taken;
    }
    CloseHandle(mutex);
    return waited == WAIT_TIMEOUT ? TqorInstanceLock::Held : TqorInstanceLock::Unavailable;
}

void ReleaseInstanceLock()
{
    if (instanceLock) {
        ReleaseMutex(instanceLock);
        CloseHandle(instanceLock);
    }
    instanceLock = nullptr;
}

void ReturnFreeMemory()
{
    // The Windows heap returns freed pages by itself.
}

} // namespace qor::platform
