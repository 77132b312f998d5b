// Reminders ahead of the due time: the offsets a task carries are stored with it, leave with it,
// and each is announced once by the tick, on the clock that the test stops where it wants it.
#include "tasks_db.h"
#include "tasks_reminders.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"
#include "test_support.h"

#include <optional>

namespace {
const QDate Day(2026, 6, 10);
} // namespace

TEST(RemindBeforeText, OffsetsReadAndSaidAsTheUserSeesThem)
{
    struct Said { int minutes; const char *text; };
    for (const Said c : {Said{5, "in 5 minutes"}, {1, "in 1 minute"}, {15, "in 15 minutes"}, {60, "in 1 hour"},
                         {90, "in 1 hour 30 minutes"}, {120, "in 2 hours"}, {1440, "in 1 day"}, {1500, "in 1 day 1 hour"},
                         {0, "now"}})
        EXPECT_EQ(RemindBeforeText(c.minutes), QString::fromUtf8(c.text)) << c.minutes;

    // The settings text, the stored form and the name in the "Remind" choice.
    struct Read { const char *setting; QList<int> offsets; const char *stored; const char *choice; };
    for (const Read &c : {Read{"0", {}, "0", "At due time"},
                          {"", {}, "0", "At due time"},
                          {"15,0", {0, 15}, "0,15", "At due time, 15 minutes before"},
                          {" 1440 , x, -5, 99999, 15,15", {15, 1440}, "15,1440", "15 minutes before, 1 day before"},
                          {"60", {60}, "60", "1 hour before"}}) {
        SCOPED_TRACE(c.setting);
        const QList<int> offsets = RemindBeforeOfSetting(QString::fromUtf8(c.setting));
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(RemindBeforeSettingText(offsets), QString::fromUtf8(c.stored));
        EXPECT_EQ(RemindBeforeChoiceText(offsets), QString::fromUtf8(c.choice));
    }
}

class RemindBeforeTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        getSettings();
    }

    QString Task(const QString &summary, const QDateTime &due, const QList<int> &offsets,
                 const QDateTime &finished = QDateTime())
    {
        const QString id = AddTask(summary, due, finished);
        StoreRemindBefore(getDB(), id, offsets);
        return id;
    }

    // What one tick announced, a line each: "summary|in 15 minutes", "summary|due", "summary|missed".
    static QStringList Lines(const TtasksTaskList::TAnnounced &announced)
    {
        QStringList lines;
        for (const TtasksTaskList::TBefore &ahead : announced.Before)
            lines << ahead.Task.Summary.ToString() + QLatin1Char('|') + RemindBeforeText(ahead.Minutes);
        for (const TtasksTask &task : announced.Due)
            lines << task.Summary.ToString() + QStringLiteral("|due");
        for (const TtasksTask &task : announced.Missed)
            lines << task.Summary.ToString() + QStringLiteral("|missed");
        lines.sort();
        return lines;
    }
    QStringList Tick(TtasksTaskList &list, TtasksReminderWatch &watch, const QDateTime &now, bool woke = false)
    {
        StopClock(now);
        return Lines(list.Announce(watch.Tick(now, true, woke)));
    }
    QStringList Stored(const QString &id)
    {
        return Column(QStringLiteral("select minutesbefore from task_reminders where taskid='%1' order by minutesbefore").arg(id));
    }
};

