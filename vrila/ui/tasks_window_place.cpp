#include "tasks_window_place.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {
// All lengths in 64 bits: a stored edge plus a stored width may pass the int range.
qint64 Overlap(qint64 start, qint64 length, qint64 otherStart, qint64 otherLength)
{
    return std::max<qint64>(0, std::min(start + length, otherStart + otherLength) - std::max(start, otherStart));
}

qint64 Gap(qint64 start, qint64 length, qint64 otherStart, qint64 otherLength)
{
    if (start + length <= otherStart)
        return otherStart - (start + length);
    if (otherStart + otherLength <= start)
        return start - (otherStart + otherLength);
    return 0;
}

// One axis: shrunk to the room but not below `least`, then moved inside; what cannot fit starts at the room's start.
void Fit(qint64 &start, qint64 &length, qint64 roomStart, qint64 room, qint64 least)
{
    length = std::max(std::min(length, room), least);
    start = std::clamp(start, roomStart, std::max(roomStart, roomStart + room - length));
}
} // namespace

QRect PlaceOnScreens(const TStoredPlace &stored, const QList<QRect> &areas, const QSize &minimum)
{
    if (areas.isEmpty())
        return QRect(QPoint(0, 0), minimum);
    qint64 left = stored.Left, top = stored.Top;
    qint64 width = std::max<qint64>(stored.Width, minimum.width());
    qint64 height = std::max<qint64>(stored.Height, minimum.height());
    // The area holding most of the window; when none holds any, the nearest; the first on a tie.
    const QRect *best = &areas.first();
    qint64 bestShared = -1, bestGap = 0;
    for (const QRect &area : areas) {
        const qint64 shared = Overlap(left, width, area.x(), area.width()) * Overlap(top, height, area.y(), area.height());
        const qint64 gap = Gap(left, width, area.x(), area.width()) + Gap(top, height, area.y(), area.height());
        if (shared > bestShared || (shared == 0 && bestShared == 0 && gap < bestGap)) {
            best = &area;
            bestShared = shared;
            bestGap = gap;
        }
    }
    Fit(left, width, best->x(), best->width(), minimum.width());
    Fit(top, height, best->y(), best->height(), minimum.height());
    return QRect(int(left), int(top), int(width), int(height));
}

QList<QRect> AvailableAreas(const QRect &fallback)
{
    QList<QRect> areas;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (const QScreen *each : QGuiApplication::screens())
        if (each != QGuiApplication::primaryScreen())
            areas << each->availableGeometry();
    if (areas.isEmpty())
        areas << fallback;
    return areas;
}

QRect InnerGeometry(const QRect &outer, const QRect &frame, const QRect &client, const QSize &minimum)
{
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
        deleteLater();
        break;
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
        // Once only: a later change (another theme, a restarted window manager) must not undo where
        // the user has since put the window.
        if (FWindow->isExposed() && FWindow->frameMargins() != FMargins) {
            FMargins = FWindow->frameMargins();
            FWindow->removeEventFilter(this);
            deleteLater();
            FChanged();
        }
        break;
    default:
        break;
    }
    return false;
}

namespace {
class TScreenFit : public QObject
{
public:
    explicit TScreenFit(QWidget *window) : QObject(window), FWindow(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Before a dialog centres itself over its parent, which it does in its own show handling.
        if (watched == FWindow && event->type() == QEvent::Show && !event->spontaneous())
            Fit();
        return false;
    }

private:
    void Fit()
    {
        const QWidget *anchor = FWindow->parentWidget() ? FWindow->parentWidget()->window() : FWindow;
        const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // The frame is not known before the window manager framed the window: the one around the
        // parent, else room for a title bar.
        QMargins frame(4, 32, 4, 4);
        if (anchor != FWindow && anchor->isVisible()) {
            const QRect outer = anchor->frameGeometry(), inner = anchor->geometry();
            if (outer != inner)
                frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                                 outer.bottom() - inner.bottom());
        }
        const QSize room = screen->availableGeometry().marginsRemoved(frame).size();
        if (QLayout *layout = FWindow->layout())
            layout->activate();
        // A scrolling body asks for all of its content: shown whole wherever that fits.
        const QSize wanted = FWindow->testAttribute(Qt::WA_Resized) ? FWindow->size().expandedTo(FWindow->sizeHint())
                                                                    : FWindow->sizeHint();
        const QSize size = wanted.boundedTo(room).expandedTo(FWindow->minimumSize());
        if (size != FWindow->size())
            FWindow->resize(size);
    }

    QWidget *FWindow;
};
} // namespace

void KeepWithinScreen(QWidget *window)
{
    new TScreenFit(window);
}

QScrollArea *ScrollingBody(QWidget *body, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody") : body->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    // The keys go to the controls in it; Tab scrolls each one into sight.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setWidget(body);
    // Whole when there is room: the area asks for what its body needs.
    area->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return area;
}
