#pragma once

// A web service in the test on 127.0.0.1: records every request (with the SOAP call read from
// its envelope) and answers as the test says.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

struct THttpRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // The call element of the envelope: its namespace and name, and its parameters by name
    // as "<xsi:type>|<text>".
    QString callNamespace;
    QString operation;
    QMap<QString, QString> params;
};

class QTcpSocket;

struct THttpAnswer
{
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers = {}; // besides length and connection
    // When set, the answer is this instead: it writes to the socket as it likes (and should
    // stop by itself, so that a fault cannot hold a test for ever).
    std::function<void(QTcpSocket *socket)> takeOver = {};
};

QByteArray SoapReturn(const QString &operation, const QString &text);
QByteArray SoapFault(const QString &text);
// An answer whose return value lies under aDepth nested elements, never closed.
QByteArray DeepSoapAnswer(int aDepth);

class TUpdateServer : public QObject
{
public:
    std::function<THttpAnswer(const THttpRequest &)> Answer;
    QList<THttpRequest> Requests;

    TUpdateServer();
    QString Host() const;
    void AnswerReturn(const QString &text);

private:
    QTcpServer FServer;
};

// A port on which nothing listens: taken and given back at once.
QString DeadHost();
