// The custom repeat dialog as a person fills it in, and what its rule does to the tasks it repeats.
#include "tasks_db.h"
#include "tasks_repeat_dialog.h"
#include "tasks_statements.h"
#include "test_support_ui.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
class RepeatDialogTest : public DataFolderTest
{
protected:
    // A daily rule ending on `lastDay`, chosen with the mouse and typed into the date field.
    TtasksRepeat DailyUntil(const QDate &lastDay)
    {
        // The field starts three months on, in the year of the last day.
        StopClock(QDateTime(lastDay.addMonths(-3), QTime(9, 0)));
        TtasksRepeatDialog dialog;
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.cbRepeatFrequency->setFocus();
        QTest::keyClick(dialog.cbRepeatFrequency, Qt::Key_Home);
        EXPECT_EQ(dialog.cbRepeatFrequency->currentText(), QStringLiteral("days"));
        QTest::mouseClick(dialog.rbRepeatEndUntil, Qt::LeftButton);
        EXPECT_TRUE(dialog.edRepeatUntil->isEnabled());
        dialog.edRepeatUntil->setFocus();
        // From the year on, each part typed over, the dash going on to the next.
        QTest::keyClick(dialog.edRepeatUntil, Qt::Key_Home);
        QTest::keyClicks(dialog.edRepeatUntil, lastDay.toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(dialog.edRepeatUntil->date(), lastDay);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnRepeatOk")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return RepeatOfParts(dialog.Parts());
    }

    QString AddRepeating(const QDateTime &due, const TtasksRepeat &repeat)
    {
        TtasksTaskFields fields;
        fields.Id = QStringLiteral("RepeatDialogTask");
        fields.Summary = QStringLiteral("evening walk");
        fields.Due = due;
        fields.Repeat = repeat;
        StoreTask(getDB(), fields, true);
        return fields.Id;
    }
};
} // namespace

TEST_F(RepeatDialogTest, UntilADayKeepsTheOccurrenceOnThatDayAtAnyHourAndNoneAfter)
{
    const QDate lastDay(2026, 5, 6);
    const TtasksRepeat repeat = DailyUntil(lastDay);
    EXPECT_EQ(RepeatText(repeat), QStringLiteral("every day until 2026-05-06"));
    // Late in the evening, so a rule that ended at the day's start would lose the last one.
    QString id = AddRepeating(QDateTime(QDate(2026, 5, 5), QTime(23, 30)), repeat);
    id = StoreFinished(getDB(), id, QDateTime(QDate(2026, 5, 5), QTime(23, 40)));
    ASSERT_FALSE(id.isEmpty()) << "the occurrence on the last day was dropped";
    EXPECT_EQ(Value(QStringLiteral("select duedt from tasks where taskid='%1'").arg(id)),
              QStringLiteral("2026-05-06 23:30:00"));
    EXPECT_EQ(StoreFinished(getDB(), id, QDateTime(QDate(2026, 5, 6), QTime(23, 45))), QString());
}
