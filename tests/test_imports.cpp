#include "qor_clock.h"
#include "tasks_form_main.h"
#include "tasks_transfer.h"
#include "test_support_ui.h"

#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTest>

// Imports and the exports of other programs' formats as a person reaches them: the tray menu and the
// list's context menu, then the file dialog.
class ImportsTest : public UiTest
{
protected:
    // Runs the base fixture's setup first, then fixes the time and sets FUser for every import
    // test of this fixture.
    void SetUp() override
    {
        UiTest::SetUp();
        // With the clock stopped, every stamp an import or export writes is one known moment, so
        // the files and rows can be compared with literal text.
        StopClock(At(2026, 6, 10, 12, 0));
        FUser.Unattended = true;
    }

    // Opens the tray menu and clicks the named item.
    void ChooseFromTrayMenu(TfrmTaskList &form, const char *item)
    {
        // The tray menu is a child of the form, so it can be found and popped up without a system
        // tray being present.
        auto *menu = Find<QMenu>(form, "tray_popup");
        // The menu is popped up and must be exposed before its action geometry holds real
        // positions; the click below then lands where a person would click.
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction *action = Find<QAction>(*menu, item);
        // An item without text would show no label to click, so the test stops here rather than
        // clicking an empty slot.
        ASSERT_FALSE(action->text().isEmpty());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
};

// The cases run one after another on a single window, so each later case starts from the list the
// previous undo left behind.
TEST_F(ImportsTest, EachFormatImportsFromTheTrayMenuAndOneUndoTakesTheWholeImportBack)
{
    // This task exists before every case, so the row menu always has a row to open on for Undo,
    // and it is the only task left once each undo is done.
    AddTask(QStringLiteral("Already here"));
    const struct {
        const char *item;
        const char *file;
        QByteArray content;
        QStringList listed;
    } cases[] = {
        {"itTrayImportTodoTxt", "todo.txt", "Buy milk +Errands due:2026-06-11\nx 2026-06-10 2026-06-01 Paid rent @home\n",
         {"Buy milk", "Paid rent"}},
        {"itTrayImportICal", "tasks.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:one@peer\r\nSUMMARY:From a calendar\r\n"
         "CATEGORIES:Work\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         {"From a calendar"}},
        {"itTrayImportCSV", "tasks.csv",
         "\xEF\xBB\xBFtaskid;summary;note;createddt;duedt;finisheddt;tagsids\r\n"
         "CsvTaskAaaaaaaaa;From our export;;2026-06-01 10:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;",
         {"From our export"}},
    };
    TfrmTaskList form;
    form.show();
    for (const auto &c : cases) {
        WriteFile(DataPath(QString::fromLatin1(c.file)), c.content);
        // Cleared for each case, because exactly one message, the import's summary, is expected
        // per case.
        FUser.Shown.clear();
        FUser.SetNextFileName(DataPath(QString::fromLatin1(c.file)));
        ChooseFromTrayMenu(form, c.item);
        EXPECT_TRUE(FErrors.isEmpty()) << c.item << ": " << FErrors.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(FUser.Shown.size(), 1) << c.item;
        EXPECT_TRUE(FUser.Shown[0].contains(QStringLiteral("%1 new").arg(c.listed.size()))) << FUser.Shown[0].toStdString();
        for (const QString &summary : c.listed)
            EXPECT_GE(RowOfSummary(form, summary), 0) << c.item << ": " << summary.toStdString();

        // One Undo chosen from the row menu must take back every task the import added at once,
        // leaving only the task that was there before.
        ChooseFromRowMenu(form, QStringLiteral("Already here"), "itTreeUndo");
        EXPECT_EQ(ListedSummaries(form, true), QStringList{"Already here"}) << c.item;
    }
    EXPECT_TRUE(TabCaptions(form).join(QLatin1Char(',')).contains(QStringLiteral("Errands"))) << "the tag a file brought";
}

TEST_F(ImportsTest, AFileThatCannotBeReadIsNamedWithItsLineAndNothingIsImported)
{
    AddTask(QStringLiteral("Already here"));
    TfrmTaskList form;
    form.show();
    WriteFile(DataPath(QStringLiteral("bad.txt")), "fine\nalso fine\nbroken due:2026-02-31\n");
    FUser.SetNextFileName(DataPath(QStringLiteral("bad.txt")));
    ChooseFromTrayMenu(form, "itTrayImportTodoTxt");
    // Exactly one error and no summary message: a failing file is reported once, not line by line.
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("Nothing was imported"))) << FErrors[0].toStdString();
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("Line 3: "))) << FErrors[0].toStdString();
    EXPECT_EQ(ListedSummaries(form, true), QStringList{"Already here"});
    EXPECT_TRUE(FUser.Shown.isEmpty());

    // A cancelled file dialog does nothing at all.
    FUser.SetNextFileName(QString());
    // The empty name queued above stands for a cancelled dialog, so choosing the iCalendar import
    // must add no error and show no message.
    ChooseFromTrayMenu(form, "itTrayImportICal");
    EXPECT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FUser.Shown.isEmpty());
}

