/*
 * A CalDAV client that talks to one server over HTTP with Qt's network module and waits for each
 * answer in a local event loop on the calling thread. Send is the one way out. It counts each
 * request and calls the BeforeRequest hook. It refuses any address off the account's origin, caps
 * the answer's size and time, and stops when the thread is asked to end. Expect turns an unwanted
 * status into an ETasksCalDavError worded for the user. The discovery calls (HomeSet, Collections,
 * Collection, MakeTaskList) and the sync calls (ListEtags, SyncCollection, Fetch, Get, Put,
 * Delete) each build a DAV XML body, send it and read any multistatus answer with
 * ParseMultiStatus, which flattens it into one TtasksDavProps per response; most of them keep
 * hrefs from the server only when they lie on the account's origin, the listings only when they
 * also lie directly inside the collection.
 */
#include "tasks_sync_caldav.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

namespace tasks::sync {

namespace {
const QString Dav = QStringLiteral("DAV:");
const QString CalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");

// Gives an element's name as prefix, colon and local name, with the DAV and CalDAV namespaces
// shortened to "DAV" and "C", so the parser can compare against fixed strings whatever prefixes
// the server chose. Example: <x:getetag xmlns:x="DAV:"> gives "DAV:getetag". Any other namespace
// keeps its full URI as the prefix.
QString Name(const QXmlStreamReader &xml)
{
    QString ns = xml.namespaceUri().toString();
    if (ns == Dav)
        ns = QStringLiteral("DAV");
    else if (ns == CalDav)
        ns = QStringLiteral("C");
    return ns + ':' + xml.name().toString();
}

// The second space-separated word as a number. A line with fewer than two words, or a second word
// that is no number, gives 0, because toInt returns 0 on failure.
int StatusOf(const QString &line)
{
    // "HTTP/1.1 404 Not Found"
    const QStringList parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

// toHtmlEscaped replaces <, >, & and the double quote with entities, which is enough for text and
// hrefs placed as element content in the request bodies.
QByteArray XmlEscape(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Multiget asks for this many resources at a time, so no answer grows without bound.
constexpr int FetchBatch = 200;
// What the network thread may read ahead of us: an answer past the cap is cut near the cap.
constexpr qint64 ReadAhead = 1024 * 1024;

// The program ends: whatever the sync waits for or works through, it stops there.
void StopWhenAsked()
{
    if (QThread::currentThread()->isInterruptionRequested())
        throw ETasksCalDavError(0, QStringLiteral("The program ends."));
}

// Integer division truncates: exactly 8 MB gives "8", and 1.5 MB gives "1".
QString Megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

bool SameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &url) { return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           port(a) == port(b);
}
} // namespace

// Tighter bounds for finding the account and its lists: 15 s without data, 30 s for the whole
// request, and 8 MB for the answer.
TtasksDavLimits DiscoveryLimits()
{
    TtasksDavLimits limits;
    limits.SilenceMs = 15 * 1000;
    limits.TotalMs = 30 * 1000;
    limits.MaxAnswerBytes = 8 * 1024 * 1024;
    return limits;
}

QString CheckServerAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("The server address is not a valid address: %1").arg(url.toString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return QString();
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        const QHostAddress address(host);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (!address.isNull() && address.isLoopback()))
            return QString();
        return QStringLiteral("The server address must start with https:// (plain http only to this computer): %1")
            .arg(url.toString());
    }
    return QStringLiteral("The server address must start with https://: %1").arg(url.toString());
}

