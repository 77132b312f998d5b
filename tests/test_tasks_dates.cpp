#include "qor_utils.h"
#include "tasks_dates.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_tasks.h"
#include "test_support.h"

#include <QLocale>
#include <climits>
#include <ctime>

namespace {

// Berlin's rules as a POSIX rule, so no zone database is needed: clocks go to 03:00 at 02:00 on the
// last Sunday of March (2026-03-29) and back to 02:00 at 03:00 on the last Sunday of October (2026-10-25).
constexpr char berlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";
} // namespace

// The editor's general mode and the list's move menu offer no "Exact": there it, and any number
// the settings file or a menu item may hold, mean unplanned.
TEST(DueChoices, GeneralChoiceOfAStoredNumber)
{
    const std::pair<int, TtasksDueChoice> cases[] = {
        {INT_MIN, TtasksDueChoice::Unplanned}, {-1, TtasksDueChoice::Unplanned}, {0, TtasksDueChoice::Unplanned},
        {1, TtasksDueChoice::Hour}, {2, TtasksDueChoice::FourHours}, {3, TtasksDueChoice::Tomorrow},
        {4, TtasksDueChoice::Unplanned}, {5, TtasksDueChoice::Unplanned}, {INT_MAX, TtasksDueChoice::Unplanned},
    };
    for (const auto &[stored, choice] : cases)
        EXPECT_EQ(GeneralDueChoiceOf(stored), choice) << stored;
    EXPECT_EQ(DueChoiceOf(4), TtasksDueChoice::Exact); // as the default it still opens the exact pickers
}

TEST(DueDateFromNow, WorkedTableWithDefaultNight)
{
    const TtasksNightRule rule; // 22 to 7, granularity 10
    const QDate day(2026, 6, 10);
    auto at = [&](int h, int m, int s = 0, int plusDays = 0) { return QDateTime(day.addDays(plusDays), QTime(h, m, s)); };
    struct Case { QDateTime now; int hours; QDateTime due; };
    const Case cases[] = {
        {at(14, 3), 1, at(15, 0)},
        {at(14, 5), 1, at(15, 10)},
        {at(14, 7), 1, at(15, 10)},             // chosen at 14:03, saved at 14:07
        {at(21, 30), 1, at(7, 30, 0, 1)},
        {at(21, 30), 4, at(10, 30, 0, 1)},
        {at(20, 0), 24, at(20, 0, 0, 1)},
        {at(6, 30), 1, at(7, 30)},
        {at(3, 0), 1, at(13, 0)},                // the night began at 22:00 the day before
        {at(2, 0), 24, at(2, 0, 0, 1)},          // beyond this night's end: not moved
        {at(12, 4, 59), 0, at(12, 0)},
        {at(12, 5, 0), 0, at(12, 10)},
        {at(21, 0), 1, at(7, 0, 0, 1)},          // exactly the night's start goes to its end
        {at(6, 0), 1, at(7, 0)},                 // exactly the night's end is already day
        {at(7, 0), 15, at(7, 0, 0, 1)},          // from 07:00 on, the coming night is the one considered
    };
    for (const Case &c : cases)
        EXPECT_EQ(DueDateFromNow(c.hours, c.now, rule), c.due) << c.now.toString().toStdString() << " +" << c.hours;
    EXPECT_TRUE(DueDateFromNow(-1, at(12, 0), rule).isNull());
}

TEST(DueDateFromNow, GranularityAndOtherNights)
{
    const QDate day(2026, 6, 10);
    auto at = [&](int h, int m, int s = 0, int plusDays = 0) { return QDateTime(day.addDays(plusDays), QTime(h, m, s)); };
    TtasksNightRule quarter{22, 7, 15};
    EXPECT_EQ(DueDateFromNow(0, at(10, 7, 59), quarter), at(10, 0));
    EXPECT_EQ(DueDateFromNow(0, at(10, 8, 0), quarter), at(10, 15));

    // From not later than To: the night runs from F today to T tomorrow, longer than a day.
    TtasksNightRule longNight{5, 9, 10};
    EXPECT_EQ(DueDateFromNow(1, at(10, 0), longNight), at(9, 0, 0, 1) + std::chrono::hours(6));
    EXPECT_EQ(DueDateFromNow(1, at(4, 0), longNight), at(9, 0, 0, 1)); // inside the night that began yesterday
    TtasksNightRule noNight{0, 0, 10};
    EXPECT_EQ(DueDateFromNow(1, at(10, 0), noNight), at(0, 0, 0, 1) + std::chrono::hours(11));
}

