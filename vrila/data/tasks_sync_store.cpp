/*
 * Keeps the sync's bookkeeping in the same SQLite file as the tasks, over a connection of its own.
 * The constructor opens the existing file and creates the sync tables and triggers in one write
 * transaction, so every later write to tasks, tag links, repeats, reminders or tag titles appends
 * a row to sync_changes. TStatement wraps one prepared statement and turns any SQLite error into
 * ETasksSyncStoreError; each store method prepares, binds and steps one or a few of them. ReadTask
 * and WriteTask translate between rows and TtasksSyncTask. Transactions are left to the caller
 * through Begin, Commit and Rollback. The change-log methods work on sequence numbers, so a caller
 * can clear what it handled up to a number it read earlier.
 */
#include "tasks_sync_store.h"

#include "qor_utils.h"
#include "tasks_reminders.h"
#include "tasks_tags.h"

#include <QFileInfo>
#include <algorithm>
#include <sqlite3.h>

namespace tasks::sync {

namespace {

// The sync's own tables and the triggers that fill its change log. An update that changes no
// column the server sees (the list re-storing what it read) logs nothing.
const char *const SyncSchema[] = {
    "CREATE TABLE IF NOT EXISTS sync_state( key TEXT PRIMARY KEY, value TEXT )",
    "CREATE TABLE IF NOT EXISTS sync_items( taskid TEXT PRIMARY KEY, uid TEXT, href TEXT, etag TEXT )",
    "CREATE INDEX IF NOT EXISTS i_sync_items_href ON sync_items( href )",
    "CREATE INDEX IF NOT EXISTS i_sync_items_uid ON sync_items( uid )",
    "CREATE TABLE IF NOT EXISTS sync_copies( taskid TEXT PRIMARY KEY, data BLOB )",
    "CREATE TABLE IF NOT EXISTS sync_changes( seq INTEGER PRIMARY KEY AUTOINCREMENT, taskid TEXT )",
    "CREATE INDEX IF NOT EXISTS i_sync_changes_taskid ON sync_changes( taskid, seq )",
    "CREATE TRIGGER IF NOT EXISTS sync_log_task_insert AFTER INSERT ON tasks "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (new.taskid); END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_task_update AFTER UPDATE ON tasks "
    "WHEN old.summary IS NOT new.summary OR old.note IS NOT new.note OR old.duedt IS NOT new.duedt "
    "OR old.finisheddt IS NOT new.finisheddt OR old.createddt IS NOT new.createddt OR old.taskid IS NOT new.taskid "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (old.taskid); INSERT INTO sync_changes(taskid) "
    "SELECT new.taskid WHERE new.taskid IS NOT old.taskid; END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_task_delete AFTER DELETE ON tasks "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (old.taskid); END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_link_insert AFTER INSERT ON tags_tasks "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (new.taskid); END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_link_delete AFTER DELETE ON tags_tasks "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (old.taskid); END",
    // The server knows a tag by its title only: a renamed tag changes every task that carries it.
    // A rule alone changes the task on the server too; the table is the program's own, made here as
    // well for a database the program has not opened since it came.
    "CREATE TABLE IF NOT EXISTS task_repeats( taskid VARCHAR(16) NOT NULL, rule TEXT NOT NULL, "
    "mode VARCHAR(16) NOT NULL DEFAULT 'calendar', PRIMARY KEY(taskid ASC))",
    "CREATE TRIGGER IF NOT EXISTS sync_log_repeat_insert AFTER INSERT ON task_repeats "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (new.taskid); END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_repeat_update AFTER UPDATE ON task_repeats "
    "WHEN old.rule IS NOT new.rule OR old.mode IS NOT new.mode "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (new.taskid); END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_repeat_delete AFTER DELETE ON task_repeats "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (old.taskid); END",
    "CREATE TABLE IF NOT EXISTS task_reminders( taskid VARCHAR(16) NOT NULL, minutesbefore INTEGER NOT NULL, "
    "PRIMARY KEY(taskid, minutesbefore))",
    "CREATE TRIGGER IF NOT EXISTS sync_log_reminder_insert AFTER INSERT ON task_reminders "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (new.taskid); END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_reminder_delete AFTER DELETE ON task_reminders "
    "BEGIN INSERT INTO sync_changes(taskid) VALUES (old.taskid); END",
    "CREATE TRIGGER IF NOT EXISTS sync_log_tag_rename AFTER UPDATE OF title ON tags WHEN old.title IS NOT new.title "
    "BEGIN INSERT INTO sync_changes(taskid) SELECT taskid FROM tags_tasks WHERE tagid=new.tagid; END",
};

// Owns one prepared statement for its lifetime and finalizes it on destruction; copying is deleted
// because two copies would finalize the same handle.
class TStatement
{
public:
    TStatement(sqlite3 *db, const char *sql) : FDb(db)
    {
        // A length of -1 makes SQLite read the SQL up to its terminating NUL; Fail takes the
        // message from the connection, which holds this statement's error.
        if (sqlite3_prepare_v2(db, sql, -1, &FStatement, nullptr) != SQLITE_OK)
            Fail();
    }
    ~TStatement() { sqlite3_finalize(FStatement); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    TStatement &Bind(int index, const QString &value)
    {
        // A null QString binds SQL NULL, while an empty but non-null one binds ''; WriteTask
        // relies on this so that an invalid Created reaches coalesce as NULL.
        if (value.isNull()) {
            sqlite3_bind_null(FStatement, index);
        } else {
            const QByteArray utf8 = value.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `utf8` is
            // destroyed at the end of this block, before the statement is stepped.
            sqlite3_bind_text(FStatement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    TStatement &Bind(int index, const QByteArray &value)
    {
        // Copied by SQLite for the same reason, since the caller's array may be gone by the time
        // the statement runs.
        sqlite3_bind_blob(FStatement, index, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    TStatement &Bind(int index, qint64 value)
    {
        sqlite3_bind_int64(FStatement, index, value);
        return *this;
    }
    // True while there is a row.
    bool Step()
    {
        // Any code other than ROW or DONE throws, including SQLITE_BUSY once the connection's busy
        // timeout has run out and any constraint failure.
        const int rc = sqlite3_step(FStatement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail();
        return false;
    }
    // Steps to the end so that a write statement executes; any rows it yields are discarded.
    void Run()
    {
        while (Step()) {
        }
    }
    QString Text(int column) const
    {
        // The type check lets a NULL column come back as a null QString, so it stays distinct from
        // an empty text.
        if (sqlite3_column_type(FStatement, column) == SQLITE_NULL)
            return QString();
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(FStatement, column));
        // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count matches
        // the UTF-8 form just fetched.
        return QString::fromUtf8(text, sqlite3_column_bytes(FStatement, column));
    }
    // A NULL column reads as 0.
    qint64 Integer(int column) const { return sqlite3_column_int64(FStatement, column); }
    QByteArray Blob(int column) const
    {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(FStatement, column));
        return QByteArray(data, sqlite3_column_bytes(FStatement, column));
    }

private:
    // The message carries the connection's latest error text, prefixed with "database: ".
    [[noreturn]] void Fail() const { throw ETasksSyncStoreError(std::string("database: ") + sqlite3_errmsg(FDb)); }
    sqlite3 *FDb;
    sqlite3_stmt *FStatement = nullptr;
};

// Empty or null text gives a null QDateTime; any other text is parsed by DbTextToDateTime as it
// stands.
QDateTime LocalFromDb(const QString &text)
{
    return text.isEmpty() ? QDateTime() : DbTextToDateTime(text);
}

// The parsed wall-clock value is relabelled as UTC without being shifted, matching SQLite's
// datetime('now'), which writes UTC: a stored 10:00 becomes 10:00 UTC. Text that does not parse
// gives a null value.
QDateTime UtcFromDb(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    const QDateTime read = DbTextToDateTime(text);
    return read.isValid() ? QDateTime(read.date(), read.time(), Qt::UTC) : QDateTime();
}

// Converts to UTC before formatting, so Created round-trips through UtcFromDb; an invalid value
// gives a null string, which binds as NULL.
QString UtcToDb(const QDateTime &value)
{
    return value.isValid() ? DateTimeToDbText(value.toUTC()) : QString();
}

// Stores local wall-clock time: a due time of 12:00 UTC is written as 14:00 in a zone two hours
// ahead.
QString LocalToDb(const QDateTime &value)
{
    return value.isValid() ? DateTimeToDbText(value.toLocalTime()) : QString();
}

// Both null or both the same second.
bool SameTime(const QDateTime &a, const QDateTime &b)
{
    // If either side is invalid, the two are equal only when both are invalid.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // Compares whole seconds since the epoch, so milliseconds and differing time zones for the
    // same instant do not count as a difference.
    return a.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

// Returns the offsets through NormalRemindBefore, so WriteTask can compare them directly with a
// list normalised the same way.
QList<int> ReadRemindBefore(sqlite3 *db, const QString &id)
{
    TStatement s(db, "SELECT minutesbefore FROM task_reminders WHERE taskid=?");
    s.Bind(1, id);
    QList<int> minutes;
    while (s.Step())
        minutes.append(static_cast<int>(s.Integer(0)));
    return NormalRemindBefore(minutes);
}

} // namespace

// Drops names whose key is empty and any repeated key, then sorts, so two tag lists compare equal
// whatever their order and however many names share a key.
QList<QByteArray> TagKeys(const QStringList &names)
{
    QList<QByteArray> keys;
    for (const QString &name : names)
        if (const QByteArray key = TagNameKey(name); !key.isEmpty() && !keys.contains(key))
            keys.append(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Created and Id are ignored, and Finished is compared only for being set. SameTime already
// requires both sides to have a due time or neither, so checking this task's Due alone decides
// whether reminders are compared.
bool TtasksSyncTask::SameContent(const TtasksSyncTask &other) const
{
    // Finished on both sides is the same change, whenever each side ticked it.
    return Summary == other.Summary && Note == other.Note && SameTime(Due, other.Due) &&
           Finished.isValid() == other.Finished.isValid() && TagKeys(Tags) == TagKeys(other.Tags) && Repeat == other.Repeat &&
           (!Due.isValid() || NormalRemindBefore(RemindBefore) == NormalRemindBefore(other.RemindBefore));
}

TtasksSyncStore::TtasksSyncStore(const QString &file) : FFile(file)
{
    // Checked first so that the error names the missing file; the open below has no CREATE flag
    // and would not make the file anyway.
    if (!QFileInfo::exists(file))
        throw ETasksSyncStoreError("no database file: " + file.toStdString());
    // Opened read-write without SQLITE_OPEN_CREATE, and with FULLMUTEX, which serialises all use
    // of this connection.
    if (sqlite3_open_v2(file.toUtf8().constData(), &FHandle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        // A failed open can still leave a handle that carries the error text and must be closed; a
        // null handle means SQLite could not allocate one.
        const std::string message = FHandle ? sqlite3_errmsg(FHandle) : "out of memory";
        sqlite3_close(FHandle);
        FHandle = nullptr;
        throw ETasksSyncStoreError("cannot open the database: " + message);
    }
    // The window writes now and then; its transactions are short.
    sqlite3_busy_timeout(FHandle, 10000);
    // The whole schema is created in one transaction. On any failure the handle is closed here,
    // because the destructor does not run when a constructor throws.
    try {
        Begin();
        for (const char *statement : SyncSchema)
            Exec(statement);
        Commit();
    } catch (...) {
        sqlite3_close(FHandle);
        FHandle = nullptr;
        throw;
    }
}

// Rolls back a transaction still left open, for example after an exception between Begin and
// Commit, before closing the connection.
TtasksSyncStore::~TtasksSyncStore()
{
    if (FHandle) {
        if (!sqlite3_get_autocommit(FHandle))
            sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(FHandle);
    }
}

void TtasksSyncStore::Exec(const char *sql) const
{
    char *error = nullptr;
    // sqlite3_exec runs every statement in the text; its error message is allocated by SQLite and
    // must be released with sqlite3_free.
    if (sqlite3_exec(FHandle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw ETasksSyncStoreError("database: " + message);
    }
}

void TtasksSyncStore::Begin()
{
    // IMMEDIATE takes the write lock at once rather than at the first write; if another writer
    // holds it, the 10-second busy timeout applies and then Exec throws.
    Exec("BEGIN IMMEDIATE");
}

void TtasksSyncStore::Commit()
{
    Exec("COMMIT");
}

void TtasksSyncStore::Rollback()
{
    // Does nothing when no transaction is open, for example when Begin itself failed, so it can be
    // called unconditionally on an error path.
    if (!sqlite3_get_autocommit(FHandle))
        Exec("ROLLBACK");
}

QString TtasksSyncStore::State(const QString &key) const
{
    TStatement s(FHandle, "SELECT value FROM sync_state WHERE key=?");
    s.Bind(1, key);
    // A missing key and a stored NULL both give a null QString.
    return s.Step() ? s.Text(0) : QString();
}

void TtasksSyncStore::SetState(const QString &key, const QString &value)
{
    TStatement s(FHandle, "INSERT OR REPLACE INTO sync_state(key, value) VALUES (?, ?)");
    s.Bind(1, key).Bind(2, value).Run();
}

void TtasksSyncStore::ClearItems()
{
    // Forgets every resource mapping and stored copy, but leaves the tasks and the change log
    // alone.
    Exec("DELETE FROM sync_items");
    Exec("DELETE FROM sync_copies");
}

QHash<QString, TtasksSyncItem> TtasksSyncStore::Items() const
{
    QHash<QString, TtasksSyncItem> items;
    TStatement s(FHandle, "SELECT taskid, uid, href, etag FROM sync_items");
    // taskid is the primary key, so each task appears at most once in the hash.
    while (s.Step())
        items.insert(s.Text(0), {s.Text(0), s.Text(1), s.Text(2), s.Text(3)});
    return items;
}

std::optional<TtasksSyncItem> TtasksSyncStore::ItemOf(const QString &taskId) const
{
    TStatement s(FHandle, "SELECT taskid, uid, href, etag FROM sync_items WHERE taskid=?");
    s.Bind(1, taskId);
    if (!s.Step())
        return std::nullopt;
    return TtasksSyncItem{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
}

std::optional<TtasksSyncItem> TtasksSyncStore::ItemAt(const QString &href) const
{
    // href is only indexed, not unique: if several rows share it, the first one stepped is
    // returned.
    TStatement s(FHandle, "SELECT taskid, uid, href, etag FROM sync_items WHERE href=?");
    s.Bind(1, href);
    if (!s.Step())
        return std::nullopt;
    return TtasksSyncItem{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
}

std::optional<TtasksSyncItem> TtasksSyncStore::ItemOfUid(const QString &uid) const
{
    // uid is not unique either; the first matching row wins.
    TStatement s(FHandle, "SELECT taskid, uid, href, etag FROM sync_items WHERE uid=?");
    s.Bind(1, uid);
    if (!s.Step())
        return std::nullopt;
    return TtasksSyncItem{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
}

void TtasksSyncStore::SetItem(const TtasksSyncItem &item)
{
    // Replaces any row with the same taskid, which is the primary key.
    TStatement s(FHandle, "INSERT OR REPLACE INTO sync_items(taskid, uid, href, etag) VALUES (?, ?, ?, ?)");
    s.Bind(1, item.TaskId).Bind(2, item.Uid).Bind(3, item.Href).Bind(4, item.Etag).Run();
}

void TtasksSyncStore::RemoveItem(const QString &taskId)
{
    // Deletes the copy along with the item, both matched by taskid.
    TStatement s(FHandle, "DELETE FROM sync_items WHERE taskid=?");
    s.Bind(1, taskId).Run();
    TStatement copy(FHandle, "DELETE FROM sync_copies WHERE taskid=?");
    copy.Bind(1, taskId).Run();
}

QByteArray TtasksSyncStore::Copy(const QString &taskId) const
{
    TStatement s(FHandle, "SELECT data FROM sync_copies WHERE taskid=?");
    s.Bind(1, taskId);
    return s.Step() ? s.Blob(0) : QByteArray();
}

void TtasksSyncStore::SetCopy(const QString &taskId, const QByteArray &data)
{
    TStatement s(FHandle, "INSERT OR REPLACE INTO sync_copies(taskid, data) VALUES (?, ?)");
    s.Bind(1, taskId).Bind(2, data).Run();
}

std::optional<TtasksSyncTask> TtasksSyncStore::ReadTask(const QString &id) const
{
    // createddt is read as UTC, while duedt and finisheddt are read as local time, following the
    // conversions above.
    TStatement s(FHandle, "SELECT summary, note, createddt, duedt, finisheddt FROM tasks WHERE taskid=?");
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    TtasksSyncTask task;
    task.Id = id;
    task.Summary = s.Text(0);
    task.Note = s.Text(1);
    task.Created = UtcFromDb(s.Text(2));
    task.Due = LocalFromDb(s.Text(3));
    task.Finished = LocalFromDb(s.Text(4));
    // Tag titles come back once each, without null or empty titles, sorted by SQLite's default
    // binary collation.
    TStatement tags(FHandle, "SELECT DISTINCT tg.title FROM tags_tasks tt JOIN tags tg ON tg.tagid=tt.tagid "
                             "WHERE tt.taskid=? AND tg.title IS NOT NULL AND tg.title<>'' ORDER BY tg.title");
    tags.Bind(1, id);
    while (tags.Step())
        task.Tags.append(tags.Text(0));
    TStatement repeat(FHandle, "SELECT rule, mode FROM task_repeats WHERE taskid=?");
    repeat.Bind(1, id);
    // With no repeat row the task keeps the default TtasksRepeat.
    if (repeat.Step())
        task.Repeat = TtasksRepeat{repeat.Text(0), RepeatModeFromText(repeat.Text(1))};
    // Reminders are read even when the task has no due time.
    task.RemindBefore = ReadRemindBefore(FHandle, id);
    return task;
}

QStringList TtasksSyncStore::TaskIds() const
{
    QStringList ids;
    TStatement s(FHandle, "SELECT taskid FROM tasks");
    while (s.Step())
        ids.append(s.Text(0));
    return ids;
}

void TtasksSyncStore::WriteTask(const TtasksSyncTask &task)
{
    TStatement exists(FHandle, "SELECT 1 FROM tasks WHERE taskid=?");
    exists.Bind(1, task.Id);
    // An existing row is updated without touching createddt, so the local creation time is kept.
    if (exists.Step()) {
        TStatement s(FHandle, "UPDATE tasks SET summary=?, note=?, duedt=?, finisheddt=? WHERE taskid=?");
        s.Bind(1, task.Summary).Bind(2, task.Note).Bind(3, LocalToDb(task.Due)).Bind(4, LocalToDb(task.Finished));
        s.Bind(5, task.Id).Run();
    } else {
        // A task made elsewhere keeps the time it was made; without one it counts as made now.
        TStatement s(FHandle, "INSERT INTO tasks (taskid, summary, note, createddt, duedt, finisheddt) "
                              "VALUES (?, ?, ?, coalesce(?, datetime('now')), ?, ?)");
        s.Bind(1, task.Id).Bind(2, task.Summary).Bind(3, task.Note).Bind(4, UtcToDb(task.Created));
        s.Bind(5, LocalToDb(task.Due)).Bind(6, LocalToDb(task.Finished)).Run();
    }
    // Deleting the repeat row when there is no rule fires the delete trigger only if a row
    // existed. The upsert fires the update trigger, whose WHEN clause logs a change only when the
    // rule or mode differs.
    if (task.Repeat.IsNull()) {
        TStatement s(FHandle, "DELETE FROM task_repeats WHERE taskid=?");
        s.Bind(1, task.Id).Run();
    } else {
        TStatement s(FHandle, "INSERT INTO task_repeats (taskid, rule, mode) VALUES (?, ?, ?) "
                              "ON CONFLICT(taskid) DO UPDATE SET rule=excluded.rule, mode=excluded.mode");
        s.Bind(1, task.Id).Bind(2, task.Repeat.Rule).Bind(3, RepeatModeText(task.Repeat.Mode)).Run();
    }
    // Without a due time the stored offsets are left untouched.
    if (task.Due.isValid()) {
        const QList<int> offsets = NormalRemindBefore(task.RemindBefore);
        // Rewritten only when the lists differ, because each delete and insert fires a trigger
        // that logs a change.
        if (ReadRemindBefore(FHandle, task.Id) != offsets) {
            TStatement clear(FHandle, "DELETE FROM task_reminders WHERE taskid=?");
            clear.Bind(1, task.Id).Run();
            for (const int before : offsets) {
                TStatement add(FHandle, "INSERT OR IGNORE INTO task_reminders (taskid, minutesbefore) VALUES (?, ?)");
                add.Bind(1, task.Id).Bind(2, before).Run();
            }
        }
    }
    TStatement current(FHandle, "SELECT DISTINCT tg.title FROM tags_tasks tt JOIN tags tg ON tg.tagid=tt.tagid "
                                "WHERE tt.taskid=? AND tg.title IS NOT NULL AND tg.title<>'' ORDER BY tg.title");
    current.Bind(1, task.Id);
    QStringList had;
    while (current.Step())
        had.append(current.Text(0));
    // Tag names are matched by the rule every reader of tag names shares: "home" from a phone is
    // the "Home" here, not a second tag.
    if (TagKeys(had) == TagKeys(task.Tags))
        return;
    // All of the task's links are dropped and then rebuilt from task.Tags.
    TStatement unlink(FHandle, "DELETE FROM tags_tasks WHERE taskid=?");
    unlink.Bind(1, task.Id).Run();
    QStringList titles, ids;
    // The known tags are read in a fixed order (creation time, then id), so the name search below
    // sees them in the same order every time.
    TStatement known(FHandle, "SELECT tagid, title FROM tags WHERE title IS NOT NULL AND title<>'' ORDER BY createddt, tagid");
    while (known.Step()) {
        ids.append(known.Text(0));
        titles.append(known.Text(1));
    }
    QList<QByteArray> linked;
    for (const QString &title : task.Tags) {
        const QByteArray key = TagNameKey(title);
        // Titles with an empty key, and titles whose key was already linked, are skipped, so each
        // key is linked once.
        if (key.isEmpty() || linked.contains(key))
            continue;
        linked.append(key);
        QString tagId;
        if (const qsizetype at = FindTagByName(titles, title); at >= 0) {
            tagId = ids.at(at);
        } else {
            // A title with no matching tag becomes a new tag with a fresh id, colour 0 and its
            // trimmed title; it is added to the lists so later lookups in this loop can find it.
            tagId = NewId();
            TStatement add(FHandle, "INSERT INTO tags (tagid, title, color, createddt) VALUES (?, ?, 0, datetime('now'))");
            add.Bind(1, tagId).Bind(2, title.trimmed()).Run();
            ids.append(tagId);
            titles.append(title.trimmed());
        }
        TStatement link(FHandle, "INSERT OR IGNORE INTO tags_tasks (taskid, tagid) VALUES (?, ?)");
        link.Bind(1, task.Id).Bind(2, tagId).Run();
    }
}

void TtasksSyncStore::DeleteTask(const QString &id)
{
    // The dependent rows go first, then the task itself; each delete fires its own trigger, so the
    // id can be logged several times, which ChangedTasks folds into one entry.
    TStatement links(FHandle, "DELETE FROM tags_tasks WHERE taskid=?");
    links.Bind(1, id).Run();
    TStatement repeat(FHandle, "DELETE FROM task_repeats WHERE taskid=?");
    repeat.Bind(1, id).Run();
    TStatement reminders(FHandle, "DELETE FROM task_reminders WHERE taskid=?");
    reminders.Bind(1, id).Run();
    TStatement s(FHandle, "DELETE FROM tasks WHERE taskid=?");
    s.Bind(1, id).Run();
}

qint64 TtasksSyncStore::LastChange() const
{
    // Gives 0 for an empty log. AUTOINCREMENT never reuses a seq, even after deletes, so a number
    // read earlier cleanly separates older rows from newer ones.
    TStatement s(FHandle, "SELECT coalesce(max(seq), 0) FROM sync_changes");
    return s.Step() ? s.Integer(0) : 0;
}

QStringList TtasksSyncStore::ChangedTasks(qint64 upTo) const
{
    QStringList ids;
    // For example, the rows (1,A), (2,B), (3,A), (4,C) with upTo 3 give A and then B; C comes
    // later.
    TStatement s(FHandle, "SELECT taskid FROM sync_changes WHERE seq<=? GROUP BY taskid ORDER BY min(seq)");
    s.Bind(1, upTo);
    while (s.Step())
        ids.append(s.Text(0));
    return ids;
}

qint64 TtasksSyncStore::LastChangeOf(const QString &taskId) const
{
    TStatement s(FHandle, "SELECT coalesce(max(seq), 0) FROM sync_changes WHERE taskid=?");
    s.Bind(1, taskId);
    return s.Step() ? s.Integer(0) : 0;
}

bool TtasksSyncStore::HasChanges(const QString &taskId) const
{
    // True while any change to the task remains in the log.
    return LastChangeOf(taskId) > 0;
}

void TtasksSyncStore::ClearChanges(const QString &taskId, qint64 upTo)
{
    // If A was changed at 1 and at 5 and upTo is 3, row 5 stays, so A is handled again in the next
    // round.
    TStatement s(FHandle, "DELETE FROM sync_changes WHERE taskid=? AND seq<=?");
    s.Bind(1, taskId).Bind(2, upTo).Run();
}

void TtasksSyncStore::ClearChangesAfter(qint64 after)
{
    // Deletes every task's rows above `after`, not just one task's.
    TStatement s(FHandle, "DELETE FROM sync_changes WHERE seq>?");
    s.Bind(1, after).Run();
}

void TtasksSyncStore::MarkChanged(const QString &taskId)
{
    // Logs a change for the task without touching the task itself.
    TStatement s(FHandle, "INSERT INTO sync_changes(taskid) VALUES (?)");
    s.Bind(1, taskId).Run();
}

void TtasksSyncStore::MarkUnsyncedChanged()
{
    // Adds one row for each task that has no sync_items row.
    Exec("INSERT INTO sync_changes(taskid) SELECT taskid FROM tasks WHERE taskid NOT IN (SELECT taskid FROM sync_items)");
}

} // namespace tasks::sync