// Reads the document in one pass, keeping the path of open elements. Properties under a propstat's
// prop are gathered into a set for that propstat, and they are merged into the response only when
// that propstat's status is 2xx; a 404 propstat for a missing property therefore leaves nothing
// behind. The parser throws when the root is not DAV:multistatus, when the XML is malformed or
// empty, and when a response has no href.
TtasksMultiStatus ParseMultiStatus(const QByteArray &body)
{
    TtasksMultiStatus result;
    QXmlStreamReader xml(body);
    QStringList path; // element names from the root down
    TtasksDavProps current, propstat;
    int propstatStatus = 0;
    // A response with a status of its own keeps it. Otherwise its status is derived at its end:
    // 200 when any propstat was 2xx, else the first propstat's status.
    bool responseHasStatus = false, anyGoodPropstat = false;
    int firstPropstatStatus = 0;
    QString property;     // the property being read (a child of prop)
    QString propertyText;
    bool sawRoot = false;
    quint32 tokens = 0;
    while (!xml.atEnd()) {
        // The mask makes this true once every 4096 tokens, so a huge answer can still be abandoned
        // when the program ends, without asking the thread at every token.
        if ((++tokens & 0xfff) == 0)
            StopWhenAsked();
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = Name(xml);
            if (path.isEmpty()) {
                // The first element must be the multistatus root; anything else ends parsing at
                // once.
                if (name != QLatin1String("DAV:multistatus"))
                    throw ETasksCalDavError(0, QStringLiteral("The server's answer is no multistatus document."));
                sawRoot = true;
            }
            const QString parent = path.isEmpty() ? QString() : path.last();
            // A new response resets everything gathered for the one before.
            if (name == QLatin1String("DAV:response") && parent == QLatin1String("DAV:multistatus")) {
                current = TtasksDavProps();
                responseHasStatus = anyGoodPropstat = false;
                firstPropstatStatus = 0;
            } else if (name == QLatin1String("DAV:propstat") && parent == QLatin1String("DAV:response")) {
                propstat = TtasksDavProps();
                propstatStatus = 0;
            } else if (parent == QLatin1String("DAV:prop") && path.size() >= 2 &&
                       path.at(path.size() - 2) == QLatin1String("DAV:propstat")) {
                property = name;
                propertyText.clear();
                propstat.Text.insert(property, QString());
            } else if (!property.isEmpty()) {
                if (name == QLatin1String("DAV:href"))
                    propstat.Hrefs[property].append(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
                else if (name == QLatin1String("C:comp"))
                    propstat.Names[property].append(QStringLiteral("comp:") +
                                                    xml.attributes().value(QStringLiteral("name")).toString().toUpper());
                else
                    propstat.Names[property].append(name);
                // After readElementText the reader stands on the href's end element, so the href
                // is not pushed on the path; its end is never seen by the loop.
                if (xml.tokenType() == QXmlStreamReader::EndElement)
                    continue; // readElementText consumed the element
            }
            path.append(name);
        } else if (token == QXmlStreamReader::Characters) {
            // A property's text can arrive in several character tokens (entities, CDATA, long
            // calendar data), so it is appended, not assigned.
            if (!property.isEmpty())
                propertyText += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (path.isEmpty())
                break;
            const QString name = path.takeLast();
            const QString parent = path.isEmpty() ? QString() : path.last();
            // Clearing the property lets the next sibling under prop be taken as a new property.
            if (name == property && parent == QLatin1String("DAV:prop")) {
                propstat.Text.insert(property, propertyText);
                property.clear();
            } else if (name == QLatin1String("DAV:propstat")) {
                // The first propstat's status is remembered for a response that turns out to have
                // no status of its own.
                if (firstPropstatStatus == 0)
                    firstPropstatStatus = propstatStatus;
                if (propstatStatus >= 200 && propstatStatus < 300) {
                    anyGoodPropstat = true;
                    // insert replaces an existing key, so when two good propstats carry the same
                    // property, the later one wins.
                    for (auto it = propstat.Text.cbegin(); it != propstat.Text.cend(); ++it)
                        current.Text.insert(it.key(), it.value());
                    for (auto it = propstat.Hrefs.cbegin(); it != propstat.Hrefs.cend(); ++it)
                        current.Hrefs.insert(it.key(), it.value());
                    for (auto it = propstat.Names.cbegin(); it != propstat.Names.cend(); ++it)
                        current.Names.insert(it.key(), it.value());
                }
            } else if (name == QLatin1String("DAV:response") && parent == QLatin1String("DAV:multistatus")) {
                if (!responseHasStatus)
                    current.Status = anyGoodPropstat ? 200 : firstPropstatStatus;
                if (current.Href.isEmpty())
                    throw ETasksCalDavError(0, QStringLiteral("The server's answer names a resource without its address."));
                // A 507 response is taken to mean that the server cut its answer short, so the
                // listing or change set is marked incomplete.
                if (current.Status == 507)
                    result.Truncated = true;
                result.Responses.append(current);
            }
        }
        // Simple texts outside properties: the response's href and status, the propstat's status and
        // the report's sync-token.
        if (token == QXmlStreamReader::StartElement && property.isEmpty() && !path.isEmpty()) {
            const QString name = path.last();
            const QString parent = path.size() >= 2 ? path.at(path.size() - 2) : QString();
            const bool simple = (name == QLatin1String("DAV:href") && parent == QLatin1String("DAV:response")) ||
                                (name == QLatin1String("DAV:status") &&
                                 (parent == QLatin1String("DAV:response") || parent == QLatin1String("DAV:propstat"))) ||
                                (name == QLatin1String("DAV:sync-token") && parent == QLatin1String("DAV:multistatus"));
            if (simple) {
                // readElementText consumes up to the end element, so the name pushed just above is
                // popped here by hand.
                const QString text = xml.readElementText().trimmed();
                path.removeLast();
                if (name == QLatin1String("DAV:href"))
                    current.Href = text;
                else if (name == QLatin1String("DAV:sync-token"))
                    result.SyncToken = text;
                else if (parent == QLatin1String("DAV:response")) {
                    current.Status = StatusOf(text);
                    responseHasStatus = true;
                } else
                    propstatStatus = StatusOf(text);
            }
        }
    }
    // An empty body never reaches a root, and it is reported as "empty".
    if (xml.hasError() || !sawRoot)
        throw ETasksCalDavError(0, QStringLiteral("The server's answer is malformed: %1")
                                       .arg(xml.hasError() ? xml.errorString() : QStringLiteral("empty")));
    return result;
}

