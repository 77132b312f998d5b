#include "tasks_sync.h"

#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_ical.h"
#include "tasks_log.h"
#include "tasks_reminders.h"
#include "tasks_sync_caldav.h"

#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <libical/ical.h>
#include <limits>
#include <memory>

namespace tasks::sync {

namespace {

constexpr qint64 AllChanges = std::numeric_limits<qint64>::max();
// Pages of one list of changes a server may cut it into before the rest waits for the next sync.
constexpr int MaxPages = 100;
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
    QByteArray Data; // the resource as the server sent it
};

class TSyncRun
{
public:
    TSyncRun(const QString &dbFile, const TtasksSyncAccount &account, const TtasksSyncCredentials &credentials,
             const TtasksSyncHooks &hooks, TtasksSyncResult &result)
        : FAccount(account), FHooks(hooks), FResult(result), FStore(dbFile),
          FClient(account.Server, account.User, credentials.Password, hooks.Limits)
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
            bool fromStart = known.isEmpty();
            TtasksDavChanges changes;
            try {
                changes = Changes(known);
            } catch (const ETasksCalDavError &error) {
                // A token the server no longer knows: start over from the whole list.
                if (known.isEmpty() || (error.Status != 403 && error.Status != 409))
                    throw;
                fromStart = true;
                changes = Changes(QString());
            }
            token = changes.Token;
            listed = changes.Resources;
            complete = fromStart && !changes.Truncated;
            if (token.isEmpty()) {
                // A report without its token is of no use next time: the ETags serve instead.
                offersSyncCollection = false;
                FReports = QStringLiteral("etags");
            }
        }
        if (!offersSyncCollection) {
            const TtasksDavListing listing = FClient.ListEtags(FCollectionPath);
            listed = listing.Resources;
            complete = listing.Complete;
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
            for (const TtasksDavResource &resource : FClient.Fetch(FCollectionPath, wanted, &FResult.Unreadable)) {
                StopWhenAsked();
                TFetched one;
                const std::optional<TtasksSyncTask> task = TaskFromIcs(resource.Data, &one.Uid);
                if (!task || one.Uid.isEmpty())
                    continue; // no task of ours to make of it (an event, a malformed file)
                one.Href = Path(resource.Href);
                one.Etag = resource.Etag;
                one.Task = *task;
                one.Data = resource.Data;
                fetched.append(one);
            }
        // Two resources with one UID would take turns as the task: the first by href stays, also
        // against one known from before that is still listed.
        std::sort(fetched.begin(), fetched.end(), [](const TFetched &a, const TFetched &b) { return a.Href < b.Href; });
        QSet<QString> uids;
        QList<std::pair<QString, QString>> duplicates; // href, UID
        for (qsizetype i = 0; i < fetched.size();) {
            const TFetched &one = fetched.at(i);
            std::optional<TtasksSyncItem> before;
            if (!byHref.contains(one.Href))
                before = FStore.ItemOfUid(one.Uid);
            // A resource known from before is still there unless this listing says it is gone.
            const bool twice = uids.contains(one.Uid) ||
                               (before && Path(before->Href) != one.Href && !gone.contains(Path(before->Href)) &&
                                Path(before->Href) < one.Href);
            if (!twice) {
                uids.insert(one.Uid);
                ++i;
                continue;
            }
            duplicates.append({one.Href, one.Uid});
            fetched.removeAt(i);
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
            for (const QString &href : std::as_const(FResult.Unreadable))
                if (TtasksLog *log = getLog())
                    log->Log(QStringLiteral("sync: %1 is no UTF-8 text: left out").arg(href));
            // Said once in the log, not at every sync.
            for (const auto &[href, uid] : std::as_const(duplicates))
                if (const QString key = QStringLiteral("duplicate ") + href; FStore.State(key).isEmpty()) {
                    FStore.SetState(key, uid);
                    if (TtasksLog *log = getLog())
                        log->Log(QStringLiteral("sync: %1 has the UID %2 of another resource of the task list: left out")
                                     .arg(href, uid));
                }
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
                StopWhenAsked();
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

    // The changes since `token`, page after page while the server cuts its answer short; a later
    // entry of a resource stands for it. Truncated when any page was.
    TtasksDavChanges Changes(const QString &token)
    {
        TtasksDavChanges all = FClient.SyncCollection(FCollectionPath, token);
        const bool cut = all.Truncated;
        for (int page = 1; all.Truncated && page < MaxPages; ++page) {
            const TtasksDavChanges more = FClient.SyncCollection(FCollectionPath, all.Token);
            all.Resources += more.Resources;
            all.Token = more.Token;
            all.Truncated = more.Truncated;
        }
        // The pages after a cut name what changed since it, not every resource: a list cut short
        // once is never taken as whole.
        all.Truncated = all.Truncated || cut;
        QHash<QString, qsizetype> last;
        for (qsizetype i = 0; i < all.Resources.size(); ++i)
            last.insert(Path(all.Resources.at(i).Href), i);
        QList<TtasksDavResource> unique;
        for (qsizetype i = 0; i < all.Resources.size(); ++i)
            if (last.value(Path(all.Resources.at(i).Href)) == i)
                unique.append(all.Resources.at(i));
        all.Resources = unique;
        return all;
    }

    static void StopWhenAsked()
    {
        if (QThread::currentThread()->isInterruptionRequested())
            throw ETasksCalDavError(0, QStringLiteral("The program ends."));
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
        FStore.SetCopy(taskId, one.Data);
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
        const QByteArray copy = item ? FStore.Copy(taskId) : QByteArray();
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
        // What other programs wrote into the resource goes up again; only the task's fields change.
        const QByteArray data = ResourceForUpload(*task, uid, copy);
        TtasksHttpAnswer answer = FClient.Put(href, data, etag);
        if (answer.Status == 404 && !etag.isEmpty()) {
            // Gone from the server since the last look, changed here: stored again as new.
            etag.clear();
            answer = FClient.Put(href, data, etag);
        }
        if (answer.Status == 412 || answer.Status == 404) {
            TakeServerVersion(taskId, href);
            return;
        }
        if (FHooks.AfterUpload)
            FHooks.AfterUpload(taskId);
        Record([&] {
            FStore.SetItem({taskId, uid, href, QString::fromUtf8(answer.Etag)});
            FStore.SetCopy(taskId, data);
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
        one.Data = answer.Body;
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

// --- the resource as text ---------------------------------------------------------------------
// Small pieces of the iCalendar mapping that only the sync needs so far; each could move into the
// iCalendar unit as it is.

namespace {

// One content line with its folded continuation lines, as the text has it.
struct TContent
{
    QByteArray Name; // upper case, without parameters
    QByteArray Text; // every physical line, line ends included
};

QList<TContent> ContentLines(const QByteArray &ics)
{
    QList<TContent> lines;
    qsizetype at = 0;
    while (at < ics.size()) {
        qsizetype end = ics.indexOf('\n', at);
        end = end < 0 ? ics.size() : end + 1;
        const QByteArray physical = ics.mid(at, end - at);
        at = end;
        if ((physical.startsWith(' ') || physical.startsWith('\t')) && !lines.isEmpty()) {
            lines.last().Text += physical;
            continue;
        }
        qsizetype nameEnd = 0;
        while (nameEnd < physical.size() && physical.at(nameEnd) != ':' && physical.at(nameEnd) != ';')
            ++nameEnd;
        lines.append({physical.left(nameEnd).trimmed().toUpper(), physical});
    }
    return lines;
}

QByteArray ValueOf(const TContent &line)
{
    const QByteArray unfolded = QByteArray(line.Text).replace("\r\n ", "").replace("\n ", "").replace("\r\n\t", "").trimmed();
    return unfolded.mid(unfolded.indexOf(':') + 1);
}

// A content line folded at 75 octets, never inside a UTF-8 sequence, with CR LF.
QByteArray Folded(const QByteArray &line)
{
    QByteArray out;
    qsizetype at = 0, room = 75;
    while (line.size() - at > room) {
        qsizetype cut = at + room;
        while (cut > at && (static_cast<unsigned char>(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        out += line.mid(at, cut - at) + "\r\n ";
        at = cut;
        room = 74;
    }
    return out + line.mid(at) + "\r\n";
}

QByteArray EscapedText(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

// Every tag in one CATEGORIES property, its commas escaped: one property per tag is legal, but not
// every client reads more than the first.
QByteArray CategoriesLine(const QStringList &tags)
{
    QList<QByteArray> names;
    for (const QString &tag : tags)
        names.append(EscapedText(tag));
    return Folded("CATEGORIES:" + names.join(','));
}

// A due time at midnight is a day: it goes up as a date, as other clients write a day.
bool DueIsDay(const QDateTime &due)
{
    return due.isValid() && due.time() == QTime(0, 0);
}

QByteArray DayDueLine(const QDate &day)
{
    return Folded("DUE;VALUE=DATE:" + day.toString(QStringLiteral("yyyyMMdd")).toLatin1());
}

QByteArray UtcStamp(const QDateTime &when)
{
    return when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// Lines put into the (one) VTODO of `ics` before its end.
QByteArray IntoVtodo(const QByteArray &ics, const QByteArray &lines)
{
    QByteArray out = ics;
    const qsizetype end = out.indexOf("END:VTODO");
    if (end >= 0)
        out.insert(end, lines);
    return out;
}

// Where the task of a calendar's lines begins and ends (its VTODO without RECURRENCE-ID, at the
// calendar's level); -1 when there is none.
std::pair<qsizetype, qsizetype> TaskLines(const QList<TContent> &lines)
{
    qsizetype masterBegin = -1, masterEnd = -1;
    int depth = 0;
    qsizetype begin = -1;
    bool exception = false;
    for (qsizetype i = 0; i < lines.size() && masterEnd < 0; ++i) {
        const TContent &line = lines.at(i);
        if (line.Name == "BEGIN") {
            ++depth;
            if (depth == 2 && ValueOf(line).trimmed().toUpper() == "VTODO") {
                begin = i;
                exception = false;
            }
        } else if (line.Name == "END") {
            if (depth == 2 && begin >= 0 && ValueOf(line).trimmed().toUpper() == "VTODO") {
                if (!exception) {
                    masterBegin = begin;
                    masterEnd = i;
                }
                begin = -1;
            }
            --depth;
        } else if (depth == 2 && begin >= 0 && line.Name == "RECURRENCE-ID") {
            exception = true;
        }
    }
    return {masterBegin, masterEnd};
}

// The task's tags as its CATEGORIES properties list them, split at unescaped commas only (libical
// also splits at a comma that follows an escaped one). None when it has no CATEGORIES.
std::optional<QStringList> CategoriesOf(const QByteArray &ics)
{
    const QList<TContent> lines = ContentLines(ics);
    const auto [begin, end] = TaskLines(lines);
    if (begin < 0)
        return std::nullopt;
    std::optional<QStringList> tags;
    int depth = 1;
    for (qsizetype i = begin; i < end; ++i) {
        const TContent &line = lines.at(i);
        depth += line.Name == "BEGIN" ? 1 : line.Name == "END" ? -1 : 0;
        if (depth != 2 || line.Name != "CATEGORIES")
            continue;
        if (!tags)
            tags = QStringList();
        const QString value = QString::fromUtf8(ValueOf(line));
        QString name;
        const auto take = [&] {
            if (!name.trimmed().isEmpty() && !tags->contains(name.trimmed()))
                tags->append(name.trimmed());
            name.clear();
        };
        for (qsizetype k = 0; k < value.size(); ++k) {
            const QChar c = value.at(k);
            if (c == QLatin1Char('\\') && k + 1 < value.size()) {
                const QChar next = value.at(++k);
                name += next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next;
            } else if (c == QLatin1Char(',')) {
                take();
            } else {
                name += c;
            }
        }
        take();
    }
    return tags;
}

// What of a task the sync writes, property by property: a group goes up only when its field
// changed, so a value another client wrote in its own way (a due time in its zone, IN-PROCESS)
// stays as it was.
enum TGroup { Summary, Note, Due, Done, Tags, Repeat, Alarms, GroupCount };
const QList<QByteArray> GroupProperties[GroupCount] = {
    {"SUMMARY"}, {"DESCRIPTION"}, {"DUE"}, {"COMPLETED", "STATUS"}, {"CATEGORIES"}, {"RRULE", "X-VRILA-REPEAT-MODE"}, {}};

// Replaces, in the copy's task (its VTODO without RECURRENCE-ID), the properties of the changed
// groups by those of `fresh` (a whole calendar with one VTODO); every other line, component and
// byte of the copy stays. Empty when the copy holds no such VTODO.
QByteArray MergedCopy(const QByteArray &copy, const QByteArray &fresh, const bool changed[GroupCount])
{
    QList<QByteArray> replaced{"DTSTAMP", "LAST-MODIFIED"};
    for (int g = 0; g < GroupCount; ++g)
        if (changed[g])
            replaced += GroupProperties[g];

    // The fresh VTODO's own lines and its alarms.
    QByteArray ours, alarms;
    int level = 0;
    for (const TContent &line : ContentLines(fresh)) {
        if (line.Name == "BEGIN")
            ++level;
        if (level == 3)
            alarms += line.Text;
        else if (level == 2 && line.Name != "BEGIN" && line.Name != "END" && replaced.contains(line.Name))
            ours += line.Text;
        if (line.Name == "END")
            --level;
    }

    const QList<TContent> lines = ContentLines(copy);
    const auto [masterBegin, masterEnd] = TaskLines(lines);
    if (masterBegin < 0)
        return {};
    QByteArray out;
    int depth = 0;
    bool skipping = false; // inside an alarm of the task that goes
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TContent &line = lines.at(i);
        const bool inside = i > masterBegin && i < masterEnd;
        if (i == masterEnd)
            out += ours + (changed[Alarms] ? alarms : QByteArray());
        if (line.Name == "BEGIN") {
            ++depth;
            if (inside && depth == 3 && changed[Alarms] && ValueOf(line).trimmed().toUpper() == "VALARM")
                skipping = true;
        }
        const bool drop = skipping || (inside && depth == 2 && replaced.contains(line.Name));
        if (!drop)
            out += line.Text;
        if (line.Name == "END") {
            if (depth == 3)
                skipping = false;
            --depth;
        }
    }
    return out;
}

} // namespace

// The mapping itself is the iCalendar unit's; here only the sync's record meets it.
QByteArray TaskToIcs(const TtasksSyncTask &task, const QString &uid)
{
    TtasksIcalTask todo;
    todo.Uid = uid;
    todo.Summary = task.Summary;
    todo.Note = task.Note;
    todo.Created = task.Created;
    todo.Completed = task.Finished;
    todo.Done = task.Finished.isValid();
    todo.Repeat = task.Repeat;
    const bool day = DueIsDay(task.Due);
    if (!day)
        todo.Due = task.Due;
    // A task with a due time is reminded at least at that time, which is what no offsets mean; a
    // day is reminded only when asked for.
    if (task.Due.isValid()) {
        todo.AlarmsBefore = NormalRemindBefore(task.RemindBefore);
        if (todo.AlarmsBefore.isEmpty() && !day)
            todo.AlarmsBefore << 0;
    }
    QByteArray lines = "LAST-MODIFIED:" + UtcStamp(QDateTime::currentDateTime()) + "\r\n";
    if (day)
        lines += DayDueLine(task.Due.date());
    if (!task.Tags.isEmpty())
        lines += CategoriesLine(task.Tags);
    return IntoVtodo(TasksToIcalendar({todo}), lines);
}

QByteArray ResourceForUpload(const TtasksSyncTask &task, const QString &uid, const QByteArray &copy)
{
    const QByteArray fresh = TaskToIcs(task, uid);
    if (copy.isEmpty())
        return fresh;
    const std::optional<TtasksSyncTask> old = TaskFromIcs(copy, nullptr);
    if (!old)
        return fresh;
    bool changed[GroupCount] = {};
    changed[Summary] = old->Summary != task.Summary;
    changed[Note] = old->Note != task.Note;
    changed[Due] = old->Due.isValid() != task.Due.isValid() ||
                   (task.Due.isValid() && old->Due.toSecsSinceEpoch() != task.Due.toSecsSinceEpoch());
    // A copy done without a time gets one only when the task here was reopened or ticked anew.
    changed[Done] = old->Finished.isValid() != task.Finished.isValid() ||
                    (task.Finished.isValid() && copy.contains("COMPLETED:") &&
                     old->Finished.toSecsSinceEpoch() != task.Finished.toSecsSinceEpoch());
    changed[Tags] = TagKeys(old->Tags) != TagKeys(task.Tags);
    changed[Repeat] = !(old->Repeat == task.Repeat);
    changed[Alarms] = task.Due.isValid() && NormalRemindBefore(old->RemindBefore) != NormalRemindBefore(task.RemindBefore);
    const QByteArray merged = MergedCopy(copy, fresh, changed);
    return merged.isEmpty() ? fresh : merged;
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
    // A cancelled task is no open one: it is listed as finished.
    const icalproperty *status = icalcomponent_get_first_property(vtodo, ICAL_STATUS_PROPERTY);
    const bool cancelled = status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED;
    if ((todo.Done || cancelled) && !task.Finished.isValid()) {
        // Done without a time: the last change stands for it.
        icalproperty *modified = icalcomponent_get_first_property(vtodo, ICAL_LASTMODIFIED_PROPERTY);
        if (!modified)
            modified = icalcomponent_get_first_property(vtodo, ICAL_DTSTAMP_PROPERTY);
        const icaltimetype when = !modified ? icaltime_null_time()
                                  : icalproperty_isa(modified) == ICAL_LASTMODIFIED_PROPERTY ? icalproperty_get_lastmodified(modified)
                                                                                             : icalproperty_get_dtstamp(modified);
        task.Finished = icaltime_is_null_time(when) || !icaltime_is_valid_time(when)
                            ? QDateTime::currentDateTime()
                            : QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(when, icaltimezone_get_utc_timezone()));
    }
    // A rule the program cannot repeat by (hourly, say) is left out like any value it cannot read.
    if (RepeatRuleError(todo.Repeat.Rule).isEmpty())
        task.Repeat = todo.Repeat;
    task.RemindBefore = NormalRemindBefore(todo.AlarmsBefore);
    task.Tags = CategoriesOf(ics).value_or(todo.Categories);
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
    if (!result.Ok)
        if (TtasksLog *log = getLog())
            log->LogException(QStringLiteral("sync"), result.Error);
    return result;
}

} // namespace tasks::sync
