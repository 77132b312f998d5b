#include "tasks_sync.h"

#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_ical.h"
#include "tasks_reminders.h"
#include "tasks_sync_caldav.h"

#include <QRegularExpression>
#include <QSet>
#include <libical/ical.h>
#include <limits>
#include <memory>

namespace tasks::sync {

namespace {

constexpr qint64 AllChanges = std::numeric_limits<qint64>::max();
const QString StateCollection = QStringLiteral("collection");
const QString StateToken = QStringLiteral("sync_token");
const QString StateReports = QStringLiteral("reports");

// --- the run ------------------------------------------------------------------------------------

struct TFetched
{
    QString Href;
    QString Etag;
    QString Uid;
    TtasksSyncTask Task;
};

class TSyncRun
{
public:
    TSyncRun(const QString &dbFile, const TtasksSyncAccount &account, const TtasksSyncCredentials &credentials,
             const TtasksSyncHooks &hooks, TtasksSyncResult &result)
        : FAccount(account), FHooks(hooks), FResult(result), FStore(dbFile),
          FClient(account.Server, account.User, credentials.Password)
    {
        FClient.BeforeRequest = hooks.BeforeRequest;
    }

    void Run()
    {
        const QString collection = FindCollection();
        FCollectionPath = Path(collection);
        if (!FCollectionPath.endsWith(QLatin1Char('/')))
            FCollectionPath += QLatin1Char('/');
        FResult.Collection = FCollectionPath;
        const QString syncedWith = FClient.Resolve(FCollectionPath).toString(QUrl::RemoveUserInfo);
        FResult.FirstSync = FStore.State(StateCollection) != syncedWith;
        // What the task list offers is asked once: on a large list each request costs the server.
        bool offersSyncCollection = FStore.State(StateReports) == QLatin1String("sync-collection");
        if (FResult.FirstSync || FStore.State(StateReports).isEmpty()) {
            offersSyncCollection = FClient.Collection(FCollectionPath).SyncCollection;
            FReports = offersSyncCollection ? QStringLiteral("sync-collection") : QStringLiteral("etags");
        }
        if (FResult.FirstSync)
            MakeBackup();
        Download(offersSyncCollection, syncedWith);
        if (FHooks.BeforeUpload)
            FHooks.BeforeUpload();
        Upload();
    }

private:
    QString Path(const QString &href) const { return FClient.Resolve(href).path(); }

    QString FindCollection()
    {
        if (!FAccount.Collection.isEmpty())
            return FAccount.Collection;
        const QString home = FClient.HomeSet();
        const QList<TtasksDavCollection> lists = FClient.Collections(home);
        for (const TtasksDavCollection &list : lists)
            if (list.DisplayName.compare(QLatin1String("Vrila"), Qt::CaseInsensitive) == 0)
                return list.Href;
        if (lists.size() == 1)
            return lists.first().Href;
        if (lists.isEmpty())
            return FClient.MakeTaskList(home, QStringLiteral("vrila"), QStringLiteral("Vrila"));
        // Several lists, none of them ours: which one to fill is the user's choice, not a guess.
        QStringList names;
        for (const TtasksDavCollection &list : lists)
            names.append(list.DisplayName.isEmpty() ? list.Href : list.DisplayName);
        throw ETasksCalDavError(0, QStringLiteral("The account has several task lists (%1): choose the one to sync with.")
                                       .arg(names.join(QStringLiteral(", "))));
    }

    void MakeBackup()
    {
        const std::atomic_bool stop{false};
        const QString target = backups::ExtraFile(FStore.File(), QDateTime::currentDateTime());
        const backups::TtasksCopyResult copy = backups::CopyInSteps(FStore.File(), target, stop);
        if (!copy.Ok)
            throw ETasksCalDavError(0, QStringLiteral("No backup could be made before the first sync: %1").arg(copy.Error));
        FResult.Backup = copy.File;
    }

