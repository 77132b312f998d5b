#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>

class QWindow;

// The client geometry that gives the window the outer geometry wanted, with the frame it has now.
QRect InnerGeometry(const QRect &outer, const QRect &frame, const QRect &client, const QSize &minimum);

// While the window is shown, calls back whenever its frame margins change once it is on the screen:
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
