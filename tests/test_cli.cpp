// The command line's reading of its arguments and of WHEN, as plain functions.
#include "tasks_cli.h"
#include "tasks_cli_channel.h"
#include "tasks_db.h"
#include "tasks_reminders.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QDateTime On(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}
} // namespace

// The window's due choices, rounded to the granularity and carried past the night as the editor
// does, and the two written forms; the rest is refused.
TEST(CliWhen, ReadsTheDueChoicesAndDatesAndRefusesTheRest)
{
    const TtasksNightRule rule; // 22 to 7, 10 minutes
    struct Case
    {
        const char *when;
        QDateTime now;
        std::optional<QDateTime> due;
    };
    const Case cases[] = {
        {"hour", On(6, 10, 14, 3), On(6, 10, 15, 0)},
        {"HOUR", On(6, 10, 14, 6), On(6, 10, 15, 10)},
        {"4hours", On(6, 10, 14, 3), On(6, 10, 18, 0)},
        {"4hours", On(6, 10, 20, 0), On(6, 11, 9, 0)},    // midnight is two hours into the night
        {"hour", On(6, 10, 21, 58), On(6, 11, 8, 0)},     // 23:00 is an hour into it
        {"tomorrow", On(6, 10, 14, 3), On(6, 11, 14, 0)},
        {"tomorrow", On(6, 10, 23, 30), On(6, 11, 23, 30)}, // the night rule is tonight's, not tomorrow's
        {" tomorrow ", On(6, 10, 9, 0), On(6, 11, 9, 0)},
        {"unplanned", On(6, 10, 14, 3), QDateTime()},
        {"2026-12-24 18:00", On(6, 10, 14, 3), On(12, 24, 18, 0)},
        {"2026-12-24T07:05", On(6, 10, 14, 3), On(12, 24, 7, 5)},
        {"2026-12-24", On(6, 10, 14, 3), On(12, 24, 0, 0)},
        {"2026-12-24 9:30", On(6, 10, 14, 3), On(12, 24, 9, 30)},
        {"2026-02-30", On(6, 10, 14, 3), std::nullopt},
        {"2026-12-24 24:00", On(6, 10, 14, 3), std::nullopt},
        {"2026-12-24 18:60", On(6, 10, 14, 3), std::nullopt},
        {"24.12.2026", On(6, 10, 14, 3), std::nullopt},
        {"2026-12-24 18:00 extra", On(6, 10, 14, 3), std::nullopt},
        {"hours", On(6, 10, 14, 3), std::nullopt},
        // "Today" is the list menu's: four hours on, with the same rounding and night (10 June is a Wednesday).
        {"today", On(6, 10, 14, 3), On(6, 10, 18, 0)},
        {"Today", On(6, 10, 20, 0), On(6, 11, 9, 0)},
        // A weekday is the next such day after today, at its start or the time given.
        {"fri", On(6, 10, 14, 3), On(6, 12, 0, 0)},
        {"FRIDAY", On(6, 10, 14, 3), On(6, 12, 0, 0)},
        {"wed", On(6, 10, 14, 3), On(6, 17, 0, 0)},
        {"tue", On(6, 10, 14, 3), On(6, 16, 0, 0)},
        {"sun 18:30", On(6, 10, 14, 3), On(6, 14, 18, 30)},
        {"mon  9:00", On(6, 13, 23, 50), On(6, 15, 9, 0)},
        {"mon 24:00", On(6, 10, 14, 3), std::nullopt},
        {"frid", On(6, 10, 14, 3), std::nullopt},
        {"fri 9", On(6, 10, 14, 3), std::nullopt},
        {"", On(6, 10, 14, 3), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.when + "' at " + c.now.toString(Qt::ISODate).toStdString());
        const std::optional<QDateTime> due = ParseWhen(QString::fromLatin1(c.when), c.now, rule);
        ASSERT_EQ(due.has_value(), c.due.has_value());
        if (due) {
            EXPECT_EQ(*due, *c.due);
        }
    }
}

