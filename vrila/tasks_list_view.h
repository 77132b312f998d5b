#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

// Paints the tag bands behind a row's text; the text and selection are drawn as usual.
class TtasksListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 26;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The task list: keeps its watermark in the bottom-right corner at every size.
class TtasksTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TtasksTreeView(QWidget *parent = nullptr);
    QPoint WatermarkOffset() const; // where the picture's top-left corner sits in the viewport

signals:
    void Clicked();         // any left click in the list, on a row or not
    void FocusChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    QPixmap FWatermark;
    bool FEndingDoubleClick = false;
};
