/*
 * Tests the task list's presentation: per-state text styles, tag color bands, capped hint text,
 * and the bounded summary handed to the style for painting. Most tests exercise TtasksListModel,
 * which follows a TtasksTaskList as its observer and holds only the list's visible rows. ListRow
 * and ModelRow map between model rows and list rows. Each model test attaches the model with
 * SetObserver before Load, so the model sees the load, and detaches it at the end. Where present,
 * QAbstractItemModelTester checks every change signal against the rows.
 */
#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_list_model.h"
#include "tasks_list_view.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QMap>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

namespace {
// The model over a task list read from a real database, as the window holds them.
class TaskListModelTest : public DataFolderTest
{
protected:
    // Stops the clock at 2026-06-10 12:00, so due dates are judged against a fixed now.
    void SetUp() override
    {
        DataFolderTest::SetUp();
        StopClock(At(2026, 6, 10, 12, 0));
        getSettings();
    }
    // Reloads with today's date and an empty third argument, so any tag filter set earlier is
    // dropped.
    void Load() { list.Reload(getDB(), qor::Now().date(), QString()); }

    TtasksTaskList list;
};
} // namespace

// Being announced makes an open or overdue task bold, but never a done one. A missing due date
// gives grey, a past due date gives red, and done gives light grey with strike-out even though its
// due date is in the past.
TEST(TaskTextStyle, EachState)
{
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0));
    TtasksTask open, unplanned, overdue, done, doneNotified;
    open.Due = now.addSecs(60);
    overdue.Due = now.addSecs(-1);
    done.Due = now.addSecs(-3600);
    done.SetDone(true);
    doneNotified.SetDone(true);
    struct Case { const char *name; const TtasksTask *task; bool notified; bool bold, strike; QColor color; };
    const Case cases[] = {
        {"open", &open, false, false, false, QColor()},
        {"open announced", &open, true, true, false, QColor()},
        {"unplanned", &unplanned, false, false, false, QColor(128, 128, 128)},
        {"overdue", &overdue, false, false, false, QColor(255, 0, 0)},
        {"overdue announced", &overdue, true, true, false, QColor(255, 0, 0)},
        {"done", &done, false, false, true, QColor(192, 192, 192)},
        {"done announced", &doneNotified, true, false, true, QColor(192, 192, 192)},
    };
    for (const Case &c : cases) {
        const TtasksTextStyle style = TaskTextStyle(*c.task, c.notified, now);
        EXPECT_EQ(style.Bold, c.bold) << c.name;
        EXPECT_EQ(style.StrikeOut, c.strike) << c.name;
        EXPECT_EQ(style.Color, c.color) << c.name;
    }
    // Due exactly now is not yet overdue.
    TtasksTask dueNow;
    dueNow.Due = now;
    EXPECT_FALSE(TaskTextStyle(dueNow, false, now).Color.isValid());
}

// A 26-pixel cell split among three tags gives bands 8 pixels high at offsets 0, 8 and 16. An
// invalid color keeps its slot but paints nothing. The edge color appears only when the
// first-column flag is true.
TEST(TagBands, StackedBandsLightenedWithEdgeInFirstColumn)
{
    const QRect cell(10, 100, 200, 26);
    const QList<QColor> three{QColor(255, 0, 0), QColor(), QColor(0, 0, 10)};
    const auto bands = TagBands(three, cell, true);
    ASSERT_EQ(bands.size(), 2u); // the unknown tag leaves its place empty
    EXPECT_EQ(bands[0].Rect, QRect(10, 100, 200, 8));
    EXPECT_EQ(bands[0].Fill, QColor(255, 240, 240));
    EXPECT_EQ(bands[0].Edge, QColor(255, 100, 100));
    EXPECT_EQ(bands[1].Rect, QRect(10, 116, 200, 8)); // third place; rows 124..125 stay unpainted
    EXPECT_EQ(bands[1].Fill, QColor(240, 240, 250));
    const auto other = TagBands(three, cell, false);
    EXPECT_FALSE(other[0].Edge.isValid());
    EXPECT_TRUE(TagBands({}, cell, true).empty());
}

