/*
 * Carries one command message per local-socket connection: a message is encoded as a magic prefix,
 * an ID and typed named values, then framed with a 4-byte big-endian length. On POSIX the socket
 * lives in a folder only its owner can enter, and a client run through pkexec or sudo looks in the
 * invoking user's folder instead. ChannelExchange does one blocking round trip; ProbeChannelServer
 * only connects to tell whether a server answers. TqorChannelServer runs a TCore on its own
 * thread, which accepts and limits connections, reads one frame from each and hands it to the
 * handler on a thread pool. The answer is queued back to the core thread to be written; Stop must
 * drain the pool before the thread ends.
 */
#include "qor_channel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <atomic>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Every payload starts with these bytes; Decode refuses one that does not, before reading anything
// else.
const QByteArray Magic = QByteArrayLiteral("QOR1");
// Decode rejects a larger value count at once, before reading any value.
constexpr quint32 MaxValues = 256;
// Used both as the pool's thread limit and as the cap on live connections, so each accepted
// connection can have its own worker.
constexpr int MaxConnections = 64;
// A client that connects and then stays silent must not hold its connection for ever; when
// connections run short, the longest waiting of those still silent goes first.
constexpr int IdleMs = 30000;

// Writes four bytes, most significant first: 5 becomes 00 00 00 05.
void PutU32(QByteArray &out, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    out.append(raw, 4);
}

// A block is its byte count as a 4-byte length followed by the bytes; the reader checks that count
// against what is left.
void PutBlock(QByteArray &out, const QByteArray &block)
{
    PutU32(out, static_cast<quint32>(block.size()));
    out.append(block);
}

// Reads a payload strictly: every length is checked against what is left.
struct TReader
{
    // Held by reference: a reader must not outlive the payload it reads.
    const QByteArray &data;
    qsizetype pos = 0;
    // Once false it stays false and every later read gives 0 or empty, so a caller can read
    // several fields and check once.
    bool ok = true;

    quint32 U32()
    {
        // Written as a subtraction from what is left, since pos never passes the size.
        if (!ok || data.size() - pos < 4) {
            ok = false;
            return 0;
        }
        const quint32 value = qFromBigEndian<quint32>(data.constData() + pos);
        pos += 4;
        return value;
    }
    QByteArray Block()
    {
        const quint32 size = U32();
        // Widened to 64 bits so a length near 4 GB still compares correctly; with 3 bytes left, a
        // length of 10 fails.
        if (!ok || static_cast<quint64>(data.size() - pos) < size) {
            ok = false;
            return QByteArray();
        }
        const QByteArray block = data.mid(pos, size);
        pos += size;
        return block;
    }
    quint8 Byte()
    {
        if (!ok || pos >= data.size()) {
            ok = false;
            return 0;
        }
        return static_cast<quint8>(data.at(pos++));
    }
};

#ifndef Q_OS_WIN
// A folder only its owner can enter, owned by aUid and not a link to somewhere else.
bool IsPrivateFolder(const QString &aPath, uid_t aUid)
{
    struct stat info;
    // lstat does not follow links, so a symlink fails the S_ISDIR test below even if it points at
    // a private folder.
    if (aPath.isEmpty() || ::lstat(QFile::encodeName(aPath).constData(), &info) != 0)
        return false;
    // 077 covers every group and other permission bit: 0700 passes, 0750 fails.
    return S_ISDIR(info.st_mode) && info.st_uid == aUid && (info.st_mode & 077) == 0;
}

