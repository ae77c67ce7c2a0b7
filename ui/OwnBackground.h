#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace lumora {

// Has a widget that changes during a run paint its own background, so that Qt repaints that widget alone and
// nothing of the panels and the window under it. The style sheet turns a widget's own background off as it
// polishes the widget (after the events that say so), so it is turned on again once each polish is done.
class OwnBackground : public QObject {
public:
    // Owned by the widget.
    static void give(QWidget* widget) { widget->installEventFilter(new OwnBackground(widget)); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::PaletteChange)
            QTimer::singleShot(0, this, [this] { widget.setAutoFillBackground(true); });
        return false;
    }

private:
    explicit OwnBackground(QWidget* owner) : QObject(owner), widget(*owner) { widget.setAutoFillBackground(true); }

    QWidget& widget;
};

} // namespace lumora
