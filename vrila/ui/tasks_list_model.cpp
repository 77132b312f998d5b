/*
 * Shows the visible rows of a TtasksTaskList as a flat, three-column Qt model and keeps it in step
 * as the list changes. FRows holds the list rows that are shown, in ascending order: a model row
 * maps to a list row by index, and a list row maps back by binary search (PlaceOf). The owner
 * brackets each list change with a Begin/End pair (insert, remove, move, reorder, reset, a run of
 * visibility changes). The End call must follow its Begin, because FChangedRow, FRemovedAt,
 * FMovedFrom and the reorder copies carry state between the two. The free functions give a task's
 * text style, its tag bands and its tooltip.
 */
#include "tasks_list_model.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_dates.h"
#include "tasks_themes.h"

#include <QBrush>
#include <algorithm>

// A done task takes precedence: it is struck out, grey and never bold, even when notified.
// Otherwise a task with no due date is grey, an overdue one is red, and any other task leaves
// Color invalid, so data() returns no foreground.
TtasksTextStyle TaskTextStyle(const TtasksTask &task, bool notified, const QDateTime &now)
{
    TtasksTextStyle style;
    style.Bold = notified;
    if (task.Done()) {
        style.Bold = false;
        style.StrikeOut = true;
        style.Color = QColor(192, 192, 192);
    } else if (task.Due.IsNull()) {
        style.Color = QColor(128, 128, 128);
    } else if (now > task.Due) {
        style.Color = QColor(255, 0, 0);
    }
    return style;
}

