/*
 * Calls the update server's SOAP operations over HTTP and reads their answers. GetQOR builds a
 * proxy for an address, by default one built from the update host in update.ini. Each proxy method
 * hands its operation name and string parameters to Call. Call posts the envelope from
 * BuildSoapRequest, waits in a local event loop under size and time limits, and passes the body to
 * ReadSoapResponse. That reader returns the first part of the response or throws the server's
 * fault text, and every failure reaches the caller as EqorSoapError.
 */
#include "qor_soap.h"

#include "qor_utils.h"
#include "qor_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString SoapEnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString SoapEncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString XsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// Uses the C locale so the decimal separator is a dot whatever the user's settings: 2500 gives
// "2.5".
QString Seconds(int aMs)
{
    return QLocale::c().toString(aMs / 1000.0);
}

// When no network manager is given, the proxy creates one of its own in the constructor and frees
// it together with the proxy.
class TqorSoapProxy : public QOR
{
public:
    TqorSoapProxy(const QString &address, QNetworkAccessManager *manager, const TqorCallLimits &limits)
        : FAddress(address), FManager(manager), FLimits(limits)
    {
        if (!FManager) {
            FOwned = std::make_unique<QNetworkAccessManager>();
            FManager = FOwned.get();
        }
    }

    QString qor_application_run(const QString &aAppName) override
    {
        return Call(QStringLiteral("qor_application_run"), {{QStringLiteral("aAppName"), aAppName}});
    }

    QString qor_application_getupdate(const QString &aAppName, const QString &aVersion) override
    {
        return Call(QStringLiteral("qor_application_getupdate"),
                    {{QStringLiteral("aAppName"), aAppName}, {QStringLiteral("aVersion"), aVersion}});
    }

private:
    // Blocks its caller until the answer ends, is cut off or fails, then returns the operation's
    // return value or throws. An address without a host fails before any traffic.
    QString Call(const QString &operation, const QList<std::pair<QString, QString>> &params)
    {
        const QUrl url(FAddress);
        if (!url.isValid() || url.host().isEmpty())
            throw EqorSoapError(QStringLiteral("No update server is configured"));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=utf-8"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QOR services/" QOR_VERSION_TEXT));
        request.setRawHeader("SOAPAction",
                             '"' + QByteArray(QOR_NAMESPACE) + '#' + operation.toUtf8() + '"');
        // The calls block their caller, so none may wait for ever.
        request.setTransferTimeout(FLimits.silenceMs);
        // Redirects are not followed, so a redirect answer ends the call as a failure below.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        // QPointer turns null if the reply is deleted while the loop runs; that case is checked
        // right after the loop.
        QPointer<QNetworkReply> reply = FManager->post(request, BuildSoapRequest(operation, params));
        // The handlers below use this call's locals; they go with it.
        QObject handlers;
        // Why this code ended the call; the first reason set is kept.
        enum class Cut { No, TooLarge, TooLong } cut = Cut::No;
        QByteArray body;
        // abort() makes the reply finish, and its finished signal quits the loop.
        const auto end = [&reply, &cut](Cut why) {
            if (cut == Cut::No)
                cut = why;
            reply->abort();
        };
        // Read as it comes, so that an endless answer ends at the cap instead of filling memory.
        QObject::connect(reply, &QNetworkReply::readyRead, &handlers, [&] {
            body += reply->readAll();
            if (body.size() > FLimits.maxAnswerBytes)
                end(Cut::TooLarge);
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &handlers, [&] {
            // Refuses an answer whose announced Content-Length is too large before any of its body
            // arrives; a missing header reads as 0 and passes.
            if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > FLimits.maxAnswerBytes)
                end(Cut::TooLarge);
        });
        // Caps the whole call at totalMs, while the transfer timeout only caps a silence of
        // silenceMs.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &handlers, [&] { end(Cut::TooLong); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished emitted its signal before the connection, so the loop
        // would never quit; it is skipped then.
        if (!reply->isFinished()) {
            deadline.start(FLimits.totalMs);
            // Holds back user input while waiting, so no clicks reach the program's windows during
            // the call.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (!reply)
            throw EqorSoapError(QStringLiteral("The call to the update server was cut off"));
        // From here on, the reply is freed through deleteLater on every exit, whether Call returns
        // or throws.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply.data(),
                                                                        [](QNetworkReply *r) { r->deleteLater(); });
        // The loop ended without the reply finishing; Cut::No keeps any reason already set while
        // the abort stops the transfer.
        if (!reply->isFinished()) {
            // The program is leaving its loops.
            end(Cut::No);
            throw EqorSoapError(QStringLiteral("The call to the update server was cut off"));
        }
        // The call's own cut-offs are checked before the reply's error, which after abort() reads
        // as a cancel.
        if (cut == Cut::TooLarge)
            throw EqorSoapError(QStringLiteral("The update server's answer is larger than %1 bytes").arg(FLimits.maxAnswerBytes));
        if (cut == Cut::TooLong)
            throw EqorSoapError(
                QStringLiteral("The update server's answer took longer than %1 seconds").arg(Seconds(FLimits.totalMs)));
        // Is 0 when no HTTP status came, as with a connection failure; the error checks below
        // handle that case first.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Picks up the bytes the readyRead handler has not taken yet.
        if (reply->isOpen())
            body += reply->readAll();
        // A fault comes with status 500; its own text says more than the status.
        if (status == 500 && body.contains("Fault"))
            ReadSoapResponse(body);
        // Only the transfer timeout cancels a call we did not end ourselves.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw EqorSoapError(
                QStringLiteral("The update server did not answer in %1 seconds").arg(Seconds(FLimits.silenceMs)));
        if (reply->error() != QNetworkReply::NoError)
            throw EqorSoapError(QStringLiteral("Update server: %1").arg(reply->errorString()));
        if (status != 200)
            throw EqorSoapError(QStringLiteral("Update server answered with HTTP status %1").arg(status));
        return ReadSoapResponse(body);
    }

    QString FAddress;
    QNetworkAccessManager *FManager = nullptr;
    std::unique_ptr<QNetworkAccessManager> FOwned;
    // silenceMs, totalMs and maxAnswerBytes bound each call of this proxy.
    TqorCallLimits FLimits;
};

