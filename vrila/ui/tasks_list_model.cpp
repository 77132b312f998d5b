#include "tasks_list_model.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_dates.h"
#include "tasks_themes.h"

#include <QBrush>
#include <algorithm>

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

std::vector<TtasksBand> TagBandsOn(const QList<QColor> &tagColors, const QRect &cell, bool firstColumn,
                                   const QPalette &palette)
{
    std::vector<TtasksBand> bands = TagBands(tagColors, cell, firstColumn);
    const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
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
            double share = 0.22;
            while (share > 0.02 && !readable(mix(share)))
                share -= 0.02;
            band.Fill = QColor(mix(share).rgb());
            if (band.Edge.isValid())
                band.Edge = color;
        }
        if (band.Edge.isValid())
            band.Edge = ReadableOn(band.Edge, base);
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
            if (cut.back().isHighSurrogate())
                cut.chop(1);
            lines << cut + ellipsis;
            while (end < text.size() && !isBreak(end))
                ++end;
        } else {
            lines << text.mid(start, end - start);
        }
        if (end >= text.size())
            break;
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
    hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return hint;
}

TtasksListModel::TtasksListModel(const TtasksTaskList &list, TtasksTagColors tagColors, QObject *parent)
    : QAbstractItemModel(parent), FList(list), FTagColors(std::move(tagColors))
{
}

QModelIndex TtasksListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= FList.Count() || column < 0 || column > colDueDate)
        return QModelIndex();
    return createIndex(row, column);
}

int TtasksListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FList.Count();
}

int TtasksListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TtasksListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FList.Count())
        return QVariant();
    const TtasksTask &task = FList.TaskAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == colSummary)
            return task.Summary.ToString();
        if (index.column() == colDueDate)
            return DueDateText(task);
        return QString();
    case Qt::AccessibleTextRole:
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
        return ListHintText(task);
    case TagColorsRole:
        return QVariant::fromValue(FTagColors ? FTagColors(task) : QList<QColor>());
    default:
        return QVariant();
    }
}

bool TtasksListModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    if (role != Qt::CheckStateRole || index.column() != colCheckbox || !index.isValid() || index.row() >= FList.Count())
        return false;
    const int row = index.row();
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
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == colCheckbox)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void TtasksListModel::Refresh(int row)
{
    if (row >= 0 && row < FList.Count())
        emit dataChanged(index(row, 0), index(row, colDueDate));
}

void TtasksListModel::BeginReset()
{
    beginResetModel();
}

void TtasksListModel::EndReset()
{
    endResetModel();
    // A reset shows every row again; only the filtered ones need telling.
    for (int row = 0; row < FList.Count(); ++row)
        if (!FList.IsVisible(row))
            emit RowShownChanged(row, false);
}

void TtasksListModel::BeginInsertRow(int row)
{
    FInsertedRow = row;
    beginInsertRows(QModelIndex(), row, row);
}

void TtasksListModel::EndInsertRow()
{
    endInsertRows();
    if (FInsertedRow >= 0 && FInsertedRow < FList.Count() && !FList.IsVisible(FInsertedRow))
        emit RowShownChanged(FInsertedRow, false);
    FInsertedRow = -1;
}

void TtasksListModel::BeginRemoveRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
}

void TtasksListModel::EndRemoveRow()
{
    endRemoveRows();
}

void TtasksListModel::BeginMoveRow(int from, int to)
{
    FMoving = beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
}

void TtasksListModel::EndMoveRow()
{
    if (FMoving)
        endMoveRows();
    FMoving = false;
}

void TtasksListModel::BeginReorder()
{
    emit layoutAboutToBeChanged();
    FBeforeReorder = persistentIndexList();
}

void TtasksListModel::EndReorder(const std::vector<int> &newRows)
{
    // The view's selection, current row and hidden rows are held as persistent indexes.
    QModelIndexList after;
    after.reserve(FBeforeReorder.size());
    for (const QModelIndex &before : std::as_const(FBeforeReorder)) {
        const auto row = static_cast<size_t>(before.row());
        after << (row < newRows.size() ? index(newRows[row], before.column()) : QModelIndex());
    }
    changePersistentIndexList(FBeforeReorder, after);
    FBeforeReorder.clear();
    emit layoutChanged();
}

void TtasksListModel::RowVisibilityChanged(int row)
{
    emit RowShownChanged(row, FList.IsVisible(row));
}
