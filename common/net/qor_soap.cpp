/*
 * Calls the update service over HTTP with SOAP envelopes and reads its answers. Each call is a
 * TqorSoapCall that posts the envelope and reads the body in bounded chunks. It cuts the call off
 * at its size or time limit and turns the outcome into a TqorSoapResult. The result is queued to
 * the caller's context, and then the call deletes itself. ReadSoapResponse extracts the first
 * return part, or the fault text, by walking the XML tokens with an explicit depth count.
 */
#include "qor_soap.h"

#include "qor_utils.h"
#include "qor_version.h"

#include <QCoreApplication>
#include <QDir>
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
#include <algorithm>

namespace {

const QString SoapEnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString SoapEncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString XsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

constexpr qint64 ReadAhead = 64 * 1024;

// C locale, so the decimal point is always '.': 30000 gives "30" and 1500 gives "1.5".
QString Seconds(int aMs)
{
    return QLocale::c().toString(aMs / 1000.0);
}

// One call in flight. It owns its reply, keeps the network manager alive until it is gone, and
// deletes itself once the answer is handed on.
class TqorSoapCall : public QObject
{
public:
    // Without a context, results go to the application object, and nothing cuts the call short
    // early.
    TqorSoapCall(std::shared_ptr<QNetworkAccessManager> manager, const TqorCallLimits &limits, QObject *context,
                 TqorSoapDone done)
        : FManager(std::move(manager)), FLimits(limits), FContext(context ? context : QCoreApplication::instance()),
          FDone(std::move(done))
    {
        // A receiver that goes takes its call with it: nothing is left to answer to.
        if (context)
            connect(context, &QObject::destroyed, this, [this] {
                FDone = nullptr;
                Release();
            });
    }

    ~TqorSoapCall() override
    {
        if (FReply) {
            // Disconnected before aborting, so the finished signal that abort raises does not
            // reach a half-destroyed call.
            FReply->disconnect(this);
            FReply->abort();
            delete FReply;
        }
    }

    void Start(const QUrl &url, const QString &operation, const QByteArray &envelope)
    {
        // An empty address from GetQOR ends here as an error, still delivered through the event
        // loop.
        if (!url.isValid() || url.host().isEmpty()) {
            Finish({false, QString(), QStringLiteral("No update server is configured")});
            return;
        }
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=utf-8"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QOR services/" QOR_VERSION_TEXT));
        // For qor_application_run the value is "urn:QORIntf-QOR#qor_application_run" in double
        // quotes.
        request.setRawHeader("SOAPAction", '"' + QByteArray(QOR_NAMESPACE) + '#' + operation.toUtf8() + '"');
        request.setTransferTimeout(FLimits.silenceMs);
        // Redirects are not followed, so a 3xx answer ends as a status other than 200.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        FReply = FManager->post(request, envelope);
        // Qt's network thread reads no further ahead of us than this: without a bound it takes in
        // a whole large answer before the cut below is seen.
        FReply->setReadBufferSize(std::min<qint64>(FLimits.maxAnswerBytes, ReadAhead));
        // Read as it comes, so that an endless answer ends at the cap instead of filling memory.
        connect(FReply, &QNetworkReply::readyRead, this, [this] {
            FBody += FReply->readAll();
            // The limit itself is allowed: a 1 MiB body passes and one byte more is cut.
            if (FBody.size() > FLimits.maxAnswerBytes)
                Cut(TCut::TooLarge);
        });
        connect(FReply, &QNetworkReply::metaDataChanged, this, [this] {
            // A missing or unreadable Content-Length converts to 0 and never cuts the call.
            if (FReply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > FLimits.maxAnswerBytes)
                Cut(TCut::TooLarge);
        });
        connect(FReply, &QNetworkReply::finished, this, [this] { Finish(Outcome()); });
        FDeadline.setSingleShot(true);
        connect(&FDeadline, &QTimer::timeout, this, [this] { Cut(TCut::TooLong); });
        FDeadline.start(FLimits.totalMs);
    }