// A tick a minute from 10:50 to 12:05 announces each offset once, a minute ahead at most as the
// described rule does, and the due time only for a task that carries it; the clock set back and
// the list read again announce nothing a second time.
TEST_F(RemindBeforeTest, EachOffsetIsAnnouncedOnceWithItsTextAtItsTick)
{
    const QDateTime noon(Day, QTime(12, 0));
    struct Case { const char *summary; QDateTime due; QList<int> offsets; bool done; QStringList expected; };
    const Case cases[] = {
        {"plain", noon, {}, false, {"11:59 plain|due"}},
        {"due and quarter", noon, {0, 15}, false, {"11:44 due and quarter|in 15 minutes", "11:59 due and quarter|due"}},
        {"hour only", noon, {60}, false, {"10:59 hour only|in 1 hour"}},
        {"five", noon, {5, 30}, false, {"11:29 five|in 30 minutes", "11:54 five|in 5 minutes"}},
        {"a day ahead", QDateTime(Day.addDays(1), QTime(11, 30)), {1440}, false, {"11:29 a day ahead|in 1 day"}},
        {"done", noon, {0, 15}, true, {}},
    };
    QStringList expected, ids;
    for (const Case &c : cases) {
        ids << Task(QString::fromUtf8(c.summary), c.due, c.offsets, c.done ? QDateTime(Day, QTime(8, 0)) : QDateTime());
        expected << c.expected;
    }
    expected.sort();
    TtasksTaskList list;
    list.Reload(getDB(), Day, QString());
    TtasksReminderWatch watch;
    StopClock(QDateTime(Day, QTime(10, 50)));
    list.Announce(watch.Start(QDateTime(Day, QTime(10, 50)), true));
    QStringList announced;
    const auto run = [&] {
        for (QDateTime now(Day, QTime(10, 50)); now <= QDateTime(Day, QTime(12, 5)); now = now.addSecs(60))
            for (const QString &line : Tick(list, watch, now))
                announced << now.toString(QStringLiteral("HH:mm ")) + line;
    };
    run();
    announced.sort();
    EXPECT_EQ(announced, expected);
    EXPECT_TRUE(list.IsNotified(ids[2])) << "a reminder ahead makes the row bold as one at the due time does";

    // The clock set back to 10:50 and the list read again: nothing comes a second time.
    announced.clear();
    list.Reload(getDB(), Day, QString());
    run();
    EXPECT_EQ(announced, QStringList());
}

