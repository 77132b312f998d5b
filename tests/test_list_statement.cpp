// The list statement finds today's finished tasks by a text range so that an index can answer it,
// and takes the tag ids from an index on the links. These tests hold it to the rows, the order and
// the tag lists that the statement it replaced gives on a database made before the indexes.
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// The list statement as the program ran it before, word for word.
const QString PreviousListStatement = QStringLiteral(
    "select ts.*, group_concat(tt.tagid) as tagsids from tasks ts left join tags_tasks tt on ts.taskid=tt.taskid "
    "where ts.finisheddt isnull or date(ts.finisheddt)=:today group by ts.taskid  order by case when ts.finisheddt "
    "is null then 0 else 1 end, ts.finisheddt asc, case when ts.duedt is null then 1 else 0 end, ts.duedt asc, case "
    "when ts.createddt is null then 1 else 0 end, ts.createddt desc");

// One row as text, NULL kept apart from the empty text.
using Rows = QList<QStringList>;

QString Cell(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("<NULL>") : value.toString();
}

// Every shape a date-time takes in the tasks table: the program's own form, SQLite's
// datetime("now"), a bound QDateTime's ISO form with "T" and with milliseconds, midnight and the
// last second of the day.
QString DateTimeShape(QRandomGenerator &random, const QDate &day)
{
    const QTime any = QTime(0, 0).addSecs(static_cast<int>(random.bounded(86400)));
    switch (random.bounded(7)) {
    case 0:
        return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    case 1:
        return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    case 2:
        return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + any.toString(QStringLiteral("HH:mm:ss"));
    case 3:
        return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T')
               + any.addMSecs(static_cast<int>(random.bounded(1000))).toString(QStringLiteral("HH:mm:ss.zzz"));
    case 4:
        return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000");
    default:
        return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + any.toString(QStringLiteral("HH:mm:ss"));
    }
}

class ListStatementTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        getSettings();
    }

    // A database made by the five schema statements alone, as every database before the indexes was.
    void MakeDatabase(const QString &path, quint32 seed, const QList<QDate> &days)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            for (const char *statement : SchemaStatements)
                ASSERT_TRUE(query.exec(QString::fromLatin1(statement))) << query.lastError().text().toStdString();
            ASSERT_TRUE(db.transaction());
            QRandomGenerator random(seed);
            QStringList tags;
            for (int i = 0; i < 6; ++i)
                tags << NewId();
            auto pickDay = [&] { return days[static_cast<int>(random.bounded(days.size()))]; };
            // Few distinct values, so that many rows tie on their sort keys.
            QStringList dues, created;
            for (int i = 0; i < 8; ++i) {
                dues << DateTimeShape(random, pickDay());
                created << DateTimeShape(random, pickDay());
            }
            for (int i = 0; i < 400; ++i) {
                const QString id = NewId();
                QSqlQuery insert(db);
                insert.prepare(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) "
                                              "values (:taskid, :summary, :note, :createddt, :duedt, :finisheddt)"));
                const QVariant null(QMetaType::fromType<QString>());
                insert.bindValue(QStringLiteral(":taskid"), id);
                insert.bindValue(QStringLiteral(":summary"), QStringLiteral("task %1").arg(i));
                insert.bindValue(QStringLiteral(":note"), i % 3 ? null : QVariant(QStringLiteral("note\nline")));
                insert.bindValue(QStringLiteral(":createddt"), random.bounded(5) ? QVariant(created[random.bounded(8)]) : null);
                insert.bindValue(QStringLiteral(":duedt"), random.bounded(4) ? QVariant(dues[random.bounded(8)]) : null);
                insert.bindValue(QStringLiteral(":finisheddt"), random.bounded(3) ? QVariant(DateTimeShape(random, pickDay())) : null);
                ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
                // 0 to 3 tags, linked in an order that is not their id order.
                QStringList mine = tags;
                for (int k = static_cast<int>(mine.size()) - 1; k > 0; --k)
                    mine.swapItemsAt(k, static_cast<int>(random.bounded(k + 1)));
                for (int k = 0, n = static_cast<int>(random.bounded(4)); k < n; ++k)
                    ASSERT_TRUE(query.exec(QStringLiteral("insert into tags_tasks (taskid, tagid) values ('%1', '%2')").arg(id, mine[k])));
            }
            ASSERT_TRUE(db.commit());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    }

    Rows PreviousRows(const QString &path, const QDate &today)
    {
        Rows rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("previous"));
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            query.prepare(PreviousListStatement);
            query.bindValue(QStringLiteral(":today"), today.toString(QStringLiteral("yyyy-MM-dd")));
            EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
            while (query.next()) {
                QStringList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row << query.record().fieldName(i) + QLatin1Char('=') + Cell(query.value(i));
                rows << row;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("previous"));
        return rows;
    }

    // The rows as the window's list reads them.
    static Rows ListedRows(const QDate &today)
    {
        Rows rows;
        ForEachListedTask(
            getDB(), today,
            [&](const TtasksRowView &view) {
                QStringList row;
                for (int i = 0; i < view.ColumnCount(); ++i)
                    row << view.ColumnName(i) + QLatin1Char('=') + Cell(view.Value(i));
                rows << row;
            },
            {});
        return rows;
    }
};
} // namespace

