#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// One request or response of the command channel: an ID and named text or byte values.
// An empty value is not carried; reading a missing value gives empty text or no bytes.
class TqorMessage
{
public:
    QString ID;

    void SetText(const QString &aName, const QString &aText);
    void SetBytes(const QString &aName, const QByteArray &aBytes);
    QString Text(const QString &aName) const;
    QByteArray Bytes(const QString &aName) const;
    bool Carries(const QString &aName) const { return FValues.contains(aName); }

    // The payload of one frame, and back; nullopt for anything malformed.
    QByteArray Encode() const;
    static std::optional<TqorMessage> Decode(const QByteArray &aPayload);

private:
    struct Value
    {
        bool isBytes = false;
        QByteArray data;
    };
    QMap<QString, Value> FValues;
};

// Frames are a 4-byte big-endian payload length and the payload; larger ones are refused.
inline constexpr quint32 QOR_CHANNEL_MAX_FRAME = 1024 * 1024;
QByteArray FrameMessage(const TqorMessage &aMessage);

// What the bytes received so far on a connection come to. A connection carries one message:
// a frame followed by anything at all is bad, and so is a frame over the limit.
enum class TqorFrameRead { Incomplete, Message, Bad };
// Needs no connection: any bytes will do. aMessage is set only for TqorFrameRead::Message.
TqorFrameRead ReadFrame(const QByteArray &aReceived, TqorMessage &aMessage);

// List text: entries each ending in CR LF, in the system's 8-bit code page; a byte-order mark
// at the start selects the encoding when reading.
QByteArray ListToText(const QStringList &aList);
QStringList TextToList(const QByteArray &aText);
QString ListValue(const QStringList &aList, const QString &aName); // "name=value" entries
void SetListValue(QStringList &aList, const QString &aName, const QString &aValue);

// Where the socket of a server of this user lives (POSIX: a full path in the user's runtime
// folder, or in a private folder of ours; Windows: the pipe name). Empty when no safe place exists.
QString ChannelServerPath(const QString &aServer);
// Where a client looks for aServer. Run elevated through pkexec or sudo, that is the server of
// the user who started us, and only when that user owns the folder and the socket.
QString ChannelClientPath(const QString &aServer);

// The file (POSIX) or name (Windows) of the lock that keeps a second program from serving aServer,
// beside its socket; empty when no safe place exists.
QString InstanceLockPath(const QString &aServer);

// Whether a server listens under aServer. Absent only when nothing could answer there (no
// socket, or one nobody listens on); Unknown when that cannot be told (no answer in time).
enum class TqorServerPresence { Listening, Absent, Unknown };
TqorServerPresence ProbeChannelServer(const QString &aServer, int aConnectMs);

inline constexpr int QOR_CHANNEL_CONNECT_MS = 5000;
inline constexpr int QOR_CHANNEL_RESPONSE_MS = 30000;

// One exchange: connect, send aRequest, read one response. False when nothing listens, the
// connection is not made within aConnectMs, or no complete, valid response comes within aResponseMs.
// aConnected, when given, tells whether the request may have reached a server (a connection was made).
bool ChannelExchange(const QString &aPath, const TqorMessage &aRequest, TqorMessage &aResponse,
                     int aConnectMs = QOR_CHANNEL_CONNECT_MS, int aResponseMs = QOR_CHANNEL_RESPONSE_MS,
                     bool *aConnected = nullptr);

// Inside a handler, on its worker thread: true once the request's sender has gone (closed its
// connection, pressed Ctrl+C), so that a handler that waits long can give up. False elsewhere.
bool ChannelCallerLeft();

// The listening side. Connections are served on a thread of its own, requests handed to the
// handler on worker threads, one for each connection being answered, so that a handler that waits
// long never holds up another request; the handler must touch no window. Only processes of this
// user (and the administrator, as which the updater runs) are answered.
class TqorChannelServer : public QObject
{
    Q_OBJECT
public:
    using THandler = std::function<void(const TqorMessage &aRequest, TqorMessage &aResponse)>;

    explicit TqorChannelServer(QObject *aParent = nullptr);
    ~TqorChannelServer() override;

    // False when no safe place exists or another live server holds the name; a socket left
    // behind by a server that is gone is removed.
    bool Start(const QString &aServer, THandler aHandler);
    void Stop();
    bool IsListening() const { return FListening; }

private:
    class TCore;
    std::unique_ptr<QThread> FThread;
    TCore *FCore = nullptr;
    bool FListening = false;
};