// Time that went by unwatched (a sleep from 11:01 to 11:50, or the program closed since 11:00):
// an offset that fell in it is caught up while its due time is still ahead, saying the time left,
// one reminder for several offsets; a task whose due time passed as well is a missed one.
TEST_F(RemindBeforeTest, AnOffsetThatFellInUnwatchedTimeIsCaughtUpOnce)
{
    struct Case { const char *name; QTime due; QList<int> offsets; bool restart; QStringList expected; };
    const Case cases[] = {
        {"two offsets in the gap", QTime(12, 0), {15, 30}, false, {"task|in 10 minutes"}},
        {"two offsets before a restart", QTime(12, 0), {15, 30}, true, {"task|in 10 minutes"}},
        {"offset and due time passed, no due reminder", QTime(11, 48), {15}, false, {"task|missed"}},
        {"offset and due time passed", QTime(11, 48), {0, 15}, false, {"task|missed"}},
        {"offset still ahead", QTime(13, 0), {60}, false, {}},
        {"offset within the rule's minute", QTime(12, 4), {15}, false, {"task|in 15 minutes"}},
        {"no offsets", QTime(11, 30), {}, false, {"task|missed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exec(QStringLiteral("delete from tasks"));
        Exec(QStringLiteral("delete from task_reminders"));
        Task(QStringLiteral("task"), QDateTime(Day, c.due), c.offsets);
        TtasksTaskList list;
        list.Reload(getDB(), Day, QString());
        const QDateTime woke(Day, QTime(11, 50));
        QStringList announced;
        std::optional<TtasksReminderWatch> watch;
        if (c.restart) {
            watch.emplace(QDateTime(Day, QTime(11, 0)));
            StopClock(woke);
            announced = Lines(list.Announce(watch->Start(woke, true)));
        } else {
            watch.emplace();
            StopClock(QDateTime(Day, QTime(11, 0)));
            list.Announce(watch->Start(QDateTime(Day, QTime(11, 0)), true));
            EXPECT_EQ(Tick(list, *watch, QDateTime(Day, QTime(11, 1))), QStringList());
            announced = Tick(list, *watch, woke, true);
        }
        EXPECT_EQ(announced, c.expected);
        // Caught up once: a second gap over the same time brings nothing again.
        EXPECT_EQ(Tick(list, *watch, QDateTime(Day, QTime(11, 51))), QStringList());
        list.Reload(getDB(), Day, QString());
        EXPECT_EQ(Tick(list, *watch, QDateTime(Day, QTime(11, 50, 30)), true), QStringList());
    }
}

// The offsets are written with the task in one transaction, kept by an edit that does not name
// them, and leave with the task; the pool gives new tasks the settings' default.
TEST_F(RemindBeforeTest, OffsetsAreStoredWithTheTaskAndLeaveWithIt)
{
    const QDateTime due(Day, QTime(12, 0));
    TtasksTaskList list;
    list.Reload(getDB(), Day, QString());
    const QString id = QStringLiteral("RRRRRRRRRRRRRRRR");
    struct Step { const char *name; std::optional<QList<int>> offsets; QStringList stored; };
    const Step steps[] = {
        {"new, each offset once, nonsense dropped", QList<int>{15, 0, 15, -1, 20000}, {"0", "15"}},
        {"an edit that does not name them", std::nullopt, {"0", "15"}},
        {"a day and an hour", QList<int>{1440, 60}, {"60", "1440"}},
        {"the due time alone is no row", QList<int>{0}, {}},
        {"five", QList<int>{5}, {"5"}},
    };
    bool creating = true;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        TtasksTaskFields fields{id, QStringLiteral("task"), QString(), due, {}};
        fields.RemindBefore = step.offsets;
        list.SaveTask(getDB(), fields, creating);
        creating = false;
        EXPECT_EQ(Stored(id), step.stored);
        QStringList loaded;
        for (int before : list.RemindBeforeOf(id))
            loaded << QString::number(before);
        EXPECT_EQ(loaded, step.stored) << "the list holds what is stored";
    }

    // A refused offset refuses the whole save.
    Exec(QStringLiteral("create trigger refuse before insert on task_reminders begin select raise(abort, 'refused'); end"));
    TtasksTaskFields edit{id, QStringLiteral("edited"), QString(), due, {}};
    edit.RemindBefore = QList<int>{30};
    EXPECT_ANY_THROW(list.SaveTask(getDB(), edit, false));
    EXPECT_EQ(Value(QStringLiteral("select summary from tasks where taskid='%1'").arg(id)), QStringLiteral("task"));
    EXPECT_EQ(Stored(id), QStringList{QStringLiteral("5")});
    Exec(QStringLiteral("drop trigger refuse"));

    list.DeleteTask(getDB(), id);
    EXPECT_EQ(Stored(id), QStringList());
    EXPECT_TRUE(list.RemindBeforeOf(id).isEmpty());

    tasks::remind_default_before = QStringLiteral("15");
    const QStringList pooled = StoreTaskPool(getDB(), QStringLiteral("one\ntwo"), {}, DefaultRemindBefore());
    ASSERT_EQ(pooled.size(), 2);
    for (const QString &task : pooled)
        EXPECT_EQ(Stored(task), QStringList{QStringLiteral("15")});
}

// The default for new tasks joins the settings file only once it differs from "at due time only".
TEST_F(RemindBeforeTest, TheDefaultIsWrittenOnlyOnceChanged)
{
    const QString file = DataPath(QStringLiteral("config.ini"));
    EXPECT_EQ(ReadFile(file), DefaultSettingsText);
    EXPECT_TRUE(DefaultRemindBefore().isEmpty());
    tasks::remind_default_before = QStringLiteral("0,15");
    getSettings().Save();
    EXPECT_TRUE(ReadFile(file).contains("[reminders]\ndefault_before=0,15\n")) << ReadFile(file).toStdString();
    freeSettings(true);
    EXPECT_TRUE(DefaultRemindBefore().isEmpty());
    getSettings();
    EXPECT_EQ(DefaultRemindBefore(), (QList<int>{0, 15}));
}

// ---- snoozed reminders

// Snooze is a delay from now on the clock as it runs: no rounding and no night rule, an hour
// being an hour across a change of the clocks; "Tomorrow" keeps the task's time of day.
TEST(SnoozeUntil, APlainDelayFromNowOrTomorrowAtTheTasksTimeOfDay)
{
    LocalZone zone("Europe/Berlin");
    using Choice = TtasksDueChoice;
    struct Case { const char *name; Choice choice; QDateTime now, due, until; };
    const Case cases[] = {
        {"an hour in the night", Choice::Hour, At(2026, 6, 10, 2, 48), At(2026, 6, 10, 1, 0), At(2026, 6, 10, 3, 48)},
        {"seconds kept", Choice::Hour, At(2026, 6, 10, 10, 2, 10), At(2026, 6, 10, 10, 0), At(2026, 6, 10, 11, 2, 10)},
        {"four hours past midnight", Choice::FourHours, At(2026, 6, 10, 21, 15, 30), At(2026, 6, 10, 21, 0),
         At(2026, 6, 11, 1, 15, 30)},
        {"an hour across the spring change", Choice::Hour, At(2026, 3, 29, 1, 30), QDateTime(), At(2026, 3, 29, 3, 30)},
        {"tomorrow at the due time", Choice::Tomorrow, At(2026, 6, 10, 23, 50), At(2026, 6, 9, 9, 30), At(2026, 6, 11, 9, 30)},
        {"tomorrow without a due time", Choice::Tomorrow, At(2026, 6, 10, 14, 5), QDateTime(), At(2026, 6, 11, 14, 5)},
        {"not a delay", Choice::Unplanned, At(2026, 6, 10, 14, 5), QDateTime(), QDateTime()},
    };
    for (const Case &c : cases) {
        const QDateTime until = SnoozeUntil(c.choice, c.now, c.due);
        EXPECT_EQ(until.toString(Qt::ISODate), c.until.toString(Qt::ISODate)) << c.name;
        if (c.until.isValid()) {
            EXPECT_EQ(until, c.until) << c.name;
        }
    }
}

// The reminder comes again at the snoozed moment, once, also across a reload and past a reminder
// that fell in the snoozed time; the due time never moves. A finish, a new due time and a delete
// end the snooze; a save that keeps the due time keeps it, and a next occurrence starts without.
TEST_F(RemindBeforeTest, ASnoozedReminderComesOnceAtItsMomentAndTheDueTimeStays)
{
    const QString late = Task(QStringLiteral("late"), QDateTime(Day, QTime(10, 0)), {});
    const QString ahead = Task(QStringLiteral("ahead"), QDateTime(Day, QTime(12, 0)), {0, 15});
    TtasksTaskList list;
    list.Reload(getDB(), Day, QString());
    TtasksReminderWatch watch;
    list.Announce(watch.Start(QDateTime(Day, QTime(9, 59)), true));
    QStringList announced;
    for (QDateTime now(Day, QTime(10, 0)); now <= QDateTime(Day, QTime(13, 0)); now = now.addSecs(60)) {
        for (const QString &line : Tick(list, watch, now))
            announced << now.toString(QStringLiteral("HH:mm ")) + line;
        if (now.time() == QTime(10, 2))
            list.Snooze(getDB(), late, QDateTime(Day, QTime(11, 2, 10)));
        if (now.time() == QTime(11, 45)) {
            list.Snooze(getDB(), ahead, QDateTime(Day, QTime(12, 45)));
            // Read back from the file, as the next start has it.
            list.Reload(getDB(), Day, QString());
            EXPECT_EQ(list.SnoozedUntil(late), QDateTime(Day, QTime(11, 2, 10)));
        }
    }
    EXPECT_EQ(announced, (QStringList{QStringLiteral("10:00 late|due"), QStringLiteral("11:02 late|due"),
                                      QStringLiteral("11:44 ahead|in 15 minutes"), QStringLiteral("12:44 ahead|due")}));

    EXPECT_EQ(Value(QStringLiteral("select duedt from tasks where taskid='%1'").arg(late)), QStringLiteral("2026-06-10 10:00:00"));
    // A save of the same due time keeps the snooze, a new one ends it; so do a finish and a delete.
    TtasksTaskFields fields{late, QStringLiteral("late, noted"), QString(), QDateTime(Day, QTime(10, 0)), {}};
    list.SaveTask(getDB(), fields, false);
    EXPECT_EQ(list.SnoozedUntil(late), QDateTime(Day, QTime(11, 2, 10)));
    fields.Due = QDateTime(Day, QTime(15, 0));
    list.SaveTask(getDB(), fields, false);
    EXPECT_TRUE(list.SnoozedUntil(late).isNull());
    list.Snooze(getDB(), late, QDateTime(Day, QTime(16, 0)));
    list.MoveDueDates(getDB(), {late}, QDateTime(Day, QTime(17, 0)));
    EXPECT_TRUE(list.SnoozedUntil(late).isNull());
    EXPECT_EQ(Value(QStringLiteral("select count(*) from task_snoozes where taskid='%1'").arg(late)), QStringLiteral("0"));

    StoreRepeatOf(getDB(), ahead, TtasksRepeat{QStringLiteral("FREQ=DAILY"), TtasksRepeatMode::Calendar});
    const QString next = list.SetFinished(getDB(), ahead, QDateTime(Day, QTime(13, 5)));
    ASSERT_FALSE(next.isEmpty());
    EXPECT_EQ(Value(QStringLiteral("select count(*) from task_snoozes")), QStringLiteral("0"))
        << "the finished task or its next occurrence kept the snooze";
    list.Snooze(getDB(), next, QDateTime(Day.addDays(1), QTime(12, 30)));
    list.DeleteTask(getDB(), next);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from task_snoozes")), QStringLiteral("0"));
}
