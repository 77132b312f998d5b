/*
 * Runs the program's task sync between two local databases through a real radicale server, or
 * through a proxy in front of it, and checks what arrives on each side and on the server. Side
 * wraps one database file and edits it with the program's own statements; Tasks() turns it into
 * sorted text lines so two sides compare with one equality. SyncTest starts the server for each
 * test and builds sides A and B; a change usually reaches the other side by syncing A and then B.
 * TDavProxy forwards each request and lets a test rewrite the answer (After) or write its own
 * (Instead). Tests without a server cover the address check, multistatus parsing, the iCalendar
 * mapping and the change log triggers.
 */
#include "radicale_server.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_statements.h"
#include "tasks_sync.h"
#include "tasks_sync_caldav.h"
#include "tasks_sync_runner.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace tasks::sync;

namespace {

// One Vrila database, written through the program's own statements.
class Side
{
public:
    // The file is set before Connect, so the connection is made to that file; every statement
    // below then goes through the one connection this Side owns.
    explicit Side(const QString &file) : FFile(file)
    {
        FDb.SetFile(file);
        FDb.Connect();
    }
    // The path handed to RunSyncOnce, which works on the file rather than on this open connection.
    QString File() const { return FFile; }
    // A reference to the owned connection, so free functions such as StoreFinished or
    // DeleteTaskById write through the same database the Side reads.
    TtasksDB &Db() { return FDb; }

    // Builds a new task with a fresh id, resolves each tag title to its id (making the tag when it
    // is missing) and stores it as new. A null due means no due time; an empty tag list links no
    // tags. The id is returned so a test can edit, finish or delete that exact task later.
    QString Add(const QString &summary, const QDateTime &due = QDateTime(), const QStringList &tags = {},
                const QString &note = QString())
    {
        TtasksTaskFields task;
        task.Id = NewId();
        task.Summary = summary;
        task.Note = note;
        task.Due = due;
        for (const QString &title : tags)
            task.TagIds.append(TagId(title));
        StoreTask(FDb, task, true);
        return task.Id;
    }
    // Loads the stored task by id and dereferences the result, so the id must exist. The summary
    // and due are replaced; the note stays as stored. The tests pass every tag the task should
    // keep, as in the first test, where the edited task ends with only its renamed tag. The false
    // flag stores it as an update rather than a new task.
    void Edit(const QString &id, const QString &summary, const QDateTime &due = QDateTime(), const QStringList &tags = {})
    {
        TtasksTaskFields task = *SelectTaskById(FDb, id);
        task.Summary = summary;
        task.Due = due;
        for (const QString &title : tags)
            task.TagIds.append(TagId(title));
        StoreTask(FDb, task, false);
    }
    // The id of the task with exactly this summary; with several matches the last row read wins,
    // and with none the result is an empty string, which tests check with ASSERT_FALSE(isEmpty()).
    QString IdOf(const QString &summary)
    {
        TtasksParams params;
        params.SetParam(QStringLiteral("summary"), summary);
        QString id;
        FDb.ForEachRow(QStringLiteral("select taskid from tasks where summary=:summary"), params,
                       [&](const TtasksRowView &row) { id = row.Text(0); });
        return id;
    }
    // Looks a tag up by its exact title and, when none exists, stores a new one under a fresh id,
    // so a title passed twice yields the same id both times.
    QString TagId(const QString &title)
    {
        TtasksParams params;
        params.SetParam(QStringLiteral("title"), title);
        QString id;
        FDb.ForEachRow(QStringLiteral("select tagid from tags where title=:title"), params,
                       [&](const TtasksRowView &row) { id = row.Text(0); });
        if (id.isEmpty()) {
            id = NewId();
            StoreTag(FDb, id, title, 0xff0000, true);
        }
        return id;
    }
    // Every task as one line of what the server carries, sorted: equal lists, equal task lists.
    QStringList Tasks()
    {
        // Each line is summary|note|due|finished|tags, the tags being the task's tag titles sorted
        // and joined with commas; a task with nothing but a summary "Plain" gives "Plain||||". The
        // lines are sorted so the row order of the table does not matter, and ids are left out
        // because the two sides compare by content.
        QStringList lines;
        FDb.ForEachRow(
            QStringLiteral("select t.summary, t.note, t.duedt, t.finisheddt, (select group_concat(title, ',') from "
                           "(select g.title from tags_tasks tt join tags g on g.tagid=tt.tagid where tt.taskid=t.taskid "
                           "order by g.title)) from tasks t"),
            {}, [&](const TtasksRowView &row) {
                lines.append(QStringList{row.Text(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4)}.join('|'));
            });
        lines.sort();
        return lines;
    }
    // The first column of the last row the query returns, as text; tests pass single-value queries
    // such as a count, compared against "0" or "2".
    QString Count(const QString &sql)
    {
        QString value;
        FDb.ForEachRow(sql, {}, [&](const TtasksRowView &row) { value = row.Text(0); });
        return value;
    }

private:
    // The path the Side was opened with.
    QString FFile;
    // The connection owned by this Side; it lives as long as the Side does.
    TtasksDB FDb;
};


// A proxy in front of radicale on 127.0.0.1: it passes each request on and lets the test change the
// answer (After), or answer in its own way instead (Instead takes the socket and returns true).
struct TProxyRequest
{
    // The request line's first word, such as GET, PUT, PROPFIND or REPORT.
    QByteArray Method;
    // The request target as sent, relative to the proxy's root.
    QByteArray Path;
    // Exactly Content-Length bytes taken after the blank line that ends the headers.
    QByteArray Body;
};
struct TProxyAnswer
{
    // The HTTP status written back; 0 until an answer is filled in.
    int Status = 0;
    // Written as it stands; Write derives Content-Length from its size.
    QByteArray Body;
    // Extra header lines written after the status line, name and value as given.
    QList<std::pair<QByteArray, QByteArray>> Headers;
};

// A one-request-per-connection HTTP proxy on a free local port: each complete request is recorded,
// then either answered by Instead or sent on to the target through QNetworkAccessManager, with
// After able to change the reply before it goes back.
class TDavProxy : public QObject
{
public:
    // Gets each complete request with its socket; returning true means it has answered, or will
    // answer, on that socket and the request is not forwarded.
    std::function<bool(const TProxyRequest &, QTcpSocket *)> Instead;
    // Runs on each forwarded reply before it is written back and may change its status, body or
    // headers.
    std::function<void(const TProxyRequest &, TProxyAnswer &)> After;
    // Every complete request in arrival order, including those Instead answered.
    QList<TProxyRequest> Requests;

    // Port 0 lets the system pick a free port; Url() reads it back from the listening server.
    explicit TDavProxy(const QString &target) : FTarget(target)
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        // The loop drains every pending connection, since one newConnection signal can stand for
        // several.
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                // One buffer per connection, shared with its readyRead handler, keeps partial data
                // between reads until a whole request has come in.
                auto buffer = std::make_shared<QByteArray>();
                // The socket deletes itself once the client goes, so nothing here has to free it.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // Nothing is parsed until the blank line ending the headers has arrived; the
                    // handler returns and waits for more data.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Splitting on '\n' leaves a trailing '\r' on each line, which the trimmed()
                    // calls below remove.
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    qsizetype length = 0;
                    QList<std::pair<QByteArray, QByteArray>> headers;
                    // The request line is skipped. Content-Length is read; only authorization,
                    // depth, content-type and If- headers are kept to forward, so Host,
                    // Content-Length and the rest come from the network manager's own request.
                    for (const QByteArray &line : lines.mid(1)) {
                        const qsizetype colon = line.indexOf(':');
                        // A line without a colon gives colon -1, so the name is the whole line and
                        // it matches none of the names below.
                        const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
                        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                            length = value.toLongLong();
                        else if (name.compare("authorization", Qt::CaseInsensitive) == 0 ||
                                 name.compare("depth", Qt::CaseInsensitive) == 0 ||
                                 name.compare("content-type", Qt::CaseInsensitive) == 0 ||
                                 name.startsWith("If-") || name.startsWith("if-"))
                            headers.append({name, value});
                    }
                    // Waits for the whole body: with the blank line found at offset 100 and a
                    // length of 50, at least 154 bytes must be buffered.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // "PROPFIND /alice/tasks/ HTTP/1.1" splits into method, path and version;
                    // value() gives an empty array for a missing part instead of failing.
                    const QList<QByteArray> first = lines.first().trimmed().split(' ');
                    // The body is cut at exactly the announced length, so bytes past it are not
                    // part of this request.
                    TProxyRequest request{first.value(0), first.value(1), buffer->mid(end + 4, length)};
                    // Clearing the buffer starts the next request from nothing; every answer
                    // written here closes the connection anyway.
                    buffer->clear();
                    Requests.append(request);
                    // A request Instead takes is still recorded above, so Paths() and Requests
                    // show it too.
                    if (Instead && Instead(request, socket))
                        return;
                    Forward(request, headers, socket);
                });
            }
        });
    }
    // The trailing slash makes a request path resolve under the root, and tests append
    // "moved/dav/" directly to this text.
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FServer.serverPort()); }
    // "METHOD path" for each recorded request, such as "PROPFIND /alice/tasks/", in arrival order.
    QStringList Paths() const
    {
        QStringList paths;
        for (const TProxyRequest &request : Requests)
            paths << QString::fromUtf8(request.Method + ' ' + request.Path);
        return paths;
    }

    // Writes a complete HTTP/1.1 answer with an arbitrary reason phrase, the given headers, a
    // Content-Length from the body and Connection: close, then closes; disconnectFromHost waits
    // until the written data has gone out.
    static void Write(QTcpSocket *socket, const TProxyAnswer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.Status) + " X\r\n";
        for (const auto &[name, value] : answer.Headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + answer.Body);
        socket->disconnectFromHost();
    }
    // Writes `piece` every `ms` after `head` until the client goes (or a minute has passed).
    static void Stream(QTcpSocket *socket, const QByteArray &head, const QByteArray &piece, int ms)
    {
        socket->write(head);
        auto *timer = new QTimer(socket);
        // The tick count is shared by copies of the lambda and caps the stream at a minute: with
        // ms 200 it stops after 300 ticks, with ms 1 after 60000.
        auto ticks = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, piece, ticks, ms] {
            // A client that has hung up, or the minute passing, stops the timer and aborts the
            // socket instead of writing to a dead connection.
            if (socket->state() != QAbstractSocket::ConnectedState || ++*ticks * ms > 60000) {
                timer->stop();
                socket->abort();
                return;
            }
            // A piece is written only while fewer than four pieces wait in the send buffer, so a
            // client that reads slowly, or stops reading, does not make the queue grow without
            // end.
            if (socket->bytesToWrite() < 4 * piece.size())
                socket->write(piece);
        });
        timer->start(ms);
    }