bool IsSocketOf(const QString &aPath, uid_t aUid)
{
    struct stat info;
    if (::lstat(QFile::encodeName(aPath).constData(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == aUid;
}

QString FallbackFolder(uid_t aUid)
{
    return QDir::tempPath() + QStringLiteral("/qor-%1").arg(aUid);
}

QString OwnRuntimeFolder()
{
    // The effective user, so a process run as root looks in root's folders here.
    const uid_t uid = ::geteuid();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime, uid))
        return runtime;
    const QString fallback = FallbackFolder(uid);
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    return IsPrivateFolder(fallback, uid) ? fallback : QString();
}

// The socket's folder keeps other users out already; the peer's own user is checked as well, so
// that a folder opened up by mistake lets no one else command the program.
bool IsOwnPeer(qintptr aDescriptor)
{
#ifdef SO_PEERCRED
    struct ucred peer;
    socklen_t size = sizeof(peer);
    if (::getsockopt(static_cast<int>(aDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    // Root is answered as well as this user.
    return peer.uid == ::geteuid() || peer.uid == 0;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(aDescriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid() || uid == 0;
#endif
}

// The user who ran us through pkexec or sudo; -1 when we were not started that way.
long InvokingUid()
{
    // Only a process running as root can have been started this way.
    if (::geteuid() != 0)
        return -1;
    for (const char *name : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        // A value that is not a number, or is 0, is passed over and the next variable tried.
        const long uid = qEnvironmentVariable(name).toLong(&ok);
        if (ok && uid > 0)
            return uid;
    }
    return -1;
}
#endif

} // namespace

// An empty text removes the name, so an empty value is never stored or encoded.
void TqorMessage::SetText(const QString &aName, const QString &aText)
{
    if (aText.isEmpty())
        FValues.remove(aName);
    else
        FValues.insert(aName, Value{false, aText.toUtf8()});
}

void TqorMessage::SetBytes(const QString &aName, const QByteArray &aBytes)
{
    if (aBytes.isEmpty())
        FValues.remove(aName);
    else
        FValues.insert(aName, Value{true, aBytes});
}

QString TqorMessage::Text(const QString &aName) const
{
    const auto it = FValues.constFind(aName);
    // A missing name gives a null QString.
    return it == FValues.cend() ? QString() : QString::fromUtf8(it->data);
}

QByteArray TqorMessage::Bytes(const QString &aName) const
{
    const auto it = FValues.constFind(aName);
    return it == FValues.cend() ? QByteArray() : it->data;
}

QByteArray TqorMessage::Encode() const
{
    // Layout after the magic: ID block, value count, then for each value a kind byte (1 bytes, 0
    // text), name block and data block. QMap order makes it sorted by name; an ID "x" with no
    // values is 13 bytes.
    QByteArray out = Magic;
    PutBlock(out, ID.toUtf8());
    PutU32(out, static_cast<quint32>(FValues.size()));
    for (auto it = FValues.cbegin(); it != FValues.cend(); ++it) {
        out.append(char(it->isBytes ? 1 : 0));
        PutBlock(out, it.key().toUtf8());
        PutBlock(out, it->data);
    }
    return out;
}

std::optional<TqorMessage> TqorMessage::Decode(const QByteArray &aPayload)
{
    if (!aPayload.startsWith(Magic))
        return std::nullopt;
    // Reading starts right after the magic.
    TReader in{aPayload, Magic.size()};
    TqorMessage message;
    message.ID = QString::fromUtf8(in.Block());
    const quint32 count = in.U32();
    if (!in.ok || count > MaxValues)
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        const quint8 kind = in.Byte();
        const QString name = QString::fromUtf8(in.Block());
        const QByteArray data = in.Block();
        // An unknown kind, an empty name or a name seen twice makes the whole payload malformed.
        if (!in.ok || kind > 1 || name.isEmpty() || message.FValues.contains(name))
            return std::nullopt;
        // Empty data is accepted but not stored, matching SetText and SetBytes.
        if (!data.isEmpty())
            message.FValues.insert(name, Value{kind == 1, data});
    }
    // Bytes left after the last value make the payload bad.
    if (!in.ok || in.pos != aPayload.size())
        return std::nullopt;
    return message;
}

QByteArray FrameMessage(const TqorMessage &aMessage)
{
    QByteArray frame;
    PutBlock(frame, aMessage.Encode());
    return frame;
}

TqorFrameRead ReadFrame(const QByteArray &aReceived, TqorMessage &aMessage)
{
    // The length alone is checked before waiting for the rest, so a forged huge length is refused
    // after only 4 bytes.
    if (aReceived.size() < 4)
        return TqorFrameRead::Incomplete;
    const quint32 size = qFromBigEndian<quint32>(aReceived.constData());
    const quint64 whole = 4ull + size;
    // More bytes than one frame is bad because a connection carries one message: with a length of
    // 10, 12 bytes are incomplete, 14 a message, 15 bad.
    if (size > QOR_CHANNEL_MAX_FRAME || static_cast<quint64>(aReceived.size()) > whole)
        return TqorFrameRead::Bad;
    if (static_cast<quint64>(aReceived.size()) < whole)
        return TqorFrameRead::Incomplete;
    auto message = TqorMessage::Decode(aReceived.mid(4, size));
    if (!message)
        return TqorFrameRead::Bad;
    aMessage = std::move(*message);
    return TqorFrameRead::Message;
}

QByteArray ListToText(const QStringList &aList)
{
    if (aList.isEmpty())
        return QByteArray();
    QStringEncoder encode(QStringConverter::System);
    // Every entry, the last included, ends in CR LF; an empty list gives no bytes at all.
    return encode(aList.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QStringList TextToList(const QByteArray &aText)
{
    const auto bom = QStringConverter::encodingForData(aText);
    QStringDecoder decode(bom ? *bom : QStringConverter::System);
    QString text = decode(aText);
    // Only one trailing line ending is removed: "a\r\n\r\n" gives the entries "a" and an empty
    // one, while "a\r\nb\r\n" gives two.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.isEmpty())
        return QStringList();
    QStringList list = text.split(QLatin1Char('\n'));
    for (QString &entry : list)
        if (entry.endsWith(QLatin1Char('\r')))
            entry.chop(1);
    return list;
}

QString ListValue(const QStringList &aList, const QString &aName)
{
    // Names match without regard to case and the first match wins; a missing name and an empty
    // value both give empty text.
    const QString prefix = aName + QLatin1Char('=');
    for (const QString &entry : aList)
        if (entry.startsWith(prefix, Qt::CaseInsensitive))
            return entry.mid(prefix.size());
    return QString();
}

void SetListValue(QStringList &aList, const QString &aName, const QString &aValue)
{
    const QString prefix = aName + QLatin1Char('=');
    // Only the first matching entry is replaced or, for an empty value, removed; the replaced
    // entry takes aName's spelling of the name.
    for (qsizetype i = 0; i < aList.size(); ++i) {
        if (aList[i].startsWith(prefix, Qt::CaseInsensitive)) {
            if (aValue.isEmpty())
                aList.removeAt(i);
            else
                aList[i] = prefix + aValue;
            return;
        }
    }
    if (!aValue.isEmpty())
        aList << prefix + aValue;
}

QString ChannelServerPath(const QString &aServer)
{
    // A slash or backslash could lead outside the folder, so such names have no path.
    if (aServer.isEmpty() || aServer.contains(QLatin1Char('/')) || aServer.contains(QLatin1Char('\\')))
        return QString();
#ifdef Q_OS_WIN
    return aServer;
#else
    const QString folder = OwnRuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + aServer;
#endif
}

QString ChannelClientPath(const QString &aServer)
{
#ifndef Q_OS_WIN
    const long invoking = InvokingUid();
    // Elevated: the invoking user's folders are searched, never our own.
    if (invoking > 0) {
        if (aServer.isEmpty() || aServer.contains(QLatin1Char('/')))
            return QString();
        const uid_t uid = static_cast<uid_t>(invoking);
        // The first place where the folder is private to that user and holds a socket that user
        // owns is used.
        for (const QString &folder : {QStringLiteral("/run/user/%1").arg(uid), FallbackFolder(uid)}) {
            const QString path = folder + QLatin1Char('/') + aServer;
            if (IsPrivateFolder(folder, uid) && IsSocketOf(path, uid))
                return path;
        }
        return QString();
    }
#endif
    return ChannelServerPath(aServer);
}

QString InstanceLockPath(const QString &aServer)
{
    const QString path = ChannelServerPath(aServer);
    return path.isEmpty() ? QString() : path + QStringLiteral(".lock");
}

namespace {
// Set by a pool worker only while it runs a handler; workers are reused, so it is cleared
// afterwards.
thread_local const std::atomic_bool *currentCallerLeft = nullptr;
} // namespace

bool ChannelCallerLeft()
{
    // Outside a handler the pointer is null, so this is false.
    return currentCallerLeft && currentCallerLeft->load();
}

TqorServerPresence ProbeChannelServer(const QString &aServer, int aConnectMs)
{
    const QString path = ChannelClientPath(aServer);
    if (path.isEmpty()) {
#ifndef Q_OS_WIN
        // Elevated, the path is found only while the user's socket is there: with it gone from
        // every place it may lie, the user's program has ended.
        const long invoking = InvokingUid();
        // Any entry of that name in a private folder leaves the answer Unknown; private folders
        // with no entry give Absent; no private folder at all gives Unknown.
        if (invoking > 0 && !aServer.isEmpty() && !aServer.contains(QLatin1Char('/'))) {
            const uid_t uid = static_cast<uid_t>(invoking);
            bool anyFolder = false;
            for (const QString &folder : {QStringLiteral("/run/user/%1").arg(uid), FallbackFolder(uid)}) {
                if (!IsPrivateFolder(folder, uid))
                    continue;
                anyFolder = true;
                struct stat info;
                if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + aServer).constData(), &info) == 0)
                    return TqorServerPresence::Unknown;
            }
            return anyFolder ? TqorServerPresence::Absent : TqorServerPresence::Unknown;
        }
#endif
        return TqorServerPresence::Unknown;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(aConnectMs)) {
        socket.abort();
        return TqorServerPresence::Listening;
    }
    // Not found or refused means nothing listens there; a timeout or other error cannot tell.
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
    case QLocalSocket::ConnectionRefusedError:
        return TqorServerPresence::Absent;
    default:
        return TqorServerPresence::Unknown;
    }
}

bool ChannelExchange(const QString &aPath, const TqorMessage &aRequest, TqorMessage &aResponse, int aConnectMs,
                     int aResponseMs, bool *aConnected)
{
    if (aConnected)
        *aConnected = false;
    if (aPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(aPath);
    if (!socket.waitForConnected(aConnectMs))
        return false;
    if (aConnected)
        *aConnected = true;
    // The deadline starts once connected and covers both sending and reading the response.
    const QDeadlineTimer deadline(aResponseMs);
    socket.write(FrameMessage(aRequest));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            socket.abort();
            return false;
        }
    QByteArray buffer;
    while (true) {
        // Each pass adds what arrived and tries to parse the whole buffer, since a frame may come
        // in pieces.
        buffer += socket.readAll();
        TqorMessage response;
        const TqorFrameRead read = ReadFrame(buffer, response);
        if (read == TqorFrameRead::Message) {
            socket.disconnectFromServer();
            aResponse = response;
            return true;
        }
        if (read == TqorFrameRead::Bad || deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) {
            socket.abort();
            return false;
        }
        // A failed wait alone is not the end: bytes may still be buffered after the server
        // disconnected, and the next pass reads them.
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())) && socket.bytesAvailable() == 0
            && (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)) {
            socket.abort();
            return false;
        }
    }
}