// Accepts a host, with or without a port, only if it comes back unchanged apart from case as a
// URL's authority. A text with user info or anything the strict parse changes is refused.
bool IsPlainHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(host, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()
           && url.authority() == host.toLower();
}

} // namespace

// Takes update_host from update.ini, or else the built-in host. A host that fails the check, or an
// empty value, gives an empty string, which turns into an empty address and then into the call's
// no-server error.
QString UpdateHost(const QString &aFolder)
{
    const QString host = UpdateIniValue(QStringLiteral("update_host"), aFolder).value_or(QStringLiteral(VRILA_UPDATE_HOST));
    return IsPlainHost(host) ? host : QString();
}

QString DefaultQORAddress(const QString &aHost)
{
    if (aHost.isEmpty())
        return QString();
    // The direct endpoint: a service description address would not answer calls.
    return QStringLiteral("http://") + aHost + QStringLiteral("/scripts/qor_services.php");
}

// An empty address takes the default one, and a null manager makes the proxy own one. Nothing is
// contacted until a method is called.
QORPtr GetQOR(const QString &aAddr, QNetworkAccessManager *aHTTPRIO, const TqorCallLimits &aLimits)
{
    const QString address = aAddr.isEmpty() ? DefaultQORAddress(UpdateHost()) : aAddr;
    return std::make_shared<TqorSoapProxy>(address, aHTTPRIO, aLimits);
}

