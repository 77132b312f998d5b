// Repeating tasks: occurrences as an outside implementation of RFC 5545 (python-dateutil's rrule)
// gives them, in local wall time across daylight-saving changes; a tick makes the next occurrence
// in the same transaction, undo takes it away again, and a rule at its end makes nothing.
#include "tasks_repeat.h"

#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"
#include "tasks_undo.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
// The day every Reload and Reloaded call below loads the list for; due and finish times come from
// At() and are independent of it.
const QDate Day(2026, 5, 4);

// Wall time and offset, so a 9:30 that slid to 10:30 or kept its offset wrongly shows.
QString Wall(const QDateTime &value)
{
    // offsetFromUtc is in seconds, so this gives minutes, which are split into hours and minutes
    // with the sign taken apart: Berlin summer 7200 s gives 120, written "+02:00"; a negative -90
    // gives "-01:30".
    const int offset = value.offsetFromUtc() / 60;
    // The same shape as the oracle's strftime pattern plus its "%s%02d:%02d" offset, so both lists
    // compare as plain strings and a wrong offset on a right wall time still fails.
    return value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                 .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

// The oracle: dateutil iterates the rule in floating time; each occurrence is then read in the zone,
// a time in the spring gap moved forward by the gap as RFC 5545 says.
const char *const OracleScript = R"(
import json, sys
from itertools import islice
from dateutil import tz
from dateutil.rrule import rrulestr
from datetime import datetime
zone = tz.gettz(sys.argv[1])
out = []
for case in json.load(sys.stdin):
    start = datetime.strptime(case["start"], "%Y-%m-%dT%H:%M:%S")
    rows = []
    for d in islice(rrulestr(case["rule"], dtstart=start), 20):
        d = tz.resolve_imaginary(d.replace(tzinfo=zone))
        o = int(d.utcoffset().total_seconds() // 60)
        rows.append(d.strftime("%Y-%m-%dT%H:%M:%S") + "%s%02d:%02d" % ("-" if o < 0 else "+", abs(o) // 60, abs(o) % 60))
    out.append(rows)
print(json.dumps(out))
)";

// QProcess::execute returns the exit code, or a negative value when python3 cannot be started or
// crashes, so only a working interpreter that imports dateutil gives 0.
bool HaveDateutil()
{
    return QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import dateutil")}) == 0;
}
} // namespace

// Each rule is expanded from its start twice, by Occurrences and by the python script, and the
// first twenty wall times with offsets must agree string for string.
TEST(RepeatOracleTest, FirstTwentyOccurrencesAreDateutilsInBerlinAcrossDaylightSaving)
{
    if (!HaveDateutil())
        GTEST_SKIP() << "python3 with dateutil is not installed";
    // The same zone name is handed to the script as its argument, so both sides read the floating
    // occurrences in Berlin.
    LocalZone zone("Europe/Berlin");
    struct Case
    {
        const char *rule;
        QDateTime start;
    };
    // Starts are floating wall times; 2:30 on 29 March falls in the spring gap, which the oracle
    // moves forward by the gap to 03:30+02:00 while the neighbouring days stay at 02:30, and on 25
    // October 2:30 occurs twice.
    const Case cases[] = {
        {"FREQ=DAILY", At(2026, 3, 20, 9, 30)},                   // over the spring change (29 March)
        {"FREQ=DAILY;INTERVAL=3", At(2026, 10, 10, 9, 30)},       // over the autumn change (25 October)
        {"FREQ=DAILY", At(2026, 3, 20, 2, 30)},                   // 2:30 does not exist on 29 March
        {"FREQ=DAILY", At(2026, 10, 15, 2, 30)},                  // and exists twice on 25 October
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", At(2026, 3, 2, 7, 15)},
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", At(2026, 10, 21, 9, 30)},
        {"FREQ=WEEKLY;BYDAY=MO", At(2026, 12, 16, 9, 30)},       // the start is no Monday
        {"FREQ=WEEKLY;INTERVAL=2;WKST=SU;BYDAY=SU,TU", At(2026, 3, 1, 8, 0)},
        {"FREQ=MONTHLY;BYMONTHDAY=31", At(2026, 1, 31, 9, 0)},   // months without a 31st are passed
        {"FREQ=MONTHLY", At(2026, 1, 31, 9, 0)},
        {"FREQ=MONTHLY;BYMONTHDAY=-1", At(2026, 1, 31, 21, 0)},
        {"FREQ=MONTHLY;BYDAY=2TU", At(2026, 1, 13, 18, 0)},
        {"FREQ=MONTHLY;BYDAY=-1FR", At(2026, 1, 30, 12, 0)},
        {"FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2", At(2026, 1, 13, 18, 0)},
        {"FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,15;COUNT=7", At(2026, 1, 1, 6, 0)},
        {"FREQ=YEARLY", At(2028, 2, 29, 10, 0)},                  // a leap day comes every fourth year
        {"FREQ=MONTHLY;BYDAY=-1SU", At(2026, 1, 1, 2, 30)}, // both change days themselves
        {"FREQ=WEEKLY;COUNT=5", At(2026, 3, 25, 9, 30)},
        {"FREQ=DAILY;UNTIL=20260405T235959", At(2026, 3, 25, 9, 30)},
    };
    // Cases go to the script as a JSON array of {rule, start}, the start without an offset in the
    // exact format its strptime expects.
    QJsonArray input;
    for (const Case &c : cases)
        input.append(QJsonObject{{QStringLiteral("rule"), QLatin1String(c.rule)},
                                 {QStringLiteral("start"), c.start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}});
    QProcess python;
    // The script runs through -c with the zone as argv[1]; the cases follow on stdin, and closing
    // the write channel gives json.load its end of input.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(OracleScript), QStringLiteral("Europe/Berlin")});
    ASSERT_TRUE(python.waitForStarted());
    python.write(QJsonDocument(input).toJson());
    python.closeWriteChannel();
    // A start failure, a crash or a nonzero exit stops the test here, with the script's stderr in
    // the message.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // The script prints one array per case in input order, so index i pairs each case with its
    // expected list.
    ASSERT_EQ(expected.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        QStringList want, got;
        for (const QJsonValue &value : expected[qsizetype(i)].toArray())
            want << value.toString();
        // Twenty is the same limit as islice in the script; rules with COUNT=7, COUNT=5 or an
        // UNTIL end earlier, and then both sides must end at the same occurrence.
        for (const QDateTime &value : Occurrences(QLatin1String(cases[i].rule), cases[i].start, 20))
            got << Wall(value);
        EXPECT_EQ(got, want) << cases[i].rule << " from " << Wall(cases[i].start).toStdString();
    }
}

// Calendar mode steps from the due date however late the task was done; after-done steps from the
// finish day at the due time of day. Example: due 20 March 9:30, finished 27 March 22:00,
// INTERVAL=3 gives 30 March 9:30.
TEST(RepeatRuleTest, NextOccurrenceCountsFromTheDueDateOrTheFinishAndEndsWithTheRule)
{
    LocalZone zone("Europe/Berlin");
    using Mode = TtasksRepeatMode;
    struct Case
    {
        const char *name;
        const char *rule;
        Mode mode;
        QDateTime due, finished;
        // A null next means the rule has no further occurrence and NextOccurrence must return
        // nothing; nextRule is then not checked.
        QDateTime next; // null: none
        const char *nextRule;
    };
    const Case cases[] = {
        {"calendar, from the due date however late it is done", "FREQ=DAILY", Mode::Calendar, At(2026, 3, 28, 9, 30),
         At(2026, 4, 2, 20, 0), At(2026, 3, 29, 9, 30), "FREQ=DAILY"},
        {"calendar, start not on the rule", "FREQ=WEEKLY;BYDAY=MO", Mode::Calendar, At(2026, 12, 16, 9, 30),
         At(2026, 12, 16, 10, 0), At(2026, 12, 21, 9, 30), "FREQ=WEEKLY;BYDAY=MO"},
        {"after done, on the finish day at the due time", "FREQ=DAILY;INTERVAL=3", Mode::AfterDone,
         At(2026, 3, 20, 9, 30), At(2026, 3, 27, 22, 0), At(2026, 3, 30, 9, 30), "FREQ=DAILY;INTERVAL=3"},
        {"after done, without a due time", "FREQ=WEEKLY", Mode::AfterDone, QDateTime(), At(2026, 5, 4, 14, 5),
         At(2026, 5, 11, 14, 5), "FREQ=WEEKLY"},
        {"the 31st passes short months", "FREQ=MONTHLY;BYMONTHDAY=31", Mode::Calendar, At(2026, 1, 31, 9, 0),
         At(2026, 1, 31, 9, 5), At(2026, 3, 31, 9, 0), "FREQ=MONTHLY;BYMONTHDAY=31"},
        {"a count goes down by one", "FREQ=DAILY;COUNT=3", Mode::Calendar, At(2026, 5, 4, 9, 0),
         At(2026, 5, 4, 9, 5), At(2026, 5, 5, 9, 0), "FREQ=DAILY;COUNT=2"},
        {"a count of one is the last", "FREQ=DAILY;COUNT=1", Mode::Calendar, At(2026, 5, 4, 9, 0),
         At(2026, 5, 4, 9, 5), QDateTime(), ""},
        {"a start off the rule spends no count", "FREQ=WEEKLY;BYDAY=MO;COUNT=2", Mode::Calendar,
         At(2026, 12, 16, 9, 0), At(2026, 12, 16, 9, 5), At(2026, 12, 21, 9, 0), "FREQ=WEEKLY;BYDAY=MO;COUNT=2"},
        {"after done, a count counts the finished tasks", "COUNT=2;FREQ=DAILY", Mode::AfterDone,
         At(2026, 5, 4, 9, 0), At(2026, 5, 6, 9, 5), At(2026, 5, 7, 9, 0), "COUNT=1;FREQ=DAILY"},
        {"after done, the last of a count", "FREQ=DAILY;COUNT=1", Mode::AfterDone, At(2026, 5, 4, 9, 0),
         At(2026, 5, 6, 9, 5), QDateTime(), ""},
        {"until the last day", "FREQ=DAILY;UNTIL=20260505T235959", Mode::Calendar, At(2026, 5, 4, 9, 0),
         At(2026, 5, 4, 9, 5), At(2026, 5, 5, 9, 0), "FREQ=DAILY;UNTIL=20260505T235959"},
        {"past its until", "FREQ=DAILY;UNTIL=20260504T235959", Mode::Calendar, At(2026, 5, 4, 9, 0),
         At(2026, 5, 4, 9, 5), QDateTime(), ""},
        {"after done past its until", "FREQ=DAILY;UNTIL=20260510T235959", Mode::AfterDone, At(2026, 5, 4, 9, 0),
         At(2026, 5, 10, 9, 5), QDateTime(), ""},
        {"a rule that is no rule", "FREQ=SOMETIMES", Mode::Calendar, At(2026, 5, 4, 9, 0), At(2026, 5, 4, 9, 5),
         QDateTime(), ""},
    };
    for (const Case &c : cases) {
        // The result carries the next due time and the rule the next occurrence stores, which may
        // differ from the input rule, as a COUNT goes down by one.
        const auto next = NextOccurrence(TtasksRepeat{QLatin1String(c.rule), c.mode}, c.due, c.finished);
        // Cases expecting no occurrence stop here, since there is no Due or Rule to compare.
        if (c.next.isNull()) {
            EXPECT_FALSE(next) << c.name << ": " << Wall(next->Due).toStdString();
            continue;
        }
        ASSERT_TRUE(next) << c.name;
        // Compared through Wall so a right instant with a wrong offset, or a slid wall time, shows
        // in the failure text.
        EXPECT_EQ(Wall(next->Due), Wall(c.next)) << c.name;
        EXPECT_EQ(next->Rule, QLatin1String(c.nextRule)) << c.name;
    }
}

// A rule that RepeatText can put in words is also one RepeatRuleError accepts, signalled by an
// empty string; a rule it cannot describe, like BYHOUR, is shown as the rule itself in
// parentheses.
TEST(RepeatRuleTest, RulesAreToldInWordsAndBadOnesAreRefusedWithAReason)
{
    using Mode = TtasksRepeatMode;
    const std::tuple<const char *, Mode, const char *> words[] = {
        {"FREQ=DAILY", Mode::Calendar, "every day"},
        {"FREQ=DAILY;INTERVAL=3", Mode::AfterDone, "3 days after done"},
        {"FREQ=WEEKLY;INTERVAL=1", Mode::AfterDone, "1 week after done"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", Mode::Calendar, "every 2 weeks on Mon, Thu"},
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", Mode::Calendar, "every weekday"},
        {"FREQ=MONTHLY;BYDAY=2TU", Mode::Calendar, "monthly on the second Tuesday"},
        {"FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1", Mode::Calendar, "monthly on the last Friday"},
        {"FREQ=MONTHLY;BYMONTHDAY=1", Mode::Calendar, "monthly on day 1"},
        {"FREQ=MONTHLY;BYMONTHDAY=-1;INTERVAL=3", Mode::Calendar, "every 3 months on the last day"},
        {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=1", Mode::Calendar, "yearly on day 1 in Mar"},
        {"FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20270301T235959", Mode::Calendar, "every week on Mon, Thu until 2027-03-01"},
        {"FREQ=DAILY;COUNT=5", Mode::Calendar, "every day, 5 times"},
        {"FREQ=DAILY;BYHOUR=9,17", Mode::Calendar, "every day (FREQ=DAILY;BYHOUR=9,17)"},
    };
    // Each row checks both the words for the rule in its mode and that the rule is accepted.
    for (const auto &[rule, mode, text] : words) {
        EXPECT_EQ(RepeatText(TtasksRepeat{QLatin1String(rule), mode}), QLatin1String(text)) << rule;
        EXPECT_EQ(RepeatRuleError(QLatin1String(rule)), QString()) << rule;
    }
    // A leading "RRULE:" is accepted as well.
    EXPECT_EQ(RepeatRuleError(QStringLiteral("RRULE:FREQ=DAILY")), QString());
    // Each of these must come back with a non-empty reason: no rule, an unknown or missing FREQ,
    // hourly and minutely steps, COUNT together with UNTIL, a zero interval and plain text.
    for (const char *bad : {"", "FREQ=SOMETIMES", "INTERVAL=2", "FREQ=HOURLY", "FREQ=MINUTELY",
                            "FREQ=DAILY;COUNT=3;UNTIL=20270101T000000", "FREQ=DAILY;INTERVAL=0", "nonsense"})
        EXPECT_NE(RepeatRuleError(QLatin1String(bad)), QString()) << '"' << bad << '"';
}

// FList records its changes into FHistory, so tests can undo and redo what FList did and compare
// FList with a fresh load; FCount numbers the ids made here.
class RepeatFinishTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        getSettings();
        // Set before any FList call in the tests, so every change they make through FList goes to
        // FHistory.
        FList.SetRecorder(&FHistory);
    }

    QString Rule(const QString &id)
    {
        // The rule and its mode joined by a space, e.g. "FREQ=DAILY;INTERVAL=3 after-done"; the
        // tests compare a task without a row against an empty QString.
        return Value(QStringLiteral("select rule||' '||mode from task_repeats where taskid='%1'").arg(id));
    }

    // The tasks other than `except`, open ones.
    QStringList OpenIds()
    {
        // Open means finisheddt is null; ordered by id so two calls compare as lists.
        return Column(QStringLiteral("select taskid from tasks where finisheddt is null order by taskid"));
    }

    // One '|'-joined line per row with id, summary, note, due, tags, done state and rule, so
    // comparing with Reloaded shows any field where the in-memory list and the database differ.
    QStringList Rows(const TtasksTaskList &list)
    {
        QStringList rows;
        for (int row = 0; row < list.Count(); ++row) {
            const TtasksTask &task = list.TaskAt(row);
            rows << QStringList{task.Id.ToString(), task.Summary.ToString(), task.Note.ToString(),
                                QDateTime(task.Due).toString(Qt::ISODate), task.TagIds.ToString(),
                                task.Done() ? QStringLiteral("done") : QStringLiteral("open"),
                                task.Repeats ? QStringLiteral("repeats ") + list.RepeatOf(task.Id).Rule : QString()}
                        .join(QLatin1Char('|'));
        }
        return rows;
    }

    // A list built afresh from the database for Day, the reference for what FList should hold
    // after each step.
    QStringList Reloaded()
    {
        TtasksTaskList fresh;
        fresh.Reload(getDB(), Day, QString());
        return Rows(fresh);
    }

    // Writes straight through StoreTask with creating set, not through FList, so FList sees the
    // task only after a Reload.
    QString AddRepeating(const QString &summary, const QDateTime &due, const QString &rule,
                         TtasksRepeatMode mode = TtasksRepeatMode::Calendar)
    {
        TtasksTaskFields fields;
        fields.Id = NewIdForTest();
        fields.Summary = summary;
        fields.Note = QStringLiteral("note of ") + summary;
        fields.Due = due;
        fields.Repeat = TtasksRepeat{rule, mode};
        StoreTask(getDB(), fields, true);
        return fields.Id;
    }

    // Ids are "T" plus the counter padded to 15 digits, so the first is "T000000000000001", 16
    // characters.
    QString NewIdForTest() { return QStringLiteral("T%1").arg(++FCount, 15, 10, QLatin1Char('0')); }

    int FCount = 0;
    TtasksUndoHistory FHistory;
    TtasksTaskList FList;
};

// Finishing a repeating task makes a new open task that copies summary, note and tags, moves the
// due date by the rule, takes the rule over and leaves the finished task without one.
TEST_F(RepeatFinishTest, ATickMakesTheNextOccurrenceWithEverythingButTheFinishAndUndoTakesItAway)
{
    const QString work = AddTag(QStringLiteral("Work")), home = AddTag(QStringLiteral("Home"));
    const QString rent = AddRepeating(QStringLiteral("Pay the rent"), At(2026, 5, 1, 9, 30),
                                      QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1;COUNT=12"));
    Tag(rent, work);
    Tag(rent, home);
    const QString plain = AddTask(QStringLiteral("plain"), At(2026, 5, 4, 8, 0));
    FList.Reload(getDB(), Day, QString());
    ASSERT_TRUE(FList.TaskById(rent)->Repeats);
    EXPECT_EQ(FList.RepeatOf(rent).Rule, QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1;COUNT=12"));
    const QStringList before = Rows(FList);

    // SetFinished returns the id of the next occurrence, or an empty string when the task makes
    // none.
    const QString next = FList.SetFinished(getDB(), rent, At(2026, 5, 4, 10, 0));
    ASSERT_FALSE(next.isEmpty());
    EXPECT_NE(next, rent);
    EXPECT_EQ(Value(QStringLiteral("select finisheddt from tasks where taskid='%1'").arg(rent)), QStringLiteral("2026-05-04 10:00:00"));
    EXPECT_EQ(Rule(rent), QString()) << "the finished one keeps no rule";
    // BYMONTHDAY=1 from 1 May 9:30 gives 1 June at the same wall time, and the new task is open.
    EXPECT_EQ(Value(QStringLiteral("select summary||'|'||note||'|'||duedt||'|'||ifnull(finisheddt,'open') from tasks where taskid='%1'").arg(next)),
              QStringLiteral("Pay the rent|note of Pay the rent|2026-06-01 09:30:00|open"));
    EXPECT_EQ(Column(QStringLiteral("select tagid from tags_tasks where taskid='%1' order by tagid").arg(next)),
              Column(QStringLiteral("select tagid from tags_tasks where taskid='%1' order by tagid").arg(rent)));
    // COUNT=12 became 11 because the finished occurrence used one; the mode stays calendar.
    EXPECT_EQ(Rule(next), QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1;COUNT=11 calendar"));
    ASSERT_NE(FList.TaskById(next), nullptr);
    EXPECT_TRUE(FList.TaskById(next)->Repeats);
    EXPECT_FALSE(FList.TaskById(rent)->Repeats);
    EXPECT_EQ(Rows(FList), Reloaded());

    // A plain tick makes nothing.
    EXPECT_EQ(FList.SetFinished(getDB(), plain, At(2026, 5, 4, 10, 1)), QString());
    // This undoes the plain tick, the latest step, so the next Undo reaches the repeating tick.
    ASSERT_TRUE(FHistory.Undo(getDB()).Applied);
    FList.Reread(getDB(), QStringList{plain});

    // Undo of the tick: the new occurrence is gone, the rule is back on the open task.
    const TtasksUndoOutcome undone = FHistory.Undo(getDB());
    // Undo reports which task ids it touched, including the new occurrence, and Reread brings
    // FList in line with the database for just those.
    ASSERT_TRUE(undone.Applied);
    EXPECT_TRUE(undone.TaskIds.contains(next));
    FList.Reread(getDB(), undone.TaskIds);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where taskid='%1'").arg(next)), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags_tasks where taskid='%1'").arg(next)), QStringLiteral("0"));
    EXPECT_EQ(Rule(next), QString());
    EXPECT_EQ(Rule(rent), QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1;COUNT=12 calendar"));
    // After undo FList is row for row as before the tick, and the database agrees.
    EXPECT_EQ(Rows(FList), before);
    EXPECT_EQ(Rows(FList), Reloaded());

    // Redo brings it back as it was made.
    const TtasksUndoOutcome redone = FHistory.Redo(getDB());
    // Redo brings back the occurrence with the same id and the decremented count.
    ASSERT_TRUE(redone.Applied);
    FList.Reread(getDB(), redone.TaskIds);
    EXPECT_EQ(Rule(next), QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1;COUNT=11 calendar"));
    EXPECT_EQ(Rows(FList), Reloaded());

    // Its delete takes the rule along.
    FList.DeleteTask(getDB(), next);
    // The finished task lost its rule at the tick, so deleting the next occurrence leaves
    // task_repeats empty.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from task_repeats")), QStringLiteral("0"));
    // Undoing the delete brings the rule back with the task.
    ASSERT_TRUE(FHistory.Undo(getDB()).Applied);
    EXPECT_EQ(Rule(next), QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1;COUNT=11 calendar"));
}

// COUNT=1 is the last occurrence, and the weekly rule's next date, 11 May, lies past its UNTIL of
// 10 May, so neither makes a task and both lose their rules.
TEST_F(RepeatFinishTest, ARuleAtItsEndOrATaskDoneAlreadyMakesNothing)
{
    const QString last = AddRepeating(QStringLiteral("last"), At(2026, 5, 4, 9, 0), QStringLiteral("FREQ=DAILY;COUNT=1"));
    const QString until = AddRepeating(QStringLiteral("until"), At(2026, 5, 4, 9, 0),
                                       QStringLiteral("FREQ=WEEKLY;UNTIL=20260510T235959"));
    const QString afterDone = AddRepeating(QStringLiteral("water"), At(2026, 5, 1, 18, 0), QStringLiteral("FREQ=DAILY;INTERVAL=3"),
                                           TtasksRepeatMode::AfterDone);
    FList.Reload(getDB(), Day, QString());
    const QStringList open = OpenIds();
    EXPECT_EQ(FList.SetFinished(getDB(), last, At(2026, 5, 4, 9, 5)), QString());
    EXPECT_EQ(FList.SetFinished(getDB(), until, At(2026, 5, 4, 9, 5)), QString());
    EXPECT_EQ(Rule(last), QString());
    EXPECT_EQ(Rule(until), QString());
    // Still the three tasks made above: no occurrence was added.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("3"));

    // After-done counts from the finish day at the due time, so finishing on 4 May 7:00 gives 7
    // May 18:00, not three days after the due date of 1 May.
    const QString water = FList.SetFinished(getDB(), afterDone, At(2026, 5, 4, 7, 0));
    ASSERT_FALSE(water.isEmpty());
    EXPECT_EQ(Value(QStringLiteral("select duedt from tasks where taskid='%1'").arg(water)), QStringLiteral("2026-05-07 18:00:00"));
    EXPECT_EQ(Rule(water), QStringLiteral("FREQ=DAILY;INTERVAL=3 after-done"));

    // Finishing a finished task again (a second tick from another window) makes no second one.
    StoreRepeatOf(getDB(), afterDone, TtasksRepeat{QStringLiteral("FREQ=DAILY"), TtasksRepeatMode::Calendar});
    // afterDone is already finished; even with a rule stored on it again, a second finish returns
    // empty and the count stays at four, the three tasks plus water.
    EXPECT_EQ(StoreFinished(getDB(), afterDone, At(2026, 5, 4, 7, 30)), QString());
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("4"));
    // Reread of the one id is enough for FList to match a fresh load.
    FList.Reread(getDB(), afterDone);
    EXPECT_EQ(Rows(FList), Reloaded());
}

TEST_F(RepeatFinishTest, ASaveSetsKeepsOrDropsTheRuleAndRefusesABadOne)
{
    // Stored with the "RRULE:" prefix, read back without it, as the next line shows.
    const QString id = AddRepeating(QStringLiteral("stand-up"), At(2026, 5, 4, 9, 30),
                                    QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"));
    EXPECT_EQ(Rule(id), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR calendar"));
    // SelectTaskById gives the stored fields, the rule among them, as a writer would start from.
    std::optional<TtasksTaskFields> fields = SelectTaskById(getDB(), id);
    ASSERT_TRUE(fields && fields->Repeat);
    EXPECT_EQ(fields->Repeat->Rule, QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"));

    fields->Summary = QStringLiteral("stand-up, renamed");
    // A reset optional names no rule, and the save keeps the stored one.
    fields->Repeat.reset(); // a writer that knows nothing of rules
    FList.SaveTask(getDB(), *fields, false);
    EXPECT_EQ(Rule(id), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR calendar"));

    fields->Summary = QStringLiteral("stand-up, every second");
    fields->Repeat = TtasksRepeat{QStringLiteral("FREQ=SECONDLY"), TtasksRepeatMode::Calendar};
    // SECONDLY is refused with EqorError, and the whole save goes with it, so the summary stays
    // "stand-up, renamed".
    EXPECT_THROW(FList.SaveTask(getDB(), *fields, false), EqorError);
    EXPECT_EQ(Value(QStringLiteral("select summary from tasks where taskid='%1'").arg(id)), QStringLiteral("stand-up, renamed"))
        << "a refused rule stores nothing of the save";

    fields->Summary = QStringLiteral("stand-up, renamed");
    // An empty TtasksRepeat, unlike a reset optional, names a rule of none and removes the stored
    // row.
    fields->Repeat = TtasksRepeat();
    FList.SaveTask(getDB(), *fields, false);
    EXPECT_EQ(Rule(id), QString());
}
