#pragma once

#include "qor_errors.h"

#include <QString>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QObject;

// How one call to the update service ended: its return string, or the text of what went wrong
// (no connection, an HTTP error, a SOAP fault, a limit of the call).
struct TqorSoapResult
{
    bool ok = false;
    QString value;
    QString error;
};
using TqorSoapDone = std::function<void(const TqorSoapResult &aResult)>;

// The maker's update web service: SOAP 1.1, RPC style with SOAP encoding. A call returns at
// once and nothing waits for the answer: aDone follows from the event loop of the calling thread,
// exactly once, unless aContext (nullptr: the application) is gone by then. Its going cuts the
// call off.
class QOR
{
public:
    virtual ~QOR() = default;
    // Tells the service that the application is running; "OK" is success.
    virtual void qor_application_run(const QString &aAppName, QObject *aContext, TqorSoapDone aDone) = 0;
    // "<status>;<offered version>;<package address>"
    virtual void qor_application_getupdate(const QString &aAppName, const QString &aVersion, QObject *aContext,
                                           TqorSoapDone aDone) = 0;
};
using QORPtr = std::shared_ptr<QOR>;

// An answer that is a SOAP fault or cannot be read.
class EqorSoapError : public EqorError
{
public:
    explicit EqorSoapError(const QString &message) : EqorError(message, "EqorSoapError") {}
};

inline constexpr char QOR_NAMESPACE[] = "urn:QORIntf-QOR";
inline constexpr int QOR_TRANSFER_TIMEOUT_MS = 30000;
inline constexpr int QOR_CALL_DEADLINE_MS = 60000;
// A SOAP answer of this service is a few hundred bytes.
inline constexpr qint64 QOR_MAX_ANSWER_BYTES = 1024 * 1024;
// Elements open at once in an answer; ours nest five deep.
inline constexpr int QOR_MAX_ANSWER_DEPTH = 64;

// What one call may cost before it ends as an error. The endpoint may be plain HTTP, so
// whatever sits on the path chooses the answer: it must not hold the caller, or its memory, for ever.
struct TqorCallLimits
{
    int silenceMs = QOR_TRANSFER_TIMEOUT_MS;     // no byte for this long
    int totalMs = QOR_CALL_DEADLINE_MS;          // the whole call, however the bytes trickle in
    qint64 maxAnswerBytes = QOR_MAX_ANSWER_BYTES; // the answer's body
};

// The update host of this installation: "update_host" in section "main" of "update.ini" in
// aFolder (the programs' own folder when empty), else the default the build was made with.
// Host and optional port only; anything else counts as no host.
QString UpdateHost(const QString &aFolder = QString());
// "http://<host>/scripts/qor_services.php"; empty without a host.
QString DefaultQORAddress(const QString &aHost);

// A proxy for the endpoint aAddr. An empty aAddr means the default address on the update host
// of this installation. aHTTPRIO is an existing network manager to use (nullptr: the proxy
// makes one, kept until its last call has ended). Each call ends at one of aLimits at the latest.
QORPtr GetQOR(const QString &aAddr = QString(), QNetworkAccessManager *aHTTPRIO = nullptr,
              const TqorCallLimits &aLimits = TqorCallLimits());

// The SOAP envelope of one call, parameters as (name, value) pairs of xsd:string.
QByteArray BuildSoapRequest(const QString &aOperation, const QList<std::pair<QString, QString>> &aParams);
// The return string of a SOAP response; throws EqorSoapError on a fault or an unreadable answer,
// including one nested deeper than QOR_MAX_ANSWER_DEPTH. Needs no network: any bytes will do.
QString ReadSoapResponse(const QByteArray &aBody);