private:
    // Sends the request to the target with only the kept headers; resolving the path against the
    // target turns "/alice/tasks/" into that path on the target's host and port.
    void Forward(const TProxyRequest &request, const QList<std::pair<QByteArray, QByteArray>> &headers, QTcpSocket *socket)
    {
        QNetworkRequest out(QUrl(FTarget).resolved(QUrl(QString::fromUtf8(request.Path))));
        // Redirects are not followed, so a 301 from the target reaches the sync code as it was
        // sent.
        out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : headers)
            out.setRawHeader(name, value);
        QNetworkReply *reply = FNetwork.sendCustomRequest(out, request.Method, request.Body);
        // The client may hang up and its socket be deleted before the reply arrives; the guarded
        // pointer then reads as null and nothing is written.
        QPointer<QTcpSocket> client(socket);
        connect(reply, &QNetworkReply::finished, this, [this, reply, request, client] {
            // The reply is freed once this handler has read from it.
            reply->deleteLater();
            TProxyAnswer answer;
            // The status attribute reads as 0 when the target gave no HTTP status, for example
            // when it could not be reached.
            answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.Body = reply->readAll();
            // Only these three headers are passed back; the others of the target's reply are
            // dropped.
            for (const QByteArray &name : {QByteArray("ETag"), QByteArray("Content-Type"), QByteArray("Location")})
                if (reply->hasRawHeader(name))
                    answer.Headers.append({name, reply->rawHeader(name)});
            // After sees the request as well, so a test can change only the answers to certain
            // requests.
            if (After)
                After(request, answer);
            if (client)
                Write(client, answer);
        });
    }

    // The base URL every request path is resolved against.
    QString FTarget;
    // Listens only on the local address.
    QTcpServer FServer;
    // Sends the forwarded requests; the finished signals of its replies drive the writes back to
    // the clients.
    QNetworkAccessManager FNetwork;
};