private:
    enum class TCut { No, TooLarge, TooLong };

    void Cut(TCut why)
    {
        // The first reason is kept, so a later cut does not change which error is reported.
        if (FCut == TCut::No)
            FCut = why;
        // Ends the reply, which then reports finished.
        FReply->abort();
    }

    TqorSoapResult Outcome()
    {
        try {
            return {true, Answer(), QString()};
        } catch (const EqorError &error) {
            return {false, QString(), error.Message()};
        }
    }

    QString Answer()
    {
        // Checked before the reply's error because our own abort also shows as
        // OperationCanceledError, which would otherwise read as the silence timeout.
        if (FCut == TCut::TooLarge)
            throw EqorSoapError(QStringLiteral("The update server's answer is larger than %1 bytes").arg(FLimits.maxAnswerBytes));
        if (FCut == TCut::TooLong)
            throw EqorSoapError(
                QStringLiteral("The update server's answer took longer than %1 seconds").arg(Seconds(FLimits.totalMs)));
        const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (FReply->isOpen())
            FBody += FReply->readAll();
        // A fault comes with status 500; its own text says more than the status.
        if (status == 500 && FBody.contains("Fault"))
            ReadSoapResponse(FBody);
        // Only the transfer timeout cancels a call we did not end ourselves.
        if (FReply->error() == QNetworkReply::OperationCanceledError)
            throw EqorSoapError(
                QStringLiteral("The update server did not answer in %1 seconds").arg(Seconds(FLimits.silenceMs)));
        if (FReply->error() != QNetworkReply::NoError)
            throw EqorSoapError(QStringLiteral("Update server: %1").arg(FReply->errorString()));
        if (status != 200)
            throw EqorSoapError(QStringLiteral("Update server answered with HTTP status %1").arg(status));
        return ReadSoapResponse(FBody);
    }

    // Handed on from the event loop, never from inside the reply's own signals, and only to a
    // receiver that is still there.
    void Finish(const TqorSoapResult &result)
    {
        FDeadline.stop();
        // Moved out so a second Finish, or the context's destroyed handler, finds nothing to call.
        TqorSoapDone done = std::move(FDone);
        FDone = nullptr;
        if (done && FContext)
            QMetaObject::invokeMethod(
                FContext, [done, result] { done(result); }, Qt::QueuedConnection);
        Release();
    }

    void Release()
    {
        FDeadline.stop();
        if (FReply)
            FReply->disconnect(this);
        deleteLater();
    }

    // A copy of the proxy's manager, so an owned manager lives until the last call using it is
    // deleted.
    std::shared_ptr<QNetworkAccessManager> FManager;
    TqorCallLimits FLimits;
    QPointer<QObject> FContext;
    TqorSoapDone FDone;
    QNetworkReply *FReply = nullptr;
    QByteArray FBody;
    TCut FCut = TCut::No;
    QTimer FDeadline;
};

class TqorSoapProxy : public QOR
{
public:
    TqorSoapProxy(const QString &address, QNetworkAccessManager *manager, const TqorCallLimits &limits)
        : FAddress(address), FLimits(limits)
    {
        if (manager)
            FManager = std::shared_ptr<QNetworkAccessManager>(manager, [](QNetworkAccessManager *) {});
        else
            FManager = std::make_shared<QNetworkAccessManager>();
    }

    void qor_application_run(const QString &aAppName, QObject *aContext, TqorSoapDone aDone) override
    {
        Call(QStringLiteral("qor_application_run"), {{QStringLiteral("aAppName"), aAppName}}, aContext, std::move(aDone));
    }

    void qor_application_getupdate(const QString &aAppName, const QString &aVersion, QObject *aContext,
                                   TqorSoapDone aDone) override
    {
        Call(QStringLiteral("qor_application_getupdate"),
             {{QStringLiteral("aAppName"), aAppName}, {QStringLiteral("aVersion"), aVersion}}, aContext,
             std::move(aDone));
    }

private:
    void Call(const QString &operation, const QList<std::pair<QString, QString>> &params, QObject *context,
              TqorSoapDone done)
    {
        // Owns itself: it is deleted through deleteLater once it has finished or its context is
        // gone.
        auto *call = new TqorSoapCall(FManager, FLimits, context, std::move(done));
        call->Start(QUrl(FAddress), operation, BuildSoapRequest(operation, params));
    }

    QString FAddress;
    std::shared_ptr<QNetworkAccessManager> FManager;
    TqorCallLimits FLimits;
};

// Accepts only host[:port]. "Example.org:8080" passes because its authority equals the lowercased
// input, while "user@host" fails on its user info.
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