TEST(CliArguments, ReadsEachCommandAndRefusesWhatItCannotUse)
{
    struct Case
    {
        QStringList arguments;
        TtasksCliKind kind;   // None with an error expected when error is set
        const char *error;    // part of the error; nullptr: none
    };
    const Case cases[] = {
        {{"add", "Buy", "milk", "--note", "2 litres", "--due", "tomorrow", "--tag", "Home", "--tag=Work"},
         TtasksCliKind::Add, nullptr},
        {{"add", "--", "-5 degrees"}, TtasksCliKind::Add, nullptr},
        {{"add"}, TtasksCliKind::None, "summary"},
        {{"add", "  "}, TtasksCliKind::None, "summary"},
        {{"add", "x", "--due"}, TtasksCliKind::None, "--due needs a value"},
        {{"add", "x", "--due", "soon"}, TtasksCliKind::None, "'soon'"},
        {{"add", "x", "--due", "hour", "--due", "tomorrow"}, TtasksCliKind::None, "twice"},
        {{"add", "x", "--tag", ""}, TtasksCliKind::None, "tag"},
        {{"add", "x", "--all"}, TtasksCliKind::None, "unknown option '--all'"},
        {{"add", "x", "--repeat", "FREQ=WEEKLY;BYDAY=MO", "--after-done"}, TtasksCliKind::Add, nullptr},
        {{"add", "x", "--repeat=RRULE:FREQ=MONTHLY;BYDAY=2TU"}, TtasksCliKind::Add, nullptr},
        {{"add", "x", "--repeat"}, TtasksCliKind::None, "--repeat needs a value"},
        {{"add", "x", "--repeat", "FREQ=HOURLY"}, TtasksCliKind::None, "not more often"},
        {{"add", "x", "--repeat", "every monday"}, TtasksCliKind::None, "\"every monday\" is not a repeat rule"},
        {{"add", "x", "--repeat", "FREQ=DAILY", "--repeat", "FREQ=DAILY"}, TtasksCliKind::None, "twice"},
        {{"add", "x", "--after-done"}, TtasksCliKind::None, "--after-done needs --repeat"},
        {{"add", "x", "--after-done=yes", "--repeat", "FREQ=DAILY"}, TtasksCliKind::None, "unknown option"},
        {{"list", "--all", "--json", "--tag", "Home"}, TtasksCliKind::List, nullptr},
        {{"list", "--json=yes"}, TtasksCliKind::None, "unknown option"},
        {{"list", "--tag", "A", "--tag", "B"}, TtasksCliKind::None, "twice"},
        {{"list", "stray"}, TtasksCliKind::None, "unexpected argument 'stray'"},
        {{"done", "abcd"}, TtasksCliKind::Done, nullptr},
        {{"undone", "abcdefghijklmnop"}, TtasksCliKind::Undone, nullptr},
        {{"delete", "abcd"}, TtasksCliKind::Delete, nullptr},
        {{"done", "abc"}, TtasksCliKind::None, "at least 4"},
        {{"done"}, TtasksCliKind::None, "one task id"},
        {{"delete", "abcd", "efgh"}, TtasksCliKind::None, "one task id"},
        {{"quick"}, TtasksCliKind::Quick, nullptr},
        {{"quick", "now"}, TtasksCliKind::None, "unexpected"},
        {{"done", "--help"}, TtasksCliKind::Help, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const TtasksCliParsed parsed = ParseCliArguments(c.arguments);
        if (c.error) {
            EXPECT_FALSE(parsed.Command.has_value());
            EXPECT_TRUE(parsed.Error.contains(QString::fromLatin1(c.error))) << parsed.Error.toStdString();
            continue;
        }
        EXPECT_TRUE(parsed.Error.isEmpty()) << parsed.Error.toStdString();
        ASSERT_TRUE(parsed.Command.has_value());
        EXPECT_EQ(parsed.Command->Kind, c.kind);
    }

    const TtasksCliCommand add = *ParseCliArguments({"add", "Buy", "milk", "--note", "2 litres", "--due", "tomorrow",
                                                     "--tag", "Home", "--tag=Work", "--repeat", "FREQ=WEEKLY;BYDAY=MO",
                                                     "--after-done"}).Command;
    EXPECT_EQ(add.Summary, QStringLiteral("Buy milk"));
    EXPECT_EQ(add.Note, QStringLiteral("2 litres"));
    EXPECT_EQ(add.Due, QStringLiteral("tomorrow"));
    EXPECT_EQ(add.Tags, QStringList({"Home", "Work"}));
    EXPECT_EQ(add.Repeat, QStringLiteral("FREQ=WEEKLY;BYDAY=MO"));
    EXPECT_TRUE(add.AfterDone);
    // A date and a time typed without quotes are one due time; a time after a word stays in the summary.
    const struct
    {
        QStringList arguments;
        const char *summary;
        const char *due;
    } dueWords[] = {
        {{"add", "Call", "Ana", "--due", "2026-12-24", "18:00"}, "Call Ana", "2026-12-24 18:00"},
        {{"add", "--due", "2026-12-24", "9:30", "Call", "Ana"}, "Call Ana", "2026-12-24 9:30"},
        {{"add", "Train", "--due", "tomorrow", "18:00"}, "Train 18:00", "tomorrow"},
        {{"add", "--due", "2026-12-24", "--", "18:00"}, "18:00", "2026-12-24"},
    };
    for (const auto &c : dueWords) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const TtasksCliParsed parsed = ParseCliArguments(c.arguments);
        ASSERT_TRUE(parsed.Command.has_value()) << parsed.Error.toStdString();
        EXPECT_EQ(parsed.Command->Summary, QString::fromLatin1(c.summary));
        EXPECT_EQ(parsed.Command->Due, QString::fromLatin1(c.due));
    }

    // What the quick window sends reads back as the same command, whatever its summary holds.
    TtasksCliCommand odd = add;
    odd.Summary = QStringLiteral("--due");
    const TtasksCliParsed reread = ParseCliArguments(CliArgumentsOf(odd));
    ASSERT_TRUE(reread.Command.has_value()) << reread.Error.toStdString();
    const TtasksCliCommand &again = *reread.Command;
    EXPECT_EQ(again.Summary, odd.Summary);
    EXPECT_EQ(again.Tags, odd.Tags);
    EXPECT_EQ(again.Due, odd.Due);
    EXPECT_EQ(again.Repeat, odd.Repeat);
    EXPECT_EQ(again.AfterDone, odd.AfterDone);

    // The program's own options and the window's start are not commands.
    EXPECT_FALSE(ParseCliArguments({}).Command.has_value());
    EXPECT_FALSE(ParseCliArguments({"--version"}).Command.has_value());
    EXPECT_TRUE(ParseCliArguments({"--version"}).Error.isEmpty());
}