// The cell height is split by the count of all colours, invalid ones included, so an invalid
// colour leaves an empty gap. A 20 px cell with 3 tags gives 6 px bands at offsets 0, 6 and 12,
// and the last 2 px stay undrawn.
std::vector<TtasksBand> TagBands(const QList<QColor> &tagColors, const QRect &cell, bool firstColumn)
{
    std::vector<TtasksBand> bands;
    if (tagColors.isEmpty())
        return bands;
    const int height = cell.height() / static_cast<int>(tagColors.size());
    for (int i = 0; i < tagColors.size(); ++i) {
        const QColor color = tagColors[i];
        if (!color.isValid())
            continue;
        // The colour is packed as 0xBBGGRR for LightenColor, and toColor unpacks its result the
        // same way; pure red (255, 0, 0) packs to 0x0000FF.
        const int code = color.red() | (color.green() << 8) | (color.blue() << 16);
        auto toColor = [](int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
        TtasksBand band;
        band.Rect = QRect(cell.left(), cell.top() + i * height, cell.width(), height);
        band.Fill = toColor(LightenColor(code, 240));
        // Only the first column gets an edge; the rest of the code treats an invalid Edge as no
        // edge at all.
        if (firstColumn)
            band.Edge = toColor(LightenColor(code, 100));
        bands.push_back(band);
    }
    return bands;
}

std::vector<TtasksBand> TagBandsOn(const QList<QColor> &tagColors, const QRect &cell, bool firstColumn,
                                   const QPalette &palette)
{
    // TagBands skipped invalid colours, so `next` walks the bands in step with the valid colours
    // only.
    std::vector<TtasksBand> bands = TagBands(tagColors, cell, firstColumn);
    const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
    // A palette counts as dark when its base lightness is below 128 on the 0 to 255 scale.
    const bool dark = base.lightness() < 128;
    std::size_t next = 0;
    for (const QColor &color : tagColors) {
        if (!color.isValid())
            continue;
        TtasksBand &band = bands[next++];
        if (dark) {
            auto mix = [&](double share) {
                return QColor::fromRgbF(float(base.redF() + (color.redF() - base.redF()) * share),
                                        float(base.greenF() + (color.greenF() - base.greenF()) * share),
                                        float(base.blueF() + (color.blueF() - base.blueF()) * share));
            };
            // A tint, so that every text of a row stays readable on it: the palette's at 4.5:1,
            // the dimmest (an unplanned task's grey, an overdue task's red) at 3:1.
            auto readable = [&](const QColor &fill) {
                return ContrastRatio(fill, text) >= 4.5 && ContrastRatio(fill, QColor(128, 128, 128)) >= 3.0
                       && ContrastRatio(fill, QColor(255, 0, 0)) >= 3.0;
            };
            // Starts with 22% of the tag colour over the base and steps down by 0.02 until every
            // text is readable. The loop also stops once the share is down to about 0.02, whether
            // or not it is readable by then.
            double share = 0.22;
            while (share > 0.02 && !readable(mix(share)))
                share -= 0.02;
            // rgb() gives an opaque value, so the fill never lets the background show through.
            band.Fill = QColor(mix(share).rgb());
            // On a dark palette the edge is the tag's own colour, not the lightened one made by
            // TagBands.
            if (band.Edge.isValid())
                band.Edge = color;
        }
        // In either palette, an edge is passed through ReadableOn against the base colour.
        if (band.Edge.isValid())
            band.Edge = ReadableOn(band.Edge, base);
    }
    return bands;
}

// Keeps at most maxLines lines, and each line at most maxLineLength characters. A longer line is
// cut and ends with an ellipsis, and text left over after maxLines adds one more line holding only
// an ellipsis. For example, with maxLines 2, "a\nb\nc" becomes "a\nb\n…".
QString CapHintText(const QString &text, int maxLines, int maxLineLength)
{
    const QChar ellipsis(0x2026);
    auto isBreak = [&](qsizetype i) { return text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n'); };
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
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
        // Scanning reached one character past the limit without a break, so the line is too long.
        // With maxLineLength 3, "abcdef" gives limit 4 and end 4; since 4 > 3, the line becomes
        // "abc…".
        if (end - start > maxLineLength) {
            QString cut = text.mid(start, maxLineLength);
            // Drops a high surrogate left at the cut, so a surrogate pair is never split.
            if (cut.back().isHighSurrogate())
                cut.chop(1);
            lines << cut + ellipsis;
            // Skips the rest of the cut line, so the next line starts after its break.
            while (end < text.size() && !isBreak(end))
                ++end;
        } else {
            lines << text.mid(start, end - start);
        }
        // A text that ends in a break still gets one more pass, which adds an empty last line.
        if (end >= text.size())
            break;
        // CRLF counts as one break, and a lone CR or LF counts as one too.
        const bool crlf = text[end] == QLatin1Char('\r') && end + 1 < text.size() && text[end + 1] == QLatin1Char('\n');
        start = end + (crlf ? 2 : 1);
    }
    return lines.join(QLatin1Char('\n'));
}

QString ListHintText(const TtasksTask &task, const TtasksRepeat &repeat)
{
    TtasksTask capped = task;
    // The summary and note are capped before TaskHintText formats the task, so a long note cannot
    // produce a tooltip too tall to show.
    capped.Summary = CapHintText(TextOrUndefined(task.Summary), 5);
    capped.Note = CapHintText(TextOrUndefined(task.Note), 20);
    QString hint = TaskHintText(capped);
    hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The caller passes an empty repeat for a task that does not repeat, and then no REPEATS
    // section is added.
    if (!repeat.IsNull())
        hint += QStringLiteral("\n\nREPEATS:\n") + RepeatText(repeat);
    return hint;
}

TtasksListModel::TtasksListModel(const TtasksTaskList &list, TtasksTagColors tagColors, QObject *parent)
    : QAbstractItemModel(parent), FList(list), FTagColors(std::move(tagColors))
{
    // Starts with every visible list row in ascending order, the order PlaceOf's binary search
    // depends on.
    for (int row = 0; row < FList.Count(); ++row)
        if (FList.IsVisible(row))
            FRows.push_back(row);
}

QModelIndex TtasksListModel::index(int row, int column, const QModelIndex &parent) const
{
    // The model is flat: a child index, or a row or column out of range, gives an invalid index.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column > colDueDate)
        return QModelIndex();
    return createIndex(row, column);
}

int TtasksListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TtasksListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

int TtasksListModel::ListRow(int modelRow) const
{
    // Gives -1 for a model row out of range.
    return modelRow < 0 || modelRow >= rowCount() ? -1 : FRows[static_cast<size_t>(modelRow)];
}

int TtasksListModel::PlaceOf(int listRow) const
{
    // The position of the first shown list row at or after listRow. With FRows {2,5,9}, PlaceOf(5)
    // is 1 and PlaceOf(6) is 2.
    return static_cast<int>(std::lower_bound(FRows.begin(), FRows.end(), listRow) - FRows.begin());
}

int TtasksListModel::ModelRow(int listRow) const
{
    const int place = PlaceOf(listRow);
    // Gives -1 for a hidden row: with FRows {2,5,9}, ModelRow(6) is -1 because FRows[2] holds 9.
    return place < rowCount() && FRows[static_cast<size_t>(place)] == listRow ? place : -1;
}

int TtasksListModel::ModelRowFrom(int listRow) const
{
    // The model row where listRow would stand if it were shown; this can equal rowCount.
    return PlaceOf(listRow);
}

QList<int> TtasksListModel::ListRows(const QItemSelection &selection) const
{
    QList<int> rows;
    // Ranges are clamped to the model's rows. The result is sorted and made unique because
    // selection ranges can overlap.
    for (const QItemSelectionRange &range : selection)
        for (int row = std::max(0, range.top()); row <= range.bottom() && row < rowCount(); ++row)
            rows << FRows[static_cast<size_t>(row)];
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QItemSelection TtasksListModel::SelectionOf(const QList<int> &listRows, QList<int> &hidden) const
{
    QItemSelection selection;
    int first = -1, last = -1;
    // Consecutive model rows are merged into one range that spans every column. With FRows {2,5,9}
    // and listRows {2,5,7}, the model rows 0 and 1 form one range, and 7 goes to `hidden`, which
    // is appended to and not cleared.
    auto flush = [&] {
        if (first >= 0)
            selection.append(QItemSelectionRange(index(first, colCheckbox), index(last, colDueDate)));
    };
    QList<int> sorted = listRows;
    std::sort(sorted.begin(), sorted.end());
    for (int listRow : std::as_const(sorted)) {
        const int row = ModelRow(listRow);
        if (row < 0) {
            hidden << listRow;
        } else if (first >= 0 && row <= last + 1) {
            last = std::max(last, row);
        } else {
            flush();
            first = last = row;
        }
    }
    flush();
    return selection;
}

QVariant TtasksListModel::data(const QModelIndex &index, int role) const
{
    const int row = ListRow(index);
    // An index whose row no longer maps into the list yields no data.
    if (row < 0 || row >= FList.Count())
        return QVariant();
    const TtasksTask &task = FList.TaskAt(row);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == colSummary)
            return task.Summary.ToString();
        if (index.column() == colDueDate)
            return DueDateText(task);
        return QString();
    case Qt::AccessibleTextRole:
        // A screen reader hears the repeat rule after the summary, and the checkbox column reads
        // as the summary.
        if (index.column() == colSummary && task.Repeats)
            return task.Summary.ToString() + QStringLiteral(", repeats ") + RepeatText(FList.RepeatOf(task.Id));
        return index.column() == colCheckbox ? QVariant(task.Summary.ToString()) : data(index, Qt::DisplayRole);
    case Qt::CheckStateRole:
        if (index.column() == colCheckbox)
            return task.Done() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == colDueDate)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole: {
        // The style is worked out with the current time on each request, so a task turns red on
        // the first repaint after it falls due.
        const TtasksTextStyle style = TaskTextStyle(task, FList.IsNotified(task.Id), qor::Now());
        QFont font = FBaseFont;
        font.setBold(style.Bold);
        font.setStrikeOut(style.StrikeOut);
        return font;
    }
    case Qt::ForegroundRole: {
        const TtasksTextStyle style = TaskTextStyle(task, FList.IsNotified(task.Id), qor::Now());
        return style.Color.isValid() ? QVariant(QBrush(style.Color)) : QVariant();
    }
    case Qt::ToolTipRole:
        return ListHintText(task, task.Repeats ? FList.RepeatOf(task.Id) : TtasksRepeat());
    case RepeatsRole:
        return task.Repeats;
    case TagColorsRole:
        // Without a colour callback every task gets an empty list, so no bands are drawn.
        return QVariant::fromValue(FTagColors ? FTagColors(task) : QList<QColor>());
    default:
        return QVariant();
    }
}

