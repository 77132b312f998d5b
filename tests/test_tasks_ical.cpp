/*
 * Tests the conversion between tasks and iCalendar text in both directions. It checks that times
 * are written in UTC and read back as local wall-clock time, and that bad input throws an
 * EtasksFormatError naming the physical line at fault. It also checks that a single task can be
 * handed out as a libical VTODO component. Calendar and OnlyTask build the input and read it back
 * for the reading tests.
 */
#include "tasks_ical.h"

#include "qor_clock.h"
#include "test_support.h"

#include <libical/ical.h>

namespace {

QByteArray Calendar(const QByteArray &todoLines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + todoLines + "END:VCALENDAR\r\n";
}

// Records a failure unless exactly one task is read, and then returns a default task rather than
// indexing an empty vector.
TtasksIcalTask OnlyTask(const QByteArray &text)
{
    const std::vector<TtasksIcalTask> tasks = IcalendarToTasks(text);
    EXPECT_EQ(tasks.size(), 1u);
    return tasks.empty() ? TtasksIcalTask() : tasks.front();
}

} // namespace

// Europe/Berlin is UTC+1 in winter and UTC+2 in summer. Created at 01:59:59 on 2026-03-29 is still
// winter time, so 00:59:59Z. Due at 04:30 on 2026-10-25 falls after summer time ends that night,
// so 03:30Z. The fixed now of 09:00 on 2026-12-14 gives DTSTAMP 08:00Z.
TEST(Ical, EveryMappedValueComesBackAsWrittenWithUtcTimesInTheText)
{
    LocalZone zone("Europe/Berlin");
    qor::SetFixedNow(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    TtasksIcalTask open;
    open.Uid = QStringLiteral("AbcdEfghIjklMnop");
    open.Summary = QStringLiteral("Call Jörg; then, maybe \"later\" \\ done");
    open.Note = QStringLiteral("first line\nsecond line, with a comma; and a semicolon");
    open.Created = QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59)); // the last second before summer time
    open.Due = QDateTime(QDate(2026, 10, 25), QTime(4, 30, 0));
    open.Categories = QStringList{QStringLiteral("Work"), QStringLiteral("Zu Hause"), QStringLiteral("Ärger")};
    open.Repeat = TtasksRepeat{QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"), TtasksRepeatMode::Calendar};
    TtasksIcalTask finished;
    finished.Uid = QStringLiteral("QrstUvwxYzabCdef");
    finished.Summary = QString(200, QLatin1Char('x')); // folded over several lines
    finished.Created = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    finished.Completed = QDateTime(QDate(2026, 12, 13), QTime(23, 15, 7));
    finished.Done = true;
    finished.Repeat = TtasksRepeat{QStringLiteral("FREQ=DAILY;INTERVAL=3"), TtasksRepeatMode::AfterDone};

    const QByteArray text = TasksToIcalendar({open, finished});
    // Prints the whole written text once, so any failed check below can be read against it.
    EXPECT_TRUE(text.contains("DUE:20261025T033000Z\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("CREATED:20260329T005959Z\r\n"));
    EXPECT_TRUE(text.contains("STATUS:NEEDS-ACTION\r\n"));
    EXPECT_TRUE(text.contains("STATUS:COMPLETED\r\n"));
    EXPECT_TRUE(text.contains("DTSTAMP:20261214T080000Z\r\n"));
    EXPECT_TRUE(text.contains("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH\r\n"));
    // The after-done mode is an extra property written directly after its RRULE.
    EXPECT_TRUE(text.contains("RRULE:FREQ=DAILY;INTERVAL=3\r\nX-VRILA-REPEAT-MODE:after-done\r\n"));
    EXPECT_EQ(text.count("X-VRILA-REPEAT-MODE"), 1); // the calendar mode is plain RRULE

    const std::vector<TtasksIcalTask> back = IcalendarToTasks(text);
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const TtasksIcalTask &was = i == 0 ? open : finished;
        EXPECT_EQ(back[i].Uid, was.Uid);
        EXPECT_EQ(back[i].Summary, was.Summary);
        EXPECT_EQ(back[i].Note, was.Note);
        EXPECT_EQ(back[i].Created, was.Created);
        EXPECT_EQ(back[i].Due, was.Due);
        EXPECT_EQ(back[i].Completed, was.Completed);
        EXPECT_EQ(back[i].Done, was.Done);
        EXPECT_EQ(back[i].Categories, was.Categories);
        EXPECT_EQ(back[i].Repeat.Rule, was.Repeat.Rule);
        EXPECT_EQ(back[i].Repeat.Mode, was.Repeat.Mode);
    }
    // The loop above does not compare Line, so the first task's is checked here on its own.
    EXPECT_EQ(back[0].Line, 4);
    // Restores the real clock for the tests that follow.
    qor::ClearFixedNow();
}

// Each due time is 18:00 Berlin time, and each is checked as read. 17:00Z is 18:00 in Berlin in
// winter; 12:00 New York (UTC-5) is also 17:00Z. A Berlin time stays as written, a floating time
// is taken as local, and a bare date becomes local midnight.
TEST(Ical, ReadsTimesOfEveryKindAsTheLocalWallClock)
{
    LocalZone zone("Europe/Berlin");
    const struct {
        QByteArray due;
        QDateTime local;
    } cases[] = {
        {"DUE:20261224T170000Z", QDateTime(QDate(2026, 12, 24), QTime(18, 0))},
        {"DUE;TZID=America/New_York:20261224T120000", QDateTime(QDate(2026, 12, 24), QTime(18, 0))},
        {"DUE;TZID=Europe/Berlin:20260701T080000", QDateTime(QDate(2026, 7, 1), QTime(8, 0))},
        {"DUE:20261224T180000", QDateTime(QDate(2026, 12, 24), QTime(18, 0))}, // floating
        {"DUE;VALUE=DATE:20261224", QDateTime(QDate(2026, 12, 24), QTime(0, 0))},
    };
    for (const auto &c : cases) {
        const TtasksIcalTask task = OnlyTask(Calendar("BEGIN:VTODO\r\nUID:1\r\n" + c.due + "\r\nEND:VTODO\r\n"));
        EXPECT_EQ(task.Due, c.local) << c.due.toStdString();
    }
}

// The local zone is UTC, while the due time uses the calendar's own fixed +03:00 zone, so 18:00
// there reads as 15:00. The three CATEGORIES lines merge in order, the escaped comma stays inside
// one value, and the repeated "Work" is dropped. STATUS:COMPLETED alone sets Done without a
// completion time. The VALARM and the VEVENT add no tasks, or OnlyTask would fail.
TEST(Ical, ReadsCategoryListsStatusAndAZoneOfTheCalendarsOwn)
{
    LocalZone zone("UTC");
    const TtasksIcalTask task = OnlyTask(Calendar(
        "BEGIN:VTIMEZONE\r\nTZID:Fixed+3\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\n"
        "TZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VTODO\r\nUID:1\r\nSUMMARY:s\r\nCATEGORIES:Work,Home\r\nCATEGORIES:Red\\, blue\r\n"
        "CATEGORIES:Work\r\nDUE;TZID=Fixed+3:20261224T180000\r\nSTATUS:COMPLETED\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VTODO\r\n"
        "BEGIN:VEVENT\r\nUID:2\r\nDTSTART:20261224T180000Z\r\nEND:VEVENT\r\n"));
    EXPECT_EQ(task.Categories, (QStringList{"Work", "Home", "Red, blue"}));
    EXPECT_EQ(task.Due, QDateTime(QDate(2026, 12, 24), QTime(15, 0)));
    EXPECT_TRUE(task.Done);
    EXPECT_FALSE(task.Completed.isValid());
}

TEST(Ical, BadInputNamesTheLineOfTheFileAndReadsNothing)
{
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:1\r\n"; // lines 1-4
    const QByteArray tail = "END:VTODO\r\nEND:VCALENDAR\r\n";
    const struct {
        const char *what;
        QByteArray text;
        int line;
    } cases[] = {
        {"empty file", "", 1},
        {"no calendar", "hello\r\n", 1},
        {"event file without a calendar", "BEGIN:VEVENT\r\nEND:VEVENT\r\n", 1},
        {"due that is no time", head + "DUE:tomorrow\r\n" + tail, 5},
        {"completed that is no time", head + "SUMMARY:a\r\nCOMPLETED:2026-12-24\r\n" + tail, 6},
        {"created that is no time", head + "CREATED:2026\r\n" + tail, 5},
        {"line without a colon", head + "SUMMARY is missing its colon\r\n" + tail, 5},
        {"folded lines are counted", head + "DESCRIPTION:long\r\n  text\r\n  more\r\nDUE:x\r\n" + tail, 8},
        {"END of another component", head + "END:VEVENT\r\nEND:VCALENDAR\r\n", 5},
        {"unclosed to-do", head + "SUMMARY:a\r\n", 5},
        {"text after the calendar", head + tail + "trailing\r\n", 7},
        {"not UTF-8", head + "SUMMARY:\xC3\x28\r\n" + tail, 5},
        {"second use of one UID", head + "END:VTODO\r\nBEGIN:VTODO\r\nUID:1\r\n" + tail, 6},
        {"rule more often than daily", head + "RRULE:FREQ=HOURLY\r\n" + tail, 5},
        {"rule that is none", head + "SUMMARY:a\r\nRRULE:FREQ=SOMETIMES;BYDAY=XX\r\n" + tail, 6},
        {"rule with UNTIL and COUNT", head + "RRULE:FREQ=DAILY;COUNT=3;UNTIL=20270101\r\n" + tail, 5},
        {"second rule in one to-do", head + "RRULE:FREQ=DAILY\r\nRRULE:FREQ=WEEKLY\r\n" + tail, 6},
        {"bare LF line ends", "BEGIN:VCALENDAR\nBEGIN:VTODO\nDUE:20261301T000000\nEND:VTODO\nEND:VCALENDAR\n", 3},
    };
    // Only EtasksFormatError is caught, so any other exception type escapes and fails the test.
    for (const auto &c : cases) {
        try {
            IcalendarToTasks(c.text);
            ADD_FAILURE() << c.what << ": read without an error";
        } catch (const EtasksFormatError &error) {
            EXPECT_EQ(error.Line(), c.line) << c.what << ": " << error.Message().toStdString();
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Line %1: ").arg(c.line))) << c.what;
        }
    }
}

// TaskToVtodo hands the caller a component to free. icalcomponent_count_errors returning 0 means
// libical attached no error properties to it.
TEST(Ical, TheVtodoOfATaskIsTheCalendarsComponentForOthersToSend)
{
    TtasksIcalTask task;
    task.Uid = QStringLiteral("u1");
    task.Summary = QStringLiteral("s");
    icalcomponent *vtodo = TaskToVtodo(task);
    ASSERT_NE(vtodo, nullptr);
    EXPECT_EQ(icalcomponent_isa(vtodo), ICAL_VTODO_COMPONENT);
    EXPECT_EQ(VtodoToTask(vtodo).Uid, QStringLiteral("u1"));
    EXPECT_EQ(icalcomponent_count_errors(vtodo), 0);
    icalcomponent_free(vtodo);
}