// `add` stores the rule with the task and gives it the settings' default reminders; a rule it
// cannot repeat by is status 2 with the reason and stores nothing.
class CliAddTest : public DataFolderTest
{
};

TEST_F(CliAddTest, AddStoresTheRepeatRuleAndTheDefaultReminders)
{
    getSettings();
    tasks::remind_default_before = QStringLiteral("0,15");
    TtasksTaskList list;
    TtasksCliResult result = RunCliArguments({"add", "Stand-up", "--due", "2026-12-14 09:30", "--repeat",
                                              "RRULE:BYDAY=MO,TU,WE,TH,FR;FREQ=WEEKLY", "--after-done"},
                                             getDB(), list);
    EXPECT_EQ(result.Status, CliDone) << result.Err.toStdString();
    const QString standUp = Value(QStringLiteral("select taskid from tasks where summary='Stand-up'"));
    ASSERT_FALSE(standUp.isEmpty());
    EXPECT_EQ(SelectRepeatOf(getDB(), standUp),
              (TtasksRepeat{QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"), TtasksRepeatMode::AfterDone}));
    EXPECT_EQ(SelectRemindBefore(getDB(), standUp), (QList<int>{0, 15}));

    result = RunCliArguments({"add", "Plain"}, getDB(), list);
    EXPECT_EQ(result.Status, CliDone);
    EXPECT_TRUE(SelectRepeatOf(getDB(), Value(QStringLiteral("select taskid from tasks where summary='Plain'"))).IsNull());

    result = RunCliArguments({"add", "Often", "--repeat", "FREQ=MINUTELY"}, getDB(), list);
    EXPECT_EQ(result.Status, CliUsage);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("not more often"))) << result.Err.toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("2"));
}