bool TtasksListModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    const int row = ListRow(index);
    // The value is ignored: the model never toggles the task itself, but emits RowChecked with the
    // list row so the owner does the write.
    if (role != Qt::CheckStateRole || index.column() != colCheckbox || row < 0 || row >= FList.Count())
        return false;
    emit RowChecked(row);
    // A refused write leaves the task as it was: the box is drawn from it again either way.
    if (row < FList.Count())
        Refresh(row);
    return true;
}

Qt::ItemFlags TtasksListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A flat list: the view's layout then looks up no expanded state per row.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == colCheckbox)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void TtasksListModel::Refresh(int listRow)
{
    // A hidden row has no model row, so nothing is emitted for it.
    if (const int row = ModelRow(listRow); row >= 0)
        emit dataChanged(index(row, 0), index(row, colDueDate));
}

void TtasksListModel::ShiftFrom(int from, int by)
{
    // Adds `by` to each stored list row at or after `from`; the order in FRows is unchanged.
    for (auto it = FRows.begin() + PlaceOf(from); it != FRows.end(); ++it)
        *it += by;
}

void TtasksListModel::ShowRow(int listRow)
{
    // A row that is already shown is left alone; otherwise it is inserted at its sorted place.
    const int place = PlaceOf(listRow);
    if (place < rowCount() && FRows[static_cast<size_t>(place)] == listRow)
        return;
    beginInsertRows(QModelIndex(), place, place);
    FRows.insert(FRows.begin() + place, listRow);
    endInsertRows();
}