// Builds a SOAP 1.1 envelope with SOAP encoding. It holds the operation element in QOR_NAMESPACE
// and one xsd:string element per parameter, in the given order, with each value escaped by the
// writer.
QByteArray BuildSoapRequest(const QString &aOperation, const QList<std::pair<QString, QString>> &aParams)
{
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument();
    xml.writeNamespace(SoapEnvNs, QStringLiteral("SOAP-ENV"));
    xml.writeNamespace(XsdNs, QStringLiteral("xsd"));
    xml.writeNamespace(XsiNs, QStringLiteral("xsi"));
    xml.writeNamespace(SoapEncNs, QStringLiteral("SOAP-ENC"));
    xml.writeStartElement(SoapEnvNs, QStringLiteral("Envelope"));
    xml.writeStartElement(SoapEnvNs, QStringLiteral("Body"));
    xml.writeAttribute(SoapEnvNs, QStringLiteral("encodingStyle"), SoapEncNs);
    xml.writeNamespace(QString::fromLatin1(QOR_NAMESPACE), QStringLiteral("NS1"));
    xml.writeStartElement(QString::fromLatin1(QOR_NAMESPACE), aOperation);
    for (const auto &[name, value] : aParams) {
        xml.writeStartElement(name);
        xml.writeAttribute(XsiNs, QStringLiteral("type"), QStringLiteral("xsd:string"));
        xml.writeCharacters(value);
        xml.writeEndElement();
    }
    // Closes every element still open: the operation, Body and Envelope.
    xml.writeEndDocument();
    return body;
}

// Finds Body by namespace and name at any depth. Body's child is the response or a Fault, and that
// child's children are the parts. Without a fault, the end of the first part ends the read: its
// text is the result, or an empty string when xsi:nil is "true". For example, Body, then the
// response element, then a return element holding "1.2" gives "1.2".
QString ReadSoapResponse(const QByteArray &aBody)
{
    QXmlStreamReader xml(aBody);
    // Read token by token: the answer decides how deep it nests, and a reader that recursed
    // into child elements would let it run the stack out.
    int level = 0;      // elements open
    int bodyLevel = -1; // the level of Body while inside it
    bool inFault = false;
    bool inPart = false; // inside a child of the response (or Fault) element, text collected
    bool partNil = false;
    QString partName;
    QString partText;
    QString faultString;
    QString faultCode;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The depth is counted before Body is found too, so a deep header is refused alike.
            if (++level > QOR_MAX_ANSWER_DEPTH)
                throw EqorSoapError(QStringLiteral("Unreadable answer of the update server: nested too deeply"));
            if (bodyLevel < 0) {
                if (xml.namespaceUri() == SoapEnvNs && xml.name() == QLatin1String("Body"))
                    bodyLevel = level;
                break;
            }
            const int depth = level - bodyLevel;
            if (depth == 1) {
                // Each child of Body sets this again, so the latest response or Fault decides how
                // its parts are read.
                inFault = xml.namespaceUri() == SoapEnvNs && xml.name() == QLatin1String("Fault");
            } else if (depth == 2) {
                inPart = true;
                partName = xml.name().toString();
                partNil = xml.attributes().value(XsiNs, QStringLiteral("nil")) == QLatin1String("true");
                partText.clear();
            }
            break;
        }
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            // Text of elements nested inside a part joins the part's text as one string.
            if (inPart)
                partText += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            // Taken before the level drops, so it is the depth of the element ending here.
            const int depth = bodyLevel < 0 ? -1 : level - bodyLevel;
            --level;
            if (depth == 2) {
                inPart = false;
                if (!inFault)
                    return partNil ? QString() : partText;
                if (partName == QLatin1String("faultstring"))
                    faultString = partText;
                else if (partName == QLatin1String("faultcode"))
                    faultCode = partText;
            } else if (depth == 1 && inFault) {
                // The Fault's faultstring becomes the message, or its code when faultstring is
                // empty.
                throw EqorSoapError(faultString.isEmpty() ? QStringLiteral("SOAP fault %1").arg(faultCode) : faultString);
            } else if (depth == 0) {
                // Body closed without any part read, as with an empty response element.
                throw EqorSoapError(QStringLiteral("The update server's answer carries no return value"));
            }
            break;
        }
        default:
            break;
        }
    }
    // A parse error also makes atEnd true, so malformed XML gets its own message here.
    if (xml.hasError())
        throw EqorSoapError(QStringLiteral("Unreadable answer of the update server: %1").arg(xml.errorString()));
    throw EqorSoapError(QStringLiteral("The update server's answer carries no return value"));
}
