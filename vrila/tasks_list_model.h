#pragma once

#include "tasks_tasks.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QRect>
#include <deque>
#include <vector>

// What the list needs of its window to draw a row; the window keeps the tasks.
class ItasksListOwner
{
public:
    virtual ~ItasksListOwner() = default;
    virtual TtasksTask *TaskOfNode(const TtasksNode *node) const = 0;
    virtual bool IsNotified(const QString &id) const = 0;
    // The colour of each of the task's tags in order; an invalid colour where the tag is unknown.
    virtual QList<QColor> TagColors(const TtasksTask &task) const = 0;
};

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

// A text cut for a hint that has to fit on the screen: at most maxLines lines of at most
// maxLineLength characters, "…" where something was left out.
QString CapHintText(const QString &text, int maxLines, int maxLineLength = 200);
// The row's hint: TaskHintText with the summary and the note capped, one line break per line.
QString ListHintText(const TtasksTask &task);

enum TtasksListColumn { colCheckbox = 0, colSummary = 1, colDueDate = 2 };

// A flat model that keeps no text: every cell is computed from the row's task when asked.
class TtasksListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    static constexpr int TagColorsRole = Qt::UserRole + 1;

    explicit TtasksListModel(ItasksListOwner *owner, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &) const override { return QModelIndex(); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void SetBaseFont(const QFont &font) { FBaseFont = font; }

    // A rebuild between BeginUpdate and EndUpdate is one model reset: one repaint, however many rows.
    void BeginUpdate();
    void EndUpdate();
    TtasksNode *AddNode();
    void Clear();
    TtasksNode *NodeAt(int row) const;
    int RowOf(const TtasksNode *node) const;
    int NodeCount() const { return static_cast<int>(FNodes.size()); }
    void NodeChanged(const TtasksNode *node);

signals:
    // The user ticked or cleared a row's check box; the window decides the stored state.
    void NodeChecked(TtasksNode *node);

private:
    ItasksListOwner *FOwner;
    QFont FBaseFont;
    // A deque: nodes keep their addresses as rows are added, without one allocation each.
    std::deque<TtasksNode> FNodes;
    int FUpdateCount = 0;
};