// The Basic credentials are encoded once, as user:password in UTF-8 and then base64. Without a
// user, requests carry no Authorization header at all.
TtasksCalDavClient::TtasksCalDavClient(const QUrl &server, const QString &user, const QString &password,
                                       const TtasksDavLimits &limits)
    : FServer(server), FLimits(limits), FNetwork(std::make_unique<QNetworkAccessManager>())
{
    if (!user.isEmpty())
        FAuthorization = "Basic " + (user + ':' + password).toUtf8().toBase64();
    // A request's answer is awaited one at a time; one connection kept open serves them all.
    FNetwork->setAutoDeleteReplies(false);
}

TtasksCalDavClient::~TtasksCalDavClient() = default;

// A relative href is taken against the server's URL. An absolute href stays as given and may name
// another host, which is why OnOrigin exists.
QUrl TtasksCalDavClient::Resolve(const QString &href) const
{
    return FServer.resolved(QUrl(href));
}

// Throws before any request when the href leaves the account's origin. User info is removed from
// both addresses in the message.
QUrl TtasksCalDavClient::OnOrigin(const QString &href, const char *what) const
{
    const QUrl url = Resolve(href);
    if (!SameOrigin(url, FServer))
        throw ETasksCalDavError(0, QStringLiteral("%1: the server points to %2, which is not the account's server %3; "
                                                  "nothing was sent there.")
                                       .arg(QLatin1String(what), url.toString(QUrl::RemoveUserInfo),
                                            FServer.toString(QUrl::RemoveUserInfo | QUrl::RemovePath)));
    return url;
}

