#include "qor_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <csignal>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::platform {

namespace {
// Like mkdir -p, every folder it makes with mode 0700; failures show at the first write.
void MakePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        MakePrivateFolder(parent);
    ::mkdir(QFile::encodeName(clean).constData(), 0700);
}
} // namespace

QString EnvironmentValue(const QString &name)
{
    const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    if (!value.isEmpty())
        return value;
    const QString home = qEnvironmentVariable("HOME");
    if (name == QLatin1String("APPDATA")) {
        // A relative XDG_CONFIG_HOME is invalid under the XDG rules and is ignored.
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!QDir::isAbsolutePath(config)) {
            if (home.isEmpty())
                return QString();
            config = home + QStringLiteral("/.config");
        }
        // On a fresh account the folder does not exist yet, and the settings below it could
        // never be written; the XDG rules create it private.
        MakePrivateFolder(config);
        return config;
    }
    if (name == QLatin1String("TEMP")) {
        const QString tmp = qEnvironmentVariable("TMPDIR");
        return tmp.isEmpty() ? QStringLiteral("/tmp") : tmp;
    }
    if (name == QLatin1String("USERPROFILE") || name == QLatin1String("HOMEPATH"))
        return home;
    return QString();
}

QString LocalPath(const QString &path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString OwnProgramPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ReadFileVersion(const QString &path)
{
    // The build leaves "\x01QORVER:<version>\x01" in every program file of ours.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray needle = QByteArrayLiteral("\x01QORVER:");
    const qint64 chunkSize = 1 << 20;
    QByteArray carry;
    while (!file.atEnd()) {
        const QByteArray data = carry + file.read(chunkSize);
        qsizetype from = 0;
        while (true) {
            const qsizetype at = data.indexOf(needle, from);
            if (at < 0)
                break;
            const qsizetype start = at + needle.size();
            const qsizetype end = data.indexOf('\x01', start);
            if (end < 0) {
                from = start;
                break;
            }
            const QByteArray version = data.mid(start, end - start);
            static const QRegularExpression valid(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"));
            if (valid.match(QString::fromLatin1(version)).hasMatch())
                return QString::fromLatin1(version);
            from = start;
        }
        carry = data.right(64);
    }
    return QString();
}

std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 maxBytes)
{
    // Non-blocking: a FIFO put where a file is expected would hold the open until a writer came.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes) {
        QByteArray bytes;
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype got = 0;
        // A file that grew meanwhile is read up to the size it had.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        content = std::move(bytes);
    }
    ::close(fd);
    return content;
}

namespace {
std::function<void()> &AbruptExitHandler()
{
    static std::function<void()> handler;
    return handler;
}

void RunAbruptExit(int status, void *)
{
    std::function<void()> handler = std::exchange(AbruptExitHandler(), {});
    if (!handler)
        return;
    handler();
    std::_Exit(status);
}
} // namespace

void OnAbruptExit(std::function<void()> handler)
{
    // Registered once, late: exit handlers run in reverse order, so this one runs while the
    // toolkit's registries made before it still stand.
    static bool registered = false;
    if (!registered && handler)
        registered = ::on_exit(&RunAbruptExit, nullptr) == 0;
    AbruptExitHandler() = std::move(handler);
}

int TaskbarHeight()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return 0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const int strip = screen->geometry().bottom() - screen->availableGeometry().bottom();
    return strip > 0 ? strip : 0;
}

bool StartElevated(const QString &program, const QStringList &arguments)
{
    if (::geteuid() == 0)
        return QProcess::startDetached(program, arguments);
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty())
        return false;
    return QProcess::startDetached(pkexec, QStringList{program} + arguments);
}

namespace {
int terminationPipe[2] = {-1, -1};

void NoteTermination(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; the main loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}
} // namespace

void OnTerminationRequest(std::function<void()> handler)
{
    if (terminationPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
            return;
        // Neither end may block: not the signal handler's write, nor a read that finds the byte taken.
        for (int fd : terminationPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char buffer[16];
        [[maybe_unused]] const ssize_t got = ::read(terminationPipe[0], buffer, sizeof buffer);
        handler();
    });
    struct sigaction action = {};
    action.sa_handler = NoteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

namespace {
int instanceLock = -1;
} // namespace

TqorInstanceLock TakeInstanceLock(const QString &path, qint64 *holder)
{
    int &held = instanceLock;
    if (holder)
        *holder = 0;
    if (held >= 0)
        return TqorInstanceLock::Taken;
    if (path.isEmpty())
        return TqorInstanceLock::Unavailable;
    // Close-on-exec: a program started from here (the updater) must not keep the lock alive.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return TqorInstanceLock::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (busy && holder) {
            char text[32] = {};
            if (::pread(fd, text, sizeof text - 1, 0) > 0)
                *holder = QByteArray(text).trimmed().toLongLong();
        }
        ::close(fd);
        return busy ? TqorInstanceLock::Held : TqorInstanceLock::Unavailable;
    }
    // The file itself stays: removing it would let a second process lock a new file while a third
    // still waits on the old one.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
    }
    held = fd;
    return TqorInstanceLock::Taken;
}

void ReleaseInstanceLock()
{
    if (instanceLock >= 0)
        ::close(instanceLock);
    instanceLock = -1;
}

void ReturnFreeMemory()
{
#if defined(__GLIBC__)
    // glibc gives back only the top of the heap by itself; a rebuilt list frees pages in the middle.
    malloc_trim(0);
#endif
}

} // namespace qor::platform
