#include "tasks_db.h"

#include "qor_platform.h"
#include "qor_utils.h"
#include "tasks_log.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

#include <algorithm>

const char *const SchemaStatements[5] = {
    "CREATE TABLE IF NOT EXISTS tasks( taskid VARCHAR(16), summary VARCHAR(1024) DEFAULT NULL, note TEXT DEFAULT NULL, "
    "createddt DATETIME DEFAULT NULL, duedt DATETIME DEFAULT NULL, finisheddt DATETIME DEFAULT NULL, PRIMARY KEY(taskid ASC));",
    "CREATE INDEX IF NOT EXISTS i_tasks_duedt ON tasks( duedt );",
    "CREATE INDEX IF NOT EXISTS i_tasks_id ON tasks( taskid );",
    "CREATE TABLE IF NOT EXISTS tags( tagid VARCHAR(16), title VARCHAR(1024) DEFAULT NULL, color INT(11) DEFAULT NULL, "
    "image INT(2) DEFAULT NULL, createddt DATETIME DEFAULT NULL, PRIMARY KEY(tagid ASC));",
    "CREATE TABLE IF NOT EXISTS tags_tasks( tagid VARCHAR(16) DEFAULT NULL, taskid VARCHAR(16) DEFAULT NULL, "
    "createddt DATETIME DEFAULT NULL, PRIMARY KEY(tagid, taskid ASC));",
};

// Run after the tables when a database object first connects, so databases made before them get them too. The list
// finds today's finished tasks by range on finisheddt; the links are searched by task, and with
// tagid as second column the tag ids still come in the order the list has always shown them.
// i_tasks_listed holds every column the list reads, so the list never visits the table, where its
// rows lie scattered among years of finished tasks; within the open tasks it is ordered by id, so
// the search of the links goes through their index once, front to back.
const char *const IndexStatements[3] = {
    "CREATE INDEX IF NOT EXISTS i_tasks_finisheddt ON tasks( finisheddt );",
    "CREATE INDEX IF NOT EXISTS i_tags_tasks_taskid ON tags_tasks( taskid, tagid );",
    "CREATE INDEX IF NOT EXISTS i_tasks_listed ON tasks( finisheddt, taskid, duedt, createddt, summary, note );",
};

// Tables added after the five, each keyed by the task it belongs to and created if missing, so
// earlier files get them at their next open. A task's repeat rule: the RRULE text and whether the
// next date counts from the due date ("calendar") or from the finish ("after-done"). A task's
// "remind me" offsets, minutes before its due time; a task without a row is reminded at its due
// time only. A snoozed reminder: the moment it comes again, while the due time stays as it was.
const char *const SideTableStatements[3] = {
    "CREATE TABLE IF NOT EXISTS task_repeats( taskid VARCHAR(16) NOT NULL, rule TEXT NOT NULL, "
    "mode VARCHAR(16) NOT NULL DEFAULT 'calendar', PRIMARY KEY(taskid ASC));",
    "CREATE TABLE IF NOT EXISTS task_reminders( taskid VARCHAR(16) NOT NULL, minutesbefore INTEGER NOT NULL, "
    "PRIMARY KEY(taskid, minutesbefore));",
    "CREATE TABLE IF NOT EXISTS task_snoozes( taskid VARCHAR(16) NOT NULL, until DATETIME NOT NULL, "
    "PRIMARY KEY(taskid ASC));",
};

