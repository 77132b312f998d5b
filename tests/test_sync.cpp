#include "radicale_server.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_statements.h"
#include "tasks_sync.h"
#include "tasks_sync_caldav.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace tasks::sync;

namespace {

// One Vrila database, written through the program's own statements.
class Side
{
public:
    explicit Side(const QString &file) : FFile(file)
    {
        FDb.SetFile(file);
        FDb.Connect();
    }
    QString File() const { return FFile; }
    TtasksDB &Db() { return FDb; }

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
    void Edit(const QString &id, const QString &summary, const QDateTime &due = QDateTime(), const QStringList &tags = {})
    {
        TtasksTaskFields task = *SelectTaskById(FDb, id);
        task.Summary = summary;
        task.Due = due;
        for (const QString &title : tags)
            task.TagIds.append(TagId(title));
        StoreTask(FDb, task, false);
    }
    QString IdOf(const QString &summary)
    {
        TtasksParams params;
        params.SetParam(QStringLiteral("summary"), summary);
        QString id;
        FDb.ForEachRow(QStringLiteral("select taskid from tasks where summary=:summary"), params,
                       [&](const TtasksRowView &row) { id = row.Text(0); });
        return id;
    }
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
    QString Count(const QString &sql)
    {
        QString value;
        FDb.ForEachRow(sql, {}, [&](const TtasksRowView &row) { value = row.Text(0); });
        return value;
    }

private:
    QString FFile;
    TtasksDB FDb;
};

class SyncTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        if (!FServer.Start())
            GTEST_SKIP() << "radicale cannot be started here";
        FA = std::make_unique<Side>(DataPath("a.db"));
        FB = std::make_unique<Side>(DataPath("b.db"));
    }

    TtasksSyncAccount Account() const { return {QUrl(FServer.Url()), FServer.User(), QString()}; }
    TtasksSyncResult Sync(Side &side, const TtasksSyncHooks &hooks = {}, const QString &password = QString())
    {
        return RunSyncOnce(side.File(), Account(), {password.isNull() ? FServer.Password() : password}, hooks);
    }
    // Syncs and expects success.
    TtasksSyncResult SyncOk(Side &side, const TtasksSyncHooks &hooks = {})
    {
        const TtasksSyncResult result = Sync(side, hooks);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString() << "\n" << FServer.Log().toStdString();
        return result;
    }
    // The .ics files the server keeps for the task list.
    QStringList ServerFiles() const
    {
        QStringList files;
        QDirIterator it(FServer.StorageFolder(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    RadicaleServer FServer;
    std::unique_ptr<Side> FA, FB;
};

TEST_F(SyncTest, EveryKindOfChangeArrivesOnTheOtherSide)
{
    const QDateTime due = At(2026, 12, 20, 9, 30);
    const QString shop = FA->Add(QStringLiteral("Buy milk"), due, {QStringLiteral("home"), QStringLiteral("errands")});
    const QString call = FA->Add(QStringLiteral("Call Jo, about: the roof; today"), QDateTime(), {},
                                 QStringLiteral("line one\nline two, with a comma"));
    const QString gone = FA->Add(QStringLiteral("To be deleted"));
    const QString plain = FA->Add(QStringLiteral("Plain"));
    const TtasksRepeat weekly{QStringLiteral("FREQ=WEEKLY;BYDAY=SA"), TtasksRepeatMode::Calendar};
    const TtasksRepeat afterDone{QStringLiteral("FREQ=DAILY;INTERVAL=3"), TtasksRepeatMode::AfterDone};
    StoreRepeatOf(FA->Db(), shop, weekly);

    const TtasksSyncResult first = SyncOk(*FA);
    EXPECT_TRUE(first.FirstSync);
    EXPECT_EQ(first.Uploaded, 4);
    EXPECT_TRUE(QFile::exists(first.Backup)) << "a first sync starts with a backup";
    const TtasksSyncResult firstB = SyncOk(*FB);
    EXPECT_EQ(firstB.Downloaded, 4);
    EXPECT_EQ(FB->Tasks(), FA->Tasks());

    // Nothing changed: nothing moves.
    const TtasksSyncResult idle = SyncOk(*FA);
    EXPECT_FALSE(idle.FirstSync);
    EXPECT_EQ(idle.Uploaded + idle.Downloaded + idle.DeletedHere + idle.DeletedThere, 0);

    // Edit, finish, delete and retag on one side, a new task on the other.
    FA->Edit(shop, QStringLiteral("Buy oat milk"), due.addDays(1), {QStringLiteral("home")});
    StoreFinished(FA->Db(), call, At(2026, 12, 14, 18, 5, 7));
    DeleteTaskById(FA->Db(), gone);
    StoreTag(FA->Db(), FA->TagId(QStringLiteral("home")), QStringLiteral("house"), 0x00ff00, false);
    FB->Add(QStringLiteral("From the laptop"), At(2027, 1, 2, 8, 0), {QStringLiteral("work")});
    EXPECT_EQ(SelectRepeatOf(FB->Db(), FB->IdOf(QStringLiteral("Buy milk"))), weekly);
    StoreRepeatOf(FA->Db(), plain, afterDone); // the rule alone is a change

    const TtasksSyncResult changesA = SyncOk(*FA);
    EXPECT_EQ(changesA.Uploaded, 3);
    EXPECT_EQ(changesA.DeletedThere, 1);
    const TtasksSyncResult changesB = SyncOk(*FB);
    EXPECT_EQ(changesB.Downloaded, 3);
    EXPECT_EQ(changesB.DeletedHere, 1);
    EXPECT_EQ(changesB.Uploaded, 1);
    SyncOk(*FA);
    EXPECT_EQ(FA->Tasks(), FB->Tasks());
    EXPECT_EQ(FA->Tasks().size(), 4);
    EXPECT_TRUE(FA->Tasks().contains(QStringLiteral("Buy oat milk||2026-12-21 09:30:00||house")));
    EXPECT_TRUE(FB->Tasks().contains(QStringLiteral("Call Jo, about: the roof; today|line one\nline two, with a comma||"
                                                    "2026-12-14 18:05:07|")));
    EXPECT_EQ(ServerFiles().size(), 4);
    EXPECT_EQ(FA->Count(QStringLiteral("select count(*) from sync_changes")), "0");
    EXPECT_EQ(SelectRepeatOf(FB->Db(), FB->IdOf(QStringLiteral("Buy oat milk"))), weekly);
    EXPECT_EQ(SelectRepeatOf(FB->Db(), FB->IdOf(QStringLiteral("Plain"))), afterDone);
}

TEST_F(SyncTest, ChangedOnBothSidesTheServerWinsAndTheLocalVersionIsKept)
{
    const QString id = FA->Add(QStringLiteral("Plan trip"));
    SyncOk(*FA);
    SyncOk(*FB);
    FA->Edit(id, QStringLiteral("Plan trip to Oslo"));
    FB->Edit(FB->IdOf(QStringLiteral("Plan trip")), QStringLiteral("Plan trip to Bergen"), At(2027, 3, 1, 10, 0));

    SyncOk(*FA);
    const TtasksSyncResult b = SyncOk(*FB);
    EXPECT_EQ(b.Conflicts, 1);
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
}

TEST_F(SyncTest, DeletedOnOneSideAndChangedOnTheOtherIsKept)
{
    struct Case
    {
        const char *name;
        bool deleteOnFirst; // the side that syncs first deletes; else it changes
    };
    for (const Case &c : {Case{"deleted first, changed later", true}, Case{"changed first, deleted later", false}}) {
        SCOPED_TRACE(c.name);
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
    const TtasksSyncResult a = SyncOk(*FA, meanwhile);
    EXPECT_EQ(a.Conflicts, 1);
    SyncOk(*FA);
    SyncOk(*FB);
    const QStringList expected{QStringLiteral("Edited on A (conflict copy)||||"), QStringLiteral("Edited on B||||"),
                               QStringLiteral("Still wanted||||")};
    EXPECT_EQ(FA->Tasks(), expected);
    EXPECT_EQ(FB->Tasks(), expected);
}

TEST_F(SyncTest, AWrongPasswordFailsWithItsReasonAndChangesNothing)
{
    FA->Add(QStringLiteral("Private"));
    const TtasksSyncResult result = Sync(*FA, {}, QStringLiteral("wrong"));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.HttpStatus, 401);
    EXPECT_TRUE(result.Error.contains(QStringLiteral("password"))) << result.Error.toStdString();
    EXPECT_EQ(FA->Tasks(), QStringList{QStringLiteral("Private||||")});
    EXPECT_TRUE(ServerFiles().isEmpty());
    // The right one afterwards: the first sync happens then.
    EXPECT_TRUE(SyncOk(*FA).FirstSync);
}

TEST_F(SyncTest, ThePlaceToSyncWithIsOursTheOnlyOneOrChosenNeverGuessed)
{
    TtasksCalDavClient client(QUrl(FServer.Url()), FServer.User(), FServer.Password());
    client.MakeTaskList(QStringLiteral("/alice/"), QStringLiteral("work"), QStringLiteral("Work"));
    client.MakeTaskList(QStringLiteral("/alice/"), QStringLiteral("shop"), QStringLiteral("Shopping"));
    FA->Add(QStringLiteral("Mine"));
    const TtasksSyncResult refused = Sync(*FA);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Error.contains(QStringLiteral("Work")) && refused.Error.contains(QStringLiteral("Shopping")))
        << refused.Error.toStdString();
    EXPECT_TRUE(ServerFiles().isEmpty());

    TtasksSyncAccount chosen = Account();
    chosen.Collection = QStringLiteral("/alice/shop/");
    const TtasksSyncResult result = RunSyncOnce(FA->File(), chosen, {FServer.Password()});
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.Collection, QStringLiteral("/alice/shop/"));
    EXPECT_EQ(QDir(FServer.StorageFolder() + QStringLiteral("/shop")).entryList({QStringLiteral("*.ics")}).size(), 1);
}

