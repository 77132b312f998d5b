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

class TaskDbTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        getSettings();
    }
    std::unique_ptr<TtasksQuery> Run(const QString &sql)
    {
        auto query = getDB().NewQuery();
        getDB().RunQuery(sql, query.get());
        return query;
    }
};

TEST_F(TaskDbTest, FirstUseCreatesTheFileWithTablesAndIndexes)
{
    const QString file = DataPath(QStringLiteral("tasks.db"));
    QFile::remove(file);
    EXPECT_EQ(Column(QStringLiteral("select name from sqlite_master order by name")),
              (QStringList{QStringLiteral("i_tags_tasks_taskid"), QStringLiteral("i_tasks_duedt"),
                           QStringLiteral("i_tasks_finisheddt"), QStringLiteral("i_tasks_id"), QStringLiteral("sqlite_autoindex_tags_1"),
                           QStringLiteral("sqlite_autoindex_tags_tasks_1"), QStringLiteral("sqlite_autoindex_tasks_1"),
                           QStringLiteral("tags"), QStringLiteral("tags_tasks"), QStringLiteral("tasks")}));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(FLogLines.isEmpty());
}

// The forward-only reader binds its own parameters: a value must mean to it what it means to
// RunQuery, a null text as NULL above all.
TEST_F(TaskDbTest, ForEachRowBindsParametersAsRunQueryDoes)
{
    const QVariant values[] = {QVariant(), QVariant(QString()), QVariant(QStringLiteral("")), QVariant(QStringLiteral("t\u00e4")),
                               QVariant(7), QVariant(qint64(1) << 40), QVariant(2.5), QVariant(true),
                               QVariant(QByteArray("\x01\x02", 2))};
    const QString statement = QStringLiteral("select typeof(:p) || '/' || quote(:p) as shown");
    for (const QVariant &value : values) {
        auto query = getDB().NewQuery();
        query->SetParam(QStringLiteral("p"), value);
        getDB().RunQuery(statement, query.get());
        ASSERT_TRUE(query->Active());
        const QString expected = query->FieldAsString(QStringLiteral("shown"));
        QString read;
        EXPECT_TRUE(getDB().ForEachRow(statement, query.get(), [&](const TtasksRowView &row) { read = row.Text(0); }));
        EXPECT_EQ(read, expected) << value.typeName() << " " << value.toString().toStdString();
    }
}

TEST_F(TaskDbTest, ExistingDatabaseIsLeftAsItWas)
{
    const QString id = AddTask(QStringLiteral("kept"));
    const QString schema = Column(QStringLiteral("select sql from sqlite_master order by name")).join('|');
    freeDB();
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks where taskid='%1'").arg(id)), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(Column(QStringLiteral("select sql from sqlite_master order by name")).join('|'), schema);
}

TEST_F(TaskDbTest, RunQueryIgnoresBlankStatementsAndMissingQuery)
{
    auto query = getDB().NewQuery();
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\r\n ")}) {
        getDB().RunQuery(blank, query.get());
        EXPECT_FALSE(query->Active());
    }
    getDB().RunQuery(QStringLiteral("select 1"), nullptr);
    EXPECT_TRUE(FLogLines.isEmpty());
}