    // The server's changes since the last sync, applied in one transaction with the new token.
    void Download(bool offersSyncCollection, const QString &syncedWith)
    {
        QString token;
        QList<TtasksDavResource> listed;
        bool complete = true; // the listing names every resource: what it lacks is gone
        if (offersSyncCollection) {
            const QString known = FResult.FirstSync ? QString() : FStore.State(StateToken);
            try {
                TtasksDavChanges changes = FClient.SyncCollection(FCollectionPath, known);
                token = changes.Token;
                listed = changes.Resources;
                complete = known.isEmpty();
            } catch (const ETasksCalDavError &error) {
                // A token the server no longer knows: start over from the whole list.
                if (known.isEmpty() || (error.Status != 403 && error.Status != 409))
                    throw;
                TtasksDavChanges changes = FClient.SyncCollection(FCollectionPath, QString());
                token = changes.Token;
                listed = changes.Resources;
            }
        } else {
            listed = FClient.ListEtags(FCollectionPath);
        }

        // What is known of the resources listed; of all of them only when the listing is complete, so
        // a sync of a few changes reads a few rows.
        QHash<QString, TtasksSyncItem> byHref;
        if (!FResult.FirstSync) {
            if (complete) {
                for (const TtasksSyncItem &item : FStore.Items())
                    byHref.insert(Path(item.Href), item);
            } else {
                for (const TtasksDavResource &resource : std::as_const(listed))
                    if (const std::optional<TtasksSyncItem> item = FStore.ItemAt(Path(resource.Href)))
                        byHref.insert(Path(item->Href), *item);
            }
        }

        QStringList gone, wanted;
        QSet<QString> seen;
        for (const TtasksDavResource &resource : std::as_const(listed)) {
            const QString path = Path(resource.Href);
            seen.insert(path);
            const auto known = byHref.constFind(path);
            if (resource.Gone) {
                if (known != byHref.cend())
                    gone.append(path);
            } else if (known == byHref.cend() || known->Etag.isEmpty() || known->Etag != resource.Etag) {
                wanted.append(resource.Href);
            }
        }
        if (complete)
            for (auto it = byHref.cbegin(); it != byHref.cend(); ++it)
                if (!seen.contains(it.key()))
                    gone.append(it.key());

        QList<TFetched> fetched;
        if (!wanted.isEmpty())
            for (const TtasksDavResource &resource : FClient.Fetch(FCollectionPath, wanted)) {
                TFetched one;
                const std::optional<TtasksSyncTask> task = TaskFromIcs(resource.Data, &one.Uid);
                if (!task || one.Uid.isEmpty())
                    continue; // no task of ours to make of it (an event, a malformed file)
                one.Href = Path(resource.Href);
                one.Etag = resource.Etag;
                one.Task = *task;
                fetched.append(one);
            }

        FStore.Begin();
        try {
            const qint64 mark = FStore.LastChange();
            if (FResult.FirstSync) {
                FStore.ClearItems();
                FStore.SetState(StateCollection, syncedWith);
            }
            if (!FReports.isEmpty())
                FStore.SetState(StateReports, FReports);
            QStringList copies;
            for (const QString &path : std::as_const(gone)) {
                const TtasksSyncItem item = byHref.value(path);
                if (FStore.HasChanges(item.TaskId) && FStore.ReadTask(item.TaskId)) {
                    // Changed here, deleted there: kept, and uploaded again as a new resource.
                    FStore.RemoveItem(item.TaskId);
                    continue;
                }
                FStore.DeleteTask(item.TaskId);
                FStore.RemoveItem(item.TaskId);
                FStore.ClearChanges(item.TaskId, AllChanges);
                ++FResult.DeletedHere;
            }
            for (const TFetched &one : std::as_const(fetched)) {
                QString taskId;
                if (const auto known = byHref.constFind(one.Href); known != byHref.cend())
                    taskId = known->TaskId;
                else if (const std::optional<TtasksSyncItem> moved = FStore.ItemOfUid(one.Uid))
                    taskId = moved->TaskId; // moved on the server
                else if (IsTaskId(one.Uid) && !FStore.ItemOf(one.Uid))
                    taskId = one.Uid; // ours, or one whose UID fits as an id
                else
                    taskId = NewId();
                ApplyServerVersion(taskId, one, copies);
                ++FResult.Downloaded;
            }
            // The sync's own writes are no local changes; the conflict copies are, and go up next.
            FStore.ClearChangesAfter(mark);
            for (const QString &copy : std::as_const(copies))
                FStore.MarkChanged(copy);
            if (FResult.FirstSync)
                FStore.MarkUnsyncedChanged();
            FStore.SetState(StateToken, token);
            FStore.Commit();
        } catch (...) {
            FStore.Rollback();
            throw;
        }
    }