TEST_F(TaskListModelTest, CellsAreComputedFromTheTasksAndFollowTheListsChanges)
{
    // Fixes the locale, so dates format as "1/2/30".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString a = AddTask(QStringLiteral("first"), At(2030, 1, 2, 0, 0));
    const QString b = AddTask(QStringLiteral("second"));
    const QString tag = AddTag(QStringLiteral("Alpha"), 255);
    Tag(b, tag);
    QList<QColor> colorsOf;
    // Tag colors are asked for at each data() call rather than cached. Setting colorsOf after Load
    // still changes what the model returns.
    TtasksListModel model(list, [&](const TtasksTask &task) { return task.TagIds.IsEmpty() ? QList<QColor>() : colorsOf; });
    list.SetObserver(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // What the model shows, as list rows.
    auto shown = [&] {
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows << model.ListRow(row);
        return rows;
    };
    Load();

    // The dated task sorts ahead of the unplanned one, which is shown grey.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, colSummary).data().toString(), QStringLiteral("first"));
    EXPECT_EQ(model.index(0, colDueDate).data().toString(), QStringLiteral("1/2/30"));
    EXPECT_EQ(model.index(1, colDueDate).data().toString(), QStringLiteral("unplanned"));
    EXPECT_EQ(model.index(0, colCheckbox).data().toString(), QString());
    EXPECT_EQ(model.index(1, colSummary).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(128, 128, 128));
    colorsOf = {QColor(0, 0, 255)};
    EXPECT_EQ(model.index(1, colSummary).data(TtasksListModel::TagColorsRole).value<QList<QColor>>(), colorsOf);
    EXPECT_TRUE(model.index(0, colSummary).data(TtasksListModel::TagColorsRole).value<QList<QColor>>().isEmpty());

    // Announced: bold. A tick moves the row behind the open one, checked and struck out.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    list.MarkNotified(a.toLower());
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(model.index(0, colSummary).data(Qt::FontRole).value<QFont>().bold());
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // Finishing "first" moves it below the still-open "second" with a single rowsMoved.
    list.SetFinished(getDB(), a, At(2026, 6, 10, 11, 0));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model.index(1, colSummary).data().toString(), QStringLiteral("first"));
    EXPECT_EQ(model.index(1, colCheckbox).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model.index(1, colSummary).data(Qt::FontRole).value<QFont>().strikeOut());

    // A click on the box asks the window; the box itself is not flipped by the model.
    int asked = -1;
    QObject::connect(&model, &TtasksListModel::RowChecked, [&](int row) { asked = row; });
    EXPECT_TRUE(model.setData(model.index(0, colCheckbox), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(model.index(0, colCheckbox).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // The tag filter takes rows out of the model, in one reset; a reload shows only the tab's rows;
    // a new row the tab hides stays out, while the rows below it move down in the list.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Only "second" carries the tag. "first" now sits at list row 1 and is hidden, leaving one
    // model row that maps to list row 0.
    list.SetFilter(tag);
    EXPECT_EQ(shown(), QList<int>{0}); // "first", finished, went below "second"
    EXPECT_EQ(model.index(0, colSummary).data().toString(), QStringLiteral("second"));
    EXPECT_EQ(resets.count(), 1);
    list.SetFilter(tag); // nothing changes: no reset
    EXPECT_EQ(resets.count(), 1);
    Load();
    EXPECT_EQ(shown(), (QList<int>{0, 1}));
    list.Reload(getDB(), qor::Now().date(), tag);
    EXPECT_EQ(shown(), QList<int>{0});
    // The new task is due 2026-06-11, so it sorts to list row 0 ahead of the undated "second". The
    // filter hides it, and "second" moves to list row 1 while remaining model row 0.
    TtasksTaskFields fields;
    fields.Id = NewId();
    fields.Summary = QStringLiteral("third, untagged");
    fields.Due = At(2026, 6, 11, 9, 0);
    list.SaveTask(getDB(), fields, true);
    EXPECT_EQ(list.TaskAt(0).Summary.ToString(), QStringLiteral("third, untagged")); // dated: first
    EXPECT_EQ(shown(), QList<int>{1});
    EXPECT_EQ(model.index(0, colSummary).data().toString(), QStringLiteral("second"));
    // Shown by the tab, it comes in above "second".
    list.SetFilter(QString());
    EXPECT_EQ(shown(), (QList<int>{0, 1, 2}));

    list.DeleteTask(getDB(), b);
    EXPECT_EQ(model.rowCount(), 2);
    list.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    // Detaches the list from the local model, since the fixture's list outlives it.
    list.SetObserver(nullptr);
}

// The model holds the shown rows only: every change of the list in place (a row moving past
// hidden ones, coming into or leaving the search, a new or deleted row above others, a move of
// many) keeps each model row on the task the list shows there, and a held index on its task.
TEST_F(TaskListModelTest, ModelRowsFollowTheShownRowsThroughEveryChangeInPlace)
{
    // Builds the fields SaveTask needs to change an existing task or add a new one.
    auto fields = [](const QString &id, const QString &summary, const QDateTime &due) {
        TtasksTaskFields f;
        f.Id = id;
        f.Summary = summary;
        f.Due = due;
        return f;
    };
    // Due times of 08:00 plus i hours put task i at list row i. Even tasks are named "shown" and
    // odd ones "hidden", so the search below keeps list rows 0, 2, 4 and 6.
    QStringList ids;
    for (int i = 0; i < 8; ++i)
        ids << AddTask(QStringLiteral("%1 %2").arg(i % 2 ? QStringLiteral("hidden") : QStringLiteral("shown")).arg(i),
                       At(2026, 6, 10, 8 + i, 0));
    TtasksListModel model(list, {});
    list.SetObserver(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Load();
    // Tag names are empty, so only summaries can match the search.
    const auto tagNames = [](const QString &) { return QString(); };
    list.SetSearch(QStringLiteral("shown"), tagNames);
    // List rows 0, 2, 4 and 6 are shown. A selection kept by list rows comes back as whole model
    // rows, joined where they touch in the model; the hidden ones are named.
    struct Kept
    {
        QList<int> listRows;
        QList<QPair<int, int>> ranges; // model rows, top and bottom
        QList<int> hidden;
    };
    // Worked through for {6, 0, 2}: list rows 0, 2 and 6 are model rows 0, 1 and 3. Touching rows
    // join into ranges 0–1 and 3–3. Hidden rows come back in ascending order whatever order they
    // were given in.
    const Kept kept[] = {
        {{}, {}, {}},
        {{6, 0, 2}, {{0, 1}, {3, 3}}, {}},
        {{0, 1, 2, 3, 4}, {{0, 2}}, {1, 3}},
        {{7, 5}, {}, {5, 7}},
    };
    for (const Kept &k : kept) {
        QList<int> hidden;
        const QItemSelection selection = model.SelectionOf(k.listRows, hidden);
        QList<QPair<int, int>> ranges;
        for (const QItemSelectionRange &range : selection) {
            ranges << qMakePair(range.top(), range.bottom());
            EXPECT_EQ(range.left(), colCheckbox);
            EXPECT_EQ(range.right(), colDueDate);
        }
        EXPECT_EQ(ranges, k.ranges) << QDebug::toString(k.listRows).toStdString();
        EXPECT_EQ(hidden, k.hidden) << QDebug::toString(k.listRows).toStdString();
        QList<int> shown = k.listRows;
        shown.removeIf([&](int row) { return k.hidden.contains(row); });
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(model.ListRows(selection), shown) << QDebug::toString(k.listRows).toStdString();
    }

    // The task held (as the view holds its selection) and where it should be.
    QPersistentModelIndex held = model.index(2, colSummary);
    ASSERT_EQ(held.data().toString(), QStringLiteral("shown 4"));

    struct Step
    {
        const char *name;
        std::function<void()> act;
        bool inPlace = true; // else a reset: the window puts the selection back itself
    };
    // In the first step, "shown 0" at 12:30 lands right after "shown 4" at 12:00. The visible list
    // order becomes 2, 4, 0, 6, and the held "shown 4" moves from model row 2 to model row 1.
    const Step steps[] = {
        {"a shown row moves down past hidden ones, behind a shown one",
         [&] { list.SaveTask(getDB(), fields(ids[0], QStringLiteral("shown 0"), At(2026, 6, 10, 12, 30)), false); }},
        {"a shown row moves up past hidden ones",
         [&] { list.SaveTask(getDB(), fields(ids[6], QStringLiteral("shown 6"), At(2026, 6, 10, 7, 0)), false); }},
        {"a shown row moves only past hidden ones: the same model row",
         [&] { list.SaveTask(getDB(), fields(ids[2], QStringLiteral("shown 2"), At(2026, 6, 10, 11, 30)), false); }},
        {"a hidden row moves and comes into the search",
         [&] { list.SaveTask(getDB(), fields(ids[7], QStringLiteral("shown 7"), At(2026, 6, 10, 9, 30)), false); }},
        {"a shown row moves and leaves the search",
         [&] { list.SaveTask(getDB(), fields(ids[2], QStringLiteral("hidden 2"), At(2026, 6, 10, 6, 0)), false); }},
        {"a new hidden row at the top", [&] { list.SaveTask(getDB(), fields(NewId(), QStringLiteral("new"), At(2026, 6, 10, 5, 0)), true); }},
        {"a new shown row in the middle",
         [&] { list.SaveTask(getDB(), fields(NewId(), QStringLiteral("shown new"), At(2026, 6, 10, 10, 30)), true); }},
        {"a hidden row deleted", [&] { list.DeleteTask(getDB(), ids[1]); }},
        {"a shown row deleted", [&] { list.DeleteTask(getDB(), ids[0]); }},
        {"many moved at once", [&] { list.MoveDueDates(getDB(), {ids[3], ids[4], ids[5], ids[6]}, At(2026, 6, 11, 9, 0)); }},
        {"the search widened", [&] { list.SetSearch(QString(), tagNames); }, false},
        {"the search narrowed", [&] { list.SetSearch(QStringLiteral("shown 4"), tagNames); }, false},
    };
    // After each step, the model's rows must list exactly the list's visible rows in order, and
    // ModelRow must invert ListRow. The held index is checked only for in-place steps, since a
    // reset drops persistent indexes.
    for (const Step &step : steps) {
        step.act();
        QStringList expected, actual;
        for (int row = 0; row < list.Count(); ++row)
            if (list.IsVisible(row))
                expected << QString::number(row) + QLatin1Char(' ') + list.TaskAt(row).Summary.ToString();
        for (int row = 0; row < model.rowCount(); ++row) {
            actual << QString::number(model.ListRow(row)) + QLatin1Char(' ') + model.index(row, colSummary).data().toString();
            EXPECT_EQ(model.ModelRow(model.ListRow(row)), row) << step.name;
        }
        EXPECT_EQ(actual, expected) << step.name;
        if (step.inPlace) {
            EXPECT_EQ(held.data().toString(), QStringLiteral("shown 4")) << step.name;
        }
    }
    list.SetObserver(nullptr);
}

// With a limit of 20 lines, a 21st line becomes a last line holding only an ellipsis. CR LF counts
// as one break and comes out as LF, and a break at the very end adds no line. A line is cut at 200
// characters. An emoji that would straddle position 200 is dropped whole, along with everything
// after it.
TEST(ListHint, LongTextsAreCutToWhatFitsOnTheScreen)
{
    const QString e(QChar(0x2026));
    auto numbered = [](int count, const QString &lineBreak) {
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << QStringLiteral("line %1").arg(i);
        return lines.join(lineBreak);
    };
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case { const char *name; QString text; int maxLines; QString hint; };
    const Case cases[] = {
        {"short", QStringLiteral("one\ntwo"), 20, QStringLiteral("one\ntwo")},
        {"exactly the lines", numbered(20, QStringLiteral("\n")), 20, numbered(20, QStringLiteral("\n"))},
        {"a line too many", numbered(21, QStringLiteral("\n")), 20, numbered(20, QStringLiteral("\n")) + QLatin1Char('\n') + e},
        {"CR LF is one break", numbered(25, QStringLiteral("\r\n")), 20, numbered(20, QStringLiteral("\n")) + QLatin1Char('\n') + e},
        {"a break at the end leaves nothing out", numbered(20, QStringLiteral("\n")) + QLatin1Char('\n'), 20,
         numbered(20, QStringLiteral("\n"))},
        {"a long line", QString(250, QLatin1Char('x')) + QStringLiteral("\nnext"), 20,
         QString(200, QLatin1Char('x')) + e + QStringLiteral("\nnext")},
        {"no half character", QString(199, QLatin1Char('x')) + emoji + QStringLiteral("tail"), 20,
         QString(199, QLatin1Char('x')) + e},
        {"megabytes on one line", QString(4 << 20, QLatin1Char('y')), 20, QString(200, QLatin1Char('y')) + e},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CapHintText(c.text, c.maxLines), c.hint) << c.name;
}

TEST(ListHint, ANoteOfManyLinesKeepsTheDueDateInTheHint)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TtasksTask task;
    task.Summary = QStringLiteral("   ");
    QStringList note;
    for (int i = 0; i < 500; ++i)
        note << QStringLiteral("note line %1").arg(i);
    task.Note = note.join(QStringLiteral("\r\n"));
    task.Due = QDateTime(QDate(2030, 1, 2), QTime(9, 30));
    const QStringList hint = ListHintText(task).split(QLatin1Char('\n'));
    EXPECT_EQ(hint.first(), QStringLiteral("undefined"));
    EXPECT_EQ(hint.value(4), QStringLiteral("note line 1"));
    EXPECT_EQ(hint.value(22), QStringLiteral("note line 19"));
    EXPECT_EQ(hint.value(23), QString(QChar(0x2026)));
    EXPECT_EQ(hint.mid(hint.size() - 2), (QStringList{QStringLiteral("DUE DATETIME:"), QStringLiteral("1/2/30 9:30:00 AM")}));
}

namespace {
// The view's own style, remembering the texts it was given to draw.
class TextRecordingStyle : public QProxyStyle
{
public:
    // Records the text of each view item before drawing it as usual. texts is mutable because
    // drawControl is const.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option); item && element == CE_ItemViewItem)
            texts << item->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable QStringList texts;
};
} // namespace

// At width 300 the bound is 600 characters, while at widths 10 and 0 it is 256. Past the bound,
// the text is cut and an ellipsis appended. A surrogate pair crossing the bound is dropped whole.
TEST_F(TaskListModelTest, AHugeSummaryReachesTheStyleAsTheStartThatFitsTheRow)
{
    const QString e(QChar(0x2026));
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case { const char *name; QString text; int width; QString shown; };
    const Case cases[] = {
        {"short", QStringLiteral("a summary"), 300, QStringLiteral("a summary")},
        {"at the bound", QString(600, QLatin1Char('a')), 300, QString(600, QLatin1Char('a'))},
        {"past the bound", QString(601, QLatin1Char('a')), 300, QString(600, QLatin1Char('a')) + e},
        {"narrow rows still get a line's worth", QString(1000, QLatin1Char('a')), 10, QString(256, QLatin1Char('a')) + e},
        {"no half character", QString(255, QLatin1Char('a')) + emoji + QStringLiteral("bc"), 0, QString(255, QLatin1Char('a')) + e},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RowTextPrefix(c.text, c.width), c.shown) << c.name;

    // Painted: the style gets a bounded start, still long enough to be cut at the row's end.
    AddTask(QString(1 << 20, QLatin1Char('m')) + QStringLiteral("end"));
    TtasksListModel model(list, {});
    list.SetObserver(&model);
    Load();
    TextRecordingStyle style; // outlives the view that uses it
    TtasksTreeView view;
    view.setStyle(&style);
    view.setModel(&model);
    // The delegate is parented to the view, which deletes it.
    view.setItemDelegate(new TtasksListDelegate(&view));
    view.resize(500, 200);
    // Grabbing paints the view, so the style records what the delegate hands it.
    view.grab();
    const QStringList painted = style.texts.filter(QLatin1String("mmm"));
    ASSERT_FALSE(painted.isEmpty());
    for (const QString &text : painted) {
        EXPECT_LE(text.size(), 4096);
        EXPECT_TRUE(text.endsWith(e));
    }
    list.SetObserver(nullptr);
}

TEST_F(TaskListModelTest, ARepeatingRowIsMarkedAndItsHintTellsTheRule)
{
    const QString rent = AddTask(QStringLiteral("Pay the rent"), At(2026, 6, 11, 9, 0));
    AddTask(QStringLiteral("Buy milk"), At(2026, 6, 11, 10, 0));
    StoreRepeatOf(getDB(), rent, TtasksRepeat{QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"), TtasksRepeatMode::Calendar});
    TtasksListModel model(list, {});
    list.SetObserver(&model);
    Load();
    // With only two tasks, the row that is not the rent's is the milk's.
    const int rentRow = list.RowOf(rent), milkRow = 1 - rentRow;
    EXPECT_TRUE(model.index(rentRow, colSummary).data(TtasksListModel::RepeatsRole).toBool());
    EXPECT_FALSE(model.index(milkRow, colSummary).data(TtasksListModel::RepeatsRole).toBool());
    // The repeat mark is added only when painting, so DisplayRole keeps the plain summary while
    // the painted text starts with RepeatMark.
    EXPECT_EQ(model.index(rentRow, colSummary).data(Qt::DisplayRole).toString(), QStringLiteral("Pay the rent"))
        << "the mark is the view's, the summary stays the summary";
    EXPECT_TRUE(model.index(rentRow, colSummary).data(Qt::ToolTipRole).toString().endsWith(
        QStringLiteral("\n\nREPEATS:\nevery 2 weeks on Mon, Thu")));
    EXPECT_FALSE(model.index(milkRow, colSummary).data(Qt::ToolTipRole).toString().contains(QStringLiteral("REPEATS")));
    EXPECT_EQ(model.index(rentRow, colSummary).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Pay the rent, repeats every 2 weeks on Mon, Thu"));

    TextRecordingStyle style;
    TtasksTreeView view;
    view.setStyle(&style);
    view.setModel(&model);
    view.setItemDelegate(new TtasksListDelegate(&view));
    view.resize(500, 200);
    view.grab();
    const QString mark = QString::fromUtf16(RepeatMark);
    EXPECT_TRUE(style.texts.contains(mark + QStringLiteral("Pay the rent"))) << style.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(style.texts.contains(QStringLiteral("Buy milk")));

    // A tick moves the mark to the next occurrence.
    const QString next = list.SetFinished(getDB(), rent, At(2026, 6, 10, 12, 0));
    ASSERT_FALSE(next.isEmpty());
    EXPECT_FALSE(model.index(list.RowOf(rent), colSummary).data(TtasksListModel::RepeatsRole).toBool());
    EXPECT_TRUE(model.index(list.RowOf(next), colSummary).data(TtasksListModel::RepeatsRole).toBool());
    list.SetObserver(nullptr);
}