// A tag is found by the rule the imports and the sync share (case and accents aside, the exact name
// first); one is made only when asked, once for names the rule takes as one, and the task gets it.
TEST_F(CliAddTest, TagsAreFoundByTheSharedRuleAndMadeOnlyWhenAsked)
{
    getSettings();
    const QString cafe = AddTag(QStringLiteral("Café"));
    AddTag(QStringLiteral("cafe")); // written exactly so: preferred to "Café" for "cafe"
    TtasksTaskList list;
    const auto tagsOf = [this](const QString &summary) {
        return Column(QStringLiteral("select g.title from tags_tasks l join tags g on g.tagid=l.tagid join tasks t on "
                                     "t.taskid=l.taskid where t.summary='%1' order by g.title").arg(summary));
    };

    TtasksCliResult result = RunCliArguments({"add", "Espresso", "--tag", "CAFÉ", "--tag", "café"}, getDB(), list);
    EXPECT_EQ(result.Status, CliDone) << result.Err.toStdString();
    EXPECT_FALSE(result.TagsMade);
    EXPECT_EQ(tagsOf(QStringLiteral("Espresso")), QStringList({"Café"}));
    result = RunCliArguments({"add", "Latte", "--tag", "cafe"}, getDB(), list);
    EXPECT_EQ(tagsOf(QStringLiteral("Latte")), QStringList({"cafe"}));

    result = RunCliArguments({"add", "Report", "--tag", "Work"}, getDB(), list);
    EXPECT_EQ(result.Status, CliUsage);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("unknown tag 'Work'"))) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("--new-tag"))) << result.Err.toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags")), QStringLiteral("2"));

    result = RunCliArguments({"add", "Report", "--new-tag", "Work", "--new-tag", " WORK ", "--tag", "Café"}, getDB(), list);
    EXPECT_EQ(result.Status, CliDone) << result.Err.toStdString();
    EXPECT_TRUE(result.TagsMade);
    EXPECT_EQ(tagsOf(QStringLiteral("Report")), QStringList({"Café", "Work"}));
    EXPECT_EQ(Value(QStringLiteral("select count(*) || '|' || min(color) from tags where title='Work'")), QStringLiteral("1|0"));

    // --new-tag of a tag that is there takes it; --create makes what --tag names and none has.
    result = RunCliArguments({"add", "Memo", "--new-tag", "work", "--tag", "Home", "--create"}, getDB(), list);
    EXPECT_EQ(result.Status, CliDone) << result.Err.toStdString();
    EXPECT_EQ(tagsOf(QStringLiteral("Memo")), QStringList({"Home", "Work"}));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags")), QStringLiteral("4"));
    EXPECT_EQ(RunCliArguments({"tags"}, getDB(), list).Out, QStringLiteral("cafe\nCafé\nHome\nWork\n"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags_tasks where tagid='%1'").arg(cafe)), QStringLiteral("2"));

    // What cannot be read stores nothing.
    EXPECT_EQ(RunCliArguments({"add", "Lonely", "--create"}, getDB(), list).Status, CliUsage);
    EXPECT_EQ(RunCliArguments({"add", "Blank", "--new-tag", " "}, getDB(), list).Status, CliUsage);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("4"));
}

// A task due at the start of a day lists with its date alone; --json carries the repeat rule and
// the reminders of each task (the due time itself when it has none stored).
TEST_F(CliAddTest, ListShowsADayWithoutMidnightAndItsJsonCarriesRepeatsAndReminders)
{
    getSettings();
    tasks::remind_default_before = QStringLiteral("15,60");
    TtasksTaskList list;
    ASSERT_EQ(RunCliArguments({"add", "Holiday", "--due", "2026-12-24", "--repeat", "FREQ=YEARLY"}, getDB(), list).Status,
              CliDone);
    ASSERT_EQ(RunCliArguments({"add", "Call", "--due", "2026-12-24 00:01"}, getDB(), list).Status, CliDone);
    AddTask(QStringLiteral("Stored bare"), QDateTime(QDate(2026, 12, 25), QTime(0, 0)));

    const QString lines = RunCliArguments({"list", "--all"}, getDB(), list).Out;
    EXPECT_TRUE(lines.contains(QStringLiteral("  2026-12-24        Holiday\n"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("  2026-12-24 00:01  Call\n"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("  2026-12-25        Stored bare\n"))) << lines.toStdString();
    EXPECT_EQ(CliDueText(QDateTime()), QStringLiteral("unplanned"));

    const QJsonArray tasks = QJsonDocument::fromJson(RunCliArguments({"list", "--all", "--json"}, getDB(), list).Out.toUtf8()).array();
    ASSERT_EQ(tasks.size(), 3);
    QHash<QString, QJsonObject> bySummary;
    for (const QJsonValue &task : tasks)
        bySummary.insert(task.toObject().value(QStringLiteral("summary")).toString(), task.toObject());
    EXPECT_EQ(bySummary[QStringLiteral("Holiday")].value(QStringLiteral("repeat")).toObject(),
              (QJsonObject{{QStringLiteral("rule"), QStringLiteral("FREQ=YEARLY")}, {QStringLiteral("mode"), QStringLiteral("calendar")}}));
    EXPECT_EQ(bySummary[QStringLiteral("Holiday")].value(QStringLiteral("remind_before")).toArray(), QJsonArray({15, 60}));
    EXPECT_TRUE(bySummary[QStringLiteral("Call")].value(QStringLiteral("repeat")).isNull());
    EXPECT_EQ(bySummary[QStringLiteral("Stored bare")].value(QStringLiteral("remind_before")).toArray(), QJsonArray({0}));
}
