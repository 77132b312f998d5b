/*
 * Keeps copies of the SQLite task database in a "backups" folder beside it, and repairs a damaged
 * database. A copy is made with SQLite's online backup into a uniquely named piece file, checked
 * with quick_check, and then renamed over its target, so a finished name never holds a half copy.
 * File names carry the day, or the day and the time, which List parses and orders and Prune uses
 * to keep KeepDays days. A damaged database can be salvaged row by row into a scratch file whose
 * rows are added onto a good backup as it replaces the database. TtasksBackups runs one such job
 * at a time on its own thread and checks the database at start with std::async.
 */
#include "tasks_backups.h"

#include "qor_clock.h"
#include "qor_platform.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <system_error>

namespace tasks::backups {
namespace {

// Pages copied per step of the backup: 256 KB with SQLite's default page size. The
// copy's read lock on the database is held only during a step, so a write of the window waits
// at most this long.
constexpr int PagesPerStep = 64;
// How long a copy or a restore waits in all for another program's lock before it gives up.
constexpr int LockWaitMs = 30000;
// A piece of a copy this old was left by a program that ended mid-copy.
constexpr int StalePieceSecs = 3600;

// An unfinished copy is named "<target>.part-<id>". Because such a name does not end in ".db",
// List never parses it, and Prune removes it once it is stale.
const QString PieceMark = QStringLiteral(".part-");

// Owns one SQLite handle and closes it when it goes out of scope. Copying is deleted, so the
// handle is closed once. Close returns its code so a caller can treat a failed close as a failed
// copy.
struct TConnection
{
    sqlite3 *Db = nullptr;
    TConnection() = default;
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;
    ~TConnection() { Close(); }
    int Close()
    {
        const int rc = Db ? sqlite3_close_v2(Db) : SQLITE_OK;
        Db = nullptr;
        return rc;
    }
    // A null handle after sqlite3_open_v2 means SQLite could not even allocate one, hence "out of
    // memory".
    QString Error() const { return Db ? QString::fromUtf8(sqlite3_errmsg(Db)) : QStringLiteral("out of memory"); }
};

int Open(TConnection &connection, const QString &file, int flags)
{
    // The name goes through Qt's file-name encoding. On failure sqlite3_open_v2 still leaves a
    // handle holding the message, which Error reads and the destructor closes.
    const QByteArray name = QFile::encodeName(file);
    return sqlite3_open_v2(name.constData(), &connection.Db, flags, nullptr);
}

// A copy or a check reads each page once, so SQLite's default 2 MB page cache buys nothing. It
// would grow the worker thread's own malloc arena by as much, and glibc hands back the top of a
// thread's arena neither when the thread ends nor at malloc_trim: the pages would stay resident.
constexpr int SequentialCacheKiB = 64;

int OpenForOnePass(TConnection &connection, const QString &file, int flags)
{
    const int rc = Open(connection, file, flags);
    if (rc == SQLITE_OK) {
        const QByteArray pragma = "PRAGMA cache_size=-" + QByteArray::number(SequentialCacheKiB);
        sqlite3_exec(connection.Db, pragma.constData(), nullptr, nullptr, nullptr);
    }
    return rc;
}

bool MeansDamage(int code)
{
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
    // 0xff is 11, which is SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

TtasksCheck Failure(int code, const QString &message)
{
    // Only damage codes make a file Damaged. A lock, an I/O error or a missing permission leaves
    // it Unchecked, because nothing wrong with its content was seen.
    return {MeansDamage(code) ? TtasksCheck::Damaged : TtasksCheck::Unchecked, message};
}

// The check on a connection that is open already; empty rows mean it could not run.
TtasksCheck QuickCheck(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    // The argument 20 caps the problems quick_check reports, so a badly damaged file still gives a
    // short message.
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(20)", -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Failure(rc, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    QStringList rows;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    // The code and message are read before finalize, while they still describe the failed step.
    const int code = sqlite3_extended_errcode(db);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return Failure(code, message);
    // A sound file gives exactly one row, "ok". Anything else, even an empty result, counts as
    // damage, with up to 20 findings joined by newlines.
    if (rows == QStringList{QStringLiteral("ok")})
        return {TtasksCheck::Ok, rows.first()};
    return {TtasksCheck::Damaged, rows.join(QLatin1Char('\n'))};
}

bool IsLock(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void RemoveWithJournal(const QString &file)
{
    // The rollback journal goes with its file. Otherwise a later file of the same name would open
    // with a journal that is not its own.
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-journal"));
}

bool Rename(const QString &from, const QString &to, QString *error)
{
    // Replaces `to` in one step where the system can (POSIX rename, MoveFileEx on Windows).
    std::error_code code;
    // Wide paths keep names outside the local 8-bit encoding intact on Windows. The message is
    // filled only when the caller asks for it.
    std::filesystem::rename(std::filesystem::path(from.toStdWString()), std::filesystem::path(to.toStdWString()), code);
    if (code && error)
        *error = QString::fromStdString(code.message());
    return !code;
}

// SQLite's online backup from `source` into `target`, step by step. The result carries no file name.
TtasksCopyResult StepBackup(sqlite3 *target, sqlite3 *source, int pagesPerStep, const std::atomic_bool &stop)
{
    // Each step copies pagesPerStep pages: 64 pages with 4 KiB pages is 256 KB.
    // sqlite3_backup_step returns OK while pages remain and DONE at the end. A busy or locked
    // source is retried every 10 ms.
    TtasksCopyResult result;
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        result.Error = QString::fromUtf8(sqlite3_errmsg(target));
        return result;
    }
    // One deadline covers every lock wait of the whole copy, not each wait on its own. A copy that
    // keeps meeting locks for 30 s in all gives up.
    const QDeadlineTimer lockWait(LockWaitMs);
    int rc = SQLITE_OK;
    while (true) {
        // The stop flag is read before each step, so a stop takes effect after the step in
        // progress at most.
        if (stop) {
            sqlite3_backup_finish(backup);
            result.Stopped = true;
            result.Error = QStringLiteral("stopped");
            return result;
        }
        rc = sqlite3_backup_step(backup, pagesPerStep);
        if (rc == SQLITE_OK)
            continue;
        if (IsLock(rc) && !lockWait.hasExpired()) {
            sqlite3_sleep(10);
            continue;
        }
        break;
    }
    sqlite3_backup_finish(backup);
    // Errors are chosen in this order: a lock held past the deadline, then the target's own error
    // such as a full disk while writing, then SQLite's generic text for the code.
    if (rc != SQLITE_DONE) {
        if (IsLock(rc))
            result.Error = QStringLiteral("the task database is locked by another program");
        else if (sqlite3_errcode(target) != SQLITE_OK)
            result.Error = QString::fromUtf8(sqlite3_errmsg(target)); // the write's own words
        else
            result.Error = QString::fromUtf8(sqlite3_errstr(rc));
        return result;
    }
    result.Ok = true;
    return result;
}

QStringList Files(const QString &folder, const QString &filter)
{
    // Hidden files are listed too, sorted by name.
    return QDir(folder).entryList({filter}, QDir::Files | QDir::Hidden, QDir::Name);
}

std::optional<TtasksBackupInfo> InfoOf(const QString &database, const QString &fileName)
{
    // For the database "tasks.db", the name "tasks-YYYY-MM-DD.db" is a daily copy and
    // "tasks-YYYY-MM-DD-HHMMSS.db" is an extra one. The prefix must equal the database's complete
    // base name, so the copies of another database in the same folder are skipped.
    static const QRegularExpression pattern(QStringLiteral("^(.*)-(\\d{4}-\\d{2}-\\d{2})(?:-(\\d{6}))?\\.db$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch() || match.captured(1) != QFileInfo(database).completeBaseName())
        return std::nullopt;
    const QDate day = QDate::fromString(match.captured(2), QStringLiteral("yyyy-MM-dd"));
    // The pattern checks digits only, so a month of 13 passes it and is rejected here. The same
    // holds for a time such as 250000 below.
    if (!day.isValid())
        return std::nullopt;
    TtasksBackupInfo info;
    info.File = QDir(Folder(database)).filePath(fileName);
    // A daily copy has no time in its name and is dated at midnight.
    info.Daily = match.captured(3).isEmpty();
    QTime time(0, 0);
    if (!info.Daily)
        time = QTime::fromString(match.captured(3), QStringLiteral("HHmmss"));
    if (!time.isValid())
        return std::nullopt;
    info.Made = QDateTime(day, time);
    return info;
}

// The counts of a copy that holds the three tables; a copy without them (SQLite reads an empty
// file as an empty database) stays unreadable.
void Count(TtasksBackupInfo &info)
{
    TConnection connection;
    // Open and Finished keep their earlier values when the file or a table cannot be read.
    // CheckBackup reads an Open below zero as a copy without task tables.
    if (Open(connection, info.File, SQLITE_OPEN_READONLY) != SQLITE_OK)
        return;
    sqlite3_busy_timeout(connection.Db, 200);
    sqlite3_stmt *statement = nullptr;
    // The tags and tags_tasks counts are part of the read so that a copy lacking either table
    // fails it.
    if (sqlite3_prepare_v2(connection.Db,
                           "select (select count(*) from tasks where finisheddt is null), "
                           "(select count(*) from tasks where finisheddt is not null), "
                           "(select count(*) from tags), (select count(*) from tags_tasks)",
                           -1, &statement, nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        info.Open = sqlite3_column_int(statement, 0);
        info.Finished = sqlite3_column_int(statement, 1);
    }
    sqlite3_finalize(statement);
}

// The tables whose rows a salvage reads back, with the columns that name a row. Rows of the first
// kind can change; a link or a reminder only comes or goes.
struct TSalvagedTable
{
    // Bare table name, used both in the program's schema and in the damaged file.
    const char *Name;
    // The columns that name a row. A row with a null in any of them is skipped, and they come
    // first in every column list.
    std::initializer_list<const char *> Key;
    // True when a row with the same key may hold other values. Such tables get an update as well
    // as an insert when rows are added back.
    bool Changes;
};
// OnTop takes the first entry as the tasks table, so it has to stay first.
const TSalvagedTable SalvagedTables[] = {
    {"tasks", {"taskid"}, true},
    {"tags", {"tagid"}, true},
    {"tags_tasks", {"tagid", "taskid"}, false},
    {"task_repeats", {"taskid"}, true},
    {"task_reminders", {"taskid", "minutesbefore"}, false},
};

QString Quoted(QString name)
{
    // Identifier quoting doubles inner quotes: my"col becomes "my""col".
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString Literal(QString text)
{
    // String quoting doubles inner apostrophes: it's becomes 'it''s'.
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Runs statements to their end; false with `error` set at the first that fails.
bool Run(sqlite3 *db, const QString &sql, QString *error)
{
    char *message = nullptr;
    // sqlite3_exec runs every statement in the text in turn, so a whole script can be passed at
    // once.
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// The first column of each row of a read; empty when it fails.
QStringList FirstColumn(sqlite3 *db, const QString &sql)
{
    QStringList values;
    sqlite3_stmt *statement = nullptr;
    // A NULL value comes back as an empty string.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return values;
}

// The first row's columns as numbers; empty when the read fails.
QList<qint64> FirstRow(sqlite3 *db, const QString &sql)
{
    QList<qint64> values;
    sqlite3_stmt *statement = nullptr;
    // Only the first row is read. NULLs come back as 0.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            values << sqlite3_column_int64(statement, i);
    sqlite3_finalize(statement);
    return values;
}

QStringList ColumnsOf(sqlite3 *db, const QString &schema, const QString &table)
{
    return FirstColumn(db, QStringLiteral("select name from pragma_table_info(%1, %2)").arg(Literal(table), Literal(schema)));
}

// The table's columns that both sides hold, `ours` in their order with the key first; empty when
// one side lacks the table or a key column.
QStringList SharedColumns(const TSalvagedTable &table, const QStringList &ours, const QStringList &theirs)
{
    QStringList shared;
    // With key taskid, ours [taskid, title, x] and theirs [title, taskid], the result is [taskid,
    // title]. x is dropped because the other side lacks it.
    for (const char *key : table.Key) {
        const QString column = QString::fromLatin1(key);
        if (!ours.contains(column, Qt::CaseInsensitive) || !theirs.contains(column, Qt::CaseInsensitive))
            return {};
        shared << column;
    }
    // A column only one side holds is left out, so the generated statements never name it.
    for (const QString &column : ours)
        if (!shared.contains(column, Qt::CaseInsensitive) && theirs.contains(column, Qt::CaseInsensitive))
            shared << column;
    return shared;
}

// "a.k1 = b.k1 and ..." over the key, or "a.c is b.c and ..." over the other columns.
QString Matching(const QStringList &columns, const QString &a, const QString &b, const QString &op)
{
    // Matching({"a"}, "m", "s", "=") gives m."a" = s."a". The "is" form treats two NULLs as equal.
    // An empty list gives "1", which matches everything and keeps the where clause valid.
    QStringList terms;
    for (const QString &column : columns)
        terms << QStringLiteral("%1.%3 %4 %2.%3").arg(a, b, Quoted(column), op);
    return terms.isEmpty() ? QStringLiteral("1") : terms.join(QStringLiteral(" and "));
}

// Copies what one read of `source` reaches into `insert`, up to where the damage ends it. True
// when it reached the end: every row was read.
bool ReadInto(sqlite3 *source, const QString &select, sqlite3_stmt *insert, int keyColumns)
{
    // Columns are bound by position, so the insert must list the same columns in the same order as
    // the select. The insert's own outcome is not checked; rows it refuses are simply not added.
    sqlite3_stmt *read = nullptr;
    if (sqlite3_prepare_v2(source, select.toUtf8().constData(), -1, &read, nullptr) != SQLITE_OK) {
        sqlite3_finalize(read);
        return false;
    }
    const int columns = sqlite3_column_count(read);
    int rc;
    // A read that hits damage stops with an error code. The rows read before that are already
    // inserted and stay.
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
        bool named = true;
        for (int i = 0; i < keyColumns; ++i)
            named = named && sqlite3_column_type(read, i) != SQLITE_NULL;
        if (!named)
            continue;
        for (int i = 0; i < columns; ++i)
            sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read, i));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(read);
    // True only when the read reached its end, so the caller can stop trying other orders.
    return rc == SQLITE_DONE;
}

// The salvage's rows that `main` lacks go in, those it holds otherwise replace its own; run on the
// copy that becomes the database, with the salvage attached as "salvaged".
QString AddBack(sqlite3 *copy, const QString &salvage)
{
    // The salvage is attached by a bound parameter, so its path needs no quoting.
    sqlite3_stmt *attach = nullptr;
    sqlite3_prepare_v2(copy, "attach database ?1 as salvaged", -1, &attach, nullptr);
    const QByteArray name = salvage.toUtf8();
    sqlite3_bind_text(attach, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int attached = sqlite3_step(attach);
    sqlite3_finalize(attach);
    if (attached != SQLITE_DONE)
        return QString::fromUtf8(sqlite3_errmsg(copy));
    QString error;
    // Everything runs as one transaction: the side tables, then per table an update of differing
    // rows and an insert of missing ones. Any failure rolls back all of it, so the copy gets
    // either every salvaged row or none.
    QString sql = QStringLiteral("begin;");
    // A copy older than the side tables gets them as the program's connection would make them.
    for (const char *statement : SideTableStatements)
        sql += QString::fromLatin1(statement);
    for (const TSalvagedTable &table : SalvagedTables) {
        const QString tableName = QString::fromLatin1(table.Name);
        // The salvage's columns lead, the copy's decide which of them exist, and the key comes
        // first.
        const QStringList columns = SharedColumns(table, ColumnsOf(copy, QStringLiteral("salvaged"), tableName),
                                                  ColumnsOf(copy, QStringLiteral("main"), tableName));
        if (columns.isEmpty())
            continue;
        const QString name = Quoted(tableName);
        const QStringList key = columns.mid(0, int(table.Key.size()));
        const QStringList values = columns.mid(key.size());
        // Links and reminders, and any table whose shared columns are only its key, get the insert
        // alone.
        if (table.Changes && !values.isEmpty()) {
            // An update, not a replace, so the triggers of the sync's change log see it as one.
            QStringList set;
            for (const QString &column : values)
                set << QStringLiteral("%1 = s.%1").arg(Quoted(column));
            // With key taskid and one column c, this reads: update main."tasks" set "c" = s."c"
            // from salvaged."tasks" as s where "tasks"."taskid" = s."taskid" and not ("tasks"."c"
            // is s."c"). Rows that are already equal are not touched.
            sql += QStringLiteral("update main.%1 set %2 from salvaged.%1 as s where %3 and not (%4);")
                       .arg(name, set.join(QStringLiteral(", ")), Matching(key, name, QStringLiteral("s"), QStringLiteral("=")),
                            Matching(values, name, QStringLiteral("s"), QStringLiteral("is")));
        }
        QStringList quoted;
        for (const QString &column : columns)
            quoted << Quoted(column);
        // Rows whose key the copy lacks are inserted. Rows updated above already exist, so they
        // are not inserted twice.
        sql += QStringLiteral("insert into main.%1 (%2) select %3 from salvaged.%1 as s where not exists "
                              "(select 1 from main.%1 as m where %4);")
                   .arg(name, quoted.join(QStringLiteral(", ")),
                        QStringLiteral("s.") + quoted.join(QStringLiteral(", s.")),
                        Matching(key, QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("=")));
    }
    sql += QStringLiteral("commit;");
    const bool ok = Run(copy, sql, &error);
    if (!ok)
        Run(copy, QStringLiteral("rollback"), nullptr);
    // The detach runs on success and on failure alike, so the copy is closed without the salvage
    // attached.
    Run(copy, QStringLiteral("detach database salvaged"), nullptr);
    return ok ? QString() : error;
}

bool SameBytes(const QString &a, const QString &b)
{
    // Different sizes end the comparison before any read. The files are then compared in 1 MiB
    // chunks, and a file that cannot be opened counts as different.
    QFile first(a), second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    while (!first.atEnd())
        if (first.read(1 << 20) != second.read(1 << 20))
            return false;
    return true;
}

void LogFailure(const QString &message)
{
    // Without a log the failure is only reported through OnFailure by the caller.
    if (TtasksLog *log = getLog())
        log->LogException(QStringLiteral("EtasksBackupError"), message);
}

} // namespace

QString Folder(const QString &database)
{
    // For ".../data/tasks.db" this is ".../data/backups".
    return QFileInfo(database).absoluteDir().filePath(QStringLiteral("backups"));
}

QString DailyFile(const QString &database, const QDate &day)
{
    // For "tasks.db" this is "backups/tasks-YYYY-MM-DD.db". There is one such file per day, and
    // DailyCopy makes it only when it is missing.
    return QDir(Folder(database))
        .filePath(QStringLiteral("%1-%2.db").arg(QFileInfo(database).completeBaseName(), day.toString(QStringLiteral("yyyy-MM-dd"))));
}

QString ExtraFile(const QString &database, const QDateTime &at)
{
    // The time goes down to the second, so two extra copies share a name only when made within the
    // same second.
    return QDir(Folder(database))
        .filePath(QStringLiteral("%1-%2.db")
                      .arg(QFileInfo(database).completeBaseName(), at.toString(QStringLiteral("yyyy-MM-dd-HHmmss"))));
}

QString DamagedFile(const QString &database, const QDate &day)
{
    // Kept beside the database as "tasks.db.damaged-YYYY-MM-DD", not in the backups folder, so
    // List and Prune never see it.
    return database + QStringLiteral(".damaged-") + day.toString(QStringLiteral("yyyy-MM-dd"));
}

TtasksCheck Check(const QString &file, int busyMs)
{
    // A missing file is Unchecked and not Damaged, because there is nothing to check.
    if (!QFileInfo(file).isFile())
        return {TtasksCheck::Unchecked, QStringLiteral("the file is missing")};
    TConnection connection;
    // Read and write, but never create: a journal left by a crash is rolled back first, as the
    // window's own connection would do, so what is checked is the last state that was stored.
    const int rc = OpenForOnePass(connection, file, SQLITE_OPEN_READWRITE);
    if (rc != SQLITE_OK)
        return Failure(rc, connection.Error());
    sqlite3_busy_timeout(connection.Db, busyMs);
    // The busy timeout lets the check wait for the window's write instead of failing at the first
    // lock.
    return QuickCheck(connection.Db);
}

TtasksCheck CheckBackup(const QString &file)
{
    // A file passes only when quick_check says ok and it holds the task tables. An empty or
    // foreign SQLite file passes quick_check but fails here.
    const TtasksCheck check = Check(file);
    if (check.State != TtasksCheck::Ok)
        return check;
    TtasksBackupInfo counted;
    counted.File = file;
    Count(counted);
    if (counted.Open < 0)
        return {TtasksCheck::Damaged, QStringLiteral("it holds no task tables")};
    return check;
}

// Copies from `from` into a piece beside `to`. The amend, when given, runs on the piece, which is
// then checked, closed and renamed over `to`. On every failure the piece and its journal are
// removed and `to` is left as it was. The error kept is the first of: copy, amend, check, close.
TtasksCopyResult CopyInSteps(const QString &from, const QString &to, const std::atomic_bool &stop, const TtasksAmend &amend)
{
    TtasksCopyResult result;
    result.File = to;
    const QString folder = QFileInfo(to).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.Error = QStringLiteral("cannot create the folder \"%1\"").arg(QDir::toNativeSeparators(folder));
        return result;
    }
    // The unique piece name lets two copies to the same target run side by side without sharing a
    // file.
    const QString piece = to + PieceMark + NewId();
    {
        TConnection source, target;
        int rc = OpenForOnePass(source, from, SQLITE_OPEN_READONLY);
        if (rc != SQLITE_OK) {
            result.Error = source.Error();
            return result;
        }
        rc = OpenForOnePass(target, piece, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (rc != SQLITE_OK) {
            result.Error = target.Error();
            target.Close();
            RemoveWithJournal(piece);
            return result;
        }
        const TtasksCopyResult copied = StepBackup(target.Db, source.Db, PagesPerStep, stop);
        // The source is closed right after the copy, so its lock is gone while the amend and the
        // check run.
        source.Close();
        const QString amendError = copied.Ok && amend ? amend(target.Db) : QString();
        TtasksCheck check;
        if (copied.Ok && amendError.isEmpty())
            check = QuickCheck(target.Db);
        // A failed close can mean the last pages were not written, so it fails the copy.
        const int closed = target.Close();
        if (!copied.Ok || !amendError.isEmpty() || check.State != TtasksCheck::Ok || closed != SQLITE_OK) {
            RemoveWithJournal(piece);
            result.Stopped = copied.Stopped;
            if (!copied.Ok)
                result.Error = copied.Error;
            else if (!amendError.isEmpty())
                result.Error = amendError;
            else if (check.State != TtasksCheck::Ok)
                result.Error = QStringLiteral("the copy did not pass the check: %1").arg(check.Found);
            else
                result.Error = QString::fromUtf8(sqlite3_errstr(closed));
            return result;
        }
    }
    // A journal beside `to` belongs to the file being replaced; applied to the copy it would damage it.
    QFile::remove(to + QStringLiteral("-journal"));
    // The rename replaces `to` in one step. A failed rename leaves `to` as it was and removes the
    // piece.
    QString error;
    if (!Rename(piece, to, &error)) {
        RemoveWithJournal(piece);
        result.Error = error;
        return result;
    }
    result.Ok = true;
    return result;
}

// Writes the backup's pages into the live database file itself instead of replacing the file, so
// connections that have it open see the new content. The database must already exist, since it is
// opened without create. Nothing is checked here; the caller checks the backup first.
TtasksCopyResult RestoreInto(const QString &backup, const QString &database, const std::atomic_bool &stop)
{
    TtasksCopyResult result;
    result.File = database;
    TConnection source, target;
    int rc = Open(source, backup, SQLITE_OPEN_READONLY);
    if (rc != SQLITE_OK) {
        result.Error = source.Error();
        return result;
    }
    rc = Open(target, database, SQLITE_OPEN_READWRITE);
    if (rc != SQLITE_OK) {
        result.Error = target.Error();
        return result;
    }
    // The target stays locked from the first step to the last; steps only let a stop in between.
    TtasksCopyResult restored = StepBackup(target.Db, source.Db, PagesPerStep * 16, stop);
    restored.File = database;
    return restored;
}

TtasksCopyResult ReplaceDamaged(const QString &backup, const QString &database, const std::atomic_bool &stop,
                                const QString &addBack)
{
    // A backup that fails the check is refused before the damaged database is touched.
    const TtasksCheck check = CheckBackup(backup);
    if (check.State != TtasksCheck::Ok) {
        TtasksCopyResult refused;
        refused.File = backup;
        refused.Error = QStringLiteral("the backup \"%1\" does not pass the check: %2")
                            .arg(QDir::toNativeSeparators(backup), check.Found);
        return refused;
    }
    TtasksAmend amend;
    if (!addBack.isEmpty())
        amend = [addBack](sqlite3 *copy) {
            const QString error = AddBack(copy, addBack);
            return error.isEmpty() ? error : QStringLiteral("the tasks read from the damaged file could not be added: %1").arg(error);
        };
    // The damaged file is replaced by a rename instead of being written into page by page.
    return CopyInSteps(backup, database, stop, amend);
}

QList<TtasksBackupInfo> List(const QString &database, bool counted, const QDate &today)
{
    // An invalid `today` means the clock's day.
    const QDate day = today.isValid() ? today : qor::Now().date();
    QList<TtasksBackupInfo> copies;
    const QString folder = Folder(database);
    for (const QString &name : Files(folder, QStringLiteral("*.db")))
        if (std::optional<TtasksBackupInfo> info = InfoOf(database, name)) {
            // A copy dated after today was made while the clock was ahead.
            info->Ahead = info->Made.date() > day;
            copies << *info;
        }
    // Newest first. With today D and copies "D daily", "D 09:00", "D+2" and "D-1 extra", the order
    // is D 09:00, D daily, D+2, D-1 extra. The ahead copy is placed on day D after D's real
    // copies.
    std::sort(copies.begin(), copies.end(), [day](const TtasksBackupInfo &a, const TtasksBackupInfo &b) {
        // Whenever a copy dated ahead was really made, today's are surely newer; older ones may not be.
        const QDate aDay = a.Ahead ? day : a.Made.date(), bDay = b.Ahead ? day : b.Made.date();
        if (aDay != bDay)
            return aDay > bDay;
        if (a.Ahead != b.Ahead)
            return b.Ahead;
        // A daily copy is made at the day's first start: the other copies of its day came later.
        if (a.Made.date() != b.Made.date())
            return a.Made.date() > b.Made.date();
        // On the same day an extra copy comes before the daily one, because the daily copy was
        // made first.
        if (a.Daily != b.Daily)
            return b.Daily;
        return a.Made > b.Made;
    });
    // Counting opens every copy, so it is done only when asked for.
    if (counted)
        for (TtasksBackupInfo &info : copies)
            Count(info);
    return copies;
}

std::optional<TtasksBackupInfo> NewestGood(const QString &database, const QDate &today)
{
    // Copies are tried newest first. The first to pass CheckBackup is the only one counted.
    for (TtasksBackupInfo &info : List(database, false, today)) {
        if (CheckBackup(info.File).State != TtasksCheck::Ok)
            continue;
        Count(info);
        return info;
    }
    return std::nullopt;
}

void Prune(const QString &database, const QString &spare)
{
    // Prunes with a single spared file.
    Prune(database, QStringList{spare});
}

void Prune(const QString &database, const QStringList &spare, const QDate &today)
{
    // Keeps every copy of the KeepDays newest days that hold one, however far apart they are: with
    // KeepDays 2 and copies on days D, D-1 and D-9, only D-9's copies go. Copies dated ahead and
    // spared files are never removed.
    const QList<TtasksBackupInfo> copies = List(database, false, today);
    // Days ahead of the clock count for nothing: they would push out every copy made from now on.
    std::set<QDate, std::greater<>> days;
    for (const TtasksBackupInfo &info : copies)
        if (!info.Ahead)
            days.insert(info.Made.date());
    std::set<QDate> kept;
    for (const QDate &day : days) {
        if (kept.size() == static_cast<size_t>(KeepDays))
            break;
        kept.insert(day);
    }
    // Files are compared as QFileInfo, so one file reached by two spellings of its path is still
    // spared. Empty names spare nothing.
    const auto spared = [&spare](const QString &file) {
        return std::any_of(spare.begin(), spare.end(),
                           [&file](const QString &one) { return !one.isEmpty() && QFileInfo(file) == QFileInfo(one); });
    };
    for (const TtasksBackupInfo &info : copies)
        if (!info.Ahead && !kept.count(info.Made.date()) && !spared(info.File))
            QFile::remove(info.File);
    const QString folder = Folder(database);
    const QDateTime now = QDateTime::currentDateTime();
    const QString base = QFileInfo(database).completeBaseName();
    // The pattern "tasks-*.part-*" matches copy pieces and salvage files alike. Those untouched
    // for over an hour are removed.
    for (const QString &name : Files(folder, base + QStringLiteral("-*") + PieceMark + QLatin1Char('*'))) {
        const QFileInfo piece(QDir(folder).filePath(name));
        if (piece.lastModified().secsTo(now) > StalePieceSecs)
            QFile::remove(piece.filePath());
    }
}

// Copies the damaged database and its journal beside it, and returns the copy's name, or empty
// with `error` set. If today's name is already taken by identical bytes, that copy is reused; a
// different file there makes the name carry the time as well.
QString KeepDamaged(const QString &database, const QDateTime &now, QString *error)
{
    QString kept = DamagedFile(database, now.date());
    if (QFileInfo::exists(kept)) {
        if (SameBytes(database, kept))
            return kept;
        kept = database + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    }
    QFile file(database);
    if (!file.copy(kept)) {
        if (error)
            *error = file.errorString();
        // A partial copy is removed, so a later call does not mistake it for a kept one.
        QFile::remove(kept);
        return QString();
    }
    const QString journal = database + QStringLiteral("-journal");
    // The journal is copied too, so the kept copy still holds what a crash left unfinished.
    if (QFileInfo::exists(journal))
        QFile::copy(journal, kept + QStringLiteral("-journal"));
    return kept;
}

QString SalvageFile(const QString &database)
{
    // The unique ending keeps two salvages apart and lets Prune remove a forgotten one.
    return QDir(Folder(database))
        .filePath(QFileInfo(database).completeBaseName() + QStringLiteral("-salvaged.db") + PieceMark + NewId());
}

// Builds a fresh database at `into` with the program's schema and copies into it every row that
// any read of the damaged file reaches. It fails, removing `into`, when nothing was read or a step
// of the build failed. Tasks counts the salvaged tasks.
TtasksSalvage Salvage(const QString &damaged, const QString &into)
{
    TtasksSalvage result;
    QDir().mkpath(QFileInfo(into).absolutePath());
    // Whatever was at `into` goes first, so the schema is made on an empty file.
    RemoveWithJournal(into);
    TConnection source, target;
    if (OpenForOnePass(source, damaged, SQLITE_OPEN_READONLY) != SQLITE_OK) {
        result.Error = source.Error();
        return result;
    }
    sqlite3_busy_timeout(source.Db, 200);
    // Lets SQLite read a file shorter than its header says, as far as it goes; nothing is written
    // on a read-only connection.
    sqlite3_exec(source.Db, "pragma writable_schema = on", nullptr, nullptr, nullptr);
    if (Open(target, into, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK) {
        result.Error = target.Error();
        target.Close();
        RemoveWithJournal(into);
        return result;
    }
    // The program's own schema, so the window can read it as it reads the database.
    QString sql = QStringLiteral("pragma journal_mode = off; pragma synchronous = off;");
    for (const char *statement : SchemaStatements)
        sql += QString::fromLatin1(statement);
    for (const char *statement : IndexStatements)
        sql += QString::fromLatin1(statement);
    for (const char *statement : SideTableStatements)
        sql += QString::fromLatin1(statement);
    sql += QStringLiteral("begin;");
    QString error;
    bool ok = Run(target.Db, sql, &error);
    for (const TSalvagedTable &table : SalvagedTables) {
        if (!ok)
            break;
        const QString name = QString::fromLatin1(table.Name);
        const QStringList columns = SharedColumns(table, ColumnsOf(target.Db, QStringLiteral("main"), name),
                                                  ColumnsOf(source.Db, QStringLiteral("main"), name));
        if (columns.isEmpty())
            continue;
        QStringList quoted, marks;
        for (const QString &column : columns) {
            quoted << Quoted(column);
            marks << QStringLiteral("?");
        }
        sqlite3_stmt *insert = nullptr;
        // "or ignore" drops a row that clashes with a unique key or constraint, such as one an
        // earlier read already brought in. A table whose insert cannot be prepared is skipped, not
        // failed.
        if (sqlite3_prepare_v2(target.Db,
                               QStringLiteral("insert or ignore into %1 (%2) values (%3)")
                                   .arg(Quoted(name), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                   .toUtf8()
                                   .constData(),
                               -1, &insert, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(insert);
            continue;
        }
        // The table in both directions, then along each index: a read that reaches its end has every row.
        const QString select = QStringLiteral("select %1 from %2").arg(quoted.join(QLatin1Char(',')), Quoted(name));
        // Damage in a table's tree ends a read where it lies. The descending read reaches the rows
        // after the damage, and each index reaches rows through a tree of its own. The first read
        // that reaches its end has every row, and the rest are skipped.
        QStringList reads{select + QStringLiteral(" order by rowid"), select + QStringLiteral(" order by rowid desc")};
        const QStringList indexes = FirstColumn(
            source.Db, QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = %1").arg(Literal(name)));
        for (const QString &index : indexes) {
            // For an index on an expression, the first column has no name, so the index is
            // skipped.
            const QString first =
                FirstColumn(source.Db, QStringLiteral("select name from pragma_index_info(%1) where seqno = 0").arg(Literal(index))).value(0);
            if (first.isEmpty())
                continue;
            const QString along = QStringLiteral("%1 indexed by %2 order by %3").arg(select, Quoted(index), Quoted(first));
            reads << along << along + QStringLiteral(" desc");
        }
        for (const QString &read : reads)
            if (ReadInto(source.Db, read, insert, int(table.Key.size())))
                break;
        sqlite3_finalize(insert);
    }
    // The commit runs only when the schema script succeeded.
    ok = ok && Run(target.Db, QStringLiteral("commit"), &error);
    const QList<qint64> counts =
        ok ? FirstRow(target.Db, QStringLiteral("select (select count(*) from tasks), (select count(*) from tags) + "
                                                "(select count(*) from tags_tasks)"))
           : QList<qint64>();
    source.Close();
    const int closed = target.Close();
    if (ok && closed != SQLITE_OK) {
        ok = false;
        error = QString::fromUtf8(sqlite3_errstr(closed));
    }
    // Zero tasks and zero tags and links, for example from a file whose pages are all unreadable,
    // is a failure, so an empty salvage is never offered.
    if (ok && counts.value(0) + counts.value(1) == 0) {
        ok = false;
        error = QStringLiteral("no task, tag or link could be read");
    }
    if (!ok) {
        result.Error = error;
        RemoveWithJournal(into);
        return result;
    }
    result.File = into;
    result.Tasks = int(counts.value(0));
    return result;
}

// Counts, without writing, what AddBack would do to the backup's tasks. Added counts the salvaged
// tasks the backup lacks. Changed counts those present in both whose shared non-key columns
// differ, compared with "is" so NULLs match. It gives none when the backup cannot be opened or the
// tasks tables do not share the key.
std::optional<TtasksOnTop> OnTop(const QString &salvage, const QString &backup)
{
    TConnection connection;
    if (Open(connection, backup, SQLITE_OPEN_READONLY) != SQLITE_OK)
        return std::nullopt;
    sqlite3_stmt *attach = nullptr;
    sqlite3_prepare_v2(connection.Db, "attach database ?1 as salvaged", -1, &attach, nullptr);
    const QByteArray name = salvage.toUtf8();
    sqlite3_bind_text(attach, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int attached = sqlite3_step(attach);
    sqlite3_finalize(attach);
    if (attached != SQLITE_DONE)
        return std::nullopt;
    const TSalvagedTable &tasks = SalvagedTables[0];
    const QStringList columns = SharedColumns(tasks, ColumnsOf(connection.Db, QStringLiteral("salvaged"), QStringLiteral("tasks")),
                                              ColumnsOf(connection.Db, QStringLiteral("main"), QStringLiteral("tasks")));
    if (columns.isEmpty())
        return std::nullopt;
    const QList<qint64> counts = FirstRow(
        connection.Db,
        QStringLiteral("select (select count(*) from salvaged.tasks as s where not exists (select 1 from main.tasks as m "
                       "where m.taskid = s.taskid)), (select count(*) from salvaged.tasks as s join main.tasks as m "
                       "on m.taskid = s.taskid where not (%1))")
            .arg(Matching(columns.mid(1), QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("is"))));
    if (counts.size() != 2)
        return std::nullopt;
    TtasksOnTop onTop;
    onTop.Added = int(counts[0]);
    onTop.Changed = int(counts[1]);
    return onTop;
}

} // namespace tasks::backups

using namespace tasks::backups;

TtasksBackups::TtasksBackups(QObject *parent) : QObject(parent) {}

// The order matters. The check is waited for, the queue is emptied so no further job starts, and
// the stop flag ends the running job at its next step. The thread is deleted here because its
// queued finished handler does not run once this object is gone.
TtasksBackups::~TtasksBackups()
{
    if (FCheck.valid())
        FCheck.wait();
    FQueue.clear();
    FStop = true;
    if (FThread) {
        FThread->wait();
        delete FThread;
        FThread = nullptr;
    }
    // Removes the salvage file this object still holds.
    SetSalvage(QString());
}

void TtasksBackups::SetSalvage(const QString &file)
{
    // Replacing or clearing the salvage removes the previous file. Setting the same file again
    // keeps it.
    if (!FSalvage.isEmpty() && FSalvage != file)
        RemoveWithJournal(FSalvage);
    FSalvage = file;
}

void TtasksBackups::Enqueue(TWork work, TDone done)
{
    // Jobs run in the order they were queued, one at a time.
    FQueue.push_back({std::move(work), std::move(done)});
    StartNext();
}

void TtasksBackups::StartNext()
{
    // Returns while a job runs. The finished handler calls it again.
    if (FThread || FQueue.empty())
        return;
    TJob job = std::move(FQueue.front());
    FQueue.pop_front();
    // Shared, because the thread writes the result and the finished handler, on this object's
    // thread, reads it.
    auto result = std::make_shared<TtasksCopyResult>();
    FThread = QThread::create([this, work = std::move(job.Work), result] { *result = work(FStop); });
    connect(
        FThread, &QThread::finished, this,
        [this, done = std::move(job.Done), result] {
            FThread->wait();
            FThread->deleteLater();
            // FThread is cleared before `done` runs, so a job that `done` queues starts at once,
            // and the StartNext that follows returns.
            FThread = nullptr;
            if (done)
                done(*result);
            StartNext();
            ReturnFreedMemory();
        },
        Qt::QueuedConnection);
    FThread->start(QThread::LowPriority);
}

void TtasksBackups::StartCheck()
{
    // At most one check per object, and only when the database file exists.
    if (FCheck.valid() || FDatabase.isEmpty() || !QFileInfo(FDatabase).isFile())
        return;
    const QString database = FDatabase;
    FChecked = false;
    // The future is shared so both Checked and AwaitCheck can read it. Checked is posted to this
    // object's thread once the check ends.
    FCheck = std::async(std::launch::async, [this, database] {
                 const TtasksCheck check = Check(database);
                 QMetaObject::invokeMethod(this, &TtasksBackups::Checked, Qt::QueuedConnection);
                 return check;
             }).share();
}

void TtasksBackups::Checked()
{
    // Runs once per check, even if AwaitCheck already took the result.
    if (FChecked || !FCheck.valid())
        return;
    FChecked = true;
    const TtasksCheck check = FCheck.get();
    if (check.State == TtasksCheck::Damaged)
        FDamaged = true;
    if (OnChecked)
        OnChecked(check);
    ReturnFreedMemory();
}

void TtasksBackups::ReturnFreedMemory()
{
    // The pages a check or a copy freed on its thread stay resident in that thread's arena until
    // handed back; the list's own release ran before them, at the start. Once, when all is done.
    if (!Busy())
        qor::platform::ReturnFreeMemory();
}

// Called before a write. It blocks on a running check, since get waits, and throws when the
// database is known to be damaged. The message is the database's read-only reason when one is set.
void TtasksBackups::AwaitCheck()
{
    if (FCheck.valid() && !FChecked && FCheck.get().State == TtasksCheck::Damaged)
        FDamaged = true; // what follows is up to OnChecked, from the event loop
    if (FDamaged)
        throw EtasksSQLError(getDB().ReadOnlyReason().isEmpty()
                                 ? QStringLiteral("The task database did not pass its check, so nothing is stored.")
                                 : getDB().ReadOnlyReason());
}

void TtasksBackups::Failed(const QString &message)
{
    // Logs the message, then reports it through OnFailure when one is set.
    LogFailure(message);
    if (OnFailure)
        OnFailure(message);
}

void TtasksBackups::DailyCopy()
{
    const QFileInfo database(FDatabase);
    // An empty file is not copied: SQLite would read it as an empty database.
    if (FDamaged || FDatabase.isEmpty() || !database.isFile() || database.size() == 0)
        return;
    const QDateTime now = qor::Now();
    // Once a day, and after a failure not before FNextTry.
    if (FDay == now.date() || (FNextTry.isValid() && now < FNextTry))
        return;
    // The day is set before the copy is queued, so further writes that day queue nothing more.
    FDay = now.date();
    const QString file = DailyFile(FDatabase, FDay);
    // An existing daily copy, for example from an earlier start that day, is kept as it is.
    if (QFileInfo::exists(file))
        return;
    const QString source = FDatabase;
    Enqueue(
        [source, file, today = FDay](const std::atomic_bool &stop) {
            TtasksCopyResult copied = CopyInSteps(source, file, stop);
            // The new file is spared, so pruning right after the copy cannot remove it.
            if (copied.Ok)
                Prune(source, {file}, today);
            return copied;
        },
        [this, now](const TtasksCopyResult &result) {
            // A stopped copy is not reported and does not reset the day.
            if (result.Ok || result.Stopped)
                return;
            // Tried again at a write an hour later, or at the next start.
            FDay = QDate();
            // A failure clears the day, so the next write after FNextTry tries again.
            FNextTry = now.addSecs(3600);
            Failed(QStringLiteral("Cannot make the daily backup \"%1\" of the task database: %2")
                       .arg(QDir::toNativeSeparators(result.File), result.Error));
        });
}

// A cheap check on each write. The copy is posted to the event loop, so it runs after the caller's
// write has returned.
void TtasksBackups::WriteStored()
{
    // After the write's transaction and lock are left behind.
    if (FDay != qor::Now().date())
        QMetaObject::invokeMethod(this, &TtasksBackups::DailyCopy, Qt::QueuedConnection);
}

// Makes a copy named with the current time. `done` is called on success, on failure and on a stop,
// and a failure is also reported through Failed.
void TtasksBackups::CopyBefore(TDone done)
{
    const QString source = FDatabase;
    const QDateTime now = qor::Now();
    const QString file = ExtraFile(FDatabase, now);
    Enqueue(
        [source, file, today = now.date()](const std::atomic_bool &stop) {
            TtasksCopyResult copied = CopyInSteps(source, file, stop);
            if (copied.Ok)
                Prune(source, {file}, today);
            return copied;
        },
        [this, done](const TtasksCopyResult &result) {
            if (!result.Ok && !result.Stopped)
                Failed(QStringLiteral("Cannot make the backup \"%1\" of the task database: %2")
                           .arg(QDir::toNativeSeparators(result.File), result.Error));
            if (done)
                done(result);
        });
}

// A damaged database is replaced by the checked backup, with the salvage's rows added. Otherwise
// the current state is first copied to an extra file and the backup is written into the live file.
// `done` gets the result either way.
void TtasksBackups::Restore(const QString &backup, TDone done, const QString &addBack)
{
    const QString database = FDatabase;
    if (FDamaged) {
        // The window's read-only connection would keep the damaged file open under the new one.
        getDB().Disconnect();
        Enqueue([database, backup, addBack](const std::atomic_bool &stop) { return ReplaceDamaged(backup, database, stop, addBack); },
                [this, done](const TtasksCopyResult &result) {
                    if (!result.Ok && !result.Stopped)
                        LogFailure(QStringLiteral("Cannot restore the task database: %1").arg(result.Error));
                    if (result.Ok) {
                        FDamaged = false;
                        // The connection is dropped again and its read-only reason is cleared, so
                        // nothing of the damaged file's state remains.
                        getDB().Disconnect();
                        getDB().SetReadOnly(QString());
                        // Removes the salvage file, whose rows are now in the database.
                        SetSalvage(QString());
                        emit Restored();
                    }
                    if (done)
                        done(result);
                });
        return;
    }
    const QDateTime now = qor::Now();
    const QString before = ExtraFile(FDatabase, now);
    Enqueue(
        [database, backup, before, today = now.date()](const std::atomic_bool &stop) {
            TtasksCopyResult result;
            result.File = backup;
            const TtasksCheck check = CheckBackup(backup);
            if (check.State != TtasksCheck::Ok) {
                result.Error = QStringLiteral("the backup \"%1\" does not pass the check: %2")
                                   .arg(QDir::toNativeSeparators(backup), check.Found);
                return result;
            }
            // If the current state cannot be copied first, nothing is restored.
            TtasksCopyResult copied = CopyInSteps(database, before, stop);
            if (!copied.Ok) {
                copied.Error = QStringLiteral("the tasks as they are could not be backed up first (\"%1\": %2)")
                                   .arg(QDir::toNativeSeparators(before), copied.Error);
                return copied;
            }
            // Both the chosen backup and the copy just made are spared, so pruning cannot remove
            // the file about to be restored.
            Prune(database, {backup, before}, today);
            return RestoreInto(backup, database, stop);
        },
        [this, done](const TtasksCopyResult &result) {
            if (!result.Ok && !result.Stopped)
                LogFailure(QStringLiteral("Cannot restore the task database: %1").arg(result.Error));
            if (result.Ok)
                emit Restored();
            if (done)
                done(result);
        });
}

namespace {
// Made on first use and destroyed by freeBackups.
std::unique_ptr<TtasksBackups> backupsObject;
}

TtasksBackups &getBackups()
{
    if (!backupsObject)
        backupsObject = std::make_unique<TtasksBackups>();
    return *backupsObject;
}

void freeBackups()
{
    // Destroying the object waits for its check and its running job.
    backupsObject.reset();
}
