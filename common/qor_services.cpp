/*
 * Links a running program to an update web service and to a local command channel. The constructor
 * starts a channel server whose handler routes each request to onApplicationCommand. It also
 * starts a one-minute timer that drives syncWithServer, which sends a run notification once a day.
 * Update checks go through a GetQOR proxy bound to FCallLimits, and their answer is parsed by
 * SplitUpdateAnswer. The process holds one instance: createServices makes it, getServices hands it
 * out and freeServices destroys it, at the latest on aboutToQuit.
 */
#include "qor_services.h"

#include "qor_clock.h"
#include "qor_platform.h"
#include "qor_soap.h"
#include "qor_utils.h"

#include <QCoreApplication>
#include <QTimer>
#include <limits>

namespace {

// The process's instance. getServices returns null before createServices and after freeServices.
std::unique_ptr<TqorServices> services;

#ifdef Q_OS_WIN
const QString UpdaterFileName = QStringLiteral("updater.exe");
#else
const QString UpdaterFileName = QStringLiteral("updater");
#endif

// Milliseconds per hour, used to turn the time since the last sync into whole hours.
constexpr qint64 HourMs = 3600000;

} // namespace

// Worked example: the answer OK;"a""b" c gives the items OK, a"b and c. An empty or all-blank
// answer gives an empty list.
QStringList SplitUpdateAnswer(const QString &aAnswer)
{
    const QChar delimiter = QLatin1Char(';');
    const QChar quote = QLatin1Char('"');
    const qsizetype end = aAnswer.size();
    // Code units up to 32 are spaces and control characters. The bound check makes this false past
    // the end, so the skip loops stop there.
    auto blank = [&](qsizetype at) { return at < end && aAnswer.at(at).unicode() <= 32; };
    QStringList items;
    qsizetype p = 0;
    while (blank(p))
        ++p;
    while (p < end) {
        QString item;
        if (aAnswer.at(p) == quote) {
            // Two quotes in a row inside a quoted item stand for one.
            ++p;
            while (p < end) {
                if (aAnswer.at(p) == quote) {
                    if (p + 1 < end && aAnswer.at(p + 1) == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                // A quote that is never closed takes the rest of the answer into the item.
                item += aAnswer.at(p++);
            }
        } else {
            const qsizetype start = p;
            // A quote in the middle of an unquoted item stays part of it. Two delimiters in a row
            // yield an empty item here.
            while (p < end && aAnswer.at(p).unicode() > 32 && aAnswer.at(p) != delimiter)
                ++p;
            item = aAnswer.mid(start, p - start);
        }
        items << item;
        while (blank(p))
            ++p;
        if (p < end && aAnswer.at(p) == delimiter) {
            // A delimiter as the very last character adds an empty final item, so "OK;" gives OK
            // and an empty item. "OK; " with a trailing blank gives only OK.
            if (p + 1 == end)
                items << QString();
            do
                ++p;
            while (blank(p));
        }
    }
    return items;
}

// The first sync runs one timer interval after construction, not at once. Requests arrive on the
// channel's threads, while the timer fires on this object's thread.
TqorServices::TqorServices(const QString &aappid, const QString &aappversion, const QString &aConfigFolder)
    : appid(aappid), appversion(aappversion), FUpdateHost(::UpdateHost(aConfigFolder))
{
    fipcserver = std::make_unique<TqorChannelServer>();
    fipcserver->Start(appid, [this](const TqorMessage &aRequest, TqorMessage &aResponse) {
        onApplicationCommand(aRequest, aResponse);
    });
    fsynchronization = new QTimer(this);
    fsynchronization->setInterval(60000);
    connect(fsynchronization, &QTimer::timeout, this, &TqorServices::syncWithServer);
    fsynchronization->start();
}

TqorServices::~TqorServices()
{
    // The timer goes first, so no sync can start while the channel server is being released.
    delete fsynchronization;
    fsynchronization = nullptr;
    fipcserver.reset();
}

bool TqorServices::IsChannelListening() const
{
    return fipcserver && fipcserver->IsListening();
}

QString TqorServices::QORAddress() const
{
    return DefaultQORAddress(FUpdateHost);
}

// Both outputs are cleared first, so every early return and every thrown error leaves them empty.
// Empty arguments fall back to this object's own appid and appversion. Errors of the proxy call
// are not caught here.
TqorServicesUpdateState TqorServices::callCheckForUpdates(QString aappid, QString aappversion, QString &aupdate_url,
                                                          QString &aupdate_version)
{
    aupdate_url.clear();
    aupdate_version.clear();
    // Without a host nothing may go over the network, not even to a default.
    if (FUpdateHost.isEmpty())
        return susNoUpdateServer;
    const QORPtr proxy = GetQOR(QORAddress(), nullptr, FCallLimits);
    if (aappid.isEmpty())
        aappid = appid;
    if (aappversion.isEmpty())
        aappversion = appversion;
    // Expected answer: OK, then the offered version, then the download URL. For example OK;2.1;u
    // checked against 2.0 yields susNewVersion if IsNewerVersion holds, and fills both outputs
    // either way.
    const QStringList items = SplitUpdateAnswer(proxy->qor_application_getupdate(aappid, aappversion));
    if (items.isEmpty())
        return susNothing;
    if (items.at(0) != QLatin1String("OK"))
        return susCannotConnect;
    if (items.size() < 3)
        return susNothing;
    const TqorServicesUpdateState state = IsNewerVersion(aappversion, items.at(1)) ? susNewVersion : susNoNewVersion;
    aupdate_url = items.at(2);
    aupdate_version = items.at(1);
    return state;
}

// Returns whether the user agreed to update, not whether the updater actually started, since the
// result of callApplicationUpdate is dropped.
bool TqorServices::callCheckForUpdatesWithDialogs(IqorServicesDialogs &aDialogs)
{
    QString url;
    QString version;
    TqorServicesUpdateState state;
    try {
        state = callCheckForUpdates(QString(), QString(), url, version);
    } catch (const EqorError &error) {
        // What the standard error box of a handler would show: the error's own text.
        aDialogs.Error(error.Message());
        return false;
    }
    bool update = false;
    switch (state) {
    case susNewVersion:
        update = aDialogs.Confirm(QStringLiteral("New version available, update from %1 => %2").arg(appversion, version));
        break;
    case susNoNewVersion:
        aDialogs.Information(QStringLiteral("Application is up to date!"));
        break;
    case susCannotConnect:
        aDialogs.Error(QStringLiteral("Error connecting update servers! Please try again later!"));
        break;
    case susNothing:
        aDialogs.Error(QStringLiteral("Unexpected error!"));
        break;
    case susNoUpdateServer:
        aDialogs.Information(QStringLiteral("No update server is configured."));
        break;
    }
    if (update)
        callApplicationUpdate();
    return update;
}

// Returns false when no host is configured, when the call throws, or when the answer is anything
// other than OK.
bool TqorServices::callRunNotification()
{
    if (FUpdateHost.isEmpty())
        return false;
    try {
        return GetQOR(QORAddress(), nullptr, FCallLimits)->qor_application_run(appid) == QLatin1String("OK");
    } catch (const EqorError &) {
        return false;
    }
}

bool TqorServices::callApplicationUpdate()
{
    // The updater gets the application id as its single argument, in the form appid=<id>.
    return RunElevated(nullptr, UpdaterPath(), QStringLiteral("appid=%1").arg(appid));
}

QString TqorServices::UpdaterPath()
{
    return SiblingFile(QCoreApplication::applicationFilePath(), UpdaterFileName);
}

void TqorServices::syncWithServer()
{
    // The call runs an event loop of its own, in which the next tick must not start another.
    if (FSyncing)
        return;
    FSyncing = true;
    const QDateTime now = qor::Now();
    // The absolute value makes a clock that was set back count as time passed as well. With no
    // sync yet, the maximum forces a notification on the first tick.
    const qint64 hours = flastsync.isValid() ? std::abs(flastsync.msecsTo(now)) / HourMs
                                             : std::numeric_limits<qint64>::max();
    // At 23 hours 59 minutes the division gives 23, so no notification is sent; 24 hours is the
    // first value that sends. flastsync moves only on success, so a failed notification is retried
    // on every tick.
    if (hours > 23 && callRunNotification())
        flastsync = qor::Now();
    FSyncing = false;
}

// An unknown command is still answered with Result ok and empty Data. The response is rebuilt from
// scratch and given a fresh ID.
void TqorServices::onApplicationCommand(const TqorMessage &aRequest, TqorMessage &aResponse)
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
    aResponse = TqorMessage();
    aResponse.ID = NewId();
    aResponse.SetText(QStringLiteral("Result"), QStringLiteral("ok"));
    aResponse.SetBytes(QStringLiteral("Data"), ListToText(data));
}

void TqorServices::onApplicationCommandTerminate(const QStringList &aParams, QStringList &aResponse)
{
    Q_UNUSED(aParams);
    Q_UNUSED(aResponse);
    // Posted, so the answer goes out at once and the main thread ends as after "Exit", also when the
    // answer comes while a box of the start-up waits.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { qor::platform::RequestTermination(); }, Qt::QueuedConnection);
}

void TqorServices::onApplicationCommandUpdate(const QStringList &aParams, QStringList &aResponse)
{
    Q_UNUSED(aParams);
    Q_UNUSED(aResponse);
}

void TqorServices::onApplicationCommandGetVersion(const QStringList &aParams, QStringList &aResponse)
{
    Q_UNUSED(aParams);
    // The version comes from GetAppVersion, not from the appversion field.
    SetListValue(aResponse, QStringLiteral("version"), GetAppVersion());
}

// On failure aResponse is left untouched. The Result check ignores case, so "OK" is accepted as
// well.
bool TqorServices::sendApplicationCommand(const QString &aServer, const QString &aCommand, const QStringList &aParams,
                                          QStringList &aResponse)
{
    TqorMessage request;
    request.ID = NewId();
    request.SetText(QStringLiteral("Command"), aCommand);
    request.SetBytes(QStringLiteral("Params"), ListToText(aParams));
    TqorMessage response;
    if (!ChannelExchange(ChannelClientPath(aServer), request, response))
        return false;
    if (response.Text(QStringLiteral("Result")).compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
        return false;
    aResponse = TextToList(response.Bytes(QStringLiteral("Data")));
    return true;
}

QString TqorServices::sendApplicationGetVersion(const QString &aServer)
{
    QStringList response;
    if (!sendApplicationCommand(aServer, QLatin1String(QOR_COMMAND_GETVERSION), QStringList(), response))
        return QString();
    // Returns an empty string both when the exchange fails and when the answer has no version
    // entry.
    return ListValue(response, QStringLiteral("version"));
}

bool TqorServices::sendApplicationTerminate(const QString &aServer)
{
    QStringList response;
    return sendApplicationCommand(aServer, QLatin1String(QOR_COMMAND_TERMINATE), QStringList(), response);
}

bool TqorServices::sendApplicationUpdate(const QString &aServer)
{
    QStringList response;
    return sendApplicationCommand(aServer, QLatin1String(QOR_COMMAND_UPDATE), QStringList(), response);
}

void createServices(const QString &aappid, const QString &aappversion)
{
    // A second call is ignored even if its arguments differ. Without an application object,
    // nothing frees the instance except an explicit freeServices.
    if (services)
        return;
    services = std::make_unique<TqorServices>(aappid, aappversion);
    // The channel's threads must be gone before the application object is.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &freeServices);
}

TqorServices *getServices()
{
    return services.get();
}

void freeServices()
{
    services.reset();
}
