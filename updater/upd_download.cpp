/*
 * Fetches one HTTP or HTTPS resource with a plain socket and a local event loop, without
 * higher-level network classes. DownloadOnce writes the request from RequestFor once the
 * connection, or TLS handshake, completes. take gathers the head until HeadEnd finds it, parses it
 * with ReadHead, then adds body bytes until the declared length or the end of the connection.
 * finish records the first result only and ends the loop, and a silence timer restarted on each
 * write or read ends a stalled exchange.
 */
#include "upd_download.h"

#include <QEventLoop>
#include <QList>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

// Exit code of a loop that ended through finish; any other code means the application is leaving
// its loops.
constexpr int Came = 1;
constexpr qsizetype MaxHeadBytes = 64 * 1024;

// Where the head ends (the index after its empty line), or -1 while it has not.
qsizetype HeadEnd(const QByteArray &data)
{
    // Both CRLF and bare LF endings are accepted, and whichever comes first wins. For "HTTP/1.0
    // 200 OK\n\nbody", lf is 15, so the body starts at 17.
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf < 0 && lf < 0)
        return -1;
    if (lf < 0 || (crlf >= 0 && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

struct THead
{
    bool ok = false;
    int code = 0;
    qint64 length = -1; // no Content-Length: the body runs to the end of the connection
    bool encoded = false;
};

// The status line must start with "HTTP/1." and carry exactly three digits, so "HTTP/1.1 20 OK"
// leaves ok false.
THead ReadHead(const QByteArray &head)
{
    THead result;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status.at(0).startsWith("HTTP/1."))
        return result;
    bool ok = false;
    result.code = status.at(1).toInt(&ok);
    if (!ok || status.at(1).size() != 3)
        return result;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // trimmed also strips the '\r' left by splitting on '\n'. Repeats of the same
        // Content-Length value pass.
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 length = value.toLongLong(&ok);
            // Two lengths that differ leave the body's end unknown.
            if (!ok || length < 0 || (result.length >= 0 && result.length != length))
                return result;
            result.length = length;
        } else if (name == "transfer-encoding" && value.toLower() != "identity") {
            result.encoded = true;
        }
    }
    result.ok = true;
    return result;
}

QByteArray RequestFor(const QUrl &url, const QByteArray &userAgent)
{
    // An empty path becomes "/". An IPv6 host such as ::1 is bracketed as [::1], and a port is
    // added only when the URL names one.
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    // HTTP/1.0 and "close": the body is never chunked and runs to its length or to the end.
    return "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: " + userAgent
           + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

} // namespace

int DownloadOnce(const QUrl &aUrl, const TupdDownloadOptions &aOptions, QByteArray &aBody, bool &aLeft)
{
    aLeft = false;
    aBody.clear();
    const bool tls = aUrl.scheme() == QLatin1String("https");
    // Only the web is asked; a file: or other address would read from this machine as root.
    if (!aUrl.isValid() || aUrl.host().isEmpty() || (!tls && aUrl.scheme() != QLatin1String("http")))
        return UPD_NO_RESPONSE;
    if (tls && !QSslSocket::supportsSsl())
        return UPD_NO_RESPONSE;
    std::unique_ptr<QTcpSocket> socket(tls ? new QSslSocket : new QTcpSocket);
    const QByteArray request = RequestFor(aUrl, aOptions.userAgent);

    QEventLoop loop;
    int result = UPD_NO_RESPONSE;
    bool done = false;
    // Only the first call counts: later events, such as the disconnect after a complete body,
    // change nothing.
    const auto finish = [&](int code) {
        if (done)
            return;
        done = true;
        result = code;
        loop.exit(Came);
    };

    QByteArray head;
    bool headRead = false;
    THead parsed;
    const auto take = [&] {
        if (done)
            return;
        QByteArray data = socket->readAll();
        if (!headRead) {
            head += data;
            const qsizetype end = HeadEnd(head);
            if (end < 0) {
                if (head.size() > MaxHeadBytes)
                    finish(UPD_NO_RESPONSE);
                return;
            }
            headRead = true;
            parsed = ReadHead(head.left(end));
            // Bytes past the head are the first piece of body.
            data = head.mid(end);
            head.clear();
            if (!parsed.ok) {
                finish(UPD_NO_RESPONSE);
                return;
            }
            // Only 200 brings a package; any other code is the whole answer.
            if (parsed.code != 200) {
                finish(parsed.code);
                return;
            }
            // A declared length above the limit is refused before any body is kept.
            if (parsed.encoded || parsed.length > aOptions.maxBody) {
                finish(UPD_NO_RESPONSE);
                return;
            }
        }
        aBody += data;
        // Surplus bytes are dropped: a length of 10 with 12 received gives 10 bytes and 200.
        if (parsed.length >= 0 && aBody.size() >= parsed.length) {
            aBody.truncate(parsed.length);
            finish(200);
        } else if (aBody.size() > aOptions.maxBody) {
            finish(UPD_NO_RESPONSE);
        }
    };
    // Remaining data is read first; if that completes the answer, the finish below is ignored.
    const auto ended = [&] {
        take();
        // A body without a length ends with the connection; one with a length must be whole.
        finish(headRead && parsed.length < 0 ? 200 : UPD_NO_RESPONSE);
    };

    QTimer silence;
    silence.setSingleShot(true);
    // The interval bounds each silence, not the whole download.
    silence.setInterval(aOptions.silenceMs);
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] { finish(UPD_NO_RESPONSE); });
    const auto send = [&] {
        silence.start();
        socket->write(request);
    };
    QObject::connect(socket.get(), &QTcpSocket::bytesWritten, &loop, [&] { silence.start(); });
    QObject::connect(socket.get(), &QTcpSocket::readyRead, &loop, [&] {
        silence.start();
        take();
    });
    QObject::connect(socket.get(), &QTcpSocket::disconnected, &loop, ended);
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        // A server closing the connection is the normal end of a body without length.
        if (error == QAbstractSocket::RemoteHostClosedError)
            ended();
        else
            finish(UPD_NO_RESPONSE);
    });
    silence.start();
    if (tls) {
        auto *secure = static_cast<QSslSocket *>(socket.get());
        QObject::connect(secure, &QSslSocket::encrypted, &loop, send);
        secure->connectToHostEncrypted(aUrl.host(), static_cast<quint16>(aUrl.port(443)));
    } else {
        QObject::connect(socket.get(), &QTcpSocket::connected, &loop, send);
        socket->connectToHost(aUrl.host(), static_cast<quint16>(aUrl.port(80)));
    }
    // If finish already ran, the loop is never entered.
    if (!done && loop.exec() != Came) {
        aLeft = true;
        result = UPD_NO_RESPONSE;
    }
    // Signals are cut before abort, so its disconnect cannot call lambdas holding references to
    // locals about to go.
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    socket->abort();
    // A partial body from a failed download is never returned.
    if (result != 200)
        aBody.clear();
    return result;
}
