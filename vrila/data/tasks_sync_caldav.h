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
};

struct TtasksHttpAnswer
{
    int Status = 0;
    QByteArray Etag;
    QByteArray Body;
};

class TtasksCalDavClient
{
public:
    TtasksCalDavClient(const QUrl &server, const QString &user, const QString &password);
    ~TtasksCalDavClient();

    // Called before each request with its number (from 1): tests end the server at a chosen step.
    std::function<void(int request)> BeforeRequest;

    // The user's task lists: current-user-principal, then calendar-home-set, then its collections.
    QString HomeSet();
    QList<TtasksDavCollection> Collections(const QString &homeSet);
    TtasksDavCollection Collection(const QString &href); // its own properties
    // A new task list under the home set.
    QString MakeTaskList(const QString &homeSet, const QString &name, const QString &displayName);

    // Every resource of the collection with its ETag.
    QList<TtasksDavResource> ListEtags(const QString &collection);
    // The changes since `token` (all resources for an empty one). Raises with Status 403/409 when
    // the server no longer knows the token.
    TtasksDavChanges SyncCollection(const QString &collection, const QString &token);
    // The resources' content and ETags; those the server no longer has are missing from the answer.
    QList<TtasksDavResource> Fetch(const QString &collection, const QStringList &hrefs);
    TtasksHttpAnswer Get(const QString &href);

    // PUT with If-Match (etag) or If-None-Match: * (empty etag). The answer's status is returned as
    // it is for 412 (and 404 on a missing resource); other failures raise.
    TtasksHttpAnswer Put(const QString &href, const QByteArray &ics, const QString &etag);
    TtasksHttpAnswer Delete(const QString &href, const QString &etag);

    QUrl Resolve(const QString &href) const;

private:
    TtasksHttpAnswer Send(const QByteArray &verb, const QString &href, const QByteArray &body,
                          const QList<std::pair<QByteArray, QByteArray>> &headers);
    // A multistatus answer or an error.
    TtasksHttpAnswer Expect(const TtasksHttpAnswer &answer, std::initializer_list<int> ok, const char *what) const;

    QUrl FServer;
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
};
// Raises ETasksCalDavError (status 0) when the body is no multistatus document.
TtasksMultiStatus ParseMultiStatus(const QByteArray &body);

} // namespace tasks::sync