// True only for a direct child of the collection on the account's origin. Example with collection
// "/dav/tasks" or "/dav/tasks/": "/dav/tasks/a.ics" is true; "/dav/tasks/" itself is false because
// it is no longer than the base; "/dav/tasks/sub/a.ics" and "/dav/other/a.ics" are false.
bool TtasksCalDavClient::InsideCollection(const QString &href, const QString &collection) const
{
    const QUrl given(href);
    if (!given.isValid())
        return false;
    // "." and ".." segments are refused before resolving, because resolution would remove them and
    // could turn a path outside the collection into one that looks inside.
    for (const QString &segment : given.path(QUrl::FullyDecoded).split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    const QUrl url = Resolve(href);
    if (!SameOrigin(url, FServer))
        return false;
    QString base = Resolve(collection).path();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString path = url.path();
    return path.startsWith(base) && path.size() > base.size() && !path.mid(base.size()).contains(QLatin1Char('/'));
}

// The counter is raised before the hook runs, so the hook sees 1 for the client's first request.
// The check for the program ending then runs before any byte goes out.
TtasksHttpAnswer TtasksCalDavClient::Send(const QByteArray &verb, const QString &href, const QByteArray &body,
                                          const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    ++FRequests;
    if (BeforeRequest)
        BeforeRequest(FRequests);
    StopWhenAsked();
    // The password is sent to the account's own server only.
    const QUrl url = OnOrigin(href, "Asking the server");
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Vrila"));
    // A redirect comes back as its own 3xx status with its Location, and Expect reports it; it is
    // not followed, so the Authorization header goes only where OnOrigin allowed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // SilenceMs bounds a pause without data, while the deadline timer below bounds the whole
    // request by TotalMs.
    request.setTransferTimeout(FLimits.SilenceMs);
    if (!FAuthorization.isEmpty())
        request.setRawHeader("Authorization", FAuthorization);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(FNetwork->sendCustomRequest(request, verb, body));
    // Read as it comes, and no further ahead than this, so an endless answer ends near the cap
    // instead of filling memory.
    reply->setReadBufferSize(ReadAhead);
    // Why this code cut the request. cutOff keeps the first reason, because abort can be followed
    // by further handlers firing before the loop ends.
    enum class TCut { No, TooLarge, TooLong, Ends };
    TCut cut = TCut::No;
    // Aborting finishes the reply, and its finished signal quits the loop.
    const auto cutOff = [&](TCut why) {
        if (cut == TCut::No)
            cut = why;
        reply->abort();
    };
    TtasksHttpAnswer answer;
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The body is taken as it arrives, and it is aborted as soon as it passes the cap.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        answer.Body += reply->readAll();
        if (answer.Body.size() > FLimits.MaxAnswerBytes)
            cutOff(TCut::TooLarge);
    });
    // A declared Content-Length above the cap aborts before any body is read. A missing header
    // reads as 0 and never trips this.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > FLimits.MaxAnswerBytes)
            cutOff(TCut::TooLarge);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { cutOff(TCut::TooLong); });
    deadline.start(FLimits.TotalMs);
    // The program ending does not wait for a slow server.
    QTimer watch;
    // Checked every 200 ms, so an interruption request ends the wait within about that time, even
    // while the server is silent.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (QThread::currentThread()->isInterruptionRequested())
            cutOff(TCut::Ends);
    });
    watch.start(200);
    // The loop is entered only when the reply has not already finished, so it never waits for a
    // finished signal that has already gone by.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    watch.stop();
    // From here the body is read directly, so the readyRead handler must not append to it as well.
    reply->disconnect(&loop);
    const QString where = QStringLiteral("%1 %2").arg(QString::fromLatin1(verb), url.toString(QUrl::RemoveUserInfo));
    // Cuts made here become errors with status 0, since no HTTP answer is to blame.
    switch (cut) {
    case TCut::TooLarge:
        throw ETasksCalDavError(0, QStringLiteral("The server's answer is larger than %1 MB (%2).")
                                       .arg(Megabytes(FLimits.MaxAnswerBytes), where));
    case TCut::TooLong:
        throw ETasksCalDavError(0, QStringLiteral("The server's answer took longer than %1 seconds (%2).")
                                       .arg(FLimits.TotalMs / 1000)
                                       .arg(where));
    case TCut::Ends:
        throw ETasksCalDavError(0, QStringLiteral("The program ends."));
    case TCut::No:
        break;
    }
    // Status 0 means no HTTP answer arrived at all.
    answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Data that arrived after the last readyRead is collected here, and the cap is checked once
    // more.
    if (reply->isOpen())
        answer.Body += reply->readAll();
    if (answer.Body.size() > FLimits.MaxAnswerBytes)
        throw ETasksCalDavError(0, QStringLiteral("The server's answer is larger than %1 MB (%2).")
                                       .arg(Megabytes(FLimits.MaxAnswerBytes), where));
    // The ETag is kept as raw header bytes, quotes included, so it can be sent back unchanged in
    // If-Match.
    answer.Etag = reply->rawHeader("ETag");
    // A relative Location is resolved against the request's URL, so messages name a full address.
    if (reply->hasRawHeader("Location"))
        answer.Location = url.resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location")))).toString(QUrl::RemoveUserInfo);
    if (answer.Status == 0) {
        // Only the transfer timeout cancels a request we did not end ourselves.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw ETasksCalDavError(0, QStringLiteral("The server did not answer in %1 seconds (%2).")
                                           .arg(FLimits.SilenceMs / 1000)
                                           .arg(where));
        // Other failures without an answer (name lookup, TLS, refused connection) carry Qt's own
        // wording.
        throw ETasksCalDavError(0, QStringLiteral("The server cannot be reached: %1").arg(reply->errorString()));
    }
    return answer;
}