// When each task was last changed in this database (UTC), kept by triggers so that every writer
// fills it: an import of a file older than a task's change here leaves that task alone. And the
// tags a todo.txt file names as "@context" rather than "+project", so they go out as they came.
const char *const ChangeTableStatements[8] = {
    "CREATE TABLE IF NOT EXISTS task_changes( taskid VARCHAR(16) NOT NULL, changeddt DATETIME NOT NULL, "
    "PRIMARY KEY(taskid));",
    "CREATE TRIGGER IF NOT EXISTS task_changes_insert AFTER INSERT ON tasks "
    "BEGIN INSERT OR REPLACE INTO task_changes (taskid, changeddt) VALUES (new.taskid, datetime('now')); END;",
    "CREATE TRIGGER IF NOT EXISTS task_changes_update AFTER UPDATE ON tasks "
    "WHEN old.summary IS NOT new.summary OR old.note IS NOT new.note OR old.duedt IS NOT new.duedt "
    "OR old.finisheddt IS NOT new.finisheddt OR old.taskid IS NOT new.taskid "
    "BEGIN INSERT OR REPLACE INTO task_changes (taskid, changeddt) VALUES (new.taskid, datetime('now')); END;",
    "CREATE TRIGGER IF NOT EXISTS task_changes_delete AFTER DELETE ON tasks "
    "BEGIN DELETE FROM task_changes WHERE taskid=old.taskid; END;",
    "CREATE TRIGGER IF NOT EXISTS task_changes_link_insert AFTER INSERT ON tags_tasks "
    "BEGIN INSERT OR REPLACE INTO task_changes (taskid, changeddt) SELECT new.taskid, datetime('now') "
    "WHERE EXISTS (SELECT 1 FROM tasks WHERE taskid=new.taskid); END;",
    "CREATE TRIGGER IF NOT EXISTS task_changes_link_delete AFTER DELETE ON tags_tasks "
    "BEGIN INSERT OR REPLACE INTO task_changes (taskid, changeddt) SELECT old.taskid, datetime('now') "
    "WHERE EXISTS (SELECT 1 FROM tasks WHERE taskid=old.taskid); END;",
    "CREATE TABLE IF NOT EXISTS tag_kinds( tagid VARCHAR(16) NOT NULL, kind VARCHAR(16) NOT NULL, "
    "PRIMARY KEY(tagid));",
    "CREATE TRIGGER IF NOT EXISTS tag_kinds_delete AFTER DELETE ON tags "
    "BEGIN DELETE FROM tag_kinds WHERE tagid=old.tagid; END;",
};

namespace {
std::unique_ptr<TtasksDB> dbObject;

// Opening waits this long in all for another program's lock, whatever the number of statements it runs:
// start-up goes on with a clear error, and the next use tries again.
constexpr int ConnectWaitMs = 3000;
// Once open, each statement waits this long for a lock (the driver's own default).
constexpr int StatementWaitMs = 5000;
// The page cache of the connection: a pool of thousands of lines or an export keeps the pages it
// comes back to.
constexpr int CacheKiB = 8192;
// The page cache while a read passes through the file in index order (ForEachRowPassing): its
// pages are not needed again, and reusing a few costs less than taking fresh memory for each,
// which a reload would have to fault in anew after every release.
constexpr int PassingCacheKiB = 256;
// Cached pages of less than this are kept after a rebuild: a small file's pages cost less to keep
// than to read again.
constexpr int KeepCachedBelow = 128 * 1024;

// While it lives, every wait for a lock on the connection ends at one deadline.
class TOpeningWait
{
public:
    explicit TOpeningWait(sqlite3 *handle) : FHandle(handle), FDeadline(ConnectWaitMs)
    {
        if (FHandle)
            sqlite3_busy_handler(FHandle, Wait, &FDeadline);
    }
    ~TOpeningWait()
    {
        if (FHandle)
            sqlite3_busy_timeout(FHandle, StatementWaitMs);
    }
    TOpeningWait(const TOpeningWait &) = delete;
    TOpeningWait &operator=(const TOpeningWait &) = delete;

private:
    static int Wait(void *deadline, int)
    {
        const auto *until = static_cast<const QDeadlineTimer *>(deadline);
        if (until->hasExpired())
            return 0;
        sqlite3_sleep(int(std::clamp<qint64>(until->remainingTime(), 1, 20)));
        return 1;
    }

    sqlite3 *FHandle;
    QDeadlineTimer FDeadline;
};

bool IsLockError(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff; // the primary code of an extended one
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void LogError(const EqorError &error)
{
    if (TtasksLog *log = getLog())
        log->LogException(error);
}
} // namespace

std::recursive_mutex &DBLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool IsDiskDatabasePath(const QString &path)
{
    if (path.trimmed().isEmpty() || path == QLatin1String(":memory:"))
        return false;
    // A URI may ask for memory in its own ways; SQLite would keep nothing of it.
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return !path.contains(QLatin1String(":memory:"), Qt::CaseInsensitive)
               && !path.contains(QLatin1String("mode=memory"), Qt::CaseInsensitive);
    return true;
}

QString tasks::DefaultDatabaseFile()
{
    return QStringLiteral("%APPDATA%\\VRILA\\tasks.db");
}

void TtasksParams::SetDateTimeParam(const QString &name, const QDateTime &value)
{
    if (value.isNull() || !value.isValid())
        SetNullParam(name);
    else
        SetParam(name, DateTimeToDbText(value));
}

// ---- TtasksRowView

int TtasksRowView::ColumnCount() const
{
    return sqlite3_column_count(FStatement);
}

QString TtasksRowView::ColumnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(FStatement, column));
}

