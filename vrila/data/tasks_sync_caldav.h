#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

// A CalDAV client for the sync thread: each call waits for its answer (in a local event loop), so
// it runs only on a thread that may wait, never on the window's.
namespace tasks::sync {

// The address the user gave: https anywhere, plain http only to this machine. The reason it cannot
// be used, or empty.
QString CheckServerAddress(const QUrl &url);

// A request that did not get the answer it needed. Status is the HTTP status, 0 when there was none
// (unreachable, cut off, a malformed answer).
class ETasksCalDavError : public std::runtime_error
{
public:
    ETasksCalDavError(int status, const QString &message)
        : std::runtime_error(message.toStdString()), Status(status), Message(message)
    {
    }
    int Status;
    QString Message;
};

struct TtasksDavResource
{
    QString Href; // the path as the server names it
    QString Etag;
    bool Gone = false;     // listed as removed (sync-collection)
    QByteArray Data;       // calendar-data, when asked for
};

struct TtasksDavCollection
{
    QString Href;
    QString DisplayName;
    bool Tasks = false;        // holds VTODO (or names no component set)
    bool SyncCollection = false; // offers the sync-collection report
};

struct TtasksDavChanges
{
    QString Token;
    QList<TtasksDavResource> Resources;
    bool Truncated = false; // the server cut the list short (507): more follow with Token
};

// A listing of the resources; Complete only when the server gave it whole.
struct TtasksDavListing
{
    QList<TtasksDavResource> Resources;
    bool Complete = true;
};

struct TtasksHttpAnswer
{
    int Status = 0;
    QByteArray Etag;
    QByteArray Body;
    QString Location; // where a redirect points, resolved
};

// What one request may cost before it ends as an error, as the update client's calls have: the
// server chooses its answer, and must not hold the sync, or its memory, for ever.
struct TtasksDavLimits
{
    // No byte for this long. A large list on a small server takes a while before its first byte
    // (radicale reads every file of a collection it has not cached yet).
    int SilenceMs = 5 * 60 * 1000;
    int TotalMs = 15 * 60 * 1000; // the whole request, however slowly the bytes come
    // The answer's body: the listing of 100,000 tasks is about 30 MB; a multiget batch is smaller.
    qint64 MaxAnswerBytes = 64 * 1024 * 1024;
};
// For the questions a person waits for (finding the task lists): a server that accepts and says
// nothing is given up on soon.
TtasksDavLimits DiscoveryLimits();

class TtasksCalDavClient
{
public:
    // The password goes to the server's own origin only (scheme, host and port): an answer that
    // points elsewhere is refused, never followed.
    TtasksCalDavClient(const QUrl &server, const QString &user, const QString &password,
                       const TtasksDavLimits &limits = TtasksDavLimits());
    ~TtasksCalDavClient();

    // Called before each request with its number (from 1): tests end the server at a chosen step.
    std::function<void(int request)> BeforeRequest;

    // The user's task lists: current-user-principal, then calendar-home-set, then its collections.
    QString HomeSet();
    QList<TtasksDavCollection> Collections(const QString &homeSet);
    TtasksDavCollection Collection(const QString &href); // its own properties
    // A new task list under the home set.
    QString MakeTaskList(const QString &homeSet, const QString &name, const QString &displayName);

    // Every resource of the collection with its ETag; resources outside it are left out.
    TtasksDavListing ListEtags(const QString &collection);
    // The changes since `token` (all resources for an empty one). Raises with Status 403/409 when
    // the server no longer knows the token; an answer without a token comes back empty.
    TtasksDavChanges SyncCollection(const QString &collection, const QString &token);
    // The resources' content and ETags; those the server no longer has are missing from the answer,
    // and those whose bytes are no UTF-8 text are named in `unreadable` instead.
    QList<TtasksDavResource> Fetch(const QString &collection, const QStringList &hrefs, QStringList *unreadable = nullptr);
    TtasksHttpAnswer Get(const QString &href);

    // PUT with If-Match (etag) or If-None-Match: * (empty etag). The answer's status is returned as
    // it is for 412 (and 404 on a missing resource); other failures raise.
    TtasksHttpAnswer Put(const QString &href, const QByteArray &ics, const QString &etag);
    TtasksHttpAnswer Delete(const QString &href, const QString &etag);

    QUrl Resolve(const QString &href) const;
    // Whether the href names a resource directly inside the collection, on the account's origin,
    // without dot segments.
    bool InsideCollection(const QString &href, const QString &collection) const;

private:
    // The href resolved; raises, naming it, when it lies on another origin than the account's.
    QUrl OnOrigin(const QString &href, const char *what) const;
    TtasksHttpAnswer Send(const QByteArray &verb, const QString &href, const QByteArray &body,
                          const QList<std::pair<QByteArray, QByteArray>> &headers);
    // A multistatus answer or an error.
    TtasksHttpAnswer Expect(const TtasksHttpAnswer &answer, std::initializer_list<int> ok, const char *what) const;

    QUrl FServer;
    TtasksDavLimits FLimits;
    QByteArray FAuthorization;
    int FRequests = 0;
    std::unique_ptr<QNetworkAccessManager> FNetwork;
};

// Multistatus parsing, plain functions for the tests of malformed answers.
struct TtasksDavProps
{
    QString Href;
    int Status = 200;                // the response's own status, or its first propstat's
    QHash<QString, QString> Text;    // "DAV:getetag" -> its text
    QHash<QString, QStringList> Hrefs; // "DAV:current-user-principal" -> the hrefs inside
    QHash<QString, QStringList> Names; // "DAV:resourcetype" -> "DAV:collection", ...; comp names as "comp:VTODO"
};
struct TtasksMultiStatus
{
    QList<TtasksDavProps> Responses;
    QString SyncToken;
    bool Truncated = false; // a response with status 507: the server left resources out
};
// Raises ETasksCalDavError (status 0) when the body is no multistatus document.
TtasksMultiStatus ParseMultiStatus(const QByteArray &body);

} // namespace tasks::sync