// Returns the answer unchanged when its status is one of `ok`. Otherwise it throws with the status
// and a reason, for example "Listing the task lists: the server refused the user name or password
// (HTTP 401)".
TtasksHttpAnswer TtasksCalDavClient::Expect(const TtasksHttpAnswer &answer, std::initializer_list<int> ok,
                                            const char *what) const
{
    for (int status : ok)
        if (answer.Status == status)
            return answer;
    QString reason;
    switch (answer.Status) {
    case 401:
        reason = QStringLiteral("the server refused the user name or password");
        break;
    case 403:
        reason = QStringLiteral("the server does not allow it");
        break;
    case 404:
        reason = QStringLiteral("the server has no such address");
        break;
    case 412:
        reason = QStringLiteral("the task changed on the server meanwhile");
        break;
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        reason = answer.Location.isEmpty() ? QStringLiteral("the server sends elsewhere")
                                           : QStringLiteral("the server sends to %1").arg(answer.Location);
        break;
    default:
        reason = answer.Status >= 500 ? QStringLiteral("the server failed") : QStringLiteral("unexpected answer");
    }
    throw ETasksCalDavError(answer.Status,
                            QStringLiteral("%1: %2 (HTTP %3)").arg(QLatin1String(what), reason).arg(answer.Status));
}

// Two Depth 0 PROPFINDs. The first asks the server's path ("/" when the URL has none) for
// current-user-principal, and the second asks that principal for calendar-home-set. Each step
// throws when the server names nothing, and each href is checked to be on the account's origin.
QString TtasksCalDavClient::HomeSet()
{
    const QByteArray principalQuery = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                      "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:current-user-principal/></d:prop></d:propfind>";
    TtasksMultiStatus found = ParseMultiStatus(
        Expect(Send("PROPFIND", FServer.path().isEmpty() ? QStringLiteral("/") : FServer.path(), principalQuery,
                    {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}),
               {207}, "Finding the user's account")
            .Body);
    QString principal;
    // When several responses name a principal, the last one is taken.
    for (const TtasksDavProps &response : std::as_const(found.Responses))
        if (!response.Hrefs.value(QStringLiteral("DAV:current-user-principal")).isEmpty())
            principal = response.Hrefs.value(QStringLiteral("DAV:current-user-principal")).first();
    if (principal.isEmpty())
        throw ETasksCalDavError(0, QStringLiteral("The server names no account for this user."));
    // The result is not needed; the check makes a principal on another origin fail in this step's
    // own words, before Send's more general ones.
    OnOrigin(principal, "Finding the user's account");
    const QByteArray homeQuery = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                 "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                                 "<d:prop><c:calendar-home-set/></d:prop></d:propfind>";
    found = ParseMultiStatus(Expect(Send("PROPFIND", principal, homeQuery,
                                         {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}),
                                    {207}, "Finding the user's task lists")
                                 .Body);
    for (const TtasksDavProps &response : std::as_const(found.Responses))
        if (!response.Hrefs.value(QStringLiteral("C:calendar-home-set")).isEmpty()) {
            // The first home named is used.
            const QString home = response.Hrefs.value(QStringLiteral("C:calendar-home-set")).first();
            OnOrigin(home, "Finding the user's task lists");
            return home;
        }
    throw ETasksCalDavError(0, QStringLiteral("The server names no place for the user's task lists."));
}

namespace {
const QByteArray CollectionQuery =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:resourcetype/>"
    "<d:displayname/><c:supported-calendar-component-set/><d:supported-report-set/></d:prop></d:propfind>";

// A calendar takes tasks when it names no component set, or when VTODO is among the set's
// components. It offers sync-collection when that report's name appears anywhere inside
// supported-report-set, because ParseMultiStatus keeps nested element names.
TtasksDavCollection CollectionOf(const TtasksDavProps &response)
{
    TtasksDavCollection collection;
    collection.Href = response.Href;
    collection.DisplayName = response.Text.value(QStringLiteral("DAV:displayname")).trimmed();
    const QStringList comps = response.Names.value(QStringLiteral("C:supported-calendar-component-set"));
    // A calendar that names no component set takes every component.
    collection.Tasks = comps.isEmpty() || comps.contains(QStringLiteral("comp:VTODO"));
    collection.SyncCollection =
        response.Names.value(QStringLiteral("DAV:supported-report-set")).contains(QStringLiteral("DAV:sync-collection"));
    return collection;
}
} // namespace