// A DataFolderTest with a radicale server started for each test and two sides, A and B, in files
// of the test's data folder.
class SyncTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // Without a server the test is skipped; FA and FB are then never made, and the test body
        // does not run.
        if (!FServer.Start())
            GTEST_SKIP() << "radicale cannot be started here";
        FA = std::make_unique<Side>(DataPath("a.db"));
        FB = std::make_unique<Side>(DataPath("b.db"));
    }

    // The third field is the collection; left empty here, the sync has to find the task list on
    // the server itself.
    TtasksSyncAccount Account() const { return {QUrl(FServer.Url()), FServer.User(), QString()}; }
    // A null password means the server's own; any other string, even a wrong one, is sent as
    // given, which is how the wrong-password test fails its sync.
    TtasksSyncResult Sync(Side &side, const TtasksSyncHooks &hooks = {}, const QString &password = QString())
    {
        return RunSyncOnce(side.File(), Account(), {password.isNull() ? FServer.Password() : password}, hooks);
    }
    // Syncs and expects success.
    TtasksSyncResult SyncOk(Side &side, const TtasksSyncHooks &hooks = {})
    {
        // A failed sync prints its error and the server's log, so the reason shows beside the
        // failing test.
        const TtasksSyncResult result = Sync(side, hooks);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString() << "\n" << FServer.Log().toStdString();
        return result;
    }
    // The .ics files the server keeps for the task list.
    QStringList ServerFiles() const
    {
        // Walks the server's storage with subfolders, so every .ics of every task list counts, not
        // only those of one list.
        QStringList files;
        QDirIterator it(FServer.StorageFolder(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    // Started again in SetUp for each test; Kill and Start stop and restart it within a test.
    RadicaleServer FServer;
    // Made only after the server has started, each over its own database file.
    std::unique_ptr<Side> FA, FB;
};

// One side makes every kind of change, the other a new task, and after both sync each side lists
// the same four tasks.
TEST_F(SyncTest, EveryKindOfChangeArrivesOnTheOtherSide)
{
    // At builds a local time; the Tasks lines show it back as "yyyy-MM-dd HH:mm:ss".
    const QDateTime due = At(2026, 12, 20, 9, 30);
    const QString shop = FA->Add(QStringLiteral("Buy milk"), due, {QStringLiteral("home"), QStringLiteral("errands")});
    const QString call = FA->Add(QStringLiteral("Call Jo, about: the roof; today"), QDateTime(), {},
                                 QStringLiteral("line one\nline two, with a comma"));
    const QString gone = FA->Add(QStringLiteral("To be deleted"));
    const QString plain = FA->Add(QStringLiteral("Plain"));
    // One repeat rule by calendar and one counted from when the task is done; each is compared
    // after the trip.
    const TtasksRepeat weekly{QStringLiteral("FREQ=WEEKLY;BYDAY=SA"), TtasksRepeatMode::Calendar};
    const TtasksRepeat afterDone{QStringLiteral("FREQ=DAILY;INTERVAL=3"), TtasksRepeatMode::AfterDone};
    StoreRepeatOf(FA->Db(), shop, weekly);

    // All four tasks go up on the first sync; FirstSync and a backup file mark it.
    const TtasksSyncResult first = SyncOk(*FA);
    EXPECT_TRUE(first.FirstSync);
    EXPECT_EQ(first.Uploaded, 4);
    EXPECT_TRUE(QFile::exists(first.Backup)) << "a first sync starts with a backup";
    // B starts empty, so its first sync only downloads what A uploaded.
    const TtasksSyncResult firstB = SyncOk(*FB);
    EXPECT_EQ(firstB.Downloaded, 4);
    EXPECT_EQ(FB->Tasks(), FA->Tasks());

    // Nothing changed: nothing moves.
    const TtasksSyncResult idle = SyncOk(*FA);
    // A second sync with nothing changed moves nothing in any direction.
    EXPECT_FALSE(idle.FirstSync);
    EXPECT_EQ(idle.Uploaded + idle.Downloaded + idle.DeletedHere + idle.DeletedThere, 0);

    // Edit, finish, delete and retag on one side, a new task on the other.
    FA->Edit(shop, QStringLiteral("Buy oat milk"), due.addDays(1), {QStringLiteral("home")});
    // The finish time carries seconds; the Tasks line later shows them kept exactly.
    StoreFinished(FA->Db(), call, At(2026, 12, 14, 18, 5, 7));
    DeleteTaskById(FA->Db(), gone);
    // Renaming a tag changes every task that carries it; the shop task already counts as changed
    // by its edit.
    StoreTag(FA->Db(), FA->TagId(QStringLiteral("home")), QStringLiteral("house"), 0x00ff00, false);
    FB->Add(QStringLiteral("From the laptop"), At(2027, 1, 2, 8, 0), {QStringLiteral("work")});
    // The calendar repeat rule came over with B's first download.
    EXPECT_EQ(SelectRepeatOf(FB->Db(), FB->IdOf(QStringLiteral("Buy milk"))), weekly);
    StoreRepeatOf(FA->Db(), plain, afterDone); // the rule alone is a change

    // Uploaded counts three: the edited, the finished and the task whose repeat rule changed; the
    // delete counts on its own.
    const TtasksSyncResult changesA = SyncOk(*FA);
    EXPECT_EQ(changesA.Uploaded, 3);
    EXPECT_EQ(changesA.DeletedThere, 1);
    // B takes the three changes and the delete, and sends up its own new task.
    const TtasksSyncResult changesB = SyncOk(*FB);
    EXPECT_EQ(changesB.Downloaded, 3);
    EXPECT_EQ(changesB.DeletedHere, 1);
    EXPECT_EQ(changesB.Uploaded, 1);
    // A third sync brings B's new task to A: four before, one deleted and one added leaves four.
    SyncOk(*FA);
    EXPECT_EQ(FA->Tasks(), FB->Tasks());
    EXPECT_EQ(FA->Tasks().size(), 4);
    // The due moved by a day and the renamed tag shows as house, the only tag the task kept.
    EXPECT_TRUE(FA->Tasks().contains(QStringLiteral("Buy oat milk||2026-12-21 09:30:00||house")));
    EXPECT_TRUE(FB->Tasks().contains(QStringLiteral("Call Jo, about: the roof; today|line one\nline two, with a comma||"
                                                    "2026-12-14 18:05:07|")));
    EXPECT_EQ(ServerFiles().size(), 4);
    // With every change on the server, A's change log is empty.
    EXPECT_EQ(FA->Count(QStringLiteral("select count(*) from sync_changes")), "0");
    EXPECT_EQ(SelectRepeatOf(FB->Db(), FB->IdOf(QStringLiteral("Buy oat milk"))), weekly);
    EXPECT_EQ(SelectRepeatOf(FB->Db(), FB->IdOf(QStringLiteral("Plain"))), afterDone);
}

// When both sides change one task, the side that syncs later takes the server's version and keeps
// its own as a new conflict copy.
TEST_F(SyncTest, ChangedOnBothSidesTheServerWinsAndTheLocalVersionIsKept)
{
    const QString id = FA->Add(QStringLiteral("Plan trip"));
    SyncOk(*FA);
    SyncOk(*FB);
    FA->Edit(id, QStringLiteral("Plan trip to Oslo"));
    FB->Edit(FB->IdOf(QStringLiteral("Plan trip")), QStringLiteral("Plan trip to Bergen"), At(2027, 3, 1, 10, 0));

    // A uploads first, so its version is the server's when B syncs.
    SyncOk(*FA);
    const TtasksSyncResult b = SyncOk(*FB);
    EXPECT_EQ(b.Conflicts, 1);
    // A syncs again to fetch B's conflict copy, and then both sides list the same two lines.
    SyncOk(*FA);
    const QStringList expected{QStringLiteral("Plan trip to Bergen (conflict copy)||2027-03-01 10:00:00||"),
                               QStringLiteral("Plan trip to Oslo||||")};
    EXPECT_EQ(FB->Tasks(), expected);
    EXPECT_EQ(FA->Tasks(), expected);

    // The same change on both sides is no conflict.
    FA->Edit(id, QStringLiteral("Same words"));
    FB->Edit(FB->IdOf(QStringLiteral("Plan trip to Oslo")), QStringLiteral("Same words"));
    SyncOk(*FA);
    EXPECT_EQ(SyncOk(*FB).Conflicts, 0);
    EXPECT_EQ(FB->Tasks().size(), 2);
    // Ticked on both machines a second apart is the same change too.
    StoreFinished(FA->Db(), id, At(2026, 12, 14, 18, 5, 7));
    StoreFinished(FB->Db(), FB->IdOf(QStringLiteral("Same words")), At(2026, 12, 14, 18, 5, 8));
    SyncOk(*FA);
    EXPECT_EQ(SyncOk(*FB).Conflicts, 0);
    EXPECT_EQ(FB->Tasks().size(), 2);
}

// Whichever side syncs first, a delete against an edit keeps the edited task on both sides.
TEST_F(SyncTest, DeletedOnOneSideAndChangedOnTheOtherIsKept)
{
    struct Case
    {
        const char *name;
        // True runs the delete on A, which syncs first; false runs it on B, which syncs second.
        bool deleteOnFirst; // the side that syncs first deletes; else it changes
    };
    for (const Case &c : {Case{"deleted first, changed later", true}, Case{"changed first, deleted later", false}}) {
        SCOPED_TRACE(c.name);
        // The summary carries the case name, so the two rounds' tasks never match each other.
        const QString summary = QStringLiteral("Keep me ") + c.name;
        const QString id = FA->Add(summary);
        SyncOk(*FA);
        SyncOk(*FB);
        const QString idB = FB->IdOf(summary);
        ASSERT_FALSE(idB.isEmpty());
        if (c.deleteOnFirst) {
            DeleteTaskById(FA->Db(), id);
            FB->Edit(idB, summary + " (edited)");
        } else {
            FA->Edit(id, summary + " (edited)");
            DeleteTaskById(FB->Db(), idB);
        }
        // A, B, A: the last sync of A brings back whatever B's sync decided.
        SyncOk(*FA);
        SyncOk(*FB);
        SyncOk(*FA);
        EXPECT_TRUE(FA->Tasks().contains(summary + " (edited)||||"));
        EXPECT_EQ(FA->Tasks(), FB->Tasks());
    }
}

// The server's copy changes between the download and the upload: the upload's precondition fails
// (412), and the server's version wins there too.
TEST_F(SyncTest, APreconditionFailureTakesTheServerVersion)
{
    const QString edited = FA->Add(QStringLiteral("Edited on both"));
    const QString deleted = FA->Add(QStringLiteral("Deleted here, edited there"));
    SyncOk(*FA);
    SyncOk(*FB);
    FA->Edit(edited, QStringLiteral("Edited on A"));
    DeleteTaskById(FA->Db(), deleted);

    TtasksSyncHooks meanwhile;
    meanwhile.BeforeUpload = [&] {
        FB->Edit(FB->IdOf(QStringLiteral("Edited on both")), QStringLiteral("Edited on B"));
        FB->Edit(FB->IdOf(QStringLiteral("Deleted here, edited there")), QStringLiteral("Still wanted"));
        SyncOk(*FB);
    };
    // Only the edit against edit gives a conflict copy; A's delete gives way to B's edit with no
    // copy.
    const TtasksSyncResult a = SyncOk(*FA, meanwhile);
    EXPECT_EQ(a.Conflicts, 1);
    // Another sync of each side settles the server's versions, and both sides list the same three
    // lines.
    SyncOk(*FA);
    SyncOk(*FB);
    const QStringList expected{QStringLiteral("Edited on A (conflict copy)||||"), QStringLiteral("Edited on B||||"),
                               QStringLiteral("Still wanted||||")};
    EXPECT_EQ(FA->Tasks(), expected);
    EXPECT_EQ(FB->Tasks(), expected);
}

// An edit made while its task's upload is on the way is newer than what went up: it stays in the
// change log and goes up too.
TEST_F(SyncTest, AnEditMadeWhileItsTaskGoesUpGoesUpAfterIt)
{
    const QString id = FA->Add(QStringLiteral("First words"));
    SyncOk(*FA);
    SyncOk(*FB);
    FA->Edit(id, QStringLiteral("Second words"));
    // The guard makes the third edit happen in the first upload of the task only, not again in the
    // next sync.
    bool once = false;
    TtasksSyncHooks meanwhile;
    meanwhile.AfterUpload = [&](const QString &uploaded) {
        if (uploaded == id && !once) {
            once = true;
            FA->Edit(id, QStringLiteral("Third words"));
        }
    };
    // ASSERT_TRUE(once) below proves the hook ran for this task.
    SyncOk(*FA, meanwhile);
    ASSERT_TRUE(once);
    // The next sync of A sends up the third words, then B takes them.
    SyncOk(*FA);
    SyncOk(*FB);
    EXPECT_EQ(FB->Tasks(), QStringList{QStringLiteral("Third words||||")});
    // Nothing is left in the log once the later edit is up.
    EXPECT_EQ(FA->Count(QStringLiteral("select count(*) from sync_changes")), "0");
}

// Due times are the local wall clock on both sides, in winter, in summer and on the night the clocks
// go forward; on the server they are UTC.
TEST_F(SyncTest, DueTimesKeepTheirWallClockInAZoneWithSummerTime)
{
    // Kept alive for the rest of the test, so every At and every sync below runs under this zone.
    const LocalZone berlin("Europe/Berlin");
    const QDateTime winter = At(2026, 12, 20, 9, 30);
    const QDateTime summer = At(2027, 7, 1, 9, 30, 15);
    const QDateTime change = At(2027, 3, 28, 1, 45);
    // 09:30 in winter is UTC+1, so on the server it is 08:30Z.
    FA->Add(QStringLiteral("Winter"), winter);
    // 09:30:15 in summer is UTC+2, so 07:30:15Z; the seconds stay.
    FA->Add(QStringLiteral("Summer"), summer);
    // 01:45 on the night of the change is before the clocks jump at 02:00, still UTC+1, so 00:45Z.
    FA->Add(QStringLiteral("Night of the change"), change);
    SyncOk(*FA);
    SyncOk(*FB);
    EXPECT_EQ(FB->Tasks(), (QStringList{QStringLiteral("Night of the change||2027-03-28 01:45:00||"),
                                        QStringLiteral("Summer||2027-07-01 09:30:15||"),
                                        QStringLiteral("Winter||2026-12-20 09:30:00||")}));
    // The DUE line of each file on the server, sorted, to compare with the UTC texts worked out
    // above.
    QStringList dues;
    for (const QString &file : ServerFiles())
        for (const QByteArray &line : ReadFile(file).split('\n'))
            if (line.startsWith("DUE"))
                dues << QString::fromUtf8(line.trimmed());
    dues.sort();
    EXPECT_EQ(dues, (QStringList{QStringLiteral("DUE:20261220T083000Z"), QStringLiteral("DUE:20270328T004500Z"),
                                 QStringLiteral("DUE:20270701T073015Z")}));

    // Changed on the other side and back.
    FB->Edit(FB->IdOf(QStringLiteral("Summer")), QStringLiteral("Summer"), summer.addSecs(3600));
    SyncOk(*FB);
    SyncOk(*FA);
    EXPECT_TRUE(FA->Tasks().contains(QStringLiteral("Summer||2027-07-01 10:30:15||"))) << FA->Tasks().join('\n').toStdString();
}

// A wrong password fails with the server's 401, nothing is uploaded and nothing changes locally;
// the failure is logged once.
TEST_F(SyncTest, AWrongPasswordFailsWithItsReasonAndChangesNothing)
{
    FA->Add(QStringLiteral("Private"));
    const TtasksSyncResult result = Sync(*FA, {}, QStringLiteral("wrong"));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.HttpStatus, 401);
    EXPECT_TRUE(result.Error.contains(QStringLiteral("password"))) << result.Error.toStdString();
    // FLogLines collects what was logged; the error appears exactly once, after the "(X) sync: "
    // prefix.
    EXPECT_EQ(FLogLines.filter(QStringLiteral("(X) sync: ") + result.Error).size(), 1) << FLogLines.join('\n').toStdString();
    EXPECT_EQ(FA->Tasks(), QStringList{QStringLiteral("Private||||")});
    EXPECT_TRUE(ServerFiles().isEmpty());
    // The right one afterwards: the first sync happens then.
    EXPECT_TRUE(SyncOk(*FA).FirstSync);
}

// Two task lists that are not ours already exist on the server: the sync refuses to pick one and
// names both, and a chosen collection is then used.
TEST_F(SyncTest, ThePlaceToSyncWithIsOursTheOnlyOneOrChosenNeverGuessed)
{
    TtasksCalDavClient client(QUrl(FServer.Url()), FServer.User(), FServer.Password());
    // Both lists are made beside each other under the user's home path.
    client.MakeTaskList(QStringLiteral("/alice/"), QStringLiteral("work"), QStringLiteral("Work"));
    client.MakeTaskList(QStringLiteral("/alice/"), QStringLiteral("shop"), QStringLiteral("Shopping"));
    FA->Add(QStringLiteral("Mine"));
    // No collection is set in Account, and none of the lists on the server is the program's own.
    const TtasksSyncResult refused = Sync(*FA);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Error.contains(QStringLiteral("Work")) && refused.Error.contains(QStringLiteral("Shopping")))
        << refused.Error.toStdString();
    EXPECT_TRUE(ServerFiles().isEmpty());

    TtasksSyncAccount chosen = Account();
    // With the collection set by path, the sync uses that list without looking for one.
    chosen.Collection = QStringLiteral("/alice/shop/");
    const TtasksSyncResult result = RunSyncOnce(FA->File(), chosen, {FServer.Password()});
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.Collection, QStringLiteral("/alice/shop/"));
    // The one local task became one file in the chosen list's folder.
    EXPECT_EQ(QDir(FServer.StorageFolder() + QStringLiteral("/shop")).entryList({QStringLiteral("*.ics")}).size(), 1);
}