// The iCalendar export chosen from the row menu writes only the selected task; the exports in the
// tray menu write every task, the finished one from an earlier month too.
TEST_F(ImportsTest, TheListExportsItsSelectionAndTheTrayEveryTask)
{
    const QString alpha = AddTask(QStringLiteral("Alpha task"), At(2026, 6, 11, 9, 0));
    const QString beta = AddTask(QStringLiteral("Beta task"));
    const QString old = AddTask(QStringLiteral("Finished long ago"), QDateTime(), At(2026, 1, 2, 3, 4));
    TfrmTaskList form;
    form.show();
    ClickRow(form, QStringLiteral("Alpha task"));

    // The name has neither a folder nor an extension: the export appends ".ics" and writes into
    // the folder it offered, which the test reads back through FUser.OfferedFolders.
    FUser.SetNextFileName(QStringLiteral("selected")); // the extension comes from the format
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreeICalExport");
    const QByteArray selected = ReadFile(FUser.OfferedFolders.last() + QStringLiteral("/selected.ics"));
    // Tasks are told apart in the iCalendar file by their UID lines, which carry the task ids
    // returned by AddTask.
    EXPECT_TRUE(selected.contains("UID:" + alpha.toLatin1())) << selected.toStdString();
    EXPECT_FALSE(selected.contains("UID:" + beta.toLatin1()));

    FUser.SetNextFileName(DataPath(QStringLiteral("all.txt")));
    ChooseFromTrayMenu(form, "itTrayExportTodoTxt");
    const QByteArray all = ReadFile(DataPath(QStringLiteral("all.txt")));
    EXPECT_TRUE(all.contains("Alpha task due:2026-06-11\n")) << all.toStdString();
    EXPECT_TRUE(all.contains("Beta task\n"));
    // The task finished months earlier appears as a finished "x" line with its finish date, so the
    // tray export is not limited to the current day.
    EXPECT_TRUE(all.contains("x 2026-01-02 ")) << "finished tasks of earlier days too";

    FUser.SetNextFileName(DataPath(QStringLiteral("all.ics")));
    ChooseFromTrayMenu(form, "itTrayExportICal");
    // Three tasks, open and finished alike, give three VTODO blocks.
    EXPECT_EQ(ReadFile(DataPath(QStringLiteral("all.ics"))).count("BEGIN:VTODO"), 3);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
    (void)old;
}

// Once an import would add more new tags than NewTagsWithoutAsking, a question comes first: No
// leaves the list and the tabs as they were, while Yes imports the task and rebuilds the tabs with
// every new tag while keeping the current one.
TEST_F(ImportsTest, AnImportThatWouldMakeManyTagsAsksFirstAndTheTabsComeBackWhole)
{
    AddTask(QStringLiteral("Already here"));
    AddTag(QStringLiteral("Home"));
    TfrmTaskList form;
    form.show();
    QTabBar *tabs = GroupTabs(form);
    ASSERT_EQ(TabCaptions(form), (QStringList{"ALL", "Home"}));
    // Home is made the current tab so the test can check that it is still current after the tab
    // bar is rebuilt with the new tags.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);

    QByteArray line = "Sort the shed";
    QStringList boxes;
    // Five tags more than the limit: if the limit were 10, the line would carry "+Box100" up to
    // "+Box114", fifteen new tags.
    for (int i = 0; i < NewTagsWithoutAsking + 5; ++i) {
        boxes << QStringLiteral("Box%1").arg(100 + i);
        line += " +" + boxes.last().toLatin1();
    }
    // "@home" matches the existing "Home" tag except for case, and the count below expects only
    // the Box tags, so it must not be counted as a new tag.
    line += " @home\n"; // the tag that is there, in another case
    const QString file = DataPath(QStringLiteral("many.txt"));
    WriteFile(file, line);

    FUser.SetNextFileName(file);
    // The answer is queued before the click; with No, the question is the only message and nothing
    // else changes.
    FUser.SetNextAnswer(QMessageBox::No);
    ChooseFromTrayMenu(form, "itTrayImportTodoTxt");
    ASSERT_EQ(FUser.Shown.size(), 1);
    // The question counts only the Box tags, e.g. "15 new tags" in the example above, so the
    // existing tag written in another case is not among them.
    EXPECT_TRUE(FUser.Shown[0].contains(QStringLiteral("%1 new tags").arg(boxes.size()))) << FUser.Shown[0].toStdString();
    EXPECT_EQ(ListedSummaries(form, true), QStringList{"Already here"});
    EXPECT_EQ(TabCaptions(form), (QStringList{"ALL", "Home"}));

    FUser.Shown.clear();
    FUser.SetNextFileName(file);
    FUser.SetNextAnswer(QMessageBox::Yes);
    ChooseFromTrayMenu(form, "itTrayImportTodoTxt");
    // With Yes, two messages appear: the question first, then the import's summary.
    ASSERT_EQ(FUser.Shown.size(), 2) << FUser.Shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FUser.Shown[1].contains(QStringLiteral("1 new task, 0 updated"))) << FUser.Shown[1].toStdString();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
    // The new tabs sit between ALL and Home in their numbering, so Home moved from index 1 to the
    // last index.
    EXPECT_EQ(TabCaptions(form), QStringList{"ALL"} + boxes + QStringList{"Home"});
    // The tab that was current is still current by its caption, even though its index changed.
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Home")) << "the tab shown stays shown";
    // The Home tab lists only the imported task, which reached that tag through "@home"; the task
    // that was already there has no tag.
    EXPECT_EQ(ListedSummaries(form), (QStringList{"Sort the shed"}));
    // Every rebuilt tab must be visible and have a non-empty rectangle, so that a tab bar with
    // many tags still shows each tab.
    for (int i = 0; i < tabs->count(); ++i) {
        EXPECT_TRUE(tabs->isTabVisible(i)) << i;
        EXPECT_FALSE(tabs->tabRect(i).isEmpty()) << i;
    }
}