void TtasksListModel::HideRow(int listRow)
{
    const int row = ModelRow(listRow);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
}

void TtasksListModel::BeginReset()
{
    beginResetModel();
}

void TtasksListModel::EndReset()
{
    FRows.clear();
    for (int row = 0; row < FList.Count(); ++row)
        if (FList.IsVisible(row))
            FRows.push_back(row);
    endResetModel();
}

void TtasksListModel::BeginInsertRow(int row)
{
    // Only records the row, because the stored rows are renumbered in EndInsertRow after the list
    // has made its change.
    FChangedRow = row;
}

void TtasksListModel::EndInsertRow()
{
    // The rows below make room; the new one comes into the view only when it is shown.
    ShiftFrom(FChangedRow, 1);
    // Example: with FRows {2,5} and an insert at 3, the shift gives {2,6}, and a visible new row 3
    // gives {2,3,6}.
    if (FChangedRow >= 0 && FChangedRow < FList.Count() && FList.IsVisible(FChangedRow))
        ShowRow(FChangedRow);
    FChangedRow = -1;
}

void TtasksListModel::BeginRemoveRow(int row)
{
    FChangedRow = row;
    // Qt needs the remove signal before the row goes, and only a shown row is announced.
    FRemovedAt = ModelRow(row);
    if (FRemovedAt >= 0)
        beginRemoveRows(QModelIndex(), FRemovedAt, FRemovedAt);
}

void TtasksListModel::EndRemoveRow()
{
    // With FRows {2,5,9}, removing 5 erases it to give {2,9}, and the shift turns that into {2,8}.
    if (FRemovedAt >= 0)
        FRows.erase(FRows.begin() + FRemovedAt);
    ShiftFrom(FChangedRow, -1);
    if (FRemovedAt >= 0)
        endRemoveRows();
    FRemovedAt = FChangedRow = -1;
}

void TtasksListModel::BeginMoveRow(int from, int to)
{
    FMovedFrom = from;
    FMovedTo = to;
    FMoving = false;
    const int source = ModelRow(from);
    if (source < 0)
        return;
    // Its place among the other shown rows once it is at `to`.
    const int place = from < to ? static_cast<int>(std::upper_bound(FRows.begin(), FRows.end(), to) - FRows.begin()) - 1
                                : PlaceOf(to);
    // If the row keeps its model position, no move is announced, but EndMoveRow still renumbers.
    // FMoving records whether beginMoveRows accepted the move, since only then may endMoveRows be
    // called.
    if (place != source)
        FMoving = beginMoveRows(QModelIndex(), source, source, QModelIndex(), place > source ? place + 1 : place);
}