class TqorChannelServer::TCore : public QObject
{
public:
    // The QLocalServer is a child of TCore, so it moves with it to the core thread.
    explicit TCore(THandler handler) : FHandler(std::move(handler)), FServer(new QLocalServer(this))
    {
        // Every connection being answered may have a worker: one that waits (a sync on a silent
        // server) never holds up another.
        FPool.setMaxThreadCount(MaxConnections);
    }

    bool Listen(const QString &path)
    {
        // Removes a leftover socket file; Start has already checked that nobody answers on it.
        QLocalServer::removeServer(path);
        FServer->setSocketOptions(QLocalServer::UserAccessOption);
        if (!FServer->listen(path))
            return false;
        connect(FServer, &QLocalServer::newConnection, this, &TCore::Accept);
        return true;
    }

    void Close() { FServer->close(); }

    // Answers already handed over still go out: a terminate's answer races the quit it causes.
    void Flush()
    {
        // Waits up to a second for each blocked write, then moves on to the next socket.
        for (QLocalSocket *socket : findChildren<QLocalSocket *>())
            while (socket->state() != QLocalSocket::UnconnectedState && socket->bytesToWrite() > 0)
                if (!socket->waitForBytesWritten(1000))
                    break;
    }
    QThreadPool &Pool() { return FPool; }

private:
    void Accept()
    {
        while (QLocalSocket *socket = FServer->nextPendingConnection()) {
            // Deletion on disconnect fires the destroyed handler below, which takes the socket off
            // the counts.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
#ifndef Q_OS_WIN
            if (!IsOwnPeer(socket->socketDescriptor())) {
                Drop(socket);
                continue;
            }
#endif
            if (FLive.size() >= MaxConnections) {
                // Silent connections must not lock the others out: the longest silent one
                // makes room. Only when every connection is being answered is the new one refused.
                if (FWaiting.isEmpty()) {
                    Drop(socket);
                    continue;
                }
                // Released before Drop, since Drop only schedules deletion and the socket would
                // otherwise still count against the limit.
                QLocalSocket *oldest = FWaiting.first();
                Release(oldest);
                Drop(oldest);
            }
            FLive.insert(socket);
            FWaiting.append(socket);
            connect(socket, &QObject::destroyed, this, [this, socket] { Release(socket); });
            // A child of the socket: deleted with it, and found again by findChild when the answer
            // is written.
            auto *idle = new QTimer(socket);
            idle->setSingleShot(true);
            connect(idle, &QTimer::timeout, socket, [socket] { Drop(socket); });
            idle->start(IdleMs);
            // Shared by this connection's readyRead calls, so partial frames accumulate across
            // them.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, idle] {
                *buffer += socket->readAll();
                TqorMessage request;
                switch (ReadFrame(*buffer, request)) {
                case TqorFrameRead::Incomplete:
                    return;
                case TqorFrameRead::Bad:
                    Drop(socket);
                    return;
                case TqorFrameRead::Message:
                    break;
                }
                // One request per connection; anything after it is not read.
                disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
                FWaiting.removeOne(socket);
                // The handler bounds its own time (a sync may take minutes): the answer is not cut off.
                idle->stop();
                Serve(request, socket);
            });
        }
    }

    // The socket no longer counts against the limit (it is gone or on its way).
    void Release(QLocalSocket *socket)
    {
        FLive.remove(socket);
        FWaiting.removeOne(socket);
    }

    void Serve(const TqorMessage &request, QLocalSocket *socket)
    {
        // The worker may finish after the socket is gone; the QPointer becomes null then.
        QPointer<QLocalSocket> target(socket);
        const THandler handler = FHandler;
        auto left = std::make_shared<std::atomic_bool>(false);
        // Either a disconnect or the socket's deletion marks the caller gone; the flag is atomic
        // because the worker thread reads it.
        connect(socket, &QLocalSocket::disconnected, this, [left] { *left = true; });
        connect(socket, &QObject::destroyed, this, [left] { *left = true; });
        FPool.start([this, handler, request, target, left] {
            TqorMessage response;
            // Points this worker thread at the flag for the handler's duration only.
            currentCallerLeft = left.get();
            try {
                handler(request, response);
                currentCallerLeft = nullptr;
            } catch (...) {
                currentCallerLeft = nullptr;
                // A failing handler answers nothing; the sender sees a broken exchange.
                QMetaObject::invokeMethod(this, [target] { if (target) Drop(target); }, Qt::QueuedConnection);
                return;
            }
            const QByteArray frame = FrameMessage(response);
            QMetaObject::invokeMethod(
                this,
                [target, frame] {
                    if (!target)
                        return;
                    // A client that does not read its answer does not hold the connection for ever.
                    if (QTimer *idle = target->findChild<QTimer *>())
                        idle->start(IdleMs);
                    target->write(frame);
                    target->flush();
                    // Closes once the pending bytes are written, not at once like abort.
                    target->disconnectFromServer();
                },
                Qt::QueuedConnection);
        });
    }

    static void Drop(QLocalSocket *socket)
    {
        // abort drops unsent data immediately; deletion waits for the event loop.
        socket->abort();
        socket->deleteLater();
    }

    THandler FHandler;
    QLocalServer *FServer;
    QThreadPool FPool;
    QSet<QLocalSocket *> FLive;
    // Connections still to send their request, oldest first.
    QList<QLocalSocket *> FWaiting;
};

