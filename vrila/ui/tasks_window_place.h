#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>

class QScrollArea;
class QWidget;
class QWindow;

// The outer geometry as the settings file holds it: any four numbers a hand or an older screen left there.
struct TStoredPlace
{
    qint64 Left = 0;
    qint64 Top = 0;
    qint64 Width = 0;
    qint64 Height = 0;
};

// Where a window asked to sit at `stored` goes: wholly inside the screen area that holds most of it
// (the nearest area when none holds any of it), shrunk to that area when larger, never below
// `minimum`. A window whose minimum does not fit keeps its top-left corner, and so its title bar, on
// the area. `areas` are the screens' available areas, the primary first; empty means nothing to fit.
QRect PlaceOnScreens(const TStoredPlace &stored, const QList<QRect> &areas, const QSize &minimum);

// The screens' available areas, the primary first; `fallback` alone when there is no screen.
QList<QRect> AvailableAreas(const QRect &fallback);

// The client geometry that gives the window the outer geometry wanted, with the frame it has now.
QRect InnerGeometry(const QRect &outer, const QRect &frame, const QRect &client, const QSize &minimum);

// While the window is shown, calls back once, when its frame margins change once it is on the screen:
// an X11 window manager adds its frame only after mapping, sometimes after the first expose.
class TFrameWatch : public QObject
{
public:
    TFrameWatch(QWindow *window, QObject *owner, std::function<void()> changed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow *FWindow;
    QMargins FMargins;
    std::function<void()> FChanged;
};

// Each time the window is shown it is made no larger than the available area of its screen
// (its frame included), at any scale; a window whose content needs more scrolls it (ScrollingBody).
void KeepWithinScreen(QWidget *window);
// A scroll area showing `body` whole when there is room and scrolling it when there is not.
QScrollArea *ScrollingBody(QWidget *body, QWidget *parent);
