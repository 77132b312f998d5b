/*
 * Tests the SQLite task store reached through getDB(): creating the file and schema on first use,
 * binding parameters, reading rows through row views, logging and raising on failures, rolling
 * back failed statements, retries in ExecSQL, local and UTC date-times, the rules for the database
 * path, and the reentrant DB lock. TaskDbTest builds on DataFolderTest and loads the settings
 * before each test. Its Rows helper turns a read into text, so a whole result can be compared in
 * one expectation. The shared helpers (Exec, Value, Column, AddTask, At) do the rest. Most tests
 * end by checking FLogLines to show which failures are logged and how often.
 */
#include "qor_clock.h"
#include "qor_utils.h"
#include <thread>
#include <atomic>
#include "tasks_db.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdlib>
#include <ctime>

// Fixture for the database tests: each test gets the data folder from DataFolderTest, with the
// settings already read.
class TaskDbTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so settings are loaded only after the base fixture has
        // prepared its folder.
        DataFolderTest::SetUp();
        getSettings();
    }
    // The rows of a read, each as its columns' texts joined by "|".
    static QStringList Rows(const QString &sql, const TtasksParams &params = {})
    {
        // A row of (1, NULL) becomes "1|", because Text gives NULL as an empty string; an empty
        // result gives an empty list.
        QStringList rows;
        // No parameters are needed for most reads, so the default is an empty TtasksParams.
        getDB().ForEachRow(sql, params, [&](const TtasksRowView &row) {
            QStringList cells;
            for (int i = 0; i < row.ColumnCount(); ++i)
                cells << row.Text(i);
            rows << cells.join(QLatin1Char('|'));
        });
        return rows;
    }
};

// The file is removed first, so the read below is the first use and has to create the file with
// the whole schema.
TEST_F(TaskDbTest, FirstUseCreatesTheFileWithTablesAndIndexes)
{
    const QString file = DataPath(QStringLiteral("tasks.db"));
    QFile::remove(file);
    // Sorted by name, the list mixes tables, explicit indexes, triggers and the autoindexes SQLite
    // adds for unique or primary keys; any schema change must be reflected here.
    EXPECT_EQ(Column(QStringLiteral("select name from sqlite_master order by name")),
              (QStringList{QStringLiteral("i_tags_tasks_taskid"), QStringLiteral("i_tasks_duedt"),
                           QStringLiteral("i_tasks_finisheddt"), QStringLiteral("i_tasks_id"), QStringLiteral("i_tasks_listed"),
                           QStringLiteral("sqlite_autoindex_tag_kinds_1"), QStringLiteral("sqlite_autoindex_tags_1"), QStringLiteral("sqlite_autoindex_tags_tasks_1"),
                           QStringLiteral("sqlite_autoindex_task_changes_1"), QStringLiteral("sqlite_autoindex_task_reminders_1"), QStringLiteral("sqlite_autoindex_task_repeats_1"),
                           QStringLiteral("sqlite_autoindex_task_snoozes_1"), QStringLiteral("sqlite_autoindex_tasks_1"), QStringLiteral("tag_kinds"),
                           QStringLiteral("tag_kinds_delete"), QStringLiteral("tags"), QStringLiteral("tags_tasks"),
                           QStringLiteral("task_changes"), QStringLiteral("task_changes_delete"), QStringLiteral("task_changes_insert"),
                           QStringLiteral("task_changes_link_delete"), QStringLiteral("task_changes_link_insert"), QStringLiteral("task_changes_update"),
                           QStringLiteral("task_reminders"), QStringLiteral("task_repeats"), QStringLiteral("task_snoozes"),
                           QStringLiteral("tasks")}));
    EXPECT_TRUE(QFile::exists(file));
    // Creating the schema must log nothing.
    EXPECT_TRUE(FLogLines.isEmpty());
}

