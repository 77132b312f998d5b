#pragma once

#include "qor_channel.h"
#include "qor_soap.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QTimer;

// Outcome of an update check. The first four keep their order; susNoUpdateServer is ours:
// this installation names no update host, so nothing was asked.
enum TqorServicesUpdateState {
    susNothing = 0,
    susNewVersion = 1,
    susNoNewVersion = 2,
    susCannotConnect = 3,
    susNoUpdateServer = 4,
};

// The boxes of the update check with dialogs. Core code shows none itself; the window layer
// puts message boxes behind this, tests a recorder.
class IqorServicesDialogs
{
public:
    virtual ~IqorServicesDialogs() = default;
    virtual bool Confirm(const QString &aText) = 0; // Yes/No; true for Yes
    virtual void Information(const QString &aText) = 0;
    virtual void Error(const QString &aText) = 0;
};

inline constexpr char QOR_COMMAND_TERMINATE[] = "qor_command_terminate";
inline constexpr char QOR_COMMAND_UPDATE[] = "qor_command_update";
inline constexpr char QOR_COMMAND_GETVERSION[] = "qor_command_getversion";

// The link of a running program to the update web service and to the command channel.
class TqorServices : public QObject
{
    Q_OBJECT
public:
    // aConfigFolder is where update.ini is looked for; empty means beside the programs. Only
    // the test suite passes another one.
    TqorServices(const QString &aappid, const QString &aappversion, const QString &aConfigFolder = QString());
    ~TqorServices() override;

    QString appid;
    QString appversion;

    QString UpdateHost() const { return FUpdateHost; }
    // What each call to the update service may cost before it ends as an error.
    TqorCallLimits CallLimits() const { return FCallLimits; }
    void SetCallLimits(const TqorCallLimits &aLimits) { FCallLimits = aLimits; }
    bool IsChannelListening() const;
    QDateTime LastSync() const { return flastsync; }

    // Update web service. Errors of the update query (no connection, HTTP error, SOAP fault)
    // are thrown as EqorSoapError.
    TqorServicesUpdateState callCheckForUpdates(QString aappid, QString aappversion, QString &aupdate_url,
                                                QString &aupdate_version);
    // Asks and tells through aDialogs: this library shows no windows of its own.
    bool callCheckForUpdatesWithDialogs(IqorServicesDialogs &aDialogs);
    bool callRunNotification();
    bool callApplicationUpdate();
    void syncWithServer();

    // Command channel, receiving side (runs on the channel's worker threads).
    void onApplicationCommand(const TqorMessage &aRequest, TqorMessage &aResponse);
    void onApplicationCommandTerminate(const QStringList &aParams, QStringList &aResponse);
    void onApplicationCommandUpdate(const QStringList &aParams, QStringList &aResponse);
    void onApplicationCommandGetVersion(const QStringList &aParams, QStringList &aResponse);

    // Command channel, sending side.
    bool sendApplicationCommand(const QString &aServer, const QString &aCommand, const QStringList &aParams,
                                QStringList &aResponse);
    QString sendApplicationGetVersion(const QString &aServer);
    bool sendApplicationTerminate(const QString &aServer);
    bool sendApplicationUpdate(const QString &aServer);

    // The updater lies beside the program.
    static QString UpdaterPath();

private:
    QString QORAddress() const;

    std::unique_ptr<TqorChannelServer> fipcserver;
    QTimer *fsynchronization = nullptr;
    QDateTime flastsync;
    QString FUpdateHost;
    TqorCallLimits FCallLimits;
    bool FSyncing = false;
};

// The one services object of the process; a second create does nothing.
void createServices(const QString &aappid, const QString &aappversion);
TqorServices *getServices();
void freeServices();

// The answer of the update query split into items: ";" separates, and outside double quotes
// so does every run of blanks and control characters; quotes keep them inside an item.
QStringList SplitUpdateAnswer(const QString &aAnswer);
