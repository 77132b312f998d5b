#include "tasks_list_view.h"

#include "tasks_list_model.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <utility>

void TtasksListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto colors = index.data(TtasksListModel::TagColorsRole).value<QList<QColor>>();
    // Bands are painted before the base paint so the text and selection end up on top.
    const auto bands = TagBands(colors, option.rect, index.column() == colCheckbox);
    if (!bands.empty()) {
        // save/restore keeps the reduced opacity from reaching the text drawn afterwards.
        painter->save();
        // On a dark palette the pale bands would swallow light text: there they are a tint.
        if (option.palette.color(QPalette::Base).lightness() < 128)
            painter->setOpacity(0.12);
        for (const TtasksBand &band : bands) {
            painter->fillRect(band.Rect, band.Fill);
            if (band.Edge.isValid())
                painter->fillRect(QRect(band.Rect.left(), band.Rect.top(), 1, band.Rect.height()), band.Edge);
        }
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QSize TtasksListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Every row gets the fixed height; only the width comes from the style.
    size.setHeight(RowHeight);
    return size;
}

TtasksTreeView::TtasksTreeView(QWidget *parent) : QTreeView(parent)
{
    // Rendered at the widget's device pixel ratio so it stays sharp on high-DPI screens.
    FWatermark = QIcon(QStringLiteral(":/icons/watermark.svg")).pixmap(QSize(200, 200), devicePixelRatioF());
}

QPoint TtasksTreeView::WatermarkOffset() const
{
    // Uses the logical size, not the pixel size, so the offset stays in viewport coordinates at
    // any pixel ratio.
    const QSize size = FWatermark.deviceIndependentSize().toSize();
    return QPoint(viewport()->width() - size.width(), viewport()->height() - size.height());
}

void TtasksTreeView::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the tree view opens its own on the same
        // viewport; the rows are then drawn over the watermark.
        QPainter painter(viewport());
        painter.drawPixmap(WatermarkOffset(), FWatermark);
    }
    QTreeView::paintEvent(event);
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
    // Space ticks the current row's box wherever in the row the keyboard focus is.
    const QModelIndex current = currentIndex();
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && current.isValid()) {
        const QModelIndex box = current.siblingAtColumn(colCheckbox);
        // Toggles from the model's current state; the model then leaves the stored state to the
        // NodeChecked handler.
        const bool checked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model()->setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TtasksTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The base class updates first, so handlers of FocusChanged see the new current index.
    QTreeView::currentChanged(current, previous);
    emit FocusChanged();
}