// Reads and writes share one binder: each kind of value is stored, and compared, as this kind, a
// null text as NULL above all.
TEST_F(TaskDbTest, ParametersBindByTheirKindForReadsAndWritesAlike)
{
    // Each case pairs a value with the typeof and quote text SQLite reports for it. A null QString
    // binds NULL while an empty one binds '', and true binds integer 1.
    const struct {
        QVariant value;
        const char *bound;
    } cases[] = {
        {QVariant(), "null/NULL"},
        {QVariant(QString()), "null/NULL"},
        {QVariant(QStringLiteral("")), "text/''"},
        {QVariant(QStringLiteral("t\u00e4")), "text/'t\u00e4'"},
        {QVariant(7), "integer/7"},
        {QVariant(qint64(1) << 40), "integer/1099511627776"},
        {QVariant(2.5), "real/2.5"},
        {QVariant(true), "integer/1"},
        {QVariant(QByteArray("\x01\x02", 2)), "blob/X'0102'"},
    };
    Exec(QStringLiteral("create table kinds(a)"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bound);
        TtasksParams params;
        // The parameter is named without its colon; the statements refer to it as :p.
        params.SetParam(QStringLiteral("p"), c.value);
        // Read side: selecting the parameter itself shows how it was bound without touching any
        // table.
        EXPECT_EQ(Rows(QStringLiteral("select typeof(:p) || '/' || quote(:p)"), params), QStringList{QString::fromUtf8(c.bound)});
        // The table is emptied each round, so the single value read back below belongs to this
        // case.
        Exec(QStringLiteral("delete from kinds"));
        // Write side: the same params go through Write and are read back from the stored column.
        getDB().Write(QStringLiteral("insert into kinds values (:p)"), params);
        EXPECT_EQ(Value(QStringLiteral("select typeof(a) || '/' || quote(a) from kinds")), QString::fromUtf8(c.bound));
    }
    // A placeholder the caller never set stores NULL.
    Exec(QStringLiteral("delete from kinds"));
    // Write without params: the unset placeholder must still run and store NULL, not fail.
    getDB().Write(QStringLiteral("insert into kinds values (:unset)"));
    EXPECT_EQ(Value(QStringLiteral("select typeof(a) from kinds")), QStringLiteral("null"));
    EXPECT_TRUE(FLogLines.isEmpty());
}

TEST_F(TaskDbTest, ExistingDatabaseIsLeftAsItWas)
{
    // The task is added before the schema is captured, so reopening must keep both the row and the
    // schema.
    const QString id = AddTask(QStringLiteral("kept"));
    const QString schema = Column(QStringLiteral("select sql from sqlite_master order by name")).join('|');
    // Dropping the connection makes the next query reconnect to the existing file rather than
    // create a new one.
    freeDB();
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks where taskid='%1'").arg(id)), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(Column(QStringLiteral("select sql from sqlite_master order by name")).join('|'), schema);
}

TEST_F(TaskDbTest, BlankStatementsRunNothing)
{
    // A comment-only statement counts as blank: SQLite has nothing to run.
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\r\n "), QStringLiteral("-- a comment")}) {
        EXPECT_NO_THROW(getDB().Write(blank));
        int rows = 0;
        EXPECT_NO_THROW(getDB().ForEachRow(blank, {}, [&](const TtasksRowView &) { ++rows; }));
        EXPECT_EQ(rows, 0);
    }
    EXPECT_TRUE(FLogLines.isEmpty());
}