TEST_F(SyncTest, AServerGoneMidSyncLeavesNothingHalfDoneAndTheNextSyncCompletes)
{
    // The request before which the server goes: the list of changes (2), the download (3), the
    // first, a middle and the last of the uploads (4, 11, 18).
    for (int step : {2, 3, 4, 11, 18}) {
        SCOPED_TRACE(step);
        Side a(DataPath(QStringLiteral("a%1.db").arg(step)));
        Side b(DataPath(QStringLiteral("b%1.db").arg(step)));
        // Each round its own task list, so the earlier rounds' tasks stay out of it.
        TtasksSyncAccount account = Account();
        account.Collection = QStringLiteral("/alice/round%1/").arg(step);
        {
            TtasksCalDavClient client(account.Server, account.User, FServer.Password());
            client.MakeTaskList(QStringLiteral("/alice/"), QStringLiteral("round%1").arg(step), QStringLiteral("Round"));
        }
        const TtasksSyncCredentials credentials{FServer.Password()};
        for (int i = 0; i < 8; ++i)
            b.Add(QStringLiteral("from b %1").arg(i));
        ASSERT_TRUE(RunSyncOnce(b.File(), account, credentials).Ok);
        for (int i = 0; i < 15; ++i)
            a.Add(QStringLiteral("from a %1").arg(i), At(2027, 1, 1 + i, 12, 0));

        TtasksSyncHooks cut;
        cut.BeforeRequest = [&](int request) {
            if (request == step)
                FServer.Kill();
        };
        const TtasksSyncResult broken = RunSyncOnce(a.File(), account, credentials, cut);
        EXPECT_FALSE(broken.Ok);
        EXPECT_FALSE(broken.Error.isEmpty());
        ASSERT_TRUE(FServer.Start());

        ASSERT_TRUE(RunSyncOnce(a.File(), account, credentials).Ok);
        ASSERT_TRUE(RunSyncOnce(b.File(), account, credentials).Ok);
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
    StoreRemindBefore(FA->Db(), meeting, {0, 15, 1440});
    SyncOk(*FA);
    SyncOk(*FB);
    EXPECT_EQ(SelectRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Meeting"))), (QList<int>{0, 15, 1440}));
    EXPECT_EQ(SelectRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Call"))), QList<int>());

    // The offsets alone are a change; so is going back to the due time only.
    StoreRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Call")), {30});
    StoreRemindBefore(FB->Db(), FB->IdOf(QStringLiteral("Meeting")), {});
    EXPECT_EQ(SyncOk(*FB).Uploaded, 2);
    EXPECT_EQ(SyncOk(*FA).Downloaded, 2);
    EXPECT_EQ(SelectRemindBefore(FA->Db(), call), QList<int>{30});
    EXPECT_EQ(SelectRemindBefore(FA->Db(), meeting), QList<int>());
    EXPECT_EQ(FA->Count(QStringLiteral("select count(*) from sync_changes")), "0");

    const auto alarms = [&](const QString &id) {
        QFile file(ServerFiles().filter(QLatin1Char('/') + id + QStringLiteral(".ics")).value(0));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        QStringList triggers;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith("TRIGGER"))
                triggers << QString::fromUtf8(line.trimmed());
        return triggers;
    };
    EXPECT_EQ(alarms(call), QStringList{QStringLiteral("TRIGGER;RELATED=END:-PT30M")});
    EXPECT_EQ(alarms(meeting), QStringList{QStringLiteral("TRIGGER;RELATED=END:PT0S")}) << "reminded at the due time";
    EXPECT_EQ(alarms(someday), QStringList());
}

// Alarms other programs write: relative to the due time or to a to-do without a start, or at a time;
// those after the due time or relative to a start are passed over.
TEST(SyncAlarms, AlarmsOfOtherProgramsReadAsOffsetsBeforeTheDueTime)
{
    const auto read = [](const QByteArray &alarms, const QByteArray &start = QByteArray()) {
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VTODO\r\nUID:abc\r\n"
                               "SUMMARY:T\r\nDUE:20261220T093000Z\r\n" + start + alarms + "END:VTODO\r\nEND:VCALENDAR\r\n";
        const std::optional<TtasksSyncTask> task = TaskFromIcs(ics, nullptr);
        return task ? task->RemindBefore : QList<int>{-1};
    };
    const auto alarm = [](const QByteArray &trigger) {
        return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:T\r\n" + trigger + "\r\nEND:VALARM\r\n";
    };
    EXPECT_EQ(read(alarm("TRIGGER;RELATED=END:-PT15M") + alarm("TRIGGER;RELATED=END:-P1D")), (QList<int>{15, 1440}));
    EXPECT_EQ(read(alarm("TRIGGER:-PT1H")), QList<int>{60});
    EXPECT_EQ(read(alarm("TRIGGER:-PT1H"), "DTSTART:20261219T093000Z\r\n"), QList<int>()) << "relative to the start";
    EXPECT_EQ(read(alarm("TRIGGER;VALUE=DATE-TIME:20261220T090000Z")), QList<int>{30});
    EXPECT_EQ(read(alarm("TRIGGER;RELATED=END:PT10M")), QList<int>()) << "after the due time";
    EXPECT_EQ(read(alarm("TRIGGER;RELATED=END:PT0S") + alarm("TRIGGER;RELATED=END:-PT5M")), (QList<int>{0, 5}));

    TtasksSyncTask task;
    task.Summary = QStringLiteral("T");
    task.Due = At(2026, 12, 20, 9, 30);
    task.RemindBefore = {5, 0, 90};
    QString uid;
    EXPECT_EQ(TaskFromIcs(TaskToIcs(task, QStringLiteral("abc")), &uid)->RemindBefore, (QList<int>{0, 5, 90}));
}

TEST_F(SyncTest, TheServersFilesReadWithAnotherICalendarLibraryGiveTheSameTask)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import icalendar")});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-icalendar is not importable";

    const QString id = FA->Add(QStringLiteral("Résumé; to send, today"), At(2026, 12, 24, 17, 45),
                               {QStringLiteral("work"), QStringLiteral("ünïcode")},
                               QStringLiteral("first line\nsecond; line, with \\ backslash"));
    StoreFinished(FA->Db(), id, At(2026, 12, 15, 8, 1, 2));
    StoreRemindBefore(FA->Db(), id, {0, 15});
    SyncOk(*FA);
    const QStringList files = ServerFiles();
    ASSERT_EQ(files.size(), 1);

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
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), files.first()});
    ASSERT_TRUE(python.waitForFinished(20000));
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

