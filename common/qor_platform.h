#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What differs between Windows and the POSIX desktops lives behind these functions; each
// platform has its own source file.
namespace qor::platform {

// An environment variable, with stand-ins on POSIX for the Windows folders
// (APPDATA, TEMP, USERPROFILE, HOMEPATH) when they are not set.
QString EnvironmentValue(const QString &name);

// A stored path uses "\" between folders; on POSIX that is a folder separator too.
QString LocalPath(const QString &path);

QString OwnProgramPath();
QString ReadFileVersion(const QString &path);

// The whole of a regular file of at most `maxBytes`; none for anything else (missing, a folder, a
// FIFO or device, which are never opened in a way that could wait, or a larger file).
std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 maxBytes);

// Runs `handler` when something calls exit() while it is set (Qt does when the display goes
// away), then ends at once with that status: the toolkit's own teardown never comes. Empty clears.
void OnAbruptExit(std::function<void()> handler);

// Height of the screen's reserved strip at the bottom (the taskbar), 0 when there is none.
int TaskbarHeight();

// Starts a program with administrator rights, arguments as a list (never through a shell).
bool StartElevated(const QString &program, const QStringList &arguments);

// Runs `handler` on the main loop when the system asks the program to end (SIGTERM, SIGINT,
// SIGHUP on POSIX), so it ends the way "Exit" does instead of dying mid-write.
void OnTerminationRequest(std::function<void()> handler);

// Ends the program with status 0: leaves every running event loop, a modal box's among them.
// A box shown at start-up ends that way before the main loop has begun, and that loop would start
// afresh: the program's entry asks TerminationRequested before it runs it.
void RequestTermination();
bool TerminationRequested();

// One program per user: a lock on the file `path` (POSIX, flock) or a named mutex (Windows), held
// until the process ends; the system lets go of it when a process dies, however it dies.
enum class TqorInstanceLock {
    Taken,      // this process holds it now
    Held,       // another process holds it
    Unavailable // it cannot be taken here at all (no safe place for the file)
};
// `holder`, when given and another process holds the lock, gets that process's id (0 when unknown).
TqorInstanceLock TakeInstanceLock(const QString &path, qint64 *holder = nullptr);
// Lets go of it before the process ends (a test that plays a program in its own process).
void ReleaseInstanceLock();

// Hands freed heap memory back to the system, so a program that idles all day keeps only what it uses.
void ReturnFreeMemory();

} // namespace qor::platform