TEST_F(TaskDbTest, SelectIsOpenedAndOtherStatementsExecuted)
{
    AddTask(QStringLiteral("one"));
    AddTask(QStringLiteral("two"));
    auto query = Run(QStringLiteral("  \n SELECT summary FROM tasks ORDER BY summary"));
    ASSERT_TRUE(query->Active());
    EXPECT_EQ(query->RecordCount(), 2);
    EXPECT_EQ(query->FieldAsString(QStringLiteral("SUMMARY")), QStringLiteral("one"));

    struct Case { const char *sql; bool select; };
    const Case cases[] = {
        {"select * from tasks", true}, {"  SELECT 1", true}, {"show tables", true}, {"Describe x", true},
        {"explain select 1", true}, {"select * into outfile 'x' from t", false}, {"select 'OutFile'", false},
        {"insert into t values (1)", false}, {"-- c\nselect 1", false}, {"with a as (select 1) select * from a", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSelectStatement(QString::fromLatin1(c.sql)), c.select) << c.sql;
    // A select with "outfile" in it is executed, so it gives no rows to read.
    auto executed = Run(QStringLiteral("select 'outfile' as a"));
    EXPECT_FALSE(executed->Active());
}

TEST_F(TaskDbTest, ReadingAQueryThatDidNotOpenRaises)
{
    auto query = Run(QStringLiteral("select * from no_such_table"));
    EXPECT_FALSE(query->Active());
    EXPECT_THROW(query->First(), EDatabaseError);
    EXPECT_THROW(query->FieldAsString(QStringLiteral("a")), EDatabaseError);
    ASSERT_EQ(FLogLines.size(), 1);
    EXPECT_TRUE(FLogLines[0].contains(QStringLiteral("(X) EtasksSQLError: no such table: no_such_table")));
}

TEST_F(TaskDbTest, FailingInsertIsLoggedOnceAndStoresNothing)
{
    const QString id = AddTask(QStringLiteral("first"));
    auto query = getDB().NewQuery();
    query->SetParam(QStringLiteral("taskid"), id);
    query->SetParam(QStringLiteral("summary"), QStringLiteral("second"));
    getDB().RunQuery(QStringLiteral("insert into tasks (taskid, summary) values (:taskid, :summary)"), query.get());
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks")), QStringList{QStringLiteral("first")});
    ASSERT_EQ(FLogLines.size(), 1);
    EXPECT_TRUE(FLogLines[0].contains(QStringLiteral("] (X) EtasksSQLError: UNIQUE constraint failed")));
    // The file holds the same line.
    QFile log(DataPath(QStringLiteral("vrila.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed(), FLogLines[0]);
}

TEST_F(TaskDbTest, FailedStatementRollsBackItsTransaction)
{
    // A statement that fails half-way leaves nothing behind.
    Exec(QStringLiteral("create table t(a unique)"));
    Exec(QStringLiteral("insert into t values (1)"));
    Exec(QStringLiteral("insert into t select 2 union all select 1"));
    EXPECT_EQ(Column(QStringLiteral("select a from t order by a")), QStringList{QStringLiteral("1")});
    // And the next statement runs in a fresh transaction of its own.
    Exec(QStringLiteral("insert into t values (3)"));
    EXPECT_EQ(Column(QStringLiteral("select a from t order by a")), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
}

TEST_F(TaskDbTest, ExecSqlTriesThreeTimesThenGoesOn)
{
    getDB().ExecSQL(QStringLiteral("insert into no_such_table values (1)"));
    EXPECT_EQ(FLogLines.size(), 3);
    getDB().ExecSQL(QStringLiteral("create table ok(a)"));
    EXPECT_EQ(FLogLines.size(), 3);
}

TEST_F(TaskDbTest, WithoutLogFailuresBehaveTheSameAndWriteNothing)
{
    freeLog();
    QFile::remove(DataPath(QStringLiteral("vrila.log")));
    getDB().ExecSQL(QStringLiteral("insert into no_such_table values (1)"));
    auto query = Run(QStringLiteral("select * from no_such_table"));
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(QFile::exists(DataPath(QStringLiteral("vrila.log"))));
}

TEST_F(TaskDbTest, UnwritableLogNeverFailsTheStatement)
{
    // The log's path is a folder: nothing can be appended, and nothing is raised.
    TtasksLog *log = LogTo(DataPath());
    auto query = Run(QStringLiteral("select * from no_such_table"));
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(FLogLines.size(), 1);
    Exec(QStringLiteral("create table still_works(a)"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from still_works")), QStringLiteral("0"));

    // Above level 4 errors are not logged at all.
    log->Level = 5;
    Run(QStringLiteral("select * from no_such_table"));
    EXPECT_EQ(FLogLines.size(), 1);
}

TEST_F(TaskDbTest, ParametersBindTextIntegersDatesAndNull)
{
    auto query = getDB().NewQuery();
    query->SetParam(QStringLiteral("tagid"), QStringLiteral("T1"));
    query->SetParam(QStringLiteral("title"), QStringLiteral("it's; \"quoted\" – ünï"));
    query->SetParam(QStringLiteral("color"), 16711680);
    query->SetDateTimeParam(QStringLiteral("createddt"), At(2013, 5, 1, 14, 30));
    getDB().RunQuery(QStringLiteral("insert into tags (tagid, title, color, createddt) values (:tagid, :title, :color, :createddt)"),
                     query.get());
    EXPECT_EQ(Value(QStringLiteral("select title from tags")), QStringLiteral("it's; \"quoted\" – ünï"));
    EXPECT_EQ(Value(QStringLiteral("select typeof(color) || ':' || color from tags")), QStringLiteral("integer:16711680"));
    EXPECT_EQ(Value(QStringLiteral("select createddt from tags")), QStringLiteral("2013-05-01 14:30:00"));

    query->ClearParams();
    query->SetParam(QStringLiteral("tagid"), QStringLiteral("T1"));
    query->SetDateTimeParam(QStringLiteral("createddt"), QDateTime());
    getDB().RunQuery(QStringLiteral("update tags set createddt=:createddt where tagid=:tagid"), query.get());
    EXPECT_EQ(Value(QStringLiteral("select createddt from tags")), QStringLiteral("NULL"));
    auto read = getDB().NewQuery();
    getDB().RunQuery(QStringLiteral("select * from tags"), read.get());
    EXPECT_TRUE(read->FieldAsDateTime(QStringLiteral("createddt")).isNull());
    EXPECT_EQ(read->FieldAsInteger(QStringLiteral("image")), 0);
}

TEST_F(TaskDbTest, CreatedIsUtcWhileDueKeepsLocalTime)
{
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Etc/GMT-2"); // two hours ahead of UTC
    tzset();
    const QDateTime localNow = QDateTime::currentDateTime();
    const QDateTime due(localNow.date(), QTime(14, 30));
    auto query = getDB().NewQuery();
    query->SetParam(QStringLiteral("taskid"), QStringLiteral("TZTASKaaaaaaaaaa"));
    query->SetParam(QStringLiteral("summary"), QStringLiteral("tz"));
    query->SetParam(QStringLiteral("note"), QString());
    query->SetDateTimeParam(QStringLiteral("duedt"), due);
    getDB().RunQuery(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt) values (:taskid, :summary, "
                                    ":note, datetime(\"now\"), :duedt)"),
                     query.get());
    const QDateTime created = DbTextToDateTime(Value(QStringLiteral("select createddt from tasks")));
    const QString dueText = Value(QStringLiteral("select duedt from tasks"));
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
    QFile blocker(AppData() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    tasks::db_file = QStringLiteral("%APPDATA%\\blocker\\sub\\tasks.db");
    const QString expected = AppData() + QStringLiteral("/blocker/sub/tasks.db");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            getDB().NewQuery();
            FAIL() << "no error";
        } catch (const EqorError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot connect to database file \"%1\"").arg(expected));
        }
    }
    EXPECT_THROW(getDB().ExecSQL(QStringLiteral("select 1")), EqorError);
    // Once the path works, the next use connects.
    tasks::db_file = QStringLiteral("%APPDATA%\\VRILA\\tasks.db");
    EXPECT_NO_THROW(getDB().NewQuery());
    EXPECT_TRUE(getDB().IsConnected());
}

TEST_F(TaskDbTest, TasksAlwaysLiveInAFileOnDisk)
{
    // An empty setting means the default file.
    for (const QString &empty : {QString(), QStringLiteral("  ")}) {
        freeDB();
        QFile::remove(DataPath(QStringLiteral("tasks.db")));
        tasks::db_file = empty;
        Exec(QStringLiteral("insert into tasks (taskid) values ('kept')"));
        EXPECT_TRUE(QFileInfo::exists(DataPath(QStringLiteral("tasks.db")))) << empty.toStdString();
    }
    // What SQLite would keep in memory only is refused, never used.
    for (const QString &memory : {QStringLiteral(":memory:"), QStringLiteral("file::memory:"),
                                  QStringLiteral("file:tasks?mode=memory&cache=shared")}) {
        freeDB();
        tasks::db_file = memory;
        try {
            getDB().NewQuery();
            ADD_FAILURE() << "used " << memory.toStdString();
        } catch (const EqorError &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot connect to database file"))) << e.Message().toStdString();
        }
        EXPECT_FALSE(getDB().IsConnected());
    }
}

TEST_F(TaskDbTest, LockIsReentrantAcrossThreads)
{
    std::lock_guard outer(DBLock());
    std::lock_guard inner(DBLock()); // same thread again
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        acquired = DBLock().try_lock();
        if (acquired)
            DBLock().unlock();
    });
    other.join();
    EXPECT_FALSE(acquired);
}