// The server is killed before a given request number; the sync fails, and after a restart each
// side syncs to the same 23 tasks with one file each on the server.
TEST_F(SyncTest, AServerGoneMidSyncLeavesNothingHalfDoneAndTheNextSyncCompletes)
{
    // The request before which the server goes: the list of changes (2), the download (3), the
    // first, a middle and the last of the uploads (4, 11, 18).
    for (int step : {2, 3, 4, 11, 18}) {
        SCOPED_TRACE(step);
        // Each step uses fresh files, so one round's state never reaches the next.
        Side a(DataPath(QStringLiteral("a%1.db").arg(step)));
        Side b(DataPath(QStringLiteral("b%1.db").arg(step)));
        // Each round its own task list, so the earlier rounds' tasks stay out of it.
        TtasksSyncAccount account = Account();
        account.Collection = QStringLiteral("/alice/round%1/").arg(step);
        {
            // The client is scoped so it is gone before the sync of this round starts.
            TtasksCalDavClient client(account.Server, account.User, FServer.Password());
            client.MakeTaskList(QStringLiteral("/alice/"), QStringLiteral("round%1").arg(step), QStringLiteral("Round"));
        }
        const TtasksSyncCredentials credentials{FServer.Password()};
        // B's eight tasks go up first, so A's sync has downloads as well as its fifteen uploads.
        for (int i = 0; i < 8; ++i)
            b.Add(QStringLiteral("from b %1").arg(i));
        ASSERT_TRUE(RunSyncOnce(b.File(), account, credentials).Ok);
        // Each of A's tasks gets a different due, one day after the other.
        for (int i = 0; i < 15; ++i)
            a.Add(QStringLiteral("from a %1").arg(i), At(2027, 1, 1 + i, 12, 0));

        TtasksSyncHooks cut;
        // BeforeRequest gets the number of the request about to be sent; 18 is the last of A's
        // fifteen uploads counted from 4.
        cut.BeforeRequest = [&](int request) {
            if (request == step)
                FServer.Kill();
        };
        const TtasksSyncResult broken = RunSyncOnce(a.File(), account, credentials, cut);
        EXPECT_FALSE(broken.Ok);
        EXPECT_FALSE(broken.Error.isEmpty());
        // The same server is started again over the same storage.
        ASSERT_TRUE(FServer.Start());

        ASSERT_TRUE(RunSyncOnce(a.File(), account, credentials).Ok);
        ASSERT_TRUE(RunSyncOnce(b.File(), account, credentials).Ok);
        // 8 from B and 15 from A make 23, once each.
        EXPECT_EQ(a.Tasks().size(), 23);
        EXPECT_EQ(a.Tasks(), b.Tasks());
        QDir list(FServer.StorageFolder() + QStringLiteral("/round%1").arg(step));
        EXPECT_EQ(list.entryList({QStringLiteral("*.ics")}, QDir::Files).size(), 23) << "each task once on the server";
    }
}

// Reminder offsets travel as VALARMs both ways: set, changed alone (a change of its own), and back to
// the due time only; a task without a due time carries none.
TEST_F(SyncTest, ReminderOffsetsArriveOnTheOtherSide)
{
    const QDateTime due = At(2026, 12, 20, 9, 30);
    const QString meeting = FA->Add(QStringLiteral("Meeting"), due);
    const QString call = FA->Add(QStringLiteral("Call"), due.addDays(1));
    const QString someday = FA->Add(QStringLiteral("Someday"));
    // Meeting gets three offsets; Call, which has a due, and Someday, which has none, get none.
    StoreRemindBefore(FA->Db(), meeting, {0, 15, 1440});
    SyncOk(*FA);
    SyncOk(*FB);
    EXPECT_EQ(SelectRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Meeting"))), (QList<int>{0, 15, 1440}));
    // A task with a due but no offsets arrives with no offsets.
    EXPECT_EQ(SelectRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Call"))), QList<int>());

    // The offsets alone are a change; so is going back to the due time only.
    StoreRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Call")), {30});
    StoreRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Meeting")), {});
    EXPECT_EQ(SyncOk(*FB).Uploaded, 2);
    EXPECT_EQ(SyncOk(*FA).Downloaded, 2);
    EXPECT_EQ(SelectRemindBefore(FA->Db(), call), QList<int>{30});
    EXPECT_EQ(SelectRemindBefore(FA->Db(), meeting), QList<int>());
    // Both offset changes arrived on A and its log is empty after the download.
    EXPECT_EQ(FA->Count(QStringLiteral("select count(*) from sync_changes")), "0");

    // Finds the server file whose path ends in "/<id>.ics" and returns its TRIGGER lines; a
    // missing file fails the open and yields no lines.
    const auto alarms = [&](const QString &id) {
        QFile file(ServerFiles().filter(QLatin1Char('/') + id + QStringLiteral(".ics")).value(0));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        QStringList triggers;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith("TRIGGER"))
                triggers << QString::fromUtf8(line.trimmed());
        return triggers;
    };
    // 30 minutes before the due, relative to the end.
    EXPECT_EQ(alarms(call), QStringList{QStringLiteral("TRIGGER;RELATED=END:-PT30M")});
    // With no offsets left, Meeting's file still has one trigger, at the due time itself.
    EXPECT_EQ(alarms(meeting), QStringList{QStringLiteral("TRIGGER;RELATED=END:PT0S")}) << "reminded at the due time";
    // A task without a due time carries no alarm at all.
    EXPECT_EQ(alarms(someday), QStringList());
}

// Alarms other programs write: relative to the due time or to a to-do without a start, or at a time;
// those after the due time or relative to a start are passed over.
TEST(SyncAlarms, AlarmsOfOtherProgramsReadAsOffsetsBeforeTheDueTime)
{
    // Wraps the given alarms, and an optional DTSTART, in a to-do due at 09:30Z; a text that does
    // not parse yields {-1}, which no offset list can equal.
    const auto read = [](const QByteArray &alarms, const QByteArray &start = QByteArray()) {
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VTODO\r\nUID:abc\r\n"
                               "SUMMARY:T\r\nDUE:20261220T093000Z\r\n" + start + alarms + "END:VTODO\r\nEND:VCALENDAR\r\n";
        const std::optional<TtasksSyncTask> task = TaskFromIcs(ics, nullptr);
        return task ? task->RemindBefore : QList<int>{-1};
    };
    // A display alarm around the given trigger line.
    const auto alarm = [](const QByteArray &trigger) {
        return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:T\r\n" + trigger + "\r\nEND:VALARM\r\n";
    };
    // 15 minutes and one day, which is 1440 minutes, both relative to the due.
    EXPECT_EQ(read(alarm("TRIGGER;RELATED=END:-PT15M") + alarm("TRIGGER;RELATED=END:-P1D")), (QList<int>{15, 1440}));
    // Without RELATED and without a start, the trigger is taken relative to the due: one hour is
    // 60.
    EXPECT_EQ(read(alarm("TRIGGER:-PT1H")), QList<int>{60});
    // The same trigger with a DTSTART is relative to the start and passed over.
    EXPECT_EQ(read(alarm("TRIGGER:-PT1H"), "DTSTART:20261219T093000Z\r\n"), QList<int>()) << "relative to the start";
    // An alarm at 09:00Z before a due at 09:30Z is 30 minutes before.
    EXPECT_EQ(read(alarm("TRIGGER;VALUE=DATE-TIME:20261220T090000Z")), QList<int>{30});
    // A positive offset falls after the due and is dropped.
    EXPECT_EQ(read(alarm("TRIGGER;RELATED=END:PT10M")), QList<int>()) << "after the due time";
    // PT0S reads as 0, the due time itself.
    EXPECT_EQ(read(alarm("TRIGGER;RELATED=END:PT0S") + alarm("TRIGGER;RELATED=END:-PT5M")), (QList<int>{0, 5}));

    // Writing and reading back the offsets 5, 0 and 90 gives them in ascending order.
    TtasksSyncTask task;
    task.Summary = QStringLiteral("T");
    task.Due = At(2026, 12, 20, 9, 30);
    task.RemindBefore = {5, 0, 90};
    QString uid;
    EXPECT_EQ(TaskFromIcs(TaskToIcs(task, QStringLiteral("abc")), &uid)->RemindBefore, (QList<int>{0, 5, 90}));
}

// The files the server keeps are read with python3-icalendar and must give the same summary, note,
// due, status, finish time, UID, tags and alarms that went up.
TEST_F(SyncTest, TheServersFilesReadWithAnotherICalendarLibraryGiveTheSameTask)
{
    // Python and its library are looked for first; without them the test is skipped rather than
    // failed.
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import icalendar")});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-icalendar is not importable";

    // Semicolons, commas, a backslash, non-ASCII letters and a line break test the escaping of
    // every text field.
    const QString id = FA->Add(QStringLiteral("Résumé; to send, today"), At(2026, 12, 24, 17, 45),
                               {QStringLiteral("work"), QStringLiteral("ünïcode")},
                               QStringLiteral("first line\nsecond; line, with \\ backslash"));
    StoreFinished(FA->Db(), id, At(2026, 12, 15, 8, 1, 2));
    StoreRemindBefore(FA->Db(), id, {0, 15});
    SyncOk(*FA);
    const QStringList files = ServerFiles();
    // One task, one file.
    ASSERT_EQ(files.size(), 1);

    // Reads the first VTODO and flattens its categories whether they come as one property or as
    // several; times are turned into the process's local zone, so they compare with the local wall
    // clock written here.
    const char *script = R"(
import json, sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
todo = [c for c in cal.walk('VTODO')][0]
cats = []
for c in (todo.get('categories') if isinstance(todo.get('categories'), list) else [todo.get('categories')]):
    if c is not None:
        cats += [str(x) for x in c.cats]
print(json.dumps({'summary': str(todo.get('summary')), 'description': str(todo.get('description')),
  'due': todo.decoded('due').astimezone().strftime('%Y-%m-%d %H:%M:%S'), 'status': str(todo.get('status')),
  'completed': todo.decoded('completed').astimezone().strftime('%Y-%m-%d %H:%M:%S'),
  'uid': str(todo.get('uid')), 'categories': sorted(cats),
  'alarms': sorted([[str(a.get('action')), int(a.decoded('trigger').total_seconds()), str(a.get('trigger').params.get('RELATED', 'START')),
                     str(a.get('description'))] for a in todo.walk('VALARM')])}))
)";
    QProcess python;
    // The file is passed as the script's first argument.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), files.first()});
    ASSERT_TRUE(python.waitForFinished(20000));
    // A non-zero exit prints Python's error output.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(read.value("summary").toString(), QStringLiteral("Résumé; to send, today"));
    EXPECT_EQ(read.value("description").toString(), QStringLiteral("first line\nsecond; line, with \\ backslash"));
    EXPECT_EQ(read.value("due").toString(), QStringLiteral("2026-12-24 17:45:00"));
    EXPECT_EQ(read.value("status").toString(), QStringLiteral("COMPLETED"));
    EXPECT_EQ(read.value("completed").toString(), QStringLiteral("2026-12-15 08:01:02"));
    EXPECT_EQ(read.value("uid").toString(), id);
    EXPECT_EQ(read.value("categories").toArray(), (QJsonArray{QStringLiteral("work"), QStringLiteral("ünïcode")}));
    const QString summary = QStringLiteral("Résumé; to send, today");
    // Alarms are action, offset in seconds, relation and description; 15 minutes is -900 seconds,
    // and -900 sorts before 0 in the script's sorted list.
    const QJsonArray alarms{QJsonArray{"DISPLAY", -900, "END", summary}, QJsonArray{"DISPLAY", 0, "END", summary}};
    EXPECT_EQ(QJsonDocument(read.value("alarms").toArray()).toJson(QJsonDocument::Compact).toStdString(),
              QJsonDocument(alarms).toJson(QJsonDocument::Compact).toStdString());
}

