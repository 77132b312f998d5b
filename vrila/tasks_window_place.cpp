/*
 * Works out client geometry from a wanted outer rectangle, and watches a window's frame margins so
 * the caller can place it again when they change.
 */
#include "tasks_window_place.h"

#include <QEvent>
#include <QWindow>

QRect InnerGeometry(const QRect &outer, const QRect &frame, const QRect &client, const QSize &minimum)
{
    // These are the frame's widths beyond the client on each side; for example, frame 0,0–809,629
    // and client 4,24–805,625 give 4,24,4,4.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    QRect inner = outer.marginsRemoved(margins);
    inner.setSize(inner.size().expandedTo(minimum));
    return inner;
}

TFrameWatch::TFrameWatch(QWindow *window, QObject *owner, std::function<void()> changed)
    : QObject(owner), FWindow(window), FMargins(window->frameMargins()), FChanged(std::move(changed))
{
    window->installEventFilter(this);
}

bool TFrameWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FWindow)
        return false;
    switch (event->type()) {
    case QEvent::Hide:
        FWindow->removeEventFilter(this);
        // The first hide ends the watch: it stops filtering and deletes itself later, so the next
        // show needs a new TFrameWatch.
        deleteLater();
        break;
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
        if (FWindow->isExposed() && FWindow->frameMargins() != FMargins) {
            FMargins = FWindow->frameMargins();
            FChanged();
        }
        break;
    default:
        break;
    }
    return false;
}
