/*
 * Answers the program's command channel and sends commands to another program's channel. A request
 * arrives on a channel worker thread in onApplicationCommand. The three built-in commands are
 * answered there. Any other request goes first to the worker handler, then to the program handler.
 * The program handler runs on its context's thread while the worker waits on a condition variable.
 * One process-wide hook holds both handlers, the context and the closing flag. Every field of the
 * hook is read and written under its mutex, and the server's constructor and destructor switch the
 * closing flag that ends those waits.
 */
#include "qor_commands.h"

#include "qor_platform.h"
#include "qor_utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QWaitCondition>

namespace {

struct TProgramHook
{
    QMutex Mutex;
    QWaitCondition Changed;
    QPointer<QObject> Context;
    TqorProgramHandler Handler;
    TqorWorkerHandler Worker;
    bool Closing = false; // a server stops: nothing more is handed over
};

TProgramHook &Hook()
{
    // Never destroyed: a server or window that goes during the program's end still finds it.
    static TProgramHook *hook = new TProgramHook;
    return *hook;
}

// One request handed to the context's thread. The waiting worker and the posted lambda share it,
// and every flag is read and written only under the hook's mutex.
struct TProgramJob
{
    bool Started = false;
    bool Finished = false;
    bool Cancelled = false;
    bool Handled = false;
    TqorMessage Response;
};

// On a worker thread: hands the request to the context's thread and waits. A request that has begun
// runs to its end (its write is made); one not begun is dropped when the server stops, the handler
// goes or the time is up, so that a stopping server never waits for a thread that waits for it.
std::optional<TqorMessage> RunProgramCommand(const TqorMessage &aRequest)
{
    TProgramHook &hook = Hook();
    QMutexLocker lock(&hook.Mutex);
    if (!hook.Context || !hook.Handler || hook.Closing)
        return std::nullopt;
    // Held by shared_ptr so that a lambda still queued after the worker has given up finds the job
    // alive and sees Cancelled.
    auto job = std::make_shared<TProgramJob>();
    // Copied while locked, so a handler replaced or removed after this point does not change what
    // this request runs.
    const TqorProgramHandler handler = hook.Handler;
    QMetaObject::invokeMethod(
        hook.Context.data(),
        [job, handler, aRequest] {
            TProgramHook &hook = Hook();
            {
                QMutexLocker lock(&hook.Mutex);
                // The worker already returned a failure for this job, so running the handler now
                // would produce an answer nobody reads.
                if (job->Cancelled)
                    return;
                job->Started = true;
            }
            TqorMessage response;
            bool handled = false;
            try {
                handled = handler(aRequest, response);
            } catch (...) {
                // A throwing handler counts as one that did not know the command, and the worker
                // answers with a failure.
                handled = false;
            }
            QMutexLocker lock(&hook.Mutex);
            job->Finished = true;
            job->Handled = handled;
            job->Response = response;
            hook.Changed.wakeAll();
        },
        Qt::QueuedConnection);
    // Runs from the moment the request is posted, so a context busy for more than 20000 ms gets
    // its requests dropped unstarted.
    const QDeadlineTimer deadline(QOR_PROGRAM_COMMAND_MS);
    while (!job->Finished) {
        // Only a job not yet begun is abandoned; one that has begun is waited for past the
        // deadline and past closing.
        if (!job->Started && (hook.Closing || !hook.Context || deadline.hasExpired())) {
            job->Cancelled = true;
            return std::nullopt;
        }
        // Releases the mutex while waiting. The 100 ms bound lets the loop notice a deadline or a
        // destroyed context, neither of which wakes the condition.
        hook.Changed.wait(&hook.Mutex, 100);
    }
    if (!job->Handled)
        return std::nullopt;
    return job->Response;
}

// On a worker thread: the command, when the worker handler takes it.
std::optional<TqorMessage> RunWorkerCommand(const TqorMessage &aRequest)
{
    TqorWorkerHandler handler;
    {
        TProgramHook &hook = Hook();
        QMutexLocker lock(&hook.Mutex);
        if (hook.Closing || !hook.Worker)
            return std::nullopt;
        handler = hook.Worker;
    }
    // Called outside the lock because the mutex is not recursive, so the handler can call
    // ProgramCommandsClosing or SetProgramWorkerHandler without blocking on itself.
    try {
        return handler(aRequest);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<TqorMessage> RunOwnCommand(const TqorMessage &aRequest)
{
    // An empty answer from the worker handler means it did not take the command, so the program
    // handler gets the same request next.
    if (std::optional<TqorMessage> answer = RunWorkerCommand(aRequest))
        return answer;
    return RunProgramCommand(aRequest);
}

} // namespace

void SetProgramCommandHandler(QObject *aContext, TqorProgramHandler aHandler)
{
    TProgramHook &hook = Hook();
    QMutexLocker lock(&hook.Mutex);
    hook.Context = aContext;
    // A null context also drops the handler, so RunProgramCommand's check refuses new requests.
    hook.Handler = aContext ? std::move(aHandler) : TqorProgramHandler();
    // Wakes waiting workers so that unstarted jobs notice a removed context at once.
    hook.Changed.wakeAll();
}

void SetProgramWorkerHandler(TqorWorkerHandler aHandler)
{
    TProgramHook &hook = Hook();
    QMutexLocker lock(&hook.Mutex);
    hook.Worker = std::move(aHandler);
}

bool ProgramCommandsClosing()
{
    TProgramHook &hook = Hook();
    QMutexLocker lock(&hook.Mutex);
    return hook.Closing;
}

bool sendApplicationCommand(const QString &aServer, const QString &aCommand, const QStringList &aParams,
                            QStringList &aResponse)
{
    TqorMessage request;
    request.ID = NewId();
    request.SetText(QStringLiteral("Command"), aCommand);
    request.SetBytes(QStringLiteral("Params"), ListToText(aParams));
    TqorMessage response;
    if (!ChannelExchange(ChannelClientPath(aServer), request, response))
        return false;
    // "ok" is matched in any letter case. On every failure aResponse is left as the caller passed
    // it.
    if (response.Text(QStringLiteral("Result")).compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
        return false;
    aResponse = TextToList(response.Bytes(QStringLiteral("Data")));
    return true;
}

QString sendApplicationGetVersion(const QString &aServer)
{
    QStringList response;
    if (!sendApplicationCommand(aServer, QLatin1String(QOR_COMMAND_GETVERSION), QStringList(), response))
        return QString();
    return ListValue(response, QStringLiteral("version"));
}

bool sendApplicationTerminate(const QString &aServer)
{
    QStringList response;
    return sendApplicationCommand(aServer, QLatin1String(QOR_COMMAND_TERMINATE), QStringList(), response);
}

bool sendApplicationUpdate(const QString &aServer)
{
    QStringList response;
    return sendApplicationCommand(aServer, QLatin1String(QOR_COMMAND_UPDATE), QStringList(), response);
}

TqorCommandServer::TqorCommandServer(const QString &aappid)
{
    {
        QMutexLocker lock(&Hook().Mutex);
        // Cleared so that a server built after an earlier one was destroyed hands requests over
        // again.
        Hook().Closing = false;
    }
    fipcserver = std::make_unique<TqorChannelServer>();
    fipcserver->Start(aappid, &TqorCommandServer::onApplicationCommand);
}

TqorCommandServer::~TqorCommandServer()
{
    {
        QMutexLocker lock(&Hook().Mutex);
        // Set and woken before the channel server is reset, so workers waiting on unstarted jobs
        // return instead of holding up the server's teardown.
        Hook().Closing = true;
        Hook().Changed.wakeAll();
    }
    fipcserver.reset();
}

bool TqorCommandServer::IsChannelListening() const
{
    return fipcserver && fipcserver->IsListening();
}

void TqorCommandServer::onApplicationCommand(const TqorMessage &aRequest, TqorMessage &aResponse)
{
    const QString command = aRequest.Text(QStringLiteral("Command"));
    const QStringList params = TextToList(aRequest.Bytes(QStringLiteral("Params")));
    QStringList data;
    if (command == QLatin1String(QOR_COMMAND_TERMINATE))
        onApplicationCommandTerminate(params, data);
    else if (command == QLatin1String(QOR_COMMAND_UPDATE))
        onApplicationCommandUpdate(params, data);
    else if (command == QLatin1String(QOR_COMMAND_GETVERSION))
        onApplicationCommandGetVersion(params, data);
    else if (std::optional<TqorMessage> answer = RunOwnCommand(aRequest)) {
        // The handler's answer keeps all its own fields; only the ID and Result are replaced.
        aResponse = *answer;
        aResponse.ID = NewId();
        aResponse.SetText(QStringLiteral("Result"), QStringLiteral("ok"));
        return;
    }
    // Built-in commands, and commands no handler took, answer "ok" with the Data list; for an
    // untaken command that list is empty.
    aResponse = TqorMessage();
    aResponse.ID = NewId();
    aResponse.SetText(QStringLiteral("Result"), QStringLiteral("ok"));
    aResponse.SetBytes(QStringLiteral("Data"), ListToText(data));
}

void TqorCommandServer::onApplicationCommandTerminate(const QStringList &aParams, QStringList &aResponse)
{
    Q_UNUSED(aParams);
    Q_UNUSED(aResponse);
    // Posted, so the answer goes out at once and the main thread ends as after "Exit", also when the
    // answer comes while a box of the start-up waits.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { qor::platform::RequestTermination(); }, Qt::QueuedConnection);
}

void TqorCommandServer::onApplicationCommandUpdate(const QStringList &aParams, QStringList &aResponse)
{
    Q_UNUSED(aParams);
    Q_UNUSED(aResponse);
}

void TqorCommandServer::onApplicationCommandGetVersion(const QStringList &aParams, QStringList &aResponse)
{
    Q_UNUSED(aParams);
    // The only built-in command that fills the answer list.
    SetListValue(aResponse, QStringLiteral("version"), GetAppVersion());
}
