#include "tasks_list_view.h"

#include "tasks_dates.h"
#include "tasks_list_model.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QFocusEvent>
#include <algorithm>
#include <utility>

QString RowTextPrefix(const QString &text, int width)
{
    // No glyph is narrower than half a pixel, so this many characters always fill the row.
    const qsizetype bound = std::max<qsizetype>(256, qsizetype(width) * 2);
    if (text.size() <= bound)
        return text;
    QString prefix = text.left(bound);
    if (prefix.back().isHighSurrogate())
        prefix.chop(1);
    return prefix + QChar(0x2026);
}

int DueColumnWidth(const QFont &font, int textMargin)
{
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    // Month names and the day period differ in width between locales; digits do not.
    for (int month = 1; month <= 12; ++month)
        for (const QTime time : {QTime(10, 58, 58), QTime(23, 58, 58)})
            widest = std::max(widest, metrics.horizontalAdvance(DateTimeText(QDateTime(QDate(2000, month, 28), time))));
    widest = std::max(widest, metrics.horizontalAdvance(QStringLiteral("unplanned")));
    return std::max(130, widest + 2 * textMargin + 4);
}

void TtasksListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto colors = index.data(TtasksListModel::TagColorsRole).value<QList<QColor>>();
    const auto bands = TagBandsOn(colors, option.rect, index.column() == colCheckbox, option.palette);
    if (!bands.empty()) {
        painter->save();
        for (const TtasksBand &band : bands) {
            painter->fillRect(band.Rect, band.Fill);
            if (band.Edge.isValid())
                painter->fillRect(QRect(band.Rect.left(), band.Rect.top(), 1, band.Rect.height()), band.Edge);
        }
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void TtasksListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->features.testFlag(QStyleOptionViewItem::HasDisplay)) {
        option->text = RowTextPrefix(option->text, option->rect.width());
        if (index.column() == colSummary && index.data(TtasksListModel::RepeatsRole).toBool())
            option->text.prepend(QString::fromUtf16(RepeatMark));
    }
}

QSize TtasksListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(RowHeight);
    return size;
}

TtasksTreeView::TtasksTreeView(QWidget *parent) : QTreeView(parent)
{
    FWatermark = QIcon(QStringLiteral(":/icons/watermark.svg")).pixmap(QSize(200, 200), devicePixelRatioF());
}

void TtasksTreeView::SizeDueColumn()
{
    // The text margin the style keeps on each side of an item's text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    header()->resizeSection(colDueDate, DueColumnWidth(font(), margin));
}

void TtasksTreeView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && model())
        SizeDueColumn();
}

QPoint TtasksTreeView::WatermarkOffset() const
{
    const QSize size = FWatermark.deviceIndependentSize().toSize();
    return QPoint(viewport()->width() - size.width(), viewport()->height() - size.height());
}

void TtasksTreeView::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        painter.drawPixmap(WatermarkOffset(), FWatermark);
    }
    QTreeView::paintEvent(event);
    if (hasFocus()) {
        // The style marks only the current row, and not every style does: the list as a whole
        // shows that it has the keys.
        QPainter painter(viewport());
        QPen pen(palette().color(QPalette::Active, QPalette::Highlight), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
}

void TtasksTreeView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    viewport()->update();
    // Tabbed into, the list has a row to act on, so Enter edits it.
    const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (!tabbed || !model() || model()->rowCount() == 0 || selectionModel()->hasSelection())
        return;
    const QModelIndex current = currentIndex().isValid() ? currentIndex() : model()->index(0, colSummary);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TtasksTreeView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void TtasksTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    // The release that ends a double click is no click of its own: it would close the editor just opened.
    const bool endsDoubleClick = std::exchange(FEndingDoubleClick, false);
    if (event->button() == Qt::LeftButton && !endsDoubleClick)
        emit Clicked();
}

void TtasksTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    FEndingDoubleClick = event->button() == Qt::LeftButton;
    QTreeView::mouseDoubleClickEvent(event);
}

void TtasksTreeView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // The list uses Enter itself when it has a row to act on; without one Enter goes on to the window.
    const bool onSelectedRow = current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent());
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) && modifiers == Qt::NoModifier && onSelectedRow) {
        emit EditRequested(current.row());
        event->accept();
        return;
    }
    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        emit DeleteRequested();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        emit EscapePressed();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        // At the current row, as a right click there would open it.
        const QRect cell = current.isValid() ? visualRect(current.siblingAtColumn(colSummary)) : QRect();
        emit customContextMenuRequested(cell.isValid() ? cell.center() : QPoint(0, 0));
        event->accept();
        return;
    }
    // Space ticks the boxes of the rows Delete would delete, wherever in the row the focus is.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && current.isValid()) {
        emit TickRequested();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TtasksTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    emit FocusChanged();
}

TtasksSearchField::TtasksSearchField(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("edSearch"));
    setAccessibleName(QStringLiteral("Search"));
    setPlaceholderText(QStringLiteral("Search summaries, notes and tags"));
    setClearButtonEnabled(true);
}

bool TtasksSearchField::event(QEvent *event)
{
    // Escape is the editor's Cancel shortcut too; in the field it belongs to the field.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TtasksSearchField::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter would otherwise reach the window and start a new task.
        event->accept();
        emit ResultsRequested();
        return;
    }
    if (key != Qt::Key_Escape)
        return QLineEdit::keyPressEvent(event);
    clear();
    hide();
    emit Dismissed();
}