    static bool IsTaskId(const QString &uid)
    {
        static const QRegularExpression id(QStringLiteral("^[A-Za-z]{16}$"));
        return id.match(uid).hasMatch();
    }

    // Inside a transaction: the server's version of the task becomes the local one. A local version
    // changed since the last sync and different from it is kept as a conflict copy.
    void ApplyServerVersion(const QString &taskId, const TFetched &one, QStringList &copies)
    {
        if (FStore.HasChanges(taskId)) {
            if (const std::optional<TtasksSyncTask> local = FStore.ReadTask(taskId);
                local && !local->SameContent(one.Task)) {
                TtasksSyncTask copy = *local;
                copy.Id = NewId();
                copy.Summary += QLatin1String(ConflictSuffix);
                copy.Created = QDateTime();
                FStore.WriteTask(copy);
                copies.append(copy.Id);
                ++FResult.Conflicts;
            }
            // Deleted here and changed there: the server's version comes back.
        }
        TtasksSyncTask task = one.Task;
        task.Id = taskId;
        FStore.WriteTask(task);
        FStore.ClearChanges(taskId, AllChanges);
        FStore.SetItem({taskId, one.Uid, one.Href, one.Etag});
    }

    // The change log up, task by task; each upload is recorded as soon as the server took it.
    void Upload()
    {
        for (int round = 0; round < 2; ++round) {
            const QStringList changed = FStore.ChangedTasks(FStore.LastChange());
            if (changed.isEmpty())
                return;
            for (const QString &taskId : changed)
                UploadOne(taskId);
        }
    }

    void UploadOne(const QString &taskId)
    {
        FStore.Begin(); // one reading of the task and its changes
        const qint64 upTo = FStore.LastChangeOf(taskId);
        const std::optional<TtasksSyncTask> task = FStore.ReadTask(taskId);
        const std::optional<TtasksSyncItem> item = FStore.ItemOf(taskId);
        FStore.Commit();

        if (!task) {
            if (item) {
                const TtasksHttpAnswer answer = FClient.Delete(item->Href, item->Etag);
                if (answer.Status == 412) {
                    // Deleted here, changed there: the server's version comes back.
                    TakeServerVersion(taskId, item->Href);
                    return;
                }
                ++FResult.DeletedThere;
            }
            Record([&] {
                FStore.RemoveItem(taskId);
                FStore.ClearChanges(taskId, upTo);
            });
            return;
        }
        const QString uid = item ? item->Uid : taskId;
        QString href = item ? item->Href : FCollectionPath + uid + QStringLiteral(".ics");
        QString etag = item ? item->Etag : QString();
        TtasksHttpAnswer answer = FClient.Put(href, TaskToIcs(*task, uid), etag);
        if (answer.Status == 404 && !etag.isEmpty()) {
            // Gone from the server since the last look, changed here: stored again as new.
            etag.clear();
            answer = FClient.Put(href, TaskToIcs(*task, uid), etag);
        }
        if (answer.Status == 412 || answer.Status == 404) {
            TakeServerVersion(taskId, href);
            return;
        }
        Record([&] {
            FStore.SetItem({taskId, uid, href, QString::fromUtf8(answer.Etag)});
            FStore.ClearChanges(taskId, upTo);
        });
        ++FResult.Uploaded;
    }

    // The server refused an upload because its version changed: that version wins.
    void TakeServerVersion(const QString &taskId, const QString &href)
    {
        const TtasksHttpAnswer answer = FClient.Get(href);
        if (answer.Status == 404) {
            // Gone meanwhile: the local task goes up again as a new resource next time.
            Record([&] { FStore.RemoveItem(taskId); });
            return;
        }
        TFetched one;
        const std::optional<TtasksSyncTask> task = TaskFromIcs(answer.Body, &one.Uid);
        if (!task)
            throw ETasksCalDavError(0, QStringLiteral("The server's version of a task cannot be read (%1).").arg(href));
        one.Href = Path(href);
        one.Etag = QString::fromUtf8(answer.Etag);
        one.Task = *task;
        Record([&] {
            const qint64 mark = FStore.LastChange();
            QStringList copies;
            ApplyServerVersion(taskId, one, copies);
            FStore.ClearChangesAfter(mark);
            for (const QString &copy : std::as_const(copies))
                FStore.MarkChanged(copy);
        });
        ++FResult.Downloaded;
    }

