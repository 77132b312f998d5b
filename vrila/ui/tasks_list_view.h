#pragma once

#include <QFont>
#include <QLineEdit>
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

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// The start of a text that is more than a row of the given width can show; the style's eliding
// lays out all of the text it gets, so a summary of megabytes would take seconds each paint.
// A text that is cut ends with "…".
QString RowTextPrefix(const QString &text, int width);

// Wide enough for the due text of every month in bold (an announced row), never narrower than designed.
int DueColumnWidth(const QFont &font, int textMargin);

// The task list: keeps its watermark in the bottom-right corner at every size.
class TtasksTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TtasksTreeView(QWidget *parent = nullptr);
    QPoint WatermarkOffset() const; // where the picture's top-left corner sits in the viewport
    void SizeDueColumn();

signals:
    void Clicked();         // any left click in the list, on a row or not
    void FocusChanged();
    void EditRequested(int modelRow); // Enter or F2 on a selected row
    void DeleteRequested();      // the Delete key
    void TickRequested();        // the Space key
    void EscapePressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPixmap FWatermark;
    bool FEndingDoubleClick = false;
};

// The search field above the list: Escape empties and hides it, whatever else Escape would do.
class TtasksSearchField : public QLineEdit
{
    Q_OBJECT
public:
    explicit TtasksSearchField(QWidget *parent = nullptr);

signals:
    void Dismissed();
    void ResultsRequested(); // Down, Enter: on into the rows found

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
