/*
 * Supplies a flat three-column Qt item model for the task list, plus free helpers that compute
 * each row's text style, tag bands and capped tooltip. The model stores only nodes in a deque and
 * asks its ItasksListOwner for the task, notification state and tag colours every time a cell is
 * read, so nothing is cached. Nested BeginUpdate/EndUpdate pairs fold all row changes into one
 * model reset. Ticking a box does not store anything: setData only emits NodeChecked and then
 * repaints the row.
 */
#include "tasks_list_model.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_dates.h"

#include <QBrush>
#include <algorithm>

TtasksTextStyle TaskTextStyle(const TtasksTask &task, bool notified, const QDateTime &now)
{
    TtasksTextStyle style;
    // Done overrides the notified bold; the other branches keep it.
    style.Bold = notified;
    if (task.Done()) {
        style.Bold = false;
        style.StrikeOut = true;
        style.Color = QColor(192, 192, 192);
    } else if (task.Due.isNull()) {
        style.Color = QColor(128, 128, 128);
    } else if (now > task.Due) {
        style.Color = QColor(255, 0, 0);
    }
    return style;
}

std::vector<TtasksBand> TagBands(const QList<QColor> &tagColors, const QRect &cell, bool firstColumn)
{
    std::vector<TtasksBand> bands;
    if (tagColors.isEmpty())
        return bands;
    // Integer division gives every tag an equal share, e.g. a 26-pixel cell with 3 tags gets
    // 8-pixel bands, leaving the bottom 2 pixels unpainted.
    const int height = cell.height() / static_cast<int>(tagColors.size());
    for (int i = 0; i < tagColors.size(); ++i) {
        const QColor color = tagColors[i];
        // The index i still advances, so an unknown tag keeps its slot empty instead of shifting
        // later bands up.
        if (!color.isValid())
            continue;
        // Packs the colour as red in the low byte, green in the next and blue in the third;
        // toColor unpacks it the same way.
        const int code = color.red() | (color.green() << 8) | (color.blue() << 16);
        auto toColor = [](int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
        TtasksBand band;
        band.Rect = QRect(cell.left(), cell.top() + i * height, cell.width(), height);
        band.Fill = toColor(LightenColor(code, 240));
        if (firstColumn)
            band.Edge = toColor(LightenColor(code, 100));
        bands.push_back(band);
    }
    return bands;
}

QString CapHintText(const QString &text, int maxLines, int maxLineLength)
{
    const QChar ellipsis(0x2026);
    auto isBreak = [&](qsizetype i) { return text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n'); };
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
        // Example with maxLines 2 and maxLineLength 3 on "abcdef\nx\ny": "abcdef" becomes "abc…",
        // "x" is kept, and since text remains a lone "…" line follows, giving "abc…\nx\n…".
        if (lines.size() == maxLines) {
            if (start < text.size())
                lines << QString(ellipsis);
            break;
        }
        // Looks no further into a line than it can show, then on to its end.
        const qsizetype limit = std::min(text.size(), start + maxLineLength + 1);
        qsizetype end = start;
        while (end < limit && !isBreak(end))
            ++end;
        if (end - start > maxLineLength) {
            QString cut = text.mid(start, maxLineLength);
            // Drops a dangling high surrogate so the cut does not split a surrogate pair.
            if (cut.back().isHighSurrogate())
                cut.chop(1);
            lines << cut + ellipsis;
            // Skips the rest of the overlong line so the next line starts after its break.
            while (end < text.size() && !isBreak(end))
                ++end;
        } else {
            lines << text.mid(start, end - start);
        }
        if (end >= text.size())
            break;
        // A lone '\r' also counts as a break; a "\r\n" pair is skipped as one break, not as an
        // empty line.
        const bool crlf = text[end] == QLatin1Char('\r') && end + 1 < text.size() && text[end + 1] == QLatin1Char('\n');
        start = end + (crlf ? 2 : 1);
    }
    return lines.join(QLatin1Char('\n'));
}

QString ListHintText(const TtasksTask &task)
{
    TtasksTask capped = task;
    capped.Summary = CapHintText(TextOrUndefined(task.Summary), 5);
    capped.Note = CapHintText(TextOrUndefined(task.Note), 20);
    QString hint = TaskHintText(capped);
    // Turns any "\r\n" pairs remaining in the joined hint into single line breaks.
    hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return hint;
}

TtasksListModel::TtasksListModel(ItasksListOwner *owner, QObject *parent) : QAbstractItemModel(parent), FOwner(owner)
{
}

QModelIndex TtasksListModel::index(int row, int column, const QModelIndex &parent) const
{
    // Rejects child indexes as well as rows and columns out of range, keeping the model flat.
    if (parent.isValid() || row < 0 || row >= NodeCount() || column < 0 || column > colDueDate)
        return QModelIndex();
    return createIndex(row, column);
}

int TtasksListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : NodeCount();
}

int TtasksListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TtasksListModel::data(const QModelIndex &index, int role) const
{
    const TtasksNode *node = NodeAt(index.row());
    // A row with no node or no task answers an empty QVariant for every role.
    const TtasksTask *task = node ? FOwner->TaskOfNode(node) : nullptr;
    if (!task)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == colSummary)
            return task->Summary.ToString();
        if (index.column() == colDueDate)
            return DueDateText(*task);
        return QString();
    case Qt::AccessibleTextRole:
        // The check-box column has no display text, so accessibility tools get the summary there.
        return index.column() == colCheckbox ? QVariant(task->Summary.ToString()) : data(index, Qt::DisplayRole);
    case Qt::CheckStateRole:
        if (index.column() == colCheckbox)
            return node->Checked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == colDueDate)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole: {
        // Computed with the current time on each request, so a task turns red only when the view
        // asks for the cell again.
        const TtasksTextStyle style = TaskTextStyle(*task, FOwner->IsNotified(task->Id), qor::Now());
        QFont font = FBaseFont;
        font.setBold(style.Bold);
        font.setStrikeOut(style.StrikeOut);
        return font;
    }
    case Qt::ForegroundRole: {
        const TtasksTextStyle style = TaskTextStyle(*task, FOwner->IsNotified(task->Id), qor::Now());
        return style.Color.isValid() ? QVariant(QBrush(style.Color)) : QVariant();
    }
    case Qt::ToolTipRole:
        return ListHintText(*task);
    case TagColorsRole:
        return QVariant::fromValue(FOwner->TagColors(*task));
    default:
        return QVariant();
    }
}

bool TtasksListModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    TtasksNode *node = NodeAt(index.row());
    // The value is ignored; the owner decides the new stored state from NodeChecked.
    if (role != Qt::CheckStateRole || index.column() != colCheckbox || !node)
        return false;
    emit NodeChecked(node);
    NodeChanged(node);
    return true;
}

Qt::ItemFlags TtasksListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == colCheckbox)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void TtasksListModel::BeginUpdate()
{
    // Only the outermost BeginUpdate starts the reset; nested calls just count.
    if (FUpdateCount++ == 0)
        beginResetModel();
}

void TtasksListModel::EndUpdate()
{
    // An unmatched EndUpdate is ignored instead of driving the count negative.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        endResetModel();
}

TtasksNode *TtasksListModel::AddNode()
{
    const int row = NodeCount();
    // Inside an update the enclosing reset covers the insertion, so no per-row signals are sent.
    if (FUpdateCount == 0)
        beginInsertRows(QModelIndex(), row, row);
    TtasksNode *node = &FNodes.emplace_back();
    // RowOf later checks this stored row against the node's place in the deque.
    node->Row = row;
    if (FUpdateCount == 0)
        endInsertRows();
    return node;
}

void TtasksListModel::Clear()
{
    if (FUpdateCount == 0)
        beginResetModel();
    FNodes.clear();
    if (FUpdateCount == 0)
        endResetModel();
}

TtasksNode *TtasksListModel::NodeAt(int row) const
{
    // The const_cast lets a const lookup hand out a mutable node, as setData and the owner need.
    return row >= 0 && row < NodeCount() ? &const_cast<TtasksNode &>(FNodes[static_cast<size_t>(row)]) : nullptr;
}

int TtasksListModel::RowOf(const TtasksNode *node) const
{
    // Returns -1 for null, for a row outside the range, or when the node at that row is a
    // different object.
    if (!node || node->Row < 0 || node->Row >= NodeCount() || &FNodes[static_cast<size_t>(node->Row)] != node)
        return -1;
    return node->Row;
}

void TtasksListModel::NodeChanged(const TtasksNode *node)
{
    const int row = RowOf(node);
    // Suppressed during an update because the pending reset repaints every row.
    if (row >= 0 && FUpdateCount == 0)
        emit dataChanged(index(row, 0), index(row, colDueDate));
}