// --- without a server ---------------------------------------------------------------------------

TEST(SyncAddress, HttpsAnywhereAndPlainHttpOnlyToThisComputer)
{
    struct Case
    {
        const char *url;
        bool accepted;
    };
    for (const Case &c : {Case{"https://dav.example.com/", true}, Case{"http://127.0.0.1:5232/", true},
                          Case{"http://127.5.6.7/", true}, Case{"http://localhost:5232/", true},
                          Case{"http://[::1]:5232/", true}, Case{"http://dav.example.com/", false},
                          Case{"http://192.168.1.20:5232/", false}, Case{"http://127.0.0.1.example.com/", false},
                          Case{"ftp://127.0.0.1/", false}, Case{"dav.example.com", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CheckServerAddress(QUrl(c.url)).isEmpty(), c.accepted);
    }
    // Refused before anything is opened or sent.
    const TtasksSyncResult result =
        RunSyncOnce(QStringLiteral("/nonexistent/tasks.db"), {QUrl("http://dav.example.com/"), "u", {}}, {"p"});
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.contains(QStringLiteral("https://"))) << result.Error.toStdString();
}

// Answers that are empty, not XML, cut off, or a response without an href throw instead of reading
// as an empty listing.
TEST(SyncMultiStatus, MalformedAnswersAreErrorsNotEmptyLists)
{
    for (const char *body : {"", "<html>Login</html>", "<d:multistatus xmlns:d=\"DAV:\"><d:response>",
                             "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:status>HTTP/1.1 200 OK</d:status>"
                             "</d:response></d:multistatus>"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(ParseMultiStatus(body), ETasksCalDavError);
    }
    // A well-formed answer: a sync token, one resource with a 200 and a 404 propstat, and one
    // resource whose whole response is 404.
    const TtasksMultiStatus ok = ParseMultiStatus(
        "<multistatus xmlns=\"DAV:\"><sync-token>t2</sync-token><response><href>/a/x.ics</href><propstat><prop>"
        "<getetag>\"1\"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop><displayname/>"
        "</prop><status>HTTP/1.1 404 Not Found</status></propstat></response><response><href>/a/y.ics</href>"
        "<status>HTTP/1.1 404 Not Found</status></response></multistatus>");
    ASSERT_EQ(ok.Responses.size(), 2);
    EXPECT_EQ(ok.SyncToken, "t2");
    EXPECT_EQ(ok.Responses[0].Href, "/a/x.ics");
    EXPECT_EQ(ok.Responses[0].Status, 200);
    // Properties are keyed by namespace and local name; only those of the 200 propstat are kept,
    // so displayname is absent.
    EXPECT_EQ(ok.Responses[0].Text.value("DAV:getetag"), "\"1\"");
    EXPECT_FALSE(ok.Responses[0].Text.contains("DAV:displayname"));
    // A response-level status is the resource's status.
    EXPECT_EQ(ok.Responses[1].Status, 404);
}

// A DataFolderTest with no server; only the database and its triggers are used.
class SyncLogTest : public DataFolderTest
{
};

// The change log is filled by the database itself, in the transaction of the change: every
// writer is covered, and a change rolled back leaves no entry.
TEST_F(SyncLogTest, EveryWriteOfATaskOrItsTagsIsLoggedInItsTransaction)
{
    // The two tasks are added before the sync tables exist, so they leave no entries.
    Side side(DataPath("log.db"));
    const QString tagged = side.Add(QStringLiteral("tagged"), QDateTime(), {QStringLiteral("t")});
    const QString other = side.Add(QStringLiteral("other"));
    {
        TtasksSyncStore store(side.File()); // creates the tables and triggers
    }
    // The task ids in the log in their order, joined with commas; with no rows the result is
    // empty.
    auto logged = [&] {
        return side.Count(QStringLiteral("select group_concat(taskid) from (select taskid from sync_changes order by seq)"));
    };
    struct Case
    {
        const char *name;
        std::function<void()> write;
        QString expected;
    };
    // Each case names one write and the one task whose id every entry it leaves must be; an empty
    // id means no entry at all.
    const QList<Case> cases{
        {"edit", [&] { side.Edit(tagged, QStringLiteral("tagged, edited"), QDateTime(), {QStringLiteral("t")}); }, tagged},
        {"storing the same again", [&] { side.Edit(other, QStringLiteral("other")); }, QString()},
        {"finish", [&] { StoreFinished(side.Db(), other, At(2026, 1, 1, 1, 1)); }, other},
        {"tag renamed", [&] { StoreTag(side.Db(), side.TagId(QStringLiteral("t")), QStringLiteral("t2"), 1, false); }, tagged},
        {"tag deleted", [&] { DeleteTagAndLinks(side.Db(), side.TagId(QStringLiteral("t2"))); }, tagged},
        {"delete", [&] { DeleteTaskById(side.Db(), other); }, other},
        {"rolled back",
         [&] {
             // The throw inside InTransaction rolls the update back, and with it the entry its
             // trigger wrote; the catch keeps the test going.
             try {
                 side.Db().InTransaction([&] {
                     side.Db().Write(QStringLiteral("update tasks set summary='x' where taskid=:id"),
                                     [&] { TtasksParams p; p.SetParam("id", tagged); return p; }());
                     throw std::runtime_error("undone");
                 });
             } catch (const std::runtime_error &) {
             }
         },
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the log first leaves only the entries of the case's own write.
        side.Db().Write(QStringLiteral("delete from sync_changes"));
        c.write();
        const QStringList ids = logged().split(',', Qt::SkipEmptyParts);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(ids.isEmpty()) << logged().toStdString();
        } else {
            EXPECT_FALSE(ids.isEmpty());
            // One write may leave several entries, but each must name the expected task.
            for (const QString &id : ids)
                EXPECT_EQ(id, c.expected);
        }
    }
}



// --- what other clients wrote stays --------------------------------------------------------------

namespace {
// A to-do of another client, with a fixed UID and DTSTAMP around the given properties; more is
// placed after the VTODO and before the calendar ends.
QByteArray Calendar(const QByteArray &todo, const QByteArray &more = QByteArray())
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Client//EN\r\nBEGIN:VTODO\r\nUID:other-1\r\n"
           "DTSTAMP:20261201T080000Z\r\n" + todo + "END:VTODO\r\n" + more + "END:VCALENDAR\r\n";
}
// The content lines of the text, unfolded, without DTSTAMP and LAST-MODIFIED (a write stamps them).
QStringList Lines(const QByteArray &ics)
{
    // CRLF becomes LF, then a LF followed by a space is removed, which joins a folded line to the
    // one before it.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(ics).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                   .replace(QStringLiteral("\n "), QString())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("DTSTAMP")) && !line.startsWith(QLatin1String("LAST-MODIFIED")))
            lines << line;
    return lines;
}
} // namespace