TqorChannelServer::TqorChannelServer(QObject *aParent) : QObject(aParent) {}

// Stop runs the full drain, so answers already computed are still written.
TqorChannelServer::~TqorChannelServer()
{
    Stop();
}

bool TqorChannelServer::Start(const QString &aServer, THandler aHandler)
{
    // Any earlier server is stopped first, so Start can be called again.
    Stop();
    const QString path = ChannelServerPath(aServer);
    if (path.isEmpty())
        return false;
    {
        // A live server keeps its name; only a socket nobody answers on is taken over.
        QLocalSocket probe;
        probe.connectToServer(path);
        // A server answering within a second keeps its name.
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return false;
        }
    }
    FThread = std::make_unique<QThread>();
    FThread->setObjectName(QStringLiteral("qor channel ") + aServer);
    FCore = new TCore(std::move(aHandler));
    FCore->moveToThread(FThread.get());
    // The core is deleted on its own thread once that thread's loop ends.
    connect(FThread.get(), &QThread::finished, FCore, &QObject::deleteLater);
    FThread->start();
    bool listening = false;
    TCore *core = FCore;
    // Blocking, so listening is set before it is read below; capturing it by reference is only
    // valid because of that.
    QMetaObject::invokeMethod(FCore, [core, path, &listening] { listening = core->Listen(path); },
                              Qt::BlockingQueuedConnection);
    if (!listening) {
        Stop();
        return false;
    }
    FListening = true;
    return true;
}

void TqorChannelServer::Stop()
{
    if (!FThread)
        return;
    TCore *core = FCore;
    // Closed first, so no new connection reaches the pool while it drains.
    QMetaObject::invokeMethod(FCore, [core] { core->Close(); }, Qt::BlockingQueuedConnection);
    // After this every handler has finished and queued its write, so the Flush queued next runs
    // after all of them.
    FCore->Pool().waitForDone();
    // Runs after every write the finished handlers queued.
    QMetaObject::invokeMethod(FCore, [core] { core->Flush(); }, Qt::BlockingQueuedConnection);
    FThread->quit();
    FThread->wait();
    FThread.reset();
    FCore = nullptr;
    FListening = false;
}