QString UpdateHost(const QString &aFolder)
{
    const QString host = UpdateIniValue(QStringLiteral("update_host"), aFolder).value_or(QStringLiteral(VRILA_UPDATE_HOST));
    // A configured value that is not a plain host gives no host at all, not the build default.
    return IsPlainHost(host) ? host : QString();
}

QString DefaultQORAddress(const QString &aHost)
{
    if (aHost.isEmpty())
        return QString();
    // The direct endpoint: a service description address would not answer calls.
    return QStringLiteral("http://") + aHost + QStringLiteral("/scripts/qor_services.php");
}

QORPtr GetQOR(const QString &aAddr, QNetworkAccessManager *aHTTPRIO, const TqorCallLimits &aLimits)
{
    // Still empty when the installation has no valid host; the call then fails in Start.
    const QString address = aAddr.isEmpty() ? DefaultQORAddress(UpdateHost()) : aAddr;
    return std::make_shared<TqorSoapProxy>(address, aHTTPRIO, aLimits);
}

QByteArray BuildSoapRequest(const QString &aOperation, const QList<std::pair<QString, QString>> &aParams)
{
    QByteArray body;
    QXmlStreamWriter xml(&body);
    // The prefixes are declared before Envelope is opened, so the output uses SOAP-ENV, xsd, xsi
    // and SOAP-ENC rather than generated names.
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
        // Parameter elements carry no namespace and are typed xsd:string; the writer escapes their
        // text.
        xml.writeStartElement(name);
        xml.writeAttribute(XsiNs, QStringLiteral("type"), QStringLiteral("xsd:string"));
        xml.writeCharacters(value);
        xml.writeEndElement();
    }
    // Closes Body, Envelope and the operation element still open.
    xml.writeEndDocument();
    return body;
}

QString ReadSoapResponse(const QByteArray &aBody)
{
    QXmlStreamReader xml(aBody);
    // Read token by token: the answer decides how deep it nests, and a reader that recursed
    // into child elements would let it run the stack out.
    int level = 0;      // elements open
    // Envelope is at level 1 and Body at level 2, so the response element is at depth 1 below Body
    // and its return part at depth 2.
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
            // Counted before anything else, so 65 nested elements throw even outside Body.
            if (++level > QOR_MAX_ANSWER_DEPTH)
                throw EqorSoapError(QStringLiteral("Unreadable answer of the update server: nested too deeply"));
            if (bodyLevel < 0) {
                if (xml.namespaceUri() == SoapEnvNs && xml.name() == QLatin1String("Body"))
                    bodyLevel = level;
                break;
            }
            const int depth = level - bodyLevel;
            if (depth == 1) {
                inFault = xml.namespaceUri() == SoapEnvNs && xml.name() == QLatin1String("Fault");
            } else if (depth == 2) {
                inPart = true;
                partName = xml.name().toString();
                // An xsi:nil="true" part yields an empty string whatever text it holds.
                partNil = xml.attributes().value(XsiNs, QStringLiteral("nil")) == QLatin1String("true");
                partText.clear();
            }
            break;
        }
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            // Text from elements nested below the part is included.
            if (inPart)
                partText += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            // Computed before the level drops, so a closing part reads depth 2, as its start did.
            const int depth = bodyLevel < 0 ? -1 : level - bodyLevel;
            --level;
            if (depth == 2) {
                inPart = false;
                // The first part closed outside a Fault is the answer; later parts are never read.
                if (!inFault)
                    return partNil ? QString() : partText;
                if (partName == QLatin1String("faultstring"))
                    faultString = partText;
                else if (partName == QLatin1String("faultcode"))
                    faultCode = partText;
            } else if (depth == 1 && inFault) {
                // faultstring is preferred; without it only the code is reported, e.g. "SOAP fault
                // SOAP-ENV:Server".
                throw EqorSoapError(faultString.isEmpty() ? QStringLiteral("SOAP fault %1").arg(faultCode) : faultString);
            } else if (depth == 0) {
                // Body closed without a part.
                throw EqorSoapError(QStringLiteral("The update server's answer carries no return value"));
            }
            break;
        }
        default:
            break;
        }
    }
    if (xml.hasError())
        throw EqorSoapError(QStringLiteral("Unreadable answer of the update server: %1").arg(xml.errorString()));
    // The input ended before Body, or Body never closed.
    throw EqorSoapError(QStringLiteral("The update server's answer carries no return value"));
}
