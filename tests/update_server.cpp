/*
 * Runs a throwaway HTTP server on the loopback interface for tests, and builds SOAP bodies for its
 * answers. Each accepted socket keeps its own buffer until the whole head and Content-Length bytes
 * of body have arrived. ReadEnvelope then fills the call fields, and the request is appended to
 * Requests before Answer decides the reply. The reply is either a written status, headers and body
 * followed by a close, or a takeOver callback that gets the raw socket.
 */
#include "update_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>

// The element is named after the operation plus "Response", so "Check" yields ns1:CheckResponse.
// The text is HTML-escaped, so markup in it arrives as character data.
QByteArray SoapReturn(const QString &operation, const QString &text)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
               "<SOAP-ENV:Body><ns1:%1Response xmlns:ns1=\"urn:QORIntf-QOR\">"
               "<return xsi:type=\"xsd:string\">%2</return>"
               "</ns1:%1Response></SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(operation, text.toHtmlEscaped())
        .toUtf8();
}

// The text goes into faultstring without escaping.
QByteArray SoapFault(const QString &text)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
               "<faultstring>%1</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(text)
        .toUtf8();
}

// Nothing is closed: aDepth 2 ends in "<return><a><a>", so a reader hits the end of input while
// nested.
QByteArray DeepSoapAnswer(int aDepth)
{
    QByteArray body = "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<SOAP-ENV:Body><ns1:r xmlns:ns1=\"urn:QORIntf-QOR\"><return>";
    body.reserve(body.size() + 3 * aDepth);
    for (int i = 0; i < aDepth; ++i)
        body += "<a>";
    return body;
}

namespace {
// depth counts open elements. The first element at depth 3 is taken as the call, and its direct
// children become params. On a parse error atEnd turns true, so a broken body just stops filling
// fields.
void ReadEnvelope(THttpRequest &request)
{
    QXmlStreamReader xml(request.body);
    int depth = 0;
    int callDepth = -1;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // callDepth guards this branch, so a second element at depth 3 is ignored.
            if (depth == 3 && callDepth < 0) { // Envelope, Body, call
                callDepth = depth;
                request.callNamespace = xml.namespaceUri().toString();
                request.operation = xml.name().toString();
            } else if (callDepth > 0 && depth == callDepth + 1) {
                const QString name = xml.name().toString();
                const QString type = xml.attributes().value(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                                                            QStringLiteral("type")).toString();
                // readElementText consumes the child's end tag, so no EndElement token comes for
                // it and depth is lowered here. A repeated parameter name overwrites the earlier
                // one.
                request.params.insert(name, type + QLatin1Char('|') + xml.readElementText());
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
}

} // namespace

// A web service in the test: records every request and answers it as told.
TUpdateServer::TUpdateServer()
{
    // Port 0 makes the system pick a free port, which Host() reports.
    EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost, 0));
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = FServer.nextPendingConnection()) {
            // The shared buffer outlives each readyRead call, so a request split over many reads
            // is joined.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                THttpRequest request;
                const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                // A missing header converts to 0, giving an empty body. With the head ending at
                // 100 and a length of 50, 154 buffered bytes are needed.
                const qsizetype length = request.headers.value("content-length").toLongLong();
                if (buffer->size() < headEnd + 4 + length)
                    return;
                request.body = buffer->mid(headEnd + 4, length);
                ReadEnvelope(request);
                // Requests are recorded before answering, including those answered with the
                // default 404.
                Requests << request;
                const THttpAnswer answer = Answer ? Answer(request) : THttpAnswer{404, QByteArray()};
                if (answer.takeOver) {
                    // Later bytes no longer reach the parser; from here the callback alone drives
                    // the socket.
                    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                    answer.takeOver(socket);
                    return;
                }
                QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
                bool typed = false;
                for (const auto &[name, value] : answer.headers) {
                    head += name + ": " + value + "\r\n";
                    // The caller's own Content-Type, in any letter case, suppresses the text/xml
                    // default.
                    typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
                }
                if (!typed)
                    head += "Content-Type: text/xml; charset=utf-8\r\n";
                socket->write(head + "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n"
                              "Connection: close\r\n\r\n" + answer.body);
                // Pending data is written before the connection closes.
                socket->disconnectFromHost();
            });
        }
    });
}

QString TUpdateServer::Host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(FServer.serverPort());
}

void TUpdateServer::AnswerReturn(const QString &text)
{
    // The reply echoes the request's operation name, whatever call was made.
    Answer = [text](const THttpRequest &request) { return THttpAnswer{200, SoapReturn(request.operation, text)}; };
}

QString DeadHost()
{
    // The port is free when returned, but nothing reserves it afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

