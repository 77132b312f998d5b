#include "qor_commands.h"

#include "qor_platform.h"
#include "qor_utils.h"

#include <QCoreApplication>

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
    fipcserver = std::make_unique<TqorChannelServer>();
    fipcserver->Start(aappid, &TqorCommandServer::onApplicationCommand);
}

TqorCommandServer::~TqorCommandServer()
{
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
    SetListValue(aResponse, QStringLiteral("version"), GetAppVersion());
}