TEST_F(TaskDbTest, ReadsGiveTheRowsForwardWithColumnsByIndexOrName)
{
    AddTask(QStringLiteral("one"));
    AddTask(QStringLiteral("two"));
    // Leading whitespace and upper-case keywords still make this a read; so does the WITH query on
    // the next line.
    EXPECT_EQ(Rows(QStringLiteral("  \n SELECT summary FROM tasks ORDER BY summary")),
              (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(Rows(QStringLiteral("with a as (select 1 as x) select x from a")), QStringList{QStringLiteral("1")});

    // Names without regard to case; a missing one the reader needs ends the read.
    int summary = -1;
    // The last callback receives the columns, and RequiredColumn matches names regardless of case:
    // "SUMMARY" finds index 1.
    getDB().ForEachRow(QStringLiteral("select taskid, summary from tasks"), {}, [](const TtasksRowView &) {},
                       [&](const TtasksRowView &columns) { summary = columns.RequiredColumn(QStringLiteral("SUMMARY")); });
    EXPECT_EQ(summary, 1);
    // A missing required column raises EDatabaseError with the column's name in the message.
    try {
        getDB().ForEachRow(QStringLiteral("select summary from tasks"), {}, [](const TtasksRowView &) {},
                           [](const TtasksRowView &columns) { columns.RequiredColumn(QStringLiteral("note")); });
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field 'note' not found"));
    }

    // Typed values as the stored ones read: NULL is empty, 0 and no date; a text that is no
    // number is 0; a stored date-time text is its local wall-clock time.
    struct Cell { const char *sql; const char *text; qlonglong integer; QDateTime dateTime; };
    // Each cell names a one-column select and what Text, Integer and DateTime must give for it.
    // Fractional seconds are dropped, so 14:30:05.250 reads as 14:30:05, and a bare date reads as
    // midnight.
    const Cell cells[] = {
        {"select null", "", 0, QDateTime()},
        {"select 'abc'", "abc", 0, QDateTime()},
        {"select '12'", "12", 12, QDateTime()},
        {"select '12abc'", "12abc", 0, QDateTime()},
        {"select 16711680", "16711680", 16711680, QDateTime()},
        {"select '2013-05-01 14:30:00'", "2013-05-01 14:30:00", 0, At(2013, 5, 1, 14, 30)},
        {"select '2013-05-01T14:30:05.250'", "2013-05-01T14:30:05.250", 0, At(2013, 5, 1, 14, 30, 5)},
        {"select '2013-05-01'", "2013-05-01", 0, At(2013, 5, 1, 0, 0)},
    };
    for (const Cell &c : cells) {
        SCOPED_TRACE(c.sql);
        int rows = 0;
        getDB().ForEachRow(QString::fromLatin1(c.sql), {}, [&](const TtasksRowView &row) {
            ++rows;
            // Only SQL NULL is null; an empty text or 0 would not be.
            EXPECT_EQ(row.IsNull(0), QByteArray(c.sql) == "select null");
            EXPECT_EQ(row.Text(0), QString::fromLatin1(c.text));
            EXPECT_EQ(row.Integer(0), c.integer);
            EXPECT_EQ(row.DateTime(0), c.dateTime);
        });
        // Each select must give exactly one row.
        EXPECT_EQ(rows, 1);
    }

    // A select given to Write runs and stores nothing, as any statement does.
    EXPECT_NO_THROW(getDB().Write(QStringLiteral("select summary from tasks")));
    EXPECT_TRUE(FLogLines.isEmpty());
}

// A failed read raises EDatabaseError that puts "The tasks could not be read:" before SQLite's own
// reason, and it logs one line.
TEST_F(TaskDbTest, AReadThatFailsIsLoggedAndRaisesWithSQLitesReason)
{
    int rows = 0;
    try {
        getDB().ForEachRow(QStringLiteral("select * from no_such_table"), {}, [&](const TtasksRowView &) { ++rows; });
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The tasks could not be read: no such table: no_such_table"));
    }
    // The statement fails before any row, so the callback never runs.
    EXPECT_EQ(rows, 0);
    ASSERT_EQ(FLogLines.size(), 1);
    EXPECT_TRUE(FLogLines[0].contains(QStringLiteral("(X) EtasksSQLError: no such table: no_such_table")));

    // What a callback raises passes as it is, unlogged: it is the reader's, not the statement's.
    EXPECT_THROW(getDB().ForEachRow(QStringLiteral("select 1"), {}, [](const TtasksRowView &) { throw EtasksSQLError("mine"); }),
                 EtasksSQLError);
    // The log still has one line: an exception from the callback passes through unlogged.
    EXPECT_EQ(FLogLines.size(), 1);
}

// A read that passes through the file takes a small page cache only while it runs: the writes
// after it (a pool of thousands of lines) find the connection's own again, also after a read that
// failed or whose reader raised.
TEST_F(TaskDbTest, APassingReadTakesASmallCacheOnlyWhileItRuns)
{
    AddTask(QStringLiteral("one"));
    AddTask(QStringLiteral("two"));
    // cache_size may be negative (a size in KiB) or positive (a count of pages), so the values are
    // compared by absolute value.
    const QString cacheSize = QStringLiteral("pragma cache_size");
    const QString own = Value(cacheSize);
    QStringList rows, during;
    getDB().ForEachRowPassing(QStringLiteral("select summary from tasks order by summary"), {}, [&](const TtasksRowView &row) {
        rows << row.Text(0);
        during << Value(cacheSize);
    });
    EXPECT_EQ(rows, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    ASSERT_EQ(during.size(), 2);
    // Two rows give two samples; the first must be smaller than the connection's own size.
    EXPECT_LT(std::abs(during[0].toInt()), std::abs(own.toInt())) << during[0].toStdString() << " " << own.toStdString();
    EXPECT_EQ(Value(cacheSize), own);

    // The own size must come back when the callback throws and also when the statement itself
    // fails.
    EXPECT_THROW(getDB().ForEachRowPassing(QStringLiteral("select 1"), {},
                                           [](const TtasksRowView &) { throw EtasksSQLError("mine"); }),
                 EtasksSQLError);
    EXPECT_EQ(Value(cacheSize), own);
    EXPECT_THROW(getDB().ForEachRowPassing(QStringLiteral("select * from no_such_table"), {}, [](const TtasksRowView &) {}),
                 EDatabaseError);
    EXPECT_EQ(Value(cacheSize), own);
}

TEST_F(TaskDbTest, FailingInsertIsLoggedOnceRaisesAndStoresNothing)
{
    // Inserting a second task with this id breaks the unique key on taskid.
    const QString id = AddTask(QStringLiteral("first"));
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    params.SetParam(QStringLiteral("summary"), QStringLiteral("second"));
    try {
        // Write raises EtasksSQLError whose message starts with SQLite's reason, unlike reads,
        // which raise EDatabaseError.
        getDB().Write(QStringLiteral("insert into tasks (taskid, summary) values (:taskid, :summary)"), params);
        ADD_FAILURE() << "no error";
    } catch (const EtasksSQLError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("UNIQUE constraint failed"))) << e.Message().toStdString();
    }
    // The failed insert leaves only the first task in the table.
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks")), QStringList{QStringLiteral("first")});
    ASSERT_EQ(FLogLines.size(), 1);
    // The "] (X)" marks the error level after the line's bracketed prefix.
    EXPECT_TRUE(FLogLines[0].contains(QStringLiteral("] (X) EtasksSQLError: UNIQUE constraint failed")));
    // The file holds the same line.
    QFile log(DataPath(QStringLiteral("vrila.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // vrila.log in the data folder holds the same line; trimmed drops the final line break.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed(), FLogLines[0]);
}

// The second row of the union breaks the unique key after 2 was inserted, so a rollback is the
// only reason 2 is missing.
TEST_F(TaskDbTest, FailedStatementRollsBackItsTransaction)
{
    // A statement that fails half-way leaves nothing behind.
    Exec(QStringLiteral("create table t(a unique)"));
    Exec(QStringLiteral("insert into t values (1)"));
    EXPECT_THROW(Exec(QStringLiteral("insert into t select 2 union all select 1")), EtasksSQLError);
    EXPECT_EQ(Column(QStringLiteral("select a from t order by a")), QStringList{QStringLiteral("1")});
    // And the next statement runs in a fresh transaction of its own.
    Exec(QStringLiteral("insert into t values (3)"));
    EXPECT_EQ(Column(QStringLiteral("select a from t order by a")), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
}

// ExecSQL does not raise on SQL errors: a failing statement is tried three times, one log line
// each, and a good one adds none.
TEST_F(TaskDbTest, ExecSqlTriesThreeTimesThenGoesOn)
{
    getDB().ExecSQL(QStringLiteral("insert into no_such_table values (1)"));
    EXPECT_EQ(FLogLines.size(), 3);
    getDB().ExecSQL(QStringLiteral("create table ok(a)"));
    EXPECT_EQ(FLogLines.size(), 3);
}

TEST_F(TaskDbTest, WithoutLogFailuresBehaveTheSameAndWriteNothing)
{
    // With the log freed and its file removed, no failure below may create vrila.log again.
    freeLog();
    QFile::remove(DataPath(QStringLiteral("vrila.log")));
    getDB().ExecSQL(QStringLiteral("insert into no_such_table values (1)"));
    EXPECT_THROW(Rows(QStringLiteral("select * from no_such_table")), EDatabaseError);
    // Exec raises EtasksSQLError here, while ExecSQL above returned quietly.
    EXPECT_THROW(Exec(QStringLiteral("insert into no_such_table values (1)")), EtasksSQLError);
    EXPECT_FALSE(QFile::exists(DataPath(QStringLiteral("vrila.log"))));
}

// A log whose path is a folder cannot write its file, but FLogLines still records the line and the
// statement raises only its own error.
TEST_F(TaskDbTest, UnwritableLogNeverFailsTheStatement)
{
    // The log's path is a folder: nothing can be appended, and nothing is raised.
    TtasksLog *log = LogTo(DataPath());
    EXPECT_THROW(Rows(QStringLiteral("select * from no_such_table")), EDatabaseError);
    EXPECT_EQ(FLogLines.size(), 1);
    Exec(QStringLiteral("create table still_works(a)"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from still_works")), QStringLiteral("0"));

    // Above level 4 errors are not logged at all.
    log->Level = 5;
    EXPECT_THROW(Rows(QStringLiteral("select * from no_such_table")), EDatabaseError);
    EXPECT_EQ(FLogLines.size(), 1);
}

TEST_F(TaskDbTest, ParametersBindTextIntegersDatesAndNull)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("tagid"), QStringLiteral("T1"));
    // Quotes, a semicolon and non-ASCII text are bound as data, so they are stored exactly as
    // given.
    params.SetParam(QStringLiteral("title"), QStringLiteral("it's; \"quoted\" – ünï"));
    params.SetParam(QStringLiteral("color"), 16711680);
    // SetDateTimeParam stores the wall-clock time as "yyyy-MM-dd HH:mm:ss" text.
    params.SetDateTimeParam(QStringLiteral("createddt"), At(2013, 5, 1, 14, 30));
    getDB().Write(QStringLiteral("insert into tags (tagid, title, color, createddt) values (:tagid, :title, :color, :createddt)"),
                  params);
    EXPECT_EQ(Value(QStringLiteral("select title from tags")), QStringLiteral("it's; \"quoted\" – ünï"));
    EXPECT_EQ(Value(QStringLiteral("select typeof(color) || ':' || color from tags")), QStringLiteral("integer:16711680"));
    EXPECT_EQ(Value(QStringLiteral("select createddt from tags")), QStringLiteral("2013-05-01 14:30:00"));

    params.ClearParams();
    params.SetParam(QStringLiteral("tagid"), QStringLiteral("T1"));
    // A null QDateTime stores NULL, and reading it back gives a null date-time.
    params.SetDateTimeParam(QStringLiteral("createddt"), QDateTime());
    getDB().Write(QStringLiteral("update tags set createddt=:createddt where tagid=:tagid"), params);
    EXPECT_EQ(Value(QStringLiteral("select createddt from tags")), QStringLiteral("NULL"));
    int rows = 0;
    getDB().ForEachRow(QStringLiteral("select createddt, image from tags"), {}, [&](const TtasksRowView &row) {
        ++rows;
        EXPECT_TRUE(row.DateTime(0).isNull());
        // The image column was never set, so it is NULL and reads as 0.
        EXPECT_EQ(row.Integer(1), 0);
    });
    EXPECT_EQ(rows, 1);
}

TEST_F(TaskDbTest, CreatedIsUtcWhileDueKeepsLocalTime)
{
    const QByteArray oldTz = qgetenv("TZ");
    // In the POSIX-style Etc names the sign is inverted: Etc/GMT-2 is two hours ahead of UTC.
    qputenv("TZ", "Etc/GMT-2"); // two hours ahead of UTC
    tzset();
    const QDateTime localNow = QDateTime::currentDateTime();
    const QDateTime due(localNow.date(), QTime(14, 30));
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), QStringLiteral("TZTASKaaaaaaaaaa"));
    params.SetParam(QStringLiteral("summary"), QStringLiteral("tz"));
    params.SetParam(QStringLiteral("note"), QString());
    params.SetDateTimeParam(QStringLiteral("duedt"), due);
    // SQLite's datetime("now") gives UTC, while duedt is bound from local wall-clock time.
    getDB().Write(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt) values (:taskid, :summary, "
                                 ":note, datetime(\"now\"), :duedt)"),
                  params);
    const QDateTime created = DbTextToDateTime(Value(QStringLiteral("select createddt from tasks")));
    const QString dueText = Value(QStringLiteral("select duedt from tasks"));
    // TZ is restored before the checks, so the zone is back even when an expectation fails.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
    // At 10:00 local this is 08:00: the created time is two hours behind the local clock.
    EXPECT_LE(std::abs(created.secsTo(localNow) - 7200), 5);
    EXPECT_EQ(dueText, due.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 14:30:00"));
}

TEST_F(TaskDbTest, UnopenableDatabaseRaisesWithThePathAndRetries)
{
    // A plain file named blocker means the folder blocker/sub cannot be created.
    QFile blocker(AppData() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // %APPDATA% becomes AppData() and the backslashes become slashes, as the expected path shows.
    getDB().SetFile(QStringLiteral("%APPDATA%\\blocker\\sub\\tasks.db"));
    const QString expected = AppData() + QStringLiteral("/blocker/sub/tasks.db");
    // Both attempts fail with the same message: a failed connect is tried again each time, not
    // remembered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            getDB().Connect();
            FAIL() << "no error";
        } catch (const EqorError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot connect to database file \"%1\"").arg(expected));
        }
    }
    // ExecSQL raises when it cannot connect, unlike the SQL errors it only logs.
    EXPECT_THROW(getDB().ExecSQL(QStringLiteral("select 1")), EqorError);
    // Once the path works, the next use connects.
    ASSERT_TRUE(QFile::remove(AppData() + QStringLiteral("/blocker")));
    // Once blocker is a folder, the path can be created and the next statement connects.
    ASSERT_TRUE(QDir().mkdir(AppData() + QStringLiteral("/blocker")));
    EXPECT_NO_THROW(Exec(QStringLiteral("insert into tasks (taskid) values ('kept')")));
    EXPECT_TRUE(getDB().IsConnected());
    EXPECT_TRUE(QFileInfo::exists(expected));
}

