/*
 * Tests how selected tasks become report rows. The fixture keeps a map of tasks and a tag
 * checklist. From them it builds a TtasksSelectedTasksSource out of a list of ids, a lookup into
 * the map and a converter from tag ids to titles. ReadReportRows walks that source, and the tests
 * check row order, the texts printed for missing times, ids that have no task, and the cursor
 * methods that step over the ids and answer field names.
 */
#include "tasks_report_rows.h"

#include "tasks_tags_view.h"
#include "tasks_tasks.h"
#include "test_support.h"

#include <QTreeView>
#include <map>

namespace {

class ReportRowsTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        // Three tags are registered, and one of them is never referenced by a task. B carries two
        // tag ids and a finish time, while A has a due time and a note, so each printed field is
        // seen both filled and empty.
        DataFolderTest::SetUp();
        FTags = std::make_shared<TtasksTagsChecklist>(&FTree);
        FTags->AddTag("WWWWWWWWWWWWWWWW")->title = "work";
        FTags->AddTag("HHHHHHHHHHHHHHHH")->title = "Home";
        FTags->AddTag("XXXXXXXXXXXXXXXX")->title = "unused";

        Task("A", "Task A", At(2013, 8, 20, 18, 28, 5), false).Note = QStringLiteral("note of A");
        Task("B", "Task B", QDateTime(), true).TagIds = QStringLiteral("WWWWWWWWWWWWWWWW,HHHHHHHHHHHHHHHH");
        FTasks["B"].Finished = At(2013, 8, 21, 9, 0);
    }

    TtasksTask &Task(const QString &id, const QString &summary, const QDateTime &due, bool done)
    {
        // operator[] creates the entry on first use. The returned reference stays valid when later
        // tasks are inserted, because std::map never moves its nodes.
        TtasksTask &task = FTasks[id];
        task.Id = id;
        task.Summary = summary;
        task.Due = due;
        task.SetDone(done);
        return task;
    }

    TtasksSelectedTasksSource Source(const QStringList &ids)
    {
        return TtasksSelectedTasksSource(
            ids,
            [this](const QString &id) -> const TtasksTask * {
                // An id with no task yields nullptr, which the source has to skip.
                auto found = FTasks.find(id);
                return found == FTasks.end() ? nullptr : &found->second;
            },
            [this](const QString &tagIds) { return FTags->TagIdsToTitles(tagIds); });
    }

    QTreeView FTree;
    ItasksTagsControlerRef FTags;
    std::map<QString, TtasksTask> FTasks;
};

} // namespace

TEST_F(ReportRowsTest, RowsFollowTheSelectionOrderAndShowWhatEachBandPrints)
{
    auto source = Source({"B", "A"});
    const QVector<TtasksReportRow> rows = ReadReportRows(source);
    ASSERT_EQ(rows.size(), 2);

    EXPECT_EQ(rows[0].title, "Task B");
    EXPECT_TRUE(rows[0].done);
    // A null due, created or finished time prints as a fixed phrase, and set times print in the
    // month/day/two-digit-year form seen below.
    EXPECT_EQ(rows[0].duedatetime, "unplanned");
    // Tag titles come back sorted, Home before work, not in the order the ids were stored.
    EXPECT_EQ(rows[0].tags, "Home,work");
    EXPECT_EQ(rows[0].createddatetime, "created time unknown");
    EXPECT_EQ(rows[0].finisheddatetime, "8/21/13 9:00:00 AM");

    EXPECT_EQ(rows[1].title, "Task A");
    EXPECT_FALSE(rows[1].done);
    EXPECT_EQ(rows[1].description, "note of A");
    EXPECT_EQ(rows[1].duedatetime, "8/20/13 6:28:05 PM");
    EXPECT_EQ(rows[1].tags, "");
    EXPECT_EQ(rows[1].finisheddatetime, "not done yet");
}

TEST_F(ReportRowsTest, NoSelectionAndVanishedTasksGiveNoRows)
{
    auto none = Source({});
    EXPECT_TRUE(ReadReportRows(none).isEmpty());
    // The id with no task is dropped without leaving a gap, so the only row is at index 0.
    auto gone = Source({"gone", "A"});
    const auto rows = ReadReportRows(gone);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, "Task A");
}

TEST_F(ReportRowsTest, CursorMovesOverTheIdsAndAnswersOnlyItsOwnFieldNames)
{
    auto source = Source({"B", "A"});
    source.frxDSSelectedTasksFirst();
    source.frxDSSelectedTasksNext();
    EXPECT_FALSE(source.frxDSSelectedTasksCheckEOF());
    // GetValue writes into value only for a name it answers, so each read starts from a sentinel
    // that shows whether anything was written.
    QVariant value("untouched");
    source.frxDSSelectedTasksGetValue("title", value);
    EXPECT_EQ(value.toString(), "Task A");
    source.frxDSSelectedTasksPrior();
    value = "untouched";
    source.frxDSSelectedTasksGetValue("title", value);
    EXPECT_EQ(value.toString(), "Task B"); // back on the first row

    // Field names match case-sensitively, and "id" is not one of them, so all three names leave
    // the sentinel in place.
    for (const QString name : {"id", "Title", "nosuchfield"}) {
        QVariant kept("untouched");
        source.frxDSSelectedTasksGetValue(name, kept);
        EXPECT_EQ(kept.toString(), "untouched") << name.toStdString();
    }
    // From the first row, two steps pass the second and last id, which puts the cursor at the end.
    source.frxDSSelectedTasksNext();
    source.frxDSSelectedTasksNext();
    EXPECT_TRUE(source.frxDSSelectedTasksCheckEOF());
}
