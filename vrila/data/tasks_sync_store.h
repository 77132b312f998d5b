#pragma once

#include "tasks_repeat.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;

// The database side of the sync with a CalDAV server, on a connection of its own (the sync runs on
// a thread of its own). Its tables sit beside the program's, created when missing; the program's
// own schema is not touched:
// - sync_state: the account's bookkeeping (the collection synced with, its sync-token);
// - sync_items: for each task on the server, the href it lies at, its UID and the ETag last seen;
// - sync_copies: for each task on the server, the resource as the server last sent it (or as it
//   was last uploaded): what other programs wrote into it goes up again with the next upload;
// - sync_changes: the change log. Triggers on tasks and tag links (and tag renames) add a row in
//   the same transaction as the change, whichever program or window made it.
namespace tasks::sync {

// One task as the sync carries it between the database and the server.
struct TtasksSyncTask
{
    QString Id;           // the local taskid
    QString Summary;
    QString Note;
    QDateTime Created;    // UTC; null when unknown
    QDateTime Due;        // local; null: unplanned
    QDateTime Finished;   // local; null: open
    QStringList Tags;     // the titles, sorted, each once
    TtasksRepeat Repeat;  // RRULE, with X-VRILA-REPEAT-MODE for the after-done mode
    // Reminder offsets in minutes before the due time (VALARM), as NormalRemindBefore keeps them:
    // empty is the due time only. They mean something only with a due time: a task without one
    // keeps its stored offsets when written.
    QList<int> RemindBefore;

    // Equal as far as both sides store it (Created and Id aside).
    bool SameContent(const TtasksSyncTask &other) const;
};

// The tag names as the shared rule of tag names knows them (TagNameKey), each once, sorted.
QList<QByteArray> TagKeys(const QStringList &names);

struct TtasksSyncItem
{
    QString TaskId;
    QString Uid;
    QString Href; // the server's path of the resource, as it names it
    QString Etag; // empty when unknown
};

class ETasksSyncStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TtasksSyncStore
{
public:
    // Opens the database file (it must exist with the program's schema) and creates the sync's
    // tables and triggers when missing. Raises ETasksSyncStoreError when it cannot.
    explicit TtasksSyncStore(const QString &file);
    ~TtasksSyncStore();
    TtasksSyncStore(const TtasksSyncStore &) = delete;
    TtasksSyncStore &operator=(const TtasksSyncStore &) = delete;

    QString File() const { return FFile; }

    // A write transaction (BEGIN IMMEDIATE: other writers wait for it, up to the busy time).
    void Begin();
    void Commit();
    void Rollback();

    QString State(const QString &key) const; // empty when not set
    void SetState(const QString &key, const QString &value);
    void ClearItems();

    QHash<QString, TtasksSyncItem> Items() const; // by task id
    std::optional<TtasksSyncItem> ItemOf(const QString &taskId) const;
    std::optional<TtasksSyncItem> ItemAt(const QString &href) const;
    std::optional<TtasksSyncItem> ItemOfUid(const QString &uid) const;
    void SetItem(const TtasksSyncItem &item);
    // Forgets the task's resource, its copy with it.
    void RemoveItem(const QString &taskId);
    // The server's last copy of the task's resource; empty when none is kept.
    QByteArray Copy(const QString &taskId) const;
    void SetCopy(const QString &taskId, const QByteArray &data);

    std::optional<TtasksSyncTask> ReadTask(const QString &id) const;
    QStringList TaskIds() const;
    // Inserts or replaces the task and its tag links; a tag title not known yet becomes a new tag.
    void WriteTask(const TtasksSyncTask &task);
    void DeleteTask(const QString &id);

    // The highest change number so far (0 for none).
    qint64 LastChange() const;
    // The tasks changed up to `upTo`, each once, in the order of their first change.
    QStringList ChangedTasks(qint64 upTo) const;
    // The task's highest change number (0 for none).
    qint64 LastChangeOf(const QString &taskId) const;
    bool HasChanges(const QString &taskId) const;
    // Forget the task's changes up to `upTo` (those made later stay for the next round).
    void ClearChanges(const QString &taskId, qint64 upTo);
    // Forget the changes recorded after `after`: those the sync's own writes made.
    void ClearChangesAfter(qint64 after);
    void MarkChanged(const QString &taskId);
    // Every task not on the server gets a change, so the next upload carries it.
    void MarkUnsyncedChanged();

private:
    void Exec(const char *sql) const;
    QString FFile;
    sqlite3 *FHandle = nullptr;
};

} // namespace tasks::sync