// A day stays a day, tags go up in one CATEGORIES with their commas escaped, a cancelled task is
// no open one, and a copy from another client goes up with only the changed fields written anew.
TEST(SyncMapping, DaysTagListsStatusAndTheOtherClientsPropertiesSurviveTheTrip)
{
    // Writes and reads back a task due at midnight, with tags holding the escape characters of
    // iCalendar text.
    TtasksSyncTask day;
    day.Summary = QStringLiteral("All day");
    day.Due = At(2026, 12, 24, 0, 0);
    day.Tags = {QStringLiteral("Home"), QStringLiteral("a,b"), QStringLiteral("x;y")};
    const QByteArray written = TaskToIcs(day, QStringLiteral("day-1"));
    // A due at midnight goes up as a date without a time.
    EXPECT_TRUE(written.contains("\r\nDUE;VALUE=DATE:20261224\r\n")) << written.toStdString();
    EXPECT_FALSE(written.contains("VALARM")) << "no reminder the user did not ask for";
    EXPECT_EQ(written.count("CATEGORIES"), 1);
    // All tags in one CATEGORIES, with the comma and semicolon inside a tag escaped by a
    // backslash.
    EXPECT_TRUE(written.contains("CATEGORIES:Home,a\\,b,x\\;y\r\n")) << written.toStdString();
    const std::optional<TtasksSyncTask> back = TaskFromIcs(written, nullptr);
    ASSERT_TRUE(back);
    // The date reads back as midnight local time, and the tags come back unescaped.
    EXPECT_EQ(back->Due, At(2026, 12, 24, 0, 0));
    EXPECT_EQ(back->Tags, (QStringList{QStringLiteral("Home"), QStringLiteral("a,b"), QStringLiteral("x;y")}));
    day.RemindBefore = {60};
    // 60 minutes before the due is written as -PT1H relative to the end.
    EXPECT_TRUE(TaskToIcs(day, QStringLiteral("day-1")).contains("TRIGGER;RELATED=END:-PT1H"));

    struct Status
    {
        const char *status;
        bool finished;
    };
    // Cancelled and completed to-dos read as finished; in-process and needs-action read as open.
    for (const Status &c : {Status{"IN-PROCESS", false}, Status{"NEEDS-ACTION", false}, Status{"CANCELLED", true},
                            Status{"COMPLETED", true}}) {
        SCOPED_TRACE(c.status);
        const std::optional<TtasksSyncTask> read =
            TaskFromIcs(Calendar("SUMMARY:S\r\nSTATUS:" + QByteArray(c.status) + "\r\nLAST-MODIFIED:20261202T090000Z\r\n"), nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Finished.isValid(), c.finished);
    }

    // Another client's task: only what changed here is written anew.
    const QByteArray extra = "DTSTART:20261201T090000Z\r\nLOCATION:Office\\, 2nd floor\r\nPRIORITY:1\r\nPERCENT-COMPLETE:40\r\n"
                             "RELATED-TO;RELTYPE=PARENT:parent-7\r\nURL:https://example.com/x\r\nCLASS:PRIVATE\r\n"
                             "X-OTHER-THING;X-P=1:kept as it is\r\nCATEGORIES:home\r\nDUE;TZID=Europe/Berlin:20261224T180000\r\n";
    // A second VTODO with the same UID and a RECURRENCE-ID, and an event, sit beside the to-do;
    // all must be passed through unchanged.
    const QByteArray exception = "BEGIN:VTODO\r\nUID:other-1\r\nRECURRENCE-ID:20261208T090000Z\r\nSUMMARY:Moved once\r\n"
                                 "END:VTODO\r\nBEGIN:VEVENT\r\nUID:ev-1\r\nDTSTART:20261210T100000Z\r\nSUMMARY:Event\r\nEND:VEVENT\r\n";
    const QByteArray copy = Calendar("SUMMARY:Old words\r\nSTATUS:IN-PROCESS\r\n" + extra +
                                         "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n",
                                     exception);
    // An audio alarm and properties with no local field, such as LOCATION or PRIORITY, are read
    // but kept only in the original text.
    std::optional<TtasksSyncTask> task = TaskFromIcs(copy, nullptr);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->Tags, QStringList{QStringLiteral("home")});
    task->Summary = QStringLiteral("New words");
    // The case differs from the server's tag; the test expects that alone not to rewrite
    // CATEGORIES.
    task->Tags = {QStringLiteral("Home")}; // the local tag the name matched
    // The original text is given so the upload can start from it and replace only what changed.
    const QByteArray edited = ResourceForUpload(*task, QStringLiteral("other-1"), copy);
    // The expected lines are the original ones with only the summary swapped.
    QStringList expected = Lines(copy);
    expected.replace(expected.indexOf(QStringLiteral("SUMMARY:Old words")), QStringLiteral("SUMMARY:New words"));
    QStringList got = Lines(edited);
    EXPECT_EQ(got.count(QStringLiteral("SUMMARY:New words")), 1) << edited.toStdString();
    // The summary moves to the end of its VTODO; each other line stays where it was.
    got.removeAll(QStringLiteral("SUMMARY:New words"));
    expected.removeAll(QStringLiteral("SUMMARY:New words"));
    EXPECT_EQ(got, expected) << edited.toStdString();

    // Ticked here: done, and nothing else of it changes; reopened: open again.
    task->Finished = At(2026, 12, 14, 18, 5);
    const QByteArray ticked = ResourceForUpload(*task, QStringLiteral("other-1"), copy);
    EXPECT_TRUE(ticked.contains("STATUS:COMPLETED")) << ticked.toStdString();
    EXPECT_FALSE(ticked.contains("IN-PROCESS"));
    // The percent and the due with its zone stay as the other client wrote them.
    EXPECT_TRUE(ticked.contains("PERCENT-COMPLETE:40") && ticked.contains("DUE;TZID=Europe/Berlin:20261224T180000"));
    const QByteArray cancelled = Calendar("SUMMARY:S\r\nSTATUS:CANCELLED\r\nLAST-MODIFIED:20261202T090000Z\r\n");
    std::optional<TtasksSyncTask> gone = TaskFromIcs(cancelled, nullptr);
    ASSERT_TRUE(gone);
    // A note change alone leaves the cancelled status as it was.
    gone->Note = QStringLiteral("a note");
    EXPECT_TRUE(ResourceForUpload(*gone, QStringLiteral("other-1"), cancelled).contains("STATUS:CANCELLED"))
        << "a cancelled task stays cancelled while it is not reopened";
    // Clearing the finish time reopens the task and writes needs-action.
    gone->Finished = QDateTime();
    EXPECT_TRUE(ResourceForUpload(*gone, QStringLiteral("other-1"), cancelled).contains("STATUS:NEEDS-ACTION"));
}

// Another client's resource, written with python3-icalendar and carrying what Vrila does not map,
// comes back with every such property as it was after Vrila edited and ticked it. (Radicale takes
// no event beside a to-do in one resource; the mapping's own test has one.)
TEST_F(SyncTest, AnotherClientsPropertiesComeBackAfterAnEditAndATick)
{
    // The script writes a resource of another client with properties the sync does not map, a
    // weekly rule, categories including one with a comma, and a moved occurrence as a second
    // VTODO.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import datetime, sys, icalendar
cal = icalendar.Calendar()
cal.add('prodid', '-//Another client//EN')
cal.add('version', '2.0')
todo = icalendar.Todo()
todo.add('uid', 'another-client-1')
todo.add('dtstamp', datetime.datetime(2026, 12, 1, 8, 0, tzinfo=datetime.timezone.utc))
todo.add('summary', 'Written elsewhere')
todo.add('status', 'IN-PROCESS')
todo.add('dtstart', datetime.datetime(2026, 12, 1, 9, 0, tzinfo=datetime.timezone.utc))
todo.add('due', datetime.date(2026, 12, 24))
todo.add('location', 'Office, 2nd floor')
todo.add('priority', 1)
todo.add('percent-complete', 40)
todo.add('related-to', 'parent-7', parameters={'RELTYPE': 'PARENT'})
todo.add('url', 'https://example.com/task/1')
todo.add('attach', 'https://example.com/file.pdf', parameters={'FMTTYPE': 'application/pdf'})
todo.add('class', 'PRIVATE')
todo.add('x-other-client-thing', 'kept as it is')
todo.add('rrule', {'freq': 'weekly', 'byday': 'MO'})
todo.add('categories', ['home', 'a,b'])
cal.add_component(todo)
moved = icalendar.Todo()
moved.add('uid', 'another-client-1')
moved.add('dtstamp', datetime.datetime(2026, 12, 1, 8, 0, tzinfo=datetime.timezone.utc))
moved.add('recurrence-id', datetime.datetime(2026, 12, 7, 9, 0, tzinfo=datetime.timezone.utc))
moved.add('summary', 'This Monday elsewhere')
cal.add_component(moved)
sys.stdout.buffer.write(cal.to_ical())
)")});
    // Skipped when python3 or its library cannot run the script.
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        GTEST_SKIP() << "python3-icalendar is not usable: " << python.readAllStandardError().toStdString();
    const QByteArray written = python.readAllStandardOutput();
    // A local tag Home exists before the download, so the incoming "home" is matched to it instead
    // of making a second tag.
    const QString home = FA->TagId(QStringLiteral("Home"));
    ASSERT_FALSE(home.isEmpty());
    SyncOk(*FA); // makes the task list
    TtasksCalDavClient client(QUrl(FServer.Url()), FServer.User(), FServer.Password());
    // The resource is put straight on the server, beside the list the first sync made; 201 means
    // it was created.
    ASSERT_EQ(client.Put(QStringLiteral("/alice/vrila/another-client-1.ics"), written, QString()).Status, 201);
    // The server's current text of that resource, or an empty array when no file has it.
    const auto stored = [&] {
        const QStringList files = ServerFiles().filter(QStringLiteral("another-client-1"));
        return files.isEmpty() ? QByteArray() : ReadFile(files.first());
    };
    const QByteArray before = stored();
    ASSERT_FALSE(before.isEmpty());

    EXPECT_EQ(SyncOk(*FA).Downloaded, 1);
    const QString id = FA->IdOf(QStringLiteral("Written elsewhere"));
    ASSERT_FALSE(id.isEmpty());
    // Two tags: Home, matched by name, and a,b, new.
    EXPECT_EQ(FA->Count(QStringLiteral("select count(*) from tags")), "2") << "\"home\" is the tag Home";
    // The date due reads as midnight; the tags line joins Home and a,b with a comma.
    EXPECT_EQ(FA->Tasks(), QStringList{QStringLiteral("Written elsewhere||2026-12-24 00:00:00||Home,a,b")});
    // The edit passes the due and both tags again, so only the summary is new.
    FA->Edit(id, QStringLiteral("Edited in Vrila"), At(2026, 12, 24, 0, 0), {QStringLiteral("Home"), QStringLiteral("a,b")});
    StoreFinished(FA->Db(), id, At(2026, 12, 14, 18, 5));
    EXPECT_EQ(SyncOk(*FA).Uploaded, 2) << "the task and its next occurrence";
    const QByteArray after = stored();

    // What Vrila maps changed (the ticked task's rule went to its next occurrence); every other line
    // is there as it was, in its place.
    const QStringList mapped{QStringLiteral("SUMMARY"), QStringLiteral("STATUS"), QStringLiteral("COMPLETED"), QStringLiteral("RRULE"),
                             QStringLiteral("DTSTAMP"), QStringLiteral("LAST-MODIFIED")};
    // The property name is the text before the first ':' or ';', so "DUE;VALUE=DATE:..." counts as
    // DUE and is compared.
    const auto unmapped = [&](const QByteArray &ics) {
        QStringList lines;
        for (const QString &line : Lines(ics))
            if (!mapped.contains(line.section(QRegularExpression(QStringLiteral("[:;]")), 0, 0)))
                lines << line;
        return lines;
    };
    // Every unmapped line of the original is in the new text, in its order.
    EXPECT_EQ(unmapped(after), unmapped(before)) << before.toStdString() << "\n---\n" << after.toStdString();
    EXPECT_TRUE(after.contains("SUMMARY:Edited in Vrila")) << after.toStdString();
    EXPECT_TRUE(after.contains("STATUS:COMPLETED"));
    EXPECT_TRUE(after.contains("DUE;VALUE=DATE:20261224"));

    // The other client reads it back whole.
    QProcess read;
    // The stored file must still parse in the other client's library: two to-dos, the task and its
    // moved occurrence, and no event.
    read.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, icalendar\ncal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
                               "print(len(list(cal.walk('VTODO'))), len(list(cal.walk('VEVENT'))))"),
                ServerFiles().filter(QStringLiteral("another-client-1")).value(0)});
    ASSERT_TRUE(read.waitForFinished(20000));
    EXPECT_EQ(read.readAllStandardOutput().trimmed(), "2 0") << read.readAllStandardError().toStdString();
}

