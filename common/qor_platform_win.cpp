#include "qor_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <iterator>

#include <windows.h>
#include <shellapi.h>

namespace qor::platform {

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
    for (QString argument : arguments) {
        argument.replace(QLatin1String("\""), QLatin1String("\\\""));
        quoted << QLatin1Char('"') + argument + QLatin1Char('"');
    }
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

void ReturnFreeMemory()
{
    // The Windows heap returns freed pages by itself.
}

} // namespace qor::platform