void TtasksListModel::EndMoveRow()
{
    const int from = FMovedFrom, to = FMovedTo;
    const int source = ModelRow(from);
    if (source >= 0)
        FRows.erase(FRows.begin() + source);
    // The rows between close up behind it or make room before it.
    if (from < to) {
        // Continuing the example: {1,5,8} becomes {1,4,8}, then 6 is inserted at PlaceOf(6) = 2,
        // giving {1,4,6,8}.
        for (auto it = FRows.begin() + PlaceOf(from + 1); it != FRows.end() && *it <= to; ++it)
            --*it;
    } else {
        for (auto it = FRows.begin() + PlaceOf(to); it != FRows.end() && *it < from; ++it)
            ++*it;
    }
    // A hidden moving row only shifts the rows between and stays hidden.
    if (source >= 0)
        FRows.insert(FRows.begin() + PlaceOf(to), to);
    if (FMoving)
        endMoveRows();
    FMoving = false;
    FMovedFrom = FMovedTo = -1;
}

void TtasksListModel::BeginReorder()
{
    emit layoutAboutToBeChanged();
    // Keeps the old rows and the persistent indexes so that EndReorder can map each index to its
    // row's new place.
    FBeforeReorder = FRows;
    FPersistentBeforeReorder = persistentIndexList();
}

void TtasksListModel::EndReorder(const std::vector<int> &newRows)
{
    FRows.clear();
    for (int row = 0; row < FList.Count(); ++row)
        if (FList.IsVisible(row))
            FRows.push_back(row);
    // The view's selection and current row are held as persistent indexes.
    QModelIndexList after;
    after.reserve(FPersistentBeforeReorder.size());
    for (const QModelIndex &before : std::as_const(FPersistentBeforeReorder)) {
        const auto row = static_cast<size_t>(before.row());
        const int listRow = row < FBeforeReorder.size() ? FBeforeReorder[row] : -1;
        // newRows maps an old list row to its new list row. A row that is no longer shown gets an
        // invalid index, so it drops out of the selection.
        const int moved = listRow >= 0 && static_cast<size_t>(listRow) < newRows.size() ? newRows[static_cast<size_t>(listRow)] : -1;
        const int now = moved >= 0 ? ModelRow(moved) : -1;
        after << (now >= 0 ? index(now, before.column()) : QModelIndex());
    }
    changePersistentIndexList(FPersistentBeforeReorder, after);
    FPersistentBeforeReorder.clear();
    FBeforeReorder.clear();
    emit layoutChanged();
}

void TtasksListModel::RowVisibilityChanged(int row)
{
    // Within a run of changes, the run's end takes them all at once.
    if (FVisibilityChanges > 0 || row < 0 || row >= FList.Count())
        return;
    if (FList.IsVisible(row))
        ShowRow(row);
    else
        HideRow(row);
}

void TtasksListModel::BeginVisibilityChanges()
{
    // Runs can nest; only the outermost end rebuilds FRows.
    ++FVisibilityChanges;
}

void TtasksListModel::EndVisibilityChanges()
{
    if (--FVisibilityChanges > 0)
        return;
    std::vector<int> shown;
    shown.reserve(FRows.size());
    for (int row = 0; row < FList.Count(); ++row)
        if (FList.IsVisible(row))
            shown.push_back(row);
    // If the shown rows did not change, no reset happens, and the view keeps its selection and
    // scroll position.
    if (shown == FRows)
        return;
    // One reset instead of a signal per row: a keystroke may hide or show every row, each signal
    // lays the view out again, and the view's persistent indexes would follow each one.
    emit ShownRowsAboutToChange();
    beginResetModel();
    FRows.swap(shown);
    endResetModel();
    emit ShownRowsChanged();
}
