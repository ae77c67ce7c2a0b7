// Holding the operator window's painting while the hall covers it.
#include "ui/DeskCover.h"

#include <QWindow>

namespace lumora {

DeskCover::DeskCover(QWidget& deskWindow, QWidget& hallWindow)
    : QObject(&deskWindow), desk(deskWindow), hall(&hallWindow)
{
    desk.installEventFilter(this);
    hallWindow.installEventFilter(this);
}

bool DeskCover::hallOverDesk() const
{
    return hall && hall->isVisible() && hall->geometry().contains(desk.frameGeometry());
}

bool DeskCover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == hall)
        hearHall(event->type());
    else if (watched == &desk)
        hearDesk(event->type());
    else if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) // the desk's own
        setCovered(false); // an obscured window gets no expose: one means the window is seen again
    return false;
}

void DeskCover::hearHall(QEvent::Type type)
{
    switch (type) {
    case QEvent::Show:
    case QEvent::WindowActivate: // turned on over the desk, or brought to the front again
        setCovered(hallOverDesk());
        break;
    case QEvent::Hide:
        setCovered(false);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        setCovered(isCovered && hallOverDesk());
        break;
    default:
        break;
    }
}

void DeskCover::hearDesk(QEvent::Type type)
{
    switch (type) {
    case QEvent::Show:
        // The native window is made when the desk is first shown; its exposes come through it.
        if (QWindow* native = desk.windowHandle())
            native->installEventFilter(this);
        break;
    case QEvent::WindowActivate: // the operator brought the desk to the front, over the hall
        setCovered(false);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        setCovered(isCovered && hallOverDesk());
        break;
    default:
        break;
    }
}

void DeskCover::setCovered(bool covered)
{
    if (covered == isCovered)
        return;
    isCovered = covered;
    desk.setUpdatesEnabled(!covered);
    // The whole window at once, with every widget's value as it is now. Painted here rather than asked for:
    // a frame the platform asked for meanwhile found updates off, and Qt waits for it before asking again.
    if (!covered)
        desk.repaint();
}

} // namespace lumora
