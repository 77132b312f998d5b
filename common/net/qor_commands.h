#pragma once

#include "qor_channel.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QObject;

inline constexpr char QOR_COMMAND_TERMINATE[] = "qor_command_terminate";
inline constexpr char QOR_COMMAND_UPDATE[] = "qor_command_update";
inline constexpr char QOR_COMMAND_GETVERSION[] = "qor_command_getversion";

// The commands the two programs send each other over the command channel.

// Sending side: each command opens a connection of its own and needs no server here. It blocks
// the calling thread for the connection (QOR_CHANNEL_CONNECT_MS at most) and the exchange; any
// thread will do.
bool sendApplicationCommand(const QString &aServer, const QString &aCommand, const QStringList &aParams,
                            QStringList &aResponse);
// The version of the program listening under aServer; empty on any failure.
QString sendApplicationGetVersion(const QString &aServer);
bool sendApplicationTerminate(const QString &aServer);
bool sendApplicationUpdate(const QString &aServer);

// Commands of the program's own, beyond the three: aHandler runs on aContext's thread (the window's),
// while the channel's worker waits for its answer; it returns false for a command it does not know.
// A request that the context cannot take up before the server stops, or within
// QOR_PROGRAM_COMMAND_MS, is not run and answers with a failure. One handler per process; a null
// context removes it.
using TqorProgramHandler = std::function<bool(const TqorMessage &aRequest, TqorMessage &aResponse)>;
inline constexpr int QOR_PROGRAM_COMMAND_MS = 20000;
void SetProgramCommandHandler(QObject *aContext, TqorProgramHandler aHandler);

// Commands answered on the channel's worker thread itself, asked before the handler above: for one
// that waits long (for the network, say) while the window goes on. It returns nothing for a command
// it does not take, and watches ProgramCommandsClosing() while it waits, as a stopping server waits
// for it. Any thread; an empty handler removes it.
using TqorWorkerHandler = std::function<std::optional<TqorMessage>(const TqorMessage &aRequest)>;
void SetProgramWorkerHandler(TqorWorkerHandler aHandler);
// True once a command server stops: waiting workers answer now.
bool ProgramCommandsClosing();

// Receiving side: listens under the program's application id from construction to destruction.
// Requests are handled on the channel's worker threads, so the handlers touch no window and no
// state of the program.
class TqorCommandServer
{
public:
    explicit TqorCommandServer(const QString &aappid);
    ~TqorCommandServer();

    // False when another live program holds the name or no safe place exists for the channel.
    bool IsChannelListening() const;

    static void onApplicationCommand(const TqorMessage &aRequest, TqorMessage &aResponse);
    static void onApplicationCommandTerminate(const QStringList &aParams, QStringList &aResponse);
    static void onApplicationCommandUpdate(const QStringList &aParams, QStringList &aResponse);
    static void onApplicationCommandGetVersion(const QStringList &aParams, QStringList &aResponse);

private:
    std::unique_ptr<TqorChannelServer> fipcserver;
};