// A Depth 1 PROPFIND of the home set. Only responses that have status 200, a calendar
// resourcetype, the account's origin and room for tasks are kept. The home itself is left out
// because it is not a calendar.
QList<TtasksDavCollection> TtasksCalDavClient::Collections(const QString &homeSet)
{
    const TtasksMultiStatus found = ParseMultiStatus(
        Expect(Send("PROPFIND", homeSet, CollectionQuery, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}),
               {207}, "Listing the task lists")
            .Body);
    QList<TtasksDavCollection> collections;
    for (const TtasksDavProps &response : found.Responses) {
        if (response.Status != 200 ||
            !response.Names.value(QStringLiteral("DAV:resourcetype")).contains(QStringLiteral("C:calendar")))
            continue;
        if (!SameOrigin(Resolve(response.Href), FServer))
            continue; // a list elsewhere is no list of this account
        const TtasksDavCollection collection = CollectionOf(response);
        if (collection.Tasks)
            collections.append(collection);
    }
    return collections;
}

// A Depth 0 PROPFIND of one list. The first 200 response decides; a resource that is not a
// calendar throws. A calendar without tasks is still returned, with Tasks false.
TtasksDavCollection TtasksCalDavClient::Collection(const QString &href)
{
    const TtasksMultiStatus found = ParseMultiStatus(
        Expect(Send("PROPFIND", href, CollectionQuery, {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}),
               {207}, "Reading the task list")
            .Body);
    for (const TtasksDavProps &response : found.Responses)
        if (response.Status == 200) {
            if (!response.Names.value(QStringLiteral("DAV:resourcetype")).contains(QStringLiteral("C:calendar")))
                throw ETasksCalDavError(0, QStringLiteral("%1 is no task list.").arg(href));
            return CollectionOf(response);
        }
    throw ETasksCalDavError(0, QStringLiteral("The server did not describe the task list %1.").arg(href));
}

// The name becomes one percent-encoded path segment, so a home of "/cal/u" and a name of "my
// tasks" give "/cal/u/my%20tasks/". Only 201 counts as success, and the href returned is the one
// built here.
QString TtasksCalDavClient::MakeTaskList(const QString &homeSet, const QString &name, const QString &displayName)
{
    QString href = homeSet.endsWith(QLatin1Char('/')) ? homeSet : homeSet + '/';
    href += QString::fromUtf8(QUrl::toPercentEncoding(name)) + '/';
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:set><d:prop>"
                            "<d:displayname>" +
                            XmlEscape(displayName) +
                            "</d:displayname><c:supported-calendar-component-set><c:comp name=\"VTODO\"/>"
                            "</c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>";
    Expect(Send("MKCALENDAR", href, body, {{"Content-Type", "application/xml; charset=utf-8"}}), {201},
           "Creating the task list");
    return href;
}

// A Depth 1 PROPFIND of ETags. The collection's own entry and any sub-collection are skipped, as
// is anything outside the collection. Complete is false when a 507 marked the answer as cut short.
TtasksDavListing TtasksCalDavClient::ListEtags(const QString &collection)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>";
    const TtasksMultiStatus found = ParseMultiStatus(
        Expect(Send("PROPFIND", collection, body, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}),
               {207}, "Listing the tasks on the server")
            .Body);
    TtasksDavListing listing;
    listing.Complete = !found.Truncated;
    for (const TtasksDavProps &response : found.Responses) {
        if (response.Status != 200 || !InsideCollection(response.Href, collection) ||
            response.Names.value(QStringLiteral("DAV:resourcetype")).contains(QStringLiteral("DAV:collection")))
            continue;
        listing.Resources.append({response.Href, response.Text.value(QStringLiteral("DAV:getetag")), false, {}});
    }
    return listing;
}

