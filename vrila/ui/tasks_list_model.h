#pragma once

#include "tasks_task_list.h"
#include "tasks_tasks.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QPalette>
#include <QDateTime>
#include <QFont>
#include <QHash>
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
// The row's hint: TaskHintText with the summary and the note capped, one line break per line.
QString ListHintText(const TtasksTask &task);

enum TtasksListColumn { colCheckbox = 0, colSummary = 1, colDueDate = 2 };

// The colour of each of the task's tags in order; an invalid colour where the tag is unknown.
using TtasksTagColors = std::function<QList<QColor>(const TtasksTask &)>;

// A flat model over the loaded tasks that keeps no text: every cell is computed from the row's
// task when asked. It follows the list's changes as the list reports them.
class TtasksListModel : public QAbstractItemModel, public ItasksTaskListObserver
{
    Q_OBJECT
public:
    static constexpr int TagColorsRole = Qt::UserRole + 1;

    TtasksListModel(const TtasksTaskList &list, TtasksTagColors tagColors, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &) const override { return QModelIndex(); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void SetBaseFont(const QFont &font) { FBaseFont = font; }
    // Repaints the row's cells from its task.
    void Refresh(int row);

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

signals:
    // The user ticked or cleared a row's check box; the window decides the stored state.
    void RowChecked(int row);
    // The view shows or hides the row; after a reset, each hidden row is told.
    void RowShownChanged(int row, bool shown);

private:
    const TtasksTaskList &FList;
    TtasksTagColors FTagColors;
    QFont FBaseFont;
    int FInsertedRow = -1;
    bool FMoving = false;
    QModelIndexList FBeforeReorder;
};
