#include "qor_soap.h"

#include "qor_utils.h"
#include "qor_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString SoapEnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString SoapEncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString XsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

class TqorSoapProxy : public QOR
{
public:
    TqorSoapProxy(const QString &address, QNetworkAccessManager *manager)
        : FAddress(address), FManager(manager)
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
        request.setTransferTimeout(QOR_TRANSFER_TIMEOUT_MS);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        QPointer<QNetworkReply> reply = FManager->post(request, BuildSoapRequest(operation, params));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!reply)
            throw EqorSoapError(QStringLiteral("The call to the update server was cut off"));
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply.data(),
                                                                        [](QNetworkReply *r) { r->deleteLater(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        // A fault comes with status 500; its own text says more than the status.
        if (status == 500 && body.contains("Fault"))
            ReadSoapResponse(body);
        if (reply->error() != QNetworkReply::NoError)
            throw EqorSoapError(QStringLiteral("Update server: %1").arg(reply->errorString()));
        if (status != 200)
            throw EqorSoapError(QStringLiteral("Update server answered with HTTP status %1").arg(status));
        return ReadSoapResponse(body);
    }

    QString FAddress;
    QNetworkAccessManager *FManager = nullptr;
    std::unique_ptr<QNetworkAccessManager> FOwned;
};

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
    return IsPlainHost(host) ? host : QString();
}

QString DefaultQORAddress(bool aUseWSDL, const QString &aHost)
{
    if (aHost.isEmpty())
        return QString();
    return QStringLiteral("http://") + aHost
           + (aUseWSDL ? QStringLiteral("/scripts/qor.wsdl") : QStringLiteral("/scripts/qor_services.php"));
}

QORPtr GetQOR(bool aUseWSDL, const QString &aAddr, QNetworkAccessManager *aHTTPRIO)
{
    // Only the direct endpoint is spoken; a service description address would not answer calls.
    const QString address = aAddr.isEmpty() ? DefaultQORAddress(false, UpdateHost()) : aAddr;
    Q_UNUSED(aUseWSDL);
    return std::make_shared<TqorSoapProxy>(address, aHTTPRIO);
}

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
    xml.writeEndDocument();
    return body;
}

QString ReadSoapResponse(const QByteArray &aBody)
{
    QXmlStreamReader xml(aBody);
    // Depth below Body: 1 is the response (or Fault) element, 2 its parts.
    int depth = -1;
    bool inFault = false;
    QString faultString;
    QString faultCode;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depth < 0) {
                if (xml.namespaceUri() == SoapEnvNs && xml.name() == QLatin1String("Body"))
                    depth = 0;
                continue;
            }
            ++depth;
            if (depth == 1) {
                inFault = xml.namespaceUri() == SoapEnvNs && xml.name() == QLatin1String("Fault");
            } else if (depth == 2) {
                const QString name = xml.name().toString();
                const bool nil = xml.attributes().value(XsiNs, QStringLiteral("nil")) == QLatin1String("true");
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (xml.hasError())
                    break;
                if (!inFault)
                    return nil ? QString() : text;
                if (name == QLatin1String("faultstring"))
                    faultString = text;
                else if (name == QLatin1String("faultcode"))
                    faultCode = text;
            }
        } else if (token == QXmlStreamReader::EndElement && depth >= 0) {
            if (depth == 1 && inFault)
                throw EqorSoapError(faultString.isEmpty() ? QStringLiteral("SOAP fault %1").arg(faultCode)
                                                          : faultString);
            if (depth == 0)
                break;
            --depth;
        }
    }
    if (xml.hasError())
        throw EqorSoapError(QStringLiteral("Unreadable answer of the update server: %1").arg(xml.errorString()));
    throw EqorSoapError(QStringLiteral("The update server's answer carries no return value"));
}