TEST_F(TaskDbTest, TasksAlwaysLiveInAFileOnDisk)
{
    // An empty setting means the default file.
    for (const QString &empty : {QString(), QStringLiteral("  ")}) {
        freeDB();
        QFile::remove(DataPath(QStringLiteral("tasks.db")));
        getDB().SetFile(empty);
        Exec(QStringLiteral("insert into tasks (taskid) values ('kept')"));
        EXPECT_TRUE(QFileInfo::exists(DataPath(QStringLiteral("tasks.db")))) << empty.toStdString();
    }
    // What SQLite would keep in memory only is refused, never used.
    for (const QString &memory : {QStringLiteral(":memory:"), QStringLiteral("file::memory:"),
                                  QStringLiteral("file:tasks?mode=memory&cache=shared")}) {
        freeDB();
        getDB().SetFile(memory);
        try {
            getDB().Connect();
            ADD_FAILURE() << "used " << memory.toStdString();
        } catch (const EqorError &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot connect to database file"))) << e.Message().toStdString();
        }
        EXPECT_FALSE(getDB().IsConnected());
    }
}

TEST_F(TaskDbTest, LockIsReentrantAcrossThreads)
{
    // The lock is taken twice on this thread; a non-recursive mutex would deadlock here.
    std::lock_guard outer(DBLock());
    std::lock_guard inner(DBLock()); // same thread again
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        // While this thread holds the lock, try_lock from another thread must fail; should it
        // succeed, it is released at once so it is not left held.
        acquired = DBLock().try_lock();
        if (acquired)
            DBLock().unlock();
    });
    other.join();
    EXPECT_FALSE(acquired);
}
