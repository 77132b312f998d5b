#pragma once

#include "qor_soap.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Outcome of an update check. The first four keep their order; susNoUpdateServer is ours:
// this installation names no update host, so nothing was asked.
enum TqorServicesUpdateState {
    susNothing = 0,
    susNewVersion = 1,
    susNoNewVersion = 2,
    susCannotConnect = 3,
    susNoUpdateServer = 4,
};

// What one update check came to. A failed query (no connection, an HTTP error, a SOAP fault, a
// limit of the call) has no state: error holds its text instead.
struct TqorUpdateAnswer
{
    TqorServicesUpdateState state = susNothing;
    QString url;     // the package address
    QString version; // the offered version
    bool failed = false;
    QString error;
};

// The boxes of the update check with dialogs. Core code shows none itself; the window layer
// puts message boxes behind this, tests a recorder.
class IqorUpdateDialogs
{
public:
    virtual ~IqorUpdateDialogs() = default;
    // The service's answer is in, or the query failed: called once, before any box.
    virtual void Answered() {}
    virtual bool Confirm(const QString &aText) = 0; // Yes/No; true for Yes
    virtual void Information(const QString &aText) = 0;
    virtual void Error(const QString &aText) = 0;
    // The user chose to update: aStart starts the updater, now or once the program's own
    // preparations are done.
    virtual void BeforeUpdate(std::function<void()> aStart) { aStart(); }
};

// Asks the update service whether a newer version of the program exists, and starts the updater
// when the user wants it. Nothing waits for the service: each answer comes back through a callback.
class TqorUpdateCheck : public QObject
{
    Q_OBJECT
public:
    using TDone = std::function<void(const TqorUpdateAnswer &aAnswer)>;

    // aConfigFolder is where update.ini is looked for; empty means beside the programs. Only
    // the test suite passes another one.
    TqorUpdateCheck(const QString &aappid, const QString &aappversion, const QString &aConfigFolder = QString());

    QString appid;
    QString appversion;

    QString UpdateHost() const { return FUpdateHost; }
    // What each call to the update service may cost before it ends as a failure.
    TqorCallLimits CallLimits() const { return FCallLimits; }
    void SetCallLimits(const TqorCallLimits &aLimits) { FCallLimits = aLimits; }

    // Empty arguments stand for this object's own id and version. Returns at once; aDone follows
    // from the event loop, never once this object is gone.
    void callCheckForUpdates(const QString &aappid, const QString &aappversion, TDone aDone);
    // The check, then one box for its outcome through aDialogs, kept until then; on Yes the
    // updater starts. aDone, when given, learns whether the user chose to update.
    void callCheckForUpdatesWithDialogs(std::shared_ptr<IqorUpdateDialogs> aDialogs,
                                        std::function<void(bool aUpdate)> aDone = {});
    bool callApplicationUpdate();

    // The updater lies beside the program.
    static QString UpdaterPath();

private:
    // The box for an answer in hand; true when the user chose to update.
    bool ReportWithDialogs(const TqorUpdateAnswer &aAnswer, IqorUpdateDialogs &aDialogs);

    QString FUpdateHost;
    TqorCallLimits FCallLimits;
};

// The answer of the update query split into items: ";" separates, and outside double quotes
// so does every run of blanks and control characters; quotes keep them inside an item.
QStringList SplitUpdateAnswer(const QString &aAnswer);
// What the answer text of the update query says, asked about aAskedVersion.
TqorUpdateAnswer ReadUpdateAnswer(const QString &aAnswer, const QString &aAskedVersion);