TEST_F(ListStatementTest, GivesThePreviousRowsOrderAndTagListsOnGeneratedDatabases)
{
    // Days around month, leap-day and year ends; one "today" holds no finished task at all, and on
    // one every finished task lies in the future, as after a clock set back or an imported row.
    const QList<QDate> days{QDate(2023, 12, 31), QDate(2024, 1, 1), QDate(2024, 2, 28),
                            QDate(2024, 2, 29), QDate(2024, 3, 1), QDate(2024, 3, 2)};
    const QList<QDate> todays = days + QList<QDate>{QDate(2024, 6, 15), QDate(2023, 12, 30)};
    for (quint32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const QString listed = DataPath(QStringLiteral("tasks.db"));
        const QString previous = DataPath(QStringLiteral("previous.db"));
        freeDB();
        QFile::remove(listed);
        QFile::remove(previous);
        MakeDatabase(previous, seed, days);
        ASSERT_TRUE(QFile::copy(previous, listed));
        getDB().Connect(); // connecting adds the indexes to the copy

        int finishedSeen = 0, taggedSeen = 0;
        for (const QDate &today : todays) {
            SCOPED_TRACE(today.toString(Qt::ISODate).toStdString());
            const Rows expected = PreviousRows(previous, today);
            const Rows actual = ListedRows(today);
            ASSERT_EQ(actual.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i)
                ASSERT_EQ(actual[i].join(QLatin1Char('|')).toStdString(), expected[i].join(QLatin1Char('|')).toStdString())
                    << " row " << i;
            for (const QStringList &row : expected) {
                finishedSeen += !row[5].endsWith(QLatin1String("<NULL>"));
                taggedSeen += row[6].contains(QLatin1Char(','));
            }
        }
        // The data must reach the cases that matter, or the comparison proves nothing.
        EXPECT_GT(finishedSeen, 50);
        EXPECT_GT(taggedSeen, 50);
    }
}

TEST_F(ListStatementTest, ConnectingAddsTheIndexesToAnEarlierDatabaseAndTheListUsesThem)
{
    const QString path = DataPath(QStringLiteral("tasks.db"));
    freeDB();
    QFile::remove(path);
    MakeDatabase(path, 7, {QDate(2024, 3, 1)});
    EXPECT_EQ(Column(QStringLiteral("select name from sqlite_master where type='index' and name like 'i_%' order by name")),
              (QStringList{QStringLiteral("i_tags_tasks_taskid"), QStringLiteral("i_tasks_duedt"),
                           QStringLiteral("i_tasks_finisheddt"), QStringLiteral("i_tasks_id"), QStringLiteral("i_tasks_listed")}));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")).toInt(), 400); // as made

    // The plan, with the day bound as the program binds it: no scan of the whole table.
    TtasksParams params;
    params.SetParam(QStringLiteral("today"), QStringLiteral("2024-03-01"));
    params.SetParam(QStringLiteral("tomorrow"), QStringLiteral("2024-03-02"));
    QStringList plan;
    int detail = -1;
    getDB().ForEachRow(
        QStringLiteral("explain query plan ") + tasks::sql::SelectListedTasks, params,
        [&](const TtasksRowView &row) { plan << row.Text(detail); },
        [&](const TtasksRowView &columns) { detail = columns.RequiredColumn(QStringLiteral("detail")); });
    const QString text = plan.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QLatin1String("COVERING INDEX i_tags_tasks_taskid"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("SCAN ts"))) << text.toStdString();
    // Both halves of the condition, open and finished today, from the list's index alone: no visit
    // of the table, where the listed rows lie scattered among the finished ones.
    EXPECT_EQ(text.count(QLatin1String("SEARCH ts USING COVERING INDEX i_tasks_listed")), 2) << text.toStdString();
}

TEST_F(ListStatementTest, AnEarlierFileGetsTheListsIndexAtOpenAndOpensAgainUnchanged)
{
    const QString path = DataPath(QStringLiteral("tasks.db"));
    const QDate today(2024, 3, 1);
    freeDB();
    QFile::remove(path);
    MakeDatabase(path, 11, {today, today.addDays(-1)});
    auto schema = [this] { return Column(QStringLiteral("select type || ' ' || name || ': ' || sql from sqlite_master order by name")); };

    getDB().Connect();
    const QStringList upgraded = schema();
    // Every column of a task, so that the list never reads the table; led by what the list asks
    // for, then the id, so that the open tasks come in the order of the links' index.
    EXPECT_EQ(Column(QStringLiteral("select name from pragma_index_info('i_tasks_listed') order by seqno")),
              (QStringList{QStringLiteral("finisheddt"), QStringLiteral("taskid"), QStringLiteral("duedt"),
                           QStringLiteral("createddt"), QStringLiteral("summary"), QStringLiteral("note")}));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from pragma_table_info('tasks') where name not in "
                                   "(select name from pragma_index_info('i_tasks_listed'))")),
              QStringLiteral("0"));
    const Rows listed = ListedRows(today);
    EXPECT_GT(listed.size(), 100);

    // Opened again, by the next start and by a second connection while the first is open.
    freeDB();
    getDB().Connect();
    TtasksDB second;
    second.SetFile(path);
    second.Connect();
    EXPECT_TRUE(second.IsConnected());
    EXPECT_EQ(schema(), upgraded);
    EXPECT_EQ(ListedRows(today), listed);
    EXPECT_EQ(Value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    EXPECT_TRUE(FLogLines.isEmpty()) << FLogLines.join(QLatin1Char('\n')).toStdString();
}