QString TtasksRowView::DeclaredType(int column) const
{
    return QString::fromUtf8(sqlite3_column_decltype(FStatement, column));
}

int TtasksRowView::ColumnIndex(const QString &name) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (ColumnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TtasksRowView::RequiredColumn(const QString &name) const
{
    const int index = ColumnIndex(name);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return index;
}

bool TtasksRowView::IsNull(int column) const
{
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

QByteArrayView TtasksRowView::Utf8(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(FStatement, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(FStatement, column)) : QByteArrayView();
}

QString TtasksRowView::Text(int column) const
{
    switch (sqlite3_column_type(FStatement, column)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_FLOAT:
        // QtSql gives a double, whose text is not SQLite's.
        return QVariant(sqlite3_column_double(FStatement, column)).toString();
    default: {
        const QByteArrayView bytes = Utf8(column);
        return QString::fromUtf8(bytes.data(), bytes.size());
    }
    }
}

qlonglong TtasksRowView::Integer(int column) const
{
    switch (sqlite3_column_type(FStatement, column)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(FStatement, column);
    default:
        return Value(column).toLongLong(); // a text reads only when it is a number as a whole
    }
}

QDateTime TtasksRowView::DateTime(int column) const
{
    if (IsNull(column))
        return QDateTime();
    const std::optional<TqorWallClock> read = ParseDbDateTime(Utf8(column));
    return read ? QDateTime(read->Date, read->Time) : QDateTime();
}

QVariant TtasksRowView::Value(int column) const
{
    switch (sqlite3_column_type(FStatement, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(FStatement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(FStatement, column));
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(FStatement, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(FStatement, column)));
    }
    default:
        return QVariant(Text(column));
    }
}

// ---- TtasksDB

TtasksDB::TtasksDB()
{
    static QAtomicInt counter;
    FConnectionName = QStringLiteral("tasks_db_%1").arg(counter.fetchAndAddRelaxed(1));
}

TtasksDB::~TtasksDB()
{
    Disconnect();
    QSqlDatabase::removeDatabase(FConnectionName);
}

QString TtasksDB::FilePath() const
{
    // The tasks always live on disk: an empty setting means the default file.
    const QString setting = FFileSetting.trimmed().isEmpty() ? tasks::DefaultDatabaseFile() : FFileSetting;
    return PathFromSetting(setting);
}

bool TtasksDB::IsConnected() const
{
    return QSqlDatabase::contains(FConnectionName) && QSqlDatabase::database(FConnectionName, false).isOpen();
}

void TtasksDB::Connect()
{
    if (IsConnected())
        return;
    FPreparedWrites.clear(); // they belonged to the connection that went
    std::lock_guard lock(DBLock());
    FDatabasePath = FilePath();
    if (!IsDiskDatabasePath(FDatabasePath))
        throw EtasksSQLError(QStringLiteral("Cannot connect to database file \"%1\"").arg(FDatabasePath));
    const QFileInfo info(FDatabasePath);
    if (!info.absoluteDir().exists())
        QDir().mkdir(info.absolutePath()); // only the last folder; opening reports the rest

    QSqlDatabase db = QSqlDatabase::contains(FConnectionName)
                          ? QSqlDatabase::database(FConnectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName);
    db.setDatabaseName(FReadOnly.isEmpty() || FReadFrom.isEmpty() ? FDatabasePath : FReadFrom);
    db.setConnectOptions(FReadOnly.isEmpty() ? QString() : QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open() || !db.isOpen())
        throw EtasksSQLError(QStringLiteral("Cannot connect to database file \"%1\"").arg(FDatabasePath));
    FInTransaction = false;
    {
        const TOpeningWait wait(Handle());
        // Reading the schema needs the lock that a writer of another program holds.
        QSqlQuery probe(db);
        FLocked = !probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && IsLockError(probe.lastError());
        probe.finish();
        if (!FLocked) {
            ExecSQL(QStringLiteral("PRAGMA cache_size=-%1").arg(CacheKiB));
            if (!FSchemaReady)
                CreateSchema();
        }
    }
    if (FLocked) {
        // The schema runs again at the next connection.
        FSchemaReady = false;
        Disconnect();
        throw EtasksSQLError(QStringLiteral("Cannot connect to database file \"%1\": the task database is locked by another program")
                                 .arg(FDatabasePath));
    }
}

void TtasksDB::Disconnect()
{
    std::lock_guard lock(DBLock());
    FPreparedWrites.clear();
    if (QSqlDatabase::contains(FConnectionName))
        QSqlDatabase::database(FConnectionName, false).close();
    FInTransaction = false;
}

void TtasksDB::CreateSchema()
{
    std::lock_guard lock(DBLock());
    if (FSchemaReady)
        return;
    for (const char *statement : SchemaStatements)
        ExecSQL(QString::fromLatin1(statement));
    for (const char *statement : IndexStatements)
        ExecSQL(QString::fromLatin1(statement));
    for (const char *statement : SideTableStatements)
        ExecSQL(QString::fromLatin1(statement));
    for (const char *statement : ChangeTableStatements)
        ExecSQL(QString::fromLatin1(statement));
    FSchemaReady = true;
}

void TtasksDB::ExecSQL(const QString &S)
{
    std::lock_guard lock(DBLock());
    if (!IsConnected())
        Connect();
    QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    for (int attempt = 0; attempt < 3; ++attempt) {
        QSqlQuery query(db);
        if (query.exec(S))
            return;
        FLocked = FLocked || IsLockError(query.lastError());
        LogError(EtasksSQLError(query.lastError().text()));
    }
}

void TtasksDB::StartTransaction()
{
    std::lock_guard lock(DBLock());
    if (!IsConnected())
        Connect();
    QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    if (FInTransaction)
        Commit();
    if (!db.transaction())
        throw EtasksSQLError(db.lastError().text());
    FInTransaction = true;
}

void TtasksDB::Commit()
{
    std::lock_guard lock(DBLock());
    if (!IsConnected())
        Connect();
    if (!FInTransaction)
        return;
    QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
    const bool ok = db.commit();
    if (!ok) {
        const QString message = db.lastError().text();
        throw EtasksSQLError(message);
    }
    FInTransaction = false;
    if (OnStored)
        OnStored();
}

void TtasksDB::Rollback()
{
    std::lock_guard lock(DBLock());
    if (!IsConnected())
        Connect();
    if (!FInTransaction)
        return;
    QSqlDatabase::database(FConnectionName, false).rollback();
    FInTransaction = false;
}

namespace {
struct StatementGuard
{
    sqlite3_stmt *Statement = nullptr;
    ~StatementGuard() { sqlite3_finalize(Statement); }
};

QString SqliteError(sqlite3 *handle)
{
    return QString::fromUtf8(sqlite3_errmsg(handle));
}

// The one binder: every placeholder gets its value, and one the caller never set stores NULL.
void Bind(sqlite3 *handle, sqlite3_stmt *statement, const TtasksParams &P)
{
    for (int i = 1; i <= sqlite3_bind_parameter_count(statement); ++i) {
        const char *name = sqlite3_bind_parameter_name(statement, i);
        const QVariant value = name ? P.Param(QString::fromUtf8(name + 1)) : QVariant();
        int rc = SQLITE_OK;
        // A null text is NULL, as a QVariant that holds none.
        const bool null = value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull());
        if (null) {
            rc = sqlite3_bind_null(statement, i);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(statement, i, value.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(statement, i, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(statement, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text(statement, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            throw EtasksSQLError(SqliteError(handle));
    }
}
} // namespace

sqlite3 *TtasksDB::Handle() const
{
    const QVariant handle = QSqlDatabase::database(FConnectionName, false).driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData())
                                                                           : nullptr;
}

void TtasksDB::ReleaseMemory()
{
    std::lock_guard lock(DBLock());
    if (!IsConnected())
        return;
    sqlite3 *db = Handle();
    if (!db)
        return;
    int used = 0, highwater = 0;
    if (sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0) != SQLITE_OK || used < KeepCachedBelow)
        return;
    sqlite3_db_release_memory(db);
    qor::platform::ReturnFreeMemory();
}

void TtasksDB::ForEachRow(const QString &S, const TtasksParams &P, const TtasksRowCallback &row,
                          const TtasksRowCallback &columns)
{
    std::lock_guard lock(DBLock());
    if (!IsConnected())
        Connect();
    sqlite3 *handle = Handle();
    bool inCallback = false;
    try {
        if (!handle)
            throw EtasksSQLError(QStringLiteral("No SQLite connection"));
        StatementGuard guard;
        const QByteArray sql = S.toUtf8();
        if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &guard.Statement, nullptr) != SQLITE_OK)
            throw EtasksSQLError(SqliteError(handle));
        if (!guard.Statement)
            return; // nothing but blanks and comments
        Bind(handle, guard.Statement, P);
        const TtasksRowView view(guard.Statement);
        inCallback = true;
        if (columns)
            columns(view);
        int rc;
        while ((rc = sqlite3_step(guard.Statement)) == SQLITE_ROW)
            row(view);
        inCallback = false;
        if (rc != SQLITE_DONE)
            throw EtasksSQLError(SqliteError(handle));
    } catch (const EtasksSQLError &error) {
        if (inCallback)
            throw;
        LogError(error);
        // SQLite's own words: a damaged file, a lock of another program and a missing table need
        // different answers from the user.
        throw EDatabaseError(QStringLiteral("The tasks could not be read: %1").arg(error.Message()));
    }
}

void TtasksDB::ForEachRowPassing(const QString &S, const TtasksParams &P, const TtasksRowCallback &row,
                                 const TtasksRowCallback &columns)
{
    std::lock_guard lock(DBLock());
    if (!IsConnected())
        Connect();
    // Back to the connection's own also when the read or a callback raises.
    struct TRestore
    {
        TtasksDB *Db;
        ~TRestore() { Db->SetCacheSize(CacheKiB); }
    } restore{this};
    SetCacheSize(PassingCacheKiB);
    ForEachRow(S, P, row, columns);
}

void TtasksDB::SetCacheSize(int kib)
{
    // Only sets how many pages the connection keeps: nothing that could fail to log.
    if (sqlite3 *handle = Handle())
        sqlite3_exec(handle, ("PRAGMA cache_size=-" + QByteArray::number(kib)).constData(), nullptr, nullptr, nullptr);
}

void TtasksDB::StepWrite(const QString &S, const TtasksParams &P)
{
    sqlite3 *handle = Handle();
    if (!handle)
        throw EtasksSQLError(QStringLiteral("No SQLite connection"));
    auto found = FPreparedWrites.find(S);
    if (found == FPreparedWrites.end()) {
        sqlite3_stmt *prepared = nullptr;
        const QByteArray sql = S.toUtf8();
        if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &prepared, nullptr) != SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw EtasksSQLError(SqliteError(handle));
        }
        if (!prepared)
            return; // nothing but blanks and comments
        found = FPreparedWrites.insert(S, std::shared_ptr<sqlite3_stmt>(prepared, sqlite3_finalize));
    }
    sqlite3_stmt *statement = found->get();
    // Reset however it ends, so no statement stays open to hold up a commit.
    struct Reset
    {
        sqlite3_stmt *Statement;
        ~Reset()
        {
            sqlite3_reset(Statement);
        }
    } reset{statement};
    Bind(handle, statement, P);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw EtasksSQLError(SqliteError(handle));
}

void TtasksDB::GateWrite()
{
    try {
        if (BeforeWrite)
            BeforeWrite();
        if (!FReadOnly.isEmpty())
            throw EtasksSQLError(FReadOnly);
    } catch (const EqorError &refused) {
        LogError(refused);
        throw;
    }
}

void TtasksDB::Write(const QString &S, const TtasksParams &P)
{
    std::lock_guard lock(DBLock());
    if (TrimControls(S).isEmpty())
        return;
    GateWrite();
    if (!IsConnected())
        Connect();
    bool ownsTransaction = false;
    try {
        if (!FInTransaction) {
            ownsTransaction = true;
            StartTransaction();
        }
        StepWrite(S, P);
        if (ownsTransaction)
            Commit();
    } catch (const EqorError &error) {
        if (ownsTransaction) {
            try {
                Rollback();
            } catch (const EqorError &) {
            }
        }
        LogError(error);
        throw;
    }
}

TtasksDB &getDB()
{
    if (!dbObject)
        dbObject = std::make_unique<TtasksDB>();
    return *dbObject;
}

void freeDB()
{
    dbObject.reset();
}