TEST(SyncMultiStatus, MalformedAnswersAreErrorsNotEmptyLists)
{
    for (const char *body : {"", "<html>Login</html>", "<d:multistatus xmlns:d=\"DAV:\"><d:response>",
                             "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:status>HTTP/1.1 200 OK</d:status>"
                             "</d:response></d:multistatus>"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(ParseMultiStatus(body), ETasksCalDavError);
    }
    const TtasksMultiStatus ok = ParseMultiStatus(
        "<multistatus xmlns=\"DAV:\"><sync-token>t2</sync-token><response><href>/a/x.ics</href><propstat><prop>"
        "<getetag>\"1\"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop><displayname/>"
        "</prop><status>HTTP/1.1 404 Not Found</status></propstat></response><response><href>/a/y.ics</href>"
        "<status>HTTP/1.1 404 Not Found</status></response></multistatus>");
    ASSERT_EQ(ok.Responses.size(), 2);
    EXPECT_EQ(ok.SyncToken, "t2");
    EXPECT_EQ(ok.Responses[0].Href, "/a/x.ics");
    EXPECT_EQ(ok.Responses[0].Status, 200);
    EXPECT_EQ(ok.Responses[0].Text.value("DAV:getetag"), "\"1\"");
    EXPECT_FALSE(ok.Responses[0].Text.contains("DAV:displayname"));
    EXPECT_EQ(ok.Responses[1].Status, 404);
}

class SyncLogTest : public DataFolderTest
{
};

// The change log is filled by the database itself, in the transaction of the change: every
// writer is covered, and a change rolled back leaves no entry.
TEST_F(SyncLogTest, EveryWriteOfATaskOrItsTagsIsLoggedInItsTransaction)
{
    Side side(DataPath("log.db"));
    const QString tagged = side.Add(QStringLiteral("tagged"), QDateTime(), {QStringLiteral("t")});
    const QString other = side.Add(QStringLiteral("other"));
    {
        TtasksSyncStore store(side.File()); // creates the tables and triggers
    }
    auto logged = [&] {
        return side.Count(QStringLiteral("select group_concat(taskid) from (select taskid from sync_changes order by seq)"));
    };
    struct Case
    {
        const char *name;
        std::function<void()> write;
        QString expected;
    };
    const QList<Case> cases{
        {"edit", [&] { side.Edit(tagged, QStringLiteral("tagged, edited"), QDateTime(), {QStringLiteral("t")}); }, tagged},
        {"storing the same again", [&] { side.Edit(other, QStringLiteral("other")); }, QString()},
        {"finish", [&] { StoreFinished(side.Db(), other, At(2026, 1, 1, 1, 1)); }, other},
        {"tag renamed", [&] { StoreTag(side.Db(), side.TagId(QStringLiteral("t")), QStringLiteral("t2"), 1, false); }, tagged},
        {"tag deleted", [&] { DeleteTagAndLinks(side.Db(), side.TagId(QStringLiteral("t2"))); }, tagged},
        {"delete", [&] { DeleteTaskById(side.Db(), other); }, other},
        {"rolled back",
         [&] {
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
        side.Db().Write(QStringLiteral("delete from sync_changes"));
        c.write();
        const QStringList ids = logged().split(',', Qt::SkipEmptyParts);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(ids.isEmpty()) << logged().toStdString();
        } else {
            EXPECT_FALSE(ids.isEmpty());
            for (const QString &id : ids)
                EXPECT_EQ(id, c.expected);
        }
    }
}

} // namespace