// A sync-collection REPORT from the stored token, one level deep. A 404 entry is a member removed
// since the token and is recorded with its deletion flag set; a 200 entry is new or changed and
// carries its new ETag. Entries with any other status are left out.
TtasksDavChanges TtasksCalDavClient::SyncCollection(const QString &collection, const QString &token)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
                            XmlEscape(token) +
                            "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>";
    const TtasksMultiStatus found = ParseMultiStatus(
        Expect(Send("REPORT", collection, body, {{"Content-Type", "application/xml; charset=utf-8"}}), {207},
               "Asking the server for its changes")
            .Body);
    TtasksDavChanges changes;
    changes.Token = found.SyncToken;
    changes.Truncated = found.Truncated;
    // No token: the caller falls back to the listing of ETags.
    if (changes.Token.isEmpty())
        return changes;
    for (const TtasksDavProps &response : found.Responses) {
        if (!InsideCollection(response.Href, collection))
            continue;
        if (response.Status == 404)
            changes.Resources.append({response.Href, QString(), true, {}});
        else if (response.Status == 200)
            changes.Resources.append({response.Href, response.Text.value(QStringLiteral("DAV:getetag")), false, {}});
    }
    return changes;
}

QList<TtasksDavResource> TtasksCalDavClient::Fetch(const QString &collection, const QStringList &hrefs,
                                                  QStringList *unreadable)
{
    QList<TtasksDavResource> resources;
    // Batches of FetchBatch: 450 hrefs give three REPORTs, of 200, 200 and 50.
    for (qsizetype start = 0; start < hrefs.size(); start += FetchBatch) {
        const QStringList batch = hrefs.mid(start, FetchBatch);
        QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<c:calendar-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                          "<d:prop><d:getetag/><c:calendar-data/></d:prop>";
        for (const QString &href : batch)
            body += "<d:href>" + XmlEscape(href) + "</d:href>";
        body += "</c:calendar-multiget>";
        const TtasksHttpAnswer answer =
            Expect(Send("REPORT", collection, body, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}),
                   {207}, "Fetching tasks from the server");
        TtasksMultiStatus found;
        try {
            found = ParseMultiStatus(answer.Body);
        } catch (const ETasksCalDavError &) {
            // One resource's bytes (not UTF-8, say) spoil the whole answer: each is asked for alone,
            // and one that cannot be read is left out, named.
            for (const QString &href : batch) {
                // Get also accepts 404, so a resource deleted since the listing is simply skipped.
                const TtasksHttpAnswer one = Get(href);
                if (one.Status != 200)
                    continue;
                QStringDecoder utf8(QStringDecoder::Utf8);
                // The decoded text is not kept; decoding only tells whether the bytes are valid
                // UTF-8.
                [[maybe_unused]] const QString text = utf8.decode(one.Body);
                if (utf8.hasError()) {
                    if (unreadable)
                        unreadable->append(href);
                    continue;
                }
                // The ETag comes from the GET's header here, and the body is kept as raw bytes.
                resources.append({href, QString::fromUtf8(one.Etag), false, one.Body});
            }
            continue;
        }
        // Only 200 responses inside the collection are kept. A requested href the server did not
        // return is just absent from the result.
        for (const TtasksDavProps &response : found.Responses) {
            if (response.Status != 200 || !InsideCollection(response.Href, collection))
                continue;
            resources.append({response.Href, response.Text.value(QStringLiteral("DAV:getetag")), false,
                              response.Text.value(QStringLiteral("C:calendar-data")).toUtf8()});
        }
    }
    return resources;
}

TtasksHttpAnswer TtasksCalDavClient::Get(const QString &href)
{
    // A 404 comes back as an answer, so the caller can tell a vanished resource from a failed
    // request.
    return Expect(Send("GET", href, {}, {}), {200, 404}, "Fetching a task from the server");
}

// With a known ETag, If-Match makes the server refuse with 412 when the resource changed since
// that ETag. Without one, If-None-Match: * makes it refuse when something already exists at the
// href. 404 and 412 come back to the caller instead of being thrown.
TtasksHttpAnswer TtasksCalDavClient::Put(const QString &href, const QByteArray &ics, const QString &etag)
{
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "text/calendar; charset=utf-8"}};
    if (etag.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    else
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", etag.toUtf8()));
    return Expect(Send("PUT", href, ics, headers), {200, 201, 204, 404, 412}, "Storing a task on the server");
}

// If-Match is sent only when an ETag is known; without one the delete carries no condition. A 404
// (already gone) and a 412 (changed meanwhile) come back to the caller.
TtasksHttpAnswer TtasksCalDavClient::Delete(const QString &href, const QString &etag)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!etag.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", etag.toUtf8()));
    return Expect(Send("DELETE", href, {}, headers), {200, 204, 404, 412}, "Deleting a task on the server");
}

} // namespace tasks::sync