// --- a server that misbehaves, through a proxy in front of radicale ---------------------------------

class SyncProxyTest : public SyncTest
{
protected:
    // The proxy is made only when the server started; the list "tasks" is made directly on the
    // server, past the proxy.
    void SetUp() override
    {
        SyncTest::SetUp();
        // A skip in the base SetUp leaves FA and FB unmade, so nothing more may run here.
        if (IsSkipped())
            return;
        FProxy = std::make_unique<TDavProxy>(FServer.Url());
        TtasksCalDavClient client(QUrl(FServer.Url()), FServer.User(), FServer.Password());
        client.MakeTaskList(QStringLiteral("/alice/"), QStringLiteral("tasks"), QStringLiteral("Vrila"));
    }
    // The proxy's address with the server's user; an empty collection makes the sync find the list
    // itself, through the proxy.
    TtasksSyncAccount ProxyAccount(const QString &collection = QStringLiteral("/alice/tasks/")) const
    {
        return {QUrl(FProxy->Url()), FServer.User(), collection};
    }
    TtasksSyncResult ProxySync(Side &side, const TtasksSyncHooks &hooks = {},
                               const QString &collection = QStringLiteral("/alice/tasks/"))
    {
        // Always the right password.
        return RunSyncOnce(side.File(), ProxyAccount(collection), {FServer.Password()}, hooks);
    }
    // The two ways to list a collection: a sync-collection REPORT, or a PROPFIND that asks for the
    // etags.
    static bool IsListing(const TProxyRequest &request)
    {
        return request.Body.contains("sync-collection") || (request.Method == "PROPFIND" && request.Body.contains("getetag"));
    }

    std::unique_ptr<TDavProxy> FProxy;
};

// An answer too large, endless, trickling or never coming ends the sync with a line that says so,
// within the limits of one request, and changes nothing here.
TEST_F(SyncProxyTest, WhatAServerSendsIsBoundInSizeAndTime)
{
    FA->Add(QStringLiteral("Mine"));
    const QStringList before = FA->Tasks();
    TtasksSyncHooks hooks;
    // One second of silence, three seconds in all and 4 MB at most, small enough for a test.
    hooks.Limits.SilenceMs = 1000;
    hooks.Limits.TotalMs = 3000;
    hooks.Limits.MaxAnswerBytes = 4 * 1024 * 1024;
    // One HTTP chunk: its size in hex, 10000 for 65536, then that many spaces, each with CRLF.
    const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, ' ') + "\r\n";
    struct Case
    {
        const char *name;
        std::function<void(QTcpSocket *)> answer;
        const char *message;
    };
    const QList<Case> cases{
        {"an endless answer",
         [&](QTcpSocket *socket) {
             // A chunk every millisecond with no end; the 4 MB bound is passed after about 64
             // chunks.
             TDavProxy::Stream(socket, "HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, 1);
         },
         "larger than 4 MB"},
        {"100 MB announced",
         [&](QTcpSocket *socket) {
             // The announced 100 MB, 104857600 bytes, is more than 4 MB.
             TDavProxy::Stream(socket, "HTTP/1.1 207 Multi-Status\r\nContent-Length: 104857600\r\n\r\n", QByteArray(1024, ' '), 100);
         },
         "larger than 4 MB"},
        {"a byte every 200 ms",
         [&](QTcpSocket *socket) {
             // A byte every 200 ms is never silent for a second, but 100000 of them would take far
             // longer than the three seconds allowed.
             TDavProxy::Stream(socket, "HTTP/1.1 207 Multi-Status\r\nContent-Length: 100000\r\n\r\n", " ", 200);
         },
         "took longer than 3 seconds"},
        {"no answer", [](QTcpSocket *) {}, "did not answer in 1 seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the listing is answered badly; the requests that find the list go through to the
        // server.
        FProxy->Instead = [&](const TProxyRequest &request, QTcpSocket *socket) {
            if (!IsListing(request))
                return false;
            c.answer(socket);
            return true;
        };
        QElapsedTimer took;
        took.start();
        const TtasksSyncResult result = ProxySync(*FA, hooks);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Error.contains(QLatin1String(c.message))) << result.Error.toStdString();
        EXPECT_TRUE(result.Error.contains(QStringLiteral("/alice/tasks/"))) << "names the request: " << result.Error.toStdString();
        EXPECT_LT(took.elapsed(), 20000);
        EXPECT_EQ(FA->Tasks(), before);
    }
    // With Instead cleared, requests go to the server again and the sync completes.
    FProxy->Instead = nullptr;
    EXPECT_TRUE(ProxySync(*FA).Ok) << "a sync after them completes";
}

// A listing the server marks as cut short (507) names only some of the resources: what it leaves
// out is not taken as deleted there.
TEST_F(SyncProxyTest, AListingCutShortDeletesNothingHere)
{
    for (const char *way : {"sync-collection", "etags"}) {
        SCOPED_TRACE(way);
        // Cleared so the sync that uploads the three tasks is answered by the server unchanged.
        FProxy->After = nullptr;
        Side a(DataPath(QStringLiteral("cut-%1.db").arg(way)));
        // Each its own task list, so the earlier round's tasks stay out of it.
        const QString collection = QStringLiteral("/alice/%1/").arg(way);
        TtasksCalDavClient(QUrl(FServer.Url()), FServer.User(), FServer.Password())
            .MakeTaskList(QStringLiteral("/alice/"), way, QStringLiteral("Cut"));
        for (const char *summary : {"one", "two", "three"})
            a.Add(QString::fromLatin1(summary));
        ASSERT_TRUE(ProxySync(a, {}, collection).Ok);
        // The next listing is a whole one: no token to start from, or a server without the report.
        a.Db().Write(QStringLiteral("update sync_state set value='' where key='sync_token'"));
        if (QLatin1String(way) == QLatin1String("etags"))
            a.Db().Write(QStringLiteral("update sync_state set value='etags' where key='reports'"));
        bool cut = false;
        FProxy->After = [&](const TProxyRequest &request, TProxyAnswer &answer) {
            if (cut || !IsListing(request) || answer.Status != 207)
                return;
            // The first resource whose href ends in .ics; the response around it is found from the
            // "response" name before it and the '<' before that.
            const qsizetype href = answer.Body.indexOf(".ics</");
            ASSERT_GE(href, 0) << answer.Body.toStdString();
            const qsizetype start = answer.Body.lastIndexOf('<', answer.Body.lastIndexOf("response", href));
            // Nine is the length of "response>", so end is just past the closing tag.
            const qsizetype end = answer.Body.indexOf("response>", href) + 9;
            answer.Body.remove(start, end - start);
            // The 507 response names the collection itself, which marks the listing as incomplete.
            answer.Body.insert(start, "<response xmlns=\"DAV:\"><href>" + collection.toUtf8() +
                                          "</href><status>HTTP/1.1 507 Insufficient Storage</status></response>");
            // Only the first listing is cut; later ones pass as they are.
            cut = true;
        };
        const TtasksSyncResult result = ProxySync(a, {}, collection);
        ASSERT_TRUE(cut);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.DeletedHere, 0);
        EXPECT_EQ(a.Tasks().size(), 3);
        FProxy->After = nullptr;
        EXPECT_TRUE(ProxySync(a, {}, collection).Ok);
        EXPECT_EQ(a.Tasks().size(), 3);
        // The server still keeps the three files.
        EXPECT_EQ(QDir(FServer.StorageFolder() + QLatin1Char('/') + way).entryList({QStringLiteral("*.ics")}).size(), 3);
    }
}