    template <typename F>
    void Record(F &&work)
    {
        FStore.Begin();
        try {
            work();
            FStore.Commit();
        } catch (...) {
            FStore.Rollback();
            throw;
        }
    }

    TtasksSyncAccount FAccount;
    TtasksSyncHooks FHooks;
    TtasksSyncResult &FResult;
    TtasksSyncStore FStore;
    TtasksCalDavClient FClient;
    QString FCollectionPath;
    QString FReports; // what the task list offers, when asked in this run
};

} // namespace

// The mapping itself is the iCalendar unit's; here only the sync's record meets it.
QByteArray TaskToIcs(const TtasksSyncTask &task, const QString &uid)
{
    TtasksIcalTask todo;
    todo.Uid = uid;
    todo.Summary = task.Summary;
    todo.Note = task.Note;
    todo.Created = task.Created;
    todo.Due = task.Due;
    todo.Completed = task.Finished;
    todo.Done = task.Finished.isValid();
    todo.Categories = task.Tags;
    todo.Repeat = task.Repeat;
    todo.AlarmsBefore = AlarmsOfRemindBefore(task.Due, task.RemindBefore);
    return TasksToIcalendar({todo});
}

std::optional<TtasksSyncTask> TaskFromIcs(const QByteArray &ics, QString *uid)
{
    // A server's resource is read as leniently as libical reads it: a value it cannot read is left
    // out rather than the whole task.
    icalerror_set_errors_are_fatal(0);
    std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> root(icalparser_parse_string(ics.constData()),
                                                                   icalcomponent_free);
    if (!root)
        return std::nullopt;
    icalcomponent *vtodo = nullptr;
    if (icalcomponent_isa(root.get()) == ICAL_VTODO_COMPONENT)
        vtodo = root.get();
    // The task itself, not a changed occurrence of a repeating one.
    for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VTODO_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VTODO_COMPONENT))
        if (!vtodo || icalcomponent_get_first_property(vtodo, ICAL_RECURRENCEID_PROPERTY))
            vtodo = c;
    if (!vtodo)
        return std::nullopt;
    const TtasksIcalTask todo = VtodoToTask(vtodo);
    if (uid)
        *uid = todo.Uid;
    TtasksSyncTask task;
    task.Summary = todo.Summary;
    task.Note = todo.Note;
    task.Created = todo.Created.isValid() ? todo.Created.toUTC() : QDateTime();
    task.Due = todo.Due;
    task.Finished = todo.Completed;
    if (todo.Done && !task.Finished.isValid()) {
        // Done without a time: the last change stands for it.
        icalproperty *modified = icalcomponent_get_first_property(vtodo, ICAL_LASTMODIFIED_PROPERTY);
        const icaltimetype when = modified ? icalproperty_get_lastmodified(modified) : icaltime_null_time();
        task.Finished = icaltime_is_null_time(when) || !icaltime_is_valid_time(when)
                            ? QDateTime::currentDateTime()
                            : QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(when, icaltimezone_get_utc_timezone()));
    }
    // A rule the program cannot repeat by (hourly, say) is left out like any value it cannot read.
    if (RepeatRuleError(todo.Repeat.Rule).isEmpty())
        task.Repeat = todo.Repeat;
    task.RemindBefore = RemindBeforeOfAlarms(todo.AlarmsBefore);
    task.Tags = todo.Categories;
    task.Tags.removeDuplicates();
    task.Tags.sort();
    // Seconds are what the database keeps.
    for (QDateTime *value : {&task.Due, &task.Finished, &task.Created})
        if (value->isValid())
            value->setTime(QTime(value->time().hour(), value->time().minute(), value->time().second()));
    return task;
}

TtasksSyncResult RunSyncOnce(const QString &dbFile, const TtasksSyncAccount &account,
                             const TtasksSyncCredentials &credentials, const TtasksSyncHooks &hooks)
{
    TtasksSyncResult result;
    if (const QString wrong = CheckServerAddress(account.Server); !wrong.isEmpty()) {
        result.Error = wrong;
        return result;
    }
    try {
        TSyncRun run(dbFile, account, credentials, hooks, result);
        run.Run();
        result.Ok = true;
    } catch (const ETasksCalDavError &error) {
        result.Error = error.Message;
        result.HttpStatus = error.Status;
    } catch (const ETasksSyncStoreError &error) {
        result.Error = QString::fromStdString(error.what());
    }
    return result;
}

} // namespace tasks::sync
