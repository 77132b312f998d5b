/*
 * Runs a private radicale for tests. Start writes a user file, a rights file and a config into the
 * temporary folder, launches radicale on a free loopback port and waits until that port takes a
 * TCP connection, trying up to three ports. Kill ends the process at once but keeps the port and
 * storage, so a later Start brings the same server back. Url, StorageFolder and Log read from the
 * same folder and port that Start set up.
 */
#include "radicale_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {
void Write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// Port 0 lets the system choose a free port; the probe closes on return, so the number is only
// known free at that moment, and 0 means none could be had.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
} // namespace

RadicaleServer::RadicaleServer(const QString &user, const QString &password) : FUser(user), FPassword(password) {}

RadicaleServer::~RadicaleServer()
{
    Kill();
}

bool RadicaleServer::Start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("radicale"));
    // A missing program or temporary folder makes Start fail before anything is written.
    if (program.isEmpty() || !FDir.isValid())
        return false;
    // A server that is already running is left as it is, with its port and configuration.
    if (Running())
        return true;
    const QString root = FDir.path();
    // One user:password line, read as plain text because the configuration below sets
    // htpasswd_encryption to plain.
    Write(root + "/users", (FUser + ':' + FPassword + '\n').toUtf8());
    // Each user reads and writes below their own principal collection, as a hosted server allows.
    Write(root + "/rights", "[root]\nuser: .+\ncollection:\npermissions: R\n\n"
                            "[principal]\nuser: .+\ncollection: {user}\npermissions: RW\n\n"
                            "[calendars]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n");
    // A port once chosen is kept, so a restarted server answers at the same address.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first attempt keeps a port from an earlier Start, so a server brought back after
        // Kill keeps its URL; later attempts draw a new port.
        if (FPort == 0 || attempt > 0)
            FPort = FreePort();
        if (FPort == 0)
            return false;
        // Without login, auth type none takes any user name and authenticated rights let it read
        // and write everything; with login, the users and rights files written above apply.
        const QString access = !FLogin ? QStringLiteral("[auth]\ntype = none\n[rights]\ntype = authenticated\n")
                                       : QStringLiteral("[auth]\ntype = htpasswd\nhtpasswd_filename = %1/users\n"
                                                        "htpasswd_encryption = plain\ndelay = 0\n"
                                                        "[rights]\ntype = from_file\nfile = %1/rights\n")
                                             .arg(root);
        Write(root + "/config", (QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n").arg(FPort) + access +
                                 QStringLiteral("[storage]\nfilesystem_folder = %1/storage\n[logging]\nlevel = warning\n").arg(root))
                                    .toUtf8());
        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::MergedChannels);
        // Output is appended, so the log keeps what every earlier run of the server printed.
        FProcess->setStandardOutputFile(root + "/radicale.log", QIODevice::Append);
        FProcess->start(program, {QStringLiteral("--config"), root + "/config"});
        if (!FProcess->waitForStarted(5000))
            return false;
        // Up to fifteen seconds for the port to accept a connection, checked about every 250 ms; a
        // server that exits ends the wait at once.
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && FProcess->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, FPort);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        // Not up: the port may have been taken meanwhile; try another.
        Kill();
    }
    // Three attempts passed without a listening server.
    return false;
}

void RadicaleServer::Kill()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        // kill rather than terminate, so radicale ends without shutting down, as in a crash.
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
    // Dropping the process makes Running false and lets the next Start make a new one.
    FProcess.reset();
}

bool RadicaleServer::Running() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

QString RadicaleServer::Url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(FPort);
}

QString RadicaleServer::StorageFolder() const
{
    // radicale's filesystem storage keeps each user's collections below collection-root in the
    // storage folder set in the config.
    return FDir.path() + "/storage/collection-root/" + FUser;
}

QString RadicaleServer::Log() const
{
    QFile file(FDir.path() + "/radicale.log");
    // Empty when the log cannot be opened, as before the first Start.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
