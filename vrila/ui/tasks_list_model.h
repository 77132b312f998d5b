#pragma once

#include "tasks_task_list.h"
#include "tasks_tasks.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QPalette>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QItemSelection>
#include <QRect>
#include <functional>
#include <vector>

struct TtasksTextStyle
{
    bool Bold = false;
    bool StrikeOut = false;
    QColor Color; // invalid: the window's text colour
};
// How a row's text looks: announced bold, done struck out in silver, unplanned grey, overdue red.
TtasksTextStyle TaskTextStyle(const TtasksTask &task, bool notified, const QDateTime &now);

struct TtasksBand
{
    QRect Rect;
    QColor Fill;
    QColor Edge; // the 1-pixel line at the left edge of column 0; invalid elsewhere
};
// The tag bands of one cell; a tag that is not loaded leaves its band's place empty.
std::vector<TtasksBand> TagBands(const QList<QColor> &tagColors, const QRect &cell, bool firstColumn);
// The bands as drawn on palette's Base: each edge stands 3:1 against the base; on a dark base
// a band is its tag's colour mixed into the base, faint enough that every row text stays
// readable, instead of the pale light-theme fill that would swallow light text.
std::vector<TtasksBand> TagBandsOn(const QList<QColor> &tagColors, const QRect &cell, bool firstColumn,
                                   const QPalette &palette);

// A text cut for a hint that has to fit on the screen: at most maxLines lines of at most
// maxLineLength characters, "…" where something was left out.
QString CapHintText(const QString &text, int maxLines, int maxLineLength = 200);
// The row's hint: TaskHintText with the summary and the note capped, one line break per line; for a
// repeating task, its rule in words after them.
QString ListHintText(const TtasksTask &task, const TtasksRepeat &repeat = {});
// What the summary cell shows before the summary of a repeating task.
inline constexpr char16_t RepeatMark[] = u"\u21BB ";

enum TtasksListColumn { colCheckbox = 0, colSummary = 1, colDueDate = 2 };

// The colour of each of the task's tags in order; an invalid colour where the tag is unknown.
using TtasksTagColors = std::function<QList<QColor>(const TtasksTask &)>;

// A flat model over the shown rows of the list (IsVisible) that keeps no text: every cell is
// computed from the row's task when asked. It follows the list's changes as the list reports them.
// Model rows are not list rows: a view of 100,000 tasks with most of them hidden by a search lays
// out only what it shows, so every index goes through ListRow and ModelRow.
class TtasksListModel : public QAbstractItemModel, public ItasksTaskListObserver
{
    Q_OBJECT
public:
    static constexpr int TagColorsRole = Qt::UserRole + 1;
    // True for a row whose task repeats (the view marks it).
    static constexpr int RepeatsRole = Qt::UserRole + 2;

    TtasksListModel(const TtasksTaskList &list, TtasksTagColors tagColors, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &) const override { return QModelIndex(); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The list's row shown at the model row; -1 outside the model.
    int ListRow(int modelRow) const;
    int ListRow(const QModelIndex &index) const { return index.isValid() ? ListRow(index.row()) : -1; }
    // The model row of a shown list row; -1 for a hidden one or one outside the list.
    int ModelRow(int listRow) const;
    // The first model row showing listRow or a row after it; rowCount() when none does.
    int ModelRowFrom(int listRow) const;
    // The list rows of the selected model rows, top first.
    QList<int> ListRows(const QItemSelection &selection) const;
    // The other way: whole model rows, by runs, for the list rows shown; those hidden go to `hidden`.
    QItemSelection SelectionOf(const QList<int> &listRows, QList<int> &hidden) const;

    void SetBaseFont(const QFont &font) { FBaseFont = font; }
    // Repaints the list row's cells from its task (a hidden row has none).
    void Refresh(int listRow);

    void BeginReset() override;
    void EndReset() override;
    void BeginInsertRow(int row) override;
    void EndInsertRow() override;
    void BeginRemoveRow(int row) override;
    void EndRemoveRow() override;
    void BeginMoveRow(int from, int to) override;
    void EndMoveRow() override;
    void BeginReorder() override;
    void EndReorder(const std::vector<int> &newRows) override;
    void RowChanged(int row) override { Refresh(row); }
    void RowVisibilityChanged(int row) override;
    void BeginVisibilityChanges() override;
    void EndVisibilityChanges() override;

signals:
    // The user ticked or cleared the box of the list's row; the window decides the stored state.
    void RowChecked(int listRow);
    // Many rows are shown or hidden at once: the model is reset. Before: the view's state can be
    // taken by list row; after: put back where the rows are still shown.
    void ShownRowsAboutToChange();
    void ShownRowsChanged();

private:
    // Where the list row is or would go among the shown rows.
    int PlaceOf(int listRow) const;
    // Every list row after `from` (inclusive) moves by `by`.
    void ShiftFrom(int from, int by);
    void ShowRow(int listRow);
    void HideRow(int listRow);

    const TtasksTaskList &FList;
    TtasksTagColors FTagColors;
    QFont FBaseFont;
    std::vector<int> FRows; // the shown list rows, ascending: model row -> list row
    int FChangedRow = -1;   // the list row being inserted or removed
    int FRemovedAt = -1;    // the model row of the list row going, or -1 when it is hidden
    int FMovedFrom = -1;    // the list row moving
    int FMovedTo = -1;
    bool FMoving = false;   // a move the view is told of
    int FVisibilityChanges = 0;
    std::vector<int> FBeforeReorder;
    QModelIndexList FPersistentBeforeReorder;
};