// Discovery that points to another origin (another port, or http where the account is https) is
// refused with the address named; nothing, and no password, goes there.
TEST_F(SyncProxyTest, ThePasswordGoesOnlyToTheAccountsOwnServer)
{
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost, 0));
    int reached = 0;
    // Counts every connection the other server gets; none is expected.
    QObject::connect(&elsewhere, &QTcpServer::newConnection, [&] { ++reached; });
    const QString other = QStringLiteral("http://127.0.0.1:%1/alice/").arg(elsewhere.serverPort());
    // The proxy's port with https is another origin than the account's http address, though the
    // host is the same.
    const QString https = QStringLiteral("https://127.0.0.1:%1/alice/").arg(QUrl(FProxy->Url()).port());
    struct Case
    {
        const char *name;
        const char *property;
        QString href;
    };
    for (const Case &c : {Case{"the account on another port", "current-user-principal", other},
                          Case{"the lists under https", "calendar-home-set", https}}) {
        SCOPED_TRACE(c.name);
        FProxy->After = [&](const TProxyRequest &request, TProxyAnswer &answer) {
            if (!request.Body.contains(c.property))
                return;
            // Group 1 runs from the property's name to the next opening href tag; the href text up
            // to the next '<' is replaced by the case's address.
            const QRegularExpression href(QStringLiteral("(%1[^>]*>\\s*<[^>]*href>)[^<]*<").arg(QLatin1String(c.property)));
            answer.Body = QString::fromUtf8(answer.Body).replace(href, QStringLiteral("\\1") + c.href + QLatin1Char('<')).toUtf8();
        };
        const TtasksSyncResult result = ProxySync(*FA, {}, QString());
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Error.contains(c.href)) << result.Error.toStdString();
        // Gives a connection that might have been started time to reach the other server before
        // reached is checked.
        QTest::qWait(100);
        EXPECT_EQ(reached, 0);
    }
}

// Only resources inside the chosen task list are read or written: a listed href with "..", under
// another path, below a folder of it or on another server is passed over.
TEST_F(SyncProxyTest, OnlyResourcesInsideTheTaskListAreReadOrWritten)
{
    FA->Add(QStringLiteral("Mine"));
    // A "..", a sibling list, a subfolder, another host and an encoded ".." each point outside
    // /alice/tasks/.
    const QStringList strangers{QStringLiteral("/alice/tasks/../escape.ics"), QStringLiteral("/alice/other/x.ics"),
                                QStringLiteral("/alice/tasks/sub/z.ics"), QStringLiteral("http://127.0.0.2:1/alice/tasks/y.ics"),
                                QStringLiteral("/alice/tasks/%2e%2e/dot.ics")};
    FProxy->After = [&](const TProxyRequest &request, TProxyAnswer &answer) {
        if (!IsListing(request) || answer.Status != 207)
            return;
        QByteArray extra;
        for (const QString &href : strangers)
            extra += "<response xmlns=\"DAV:\"><href>" + href.toUtf8() + "</href><propstat><prop><getetag>\"1\"</getetag>"
                     "</prop><status>HTTP/1.1 200 OK</status></propstat></response>";
        // Inserted before the last closing tag, which ends the multistatus.
        answer.Body.insert(answer.Body.lastIndexOf("</"), extra);
    };
    // The second round repeats the listing with the sync's saved state, so both whole and later
    // listings are covered.
    for (int round = 0; round < 2; ++round) {
        const TtasksSyncResult result = ProxySync(*FA);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    }
    // Neither a path nor a body of any recorded request may name one of them.
    for (const TProxyRequest &request : std::as_const(FProxy->Requests))
        for (const QByteArray &word : {QByteArray("escape"), QByteArray("other/"), QByteArray("sub/"), QByteArray("y.ics"),
                                      QByteArray("dot.ics")})
            EXPECT_FALSE(request.Path.contains(word) || request.Body.contains(word))
                << request.Method.toStdString() << " " << request.Path.toStdString();
    EXPECT_EQ(FA->Tasks(), QStringList{QStringLiteral("Mine||||")});
}


// What other servers do: a report without a sync token, a redirect while finding the lists, two
// resources with one UID, and one whose bytes are no UTF-8 text.
TEST_F(SyncProxyTest, AServerWithoutATokenIsListedByItsEtagsInstead)
{
    FA->Add(QStringLiteral("Mine"));
    // The pattern takes out the token element with or without a namespace prefix.
    FProxy->After = [](const TProxyRequest &request, TProxyAnswer &answer) {
        if (request.Body.contains("sync-collection"))
            answer.Body = QString::fromUtf8(answer.Body)
                              .remove(QRegularExpression(QStringLiteral("<([A-Za-z0-9]+:)?sync-token>[^<]*</([A-Za-z0-9]+:)?sync-token>")))
                              .toUtf8();
    };
    for (int round = 0; round < 2; ++round) {
        const TtasksSyncResult result = ProxySync(*FA);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    }
    FB->Add(QStringLiteral("Theirs"));
    EXPECT_TRUE(ProxySync(*FB).Ok);
    EXPECT_EQ(ProxySync(*FA).Downloaded, 1);
    EXPECT_EQ(FA->Tasks(), FB->Tasks());
    // The etag listing of the list was used at least once.
    EXPECT_TRUE(FProxy->Paths().contains(QStringLiteral("PROPFIND /alice/tasks/"))) << FProxy->Paths().join('\n').toStdString();
}

// A 301 while looking for the user's principal ends the sync with the new address, resolved
// against the proxy's.
TEST_F(SyncProxyTest, ARedirectWhileFindingTheListsNamesTheNewAddress)
{
    FProxy->Instead = [&](const TProxyRequest &request, QTcpSocket *socket) {
        if (request.Method != "PROPFIND" || !request.Body.contains("current-user-principal"))
            return false;
        // A relative Location; the message must show it joined to the proxy's URL.
        TDavProxy::Write(socket, {301, {}, {{"Location", "/moved/dav/"}}});
        return true;
    };
    const TtasksSyncResult result = ProxySync(*FA, {}, QString());
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.contains(FProxy->Url() + QStringLiteral("moved/dav/"))) << result.Error.toStdString();
}

// The listing also names a second resource with the first task's UID and one containing a byte
// that is not valid UTF-8; both are left out, the unreadable one is reported, and the first task
// stays.
TEST_F(SyncProxyTest, TwoResourcesWithOneUidAndOneThatIsNoUtf8AreLeftOutAndTheRestSyncs)
{
    FB->Add(QStringLiteral("The first"));
    ASSERT_TRUE(ProxySync(*FB).Ok);
    const QString uid = FB->IdOf(QStringLiteral("The first"));
    // The twin carries the first task's UID with another summary.
    const QByteArray twin = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VTODO\r\nUID:" + uid.toUtf8() +
                            "\r\nSUMMARY:The twin\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const QByteArray broken = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VTODO\r\nUID:broken-1\r\n"
                              "SUMMARY:Caf\xe9\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const QMap<QByteArray, QByteArray> extra{{"/alice/tasks/zz-twin.ics", twin}, {"/alice/tasks/broken.ics", broken}};
    // GETs of the two extra paths are answered here; the server has no such files.
    FProxy->Instead = [&](const TProxyRequest &request, QTcpSocket *socket) {
        if (request.Method != "GET" || !extra.contains(request.Path))
            return false;
        TDavProxy::Write(socket, {200, extra.value(request.Path), {{"ETag", "\"x\""}}});
        return true;
    };
    FProxy->After = [&](const TProxyRequest &request, TProxyAnswer &answer) {
        if (answer.Status != 207)
            return;
        QByteArray more;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            // Listings get every extra resource; a multiget gets only those it asks for by href.
            if (!IsListing(request) && !(request.Body.contains("calendar-multiget") && request.Body.contains(it.key())))
                continue;
            more += "<response xmlns=\"DAV:\"><href>" + it.key() + "</href><propstat><prop><getetag>\"x\"</getetag>";
            // A multiget answer carries the text itself, inside calendar-data.
            if (!IsListing(request))
                more += "<calendar-data xmlns=\"urn:ietf:params:xml:ns:caldav\">" + it.value() + "</calendar-data>";
            more += "</prop><status>HTTP/1.1 200 OK</status></propstat></response>";
        }
        answer.Body.insert(answer.Body.lastIndexOf("</"), more);
    };
    // Three rounds show the result holds on every sync, not only the first.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const TtasksSyncResult result = ProxySync(*FA);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(FA->Tasks(), QStringList{QStringLiteral("The first||||")}) << "the first by its href stays the task";
        EXPECT_EQ(result.Unreadable, QStringList{QStringLiteral("/alice/tasks/broken.ics")});
        EXPECT_TRUE(SyncStatusText(result, QDateTime::currentDateTime()).contains(QStringLiteral("/alice/tasks/broken.ics")));
    }
    // The unreadable resource is logged in each of the three rounds.
    EXPECT_EQ(FLogLines.filter(QStringLiteral("/alice/tasks/broken.ics is no UTF-8 text")).size(), 3);
    // The duplicate UID is logged in only one of the three rounds.
    EXPECT_EQ(FLogLines.filter(QStringLiteral("zz-twin.ics has the UID")).size(), 1) << "said once";
}

} // namespace
