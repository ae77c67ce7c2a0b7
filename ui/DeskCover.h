#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lumora {

// Whether the full-screen hall covers the operator's window on the monitor they share, and the window's
// painting held meanwhile. Under X a covered window still paints whenever one of its widgets changes (the
// meter twelve times a second, the preview and the heard text with every sentence) and sends each frame to
// the server, which shows none of it. Its widgets keep their values while it is covered; the whole window is
// painted afresh as soon as it can be seen again: the hall turned off or moved, or the window brought to the
// front, moved off the hall or exposed.
class DeskCover : public QObject {
public:
    // Watches both windows; the desk owns the cover and outlives it.
    DeskCover(QWidget& desk, QWidget& hall);

    bool covered() const { return isCovered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The hall is on and its rectangle holds the whole of the desk's, frame and all.
    bool hallOverDesk() const;
    void hearHall(QEvent::Type type);
    void hearDesk(QEvent::Type type);
    void setCovered(bool covered);

    QWidget& desk;
    QPointer<QWidget> hall; // a window of its own, which may go first as the program ends
    bool isCovered = false;
};

} // namespace lumora