TEST(DueDateFromNow, AddsClockHoursAcrossDaylightSaving)
{
    const LocalZone zone(berlin);
    auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
    // The first 02:30 of 25 October, still in summer time.
    const QDateTime firstOfTwo = QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toLocalTime();
    ASSERT_EQ(firstOfTwo.offsetFromUtc(), 7200);
    const TtasksNightRule defaults;
    const TtasksNightRule shortNight{22, 2, 10};
    struct Case { QDateTime now; int hours; TtasksNightRule rule; const char *due; };
    const Case cases[] = {
        {at(2026, 3, 28, 20, 0), 24, defaults, "2026-03-29 20:00"},
        {at(2026, 10, 24, 20, 0), 24, defaults, "2026-10-25 20:00"},
        {at(2026, 3, 28, 21, 30), 4, defaults, "2026-03-29 10:30"},    // 3.5 clock hours of night carried
        {at(2026, 3, 28, 2, 30), 24, shortNight, "2026-03-29 03:00"},  // 02:30 is skipped that day
        {at(2026, 3, 29, 1, 30), 1, shortNight, "2026-03-29 03:00"},
        {firstOfTwo, 1, shortNight, "2026-10-25 03:30"},
    };
    for (const Case &c : cases) {
        const QDateTime due = DueDateFromNow(c.hours, c.now, c.rule);
        EXPECT_TRUE(due.isValid()) << c.now.toString(Qt::ISODate).toStdString() << " +" << c.hours;
        EXPECT_EQ(due.toString(QStringLiteral("yyyy-MM-dd HH:mm")), QString::fromLatin1(c.due))
            << c.now.toString(Qt::ISODate).toStdString() << " +" << c.hours;
    }
}

TEST(DueDateFromNow, SettingsAreClampedAtTheirUse)
{
    freeSettings(true);
    tasks::time_granularity = 0;
    tasks::night_hours_from = 30;
    tasks::night_hours_to = -4;
    const TtasksNightRule rule = CurrentNightRule();
    EXPECT_EQ(rule.Granularity, 1);
    EXPECT_EQ(rule.NightFrom, 23);
    EXPECT_EQ(rule.NightTo, 0);

    // A day is the coarsest step; a larger one would round every due time to the date origin.
    tasks::time_granularity = INT_MAX;
    tasks::night_hours_from = 22;
    tasks::night_hours_to = 7;
    EXPECT_EQ(CurrentNightRule().Granularity, 1440);
    const QDateTime noon(QDate(2026, 6, 10), QTime(12, 0));
    EXPECT_EQ(DueDateFromNow(1, noon, CurrentNightRule()), QDateTime(QDate(2026, 6, 11), QTime(9, 0)));
    freeSettings(true);
}

TEST(DateTexts, LocaleShortDateAndLongTimeWithoutZone)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2026, 3, 4), QTime(14, 5, 9))), QStringLiteral("3/4/26 2:05:09 PM"));
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2026, 3, 4), QTime(0, 0))), QStringLiteral("3/4/26"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2026, 3, 4), QTime(14, 5, 9))), QStringLiteral("04.03.26 14:05:09"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(DateTexts, TimeZoneTokenLeavesQuotedTextAlone)
{
    EXPECT_EQ(WithoutTimeZone(QStringLiteral("h:mm:ss AP t")), QStringLiteral("h:mm:ss AP"));
    EXPECT_EQ(WithoutTimeZone(QStringLiteral("t HH:mm:ss")), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(WithoutTimeZone(QStringLiteral("HH 'tt' mm t")), QStringLiteral("HH 'tt' mm"));
}

TEST(DateTexts, DueTextAndHint)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TtasksTask task;
    EXPECT_EQ(DueDateText(task), QStringLiteral("unplanned"));
    task.Summary = QStringLiteral(" \t ");
    task.Note = QStringLiteral("line 1\nline 2");
    EXPECT_EQ(TaskHintText(task),
              QStringLiteral("undefined\r\n---\r\nNOTE:\r\nline 1\nline 2\r\n\r\nDUE DATETIME:\r\nunplanned"));
    task.Summary = QStringLiteral("Pay");
    task.Note = TtasksText();
    task.Due = QDateTime(QDate(2026, 3, 4), QTime(9, 0));
    EXPECT_EQ(TaskHintText(task), QStringLiteral("Pay\r\n---\r\nNOTE:\r\nundefined\r\n\r\nDUE DATETIME:\r\n3/4/26 9:00:00 AM"));
    EXPECT_EQ(ReminderText(task), QStringLiteral("NOTE:\r\nundefined\r\n\r\nDUE DATETIME:\r\n3/4/26 9:00:00 AM"));
}

// The list reads its three date-times from the stored bytes; they must mean exactly what the
// general reader makes of the same text, whatever another writer left in the column.
TEST(TaskDateTime, StoredTextReadsAsTheGeneralReaderReadsIt)
{
    const char *const texts[] = {
        "2026-05-04 09:30:15", "2026-05-04T09:30:15", "2026-05-04T09:30:15.250", " 2026-05-04 09:30:15\t",
        "2026-05-04", "2026-05-04 09:30", "2026-05-04 25:00:00", "2024-02-29 23:59:59", "2026-02-29 10:00:00",
        "0001-01-01 00:00:00", "9999-12-31 23:59:59", "0000-01-01 00:00:00", "2026-5-4 09:30:15", "", "   ",
        "not a date", "2026-05-04x09:30:15", "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6-05-04 09:30:15", "\xc2\xa0" "2026-05-04 09:30:15",
    };
    for (const char *text : texts) {
        const QDateTime expected = DbTextToDateTime(QString::fromUtf8(text));
        const TtasksDateTime read = TtasksDateTime::FromDbText(QByteArrayView(text));
        EXPECT_EQ(read.IsNull(), expected.isNull()) << text;
        EXPECT_EQ(read.ToDateTime(), expected) << text;
        EXPECT_EQ(TtasksDateTime(expected).ToDateTime(), expected) << text;
    }
}

// The list keeps its texts as UTF-8 in a pool; every text must come back as it went in, and a
// task copied out of the list must keep its texts once the pool is cleared for the next load.
TEST(TaskText, PooledOwnedAndCopiedTextsReadBackAsStored)
{
    QStringList texts = {QString(), QStringLiteral("a"), QStringLiteral("TO00000000000042"),
                         QStringLiteral("K\u00e4se, \u6f22\u5b57 and \U0001F600"), QStringLiteral("line 1\r\nline 2\t!"),
                         QString(70000, QLatin1Char('x')) + QStringLiteral("end")};
    for (int i = 0; i < 5000; ++i) // several chunks, every length up to 100 bytes
        texts << QString(i % 101, QChar(u'a' + i % 26));
    TtasksTextPool pool;
    std::vector<TtasksText> pooled, owned;
    for (const QString &text : texts) {
        pooled.push_back(pool.Add(text.toUtf8()));
        owned.emplace_back(text);
    }
    for (size_t i = 0; i < pooled.size(); ++i) {
        const QString &text = texts[static_cast<qsizetype>(i)];
        EXPECT_EQ(pooled[i].ToString(), text) << i;
        EXPECT_EQ(owned[i].ToString(), text) << i;
        EXPECT_EQ(pooled[i].IsEmpty(), text.isEmpty()) << i;
    }
    const TtasksText tags = pool.Shared("TagA,TagB");
    EXPECT_EQ(pool.Shared(QByteArray("TagA,TagB")).Utf8().data(), tags.Utf8().data()); // one copy
    EXPECT_EQ(tags.ToString(), QStringLiteral("TagA,TagB"));

    TtasksTask listed;
    listed.Summary = pool.Add(texts[3].toUtf8());
    listed.TagIds = tags;
    const TtasksTask copy = listed;
    EXPECT_NE(copy.Summary.Utf8().data(), listed.Summary.Utf8().data()) << "the copy shares the pool's bytes";
    TtasksText assigned;
    assigned = pooled[5];
    listed = TtasksTask();
    pooled.clear();
    pool.Clear();
    // The freed chunks are likely handed out again: fill them with other bytes.
    TtasksTextPool next;
    for (int i = 0; i < 5000; ++i)
        next.Add(QByteArray(60, '#'));
    EXPECT_EQ(copy.Summary.ToString(), texts[3]);
    EXPECT_EQ(copy.TagIds.ToString(), QStringLiteral("TagA,TagB"));
    EXPECT_EQ(assigned.ToString(), texts[5]);
}
