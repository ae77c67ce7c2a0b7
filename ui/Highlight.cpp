#include "ui/Highlight.h"

#include <QPainter>
#include <QTimer>

namespace lumora {

Highlight::Highlight(QWidget* window) : QWidget(window)
{
    setObjectName(name());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    QTimer::singleShot(shownMs, this, [this] { deleteLater(); });
}

Highlight* Highlight::around(const QList<QWidget*>& controls)
{
    if (controls.isEmpty())
        return nullptr;
    QWidget* window = controls.first()->window();
    // By name: a class without its own meta-object would match every widget.
    for (QWidget* before : window->findChildren<QWidget*>(name(), Qt::FindDirectChildrenOnly))
        delete before;
    QRect place;
    for (QWidget* control : controls)
        place |= QRect(control->mapTo(window, QPoint(0, 0)), control->size());
    auto* shown = new Highlight(window);
    shown->setGeometry(place.marginsAdded(QMargins(margin, margin, margin, margin)));
    shown->show();
    shown->raise();
    return shown;
}

void Highlight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The preview's marks' yellow: no border of the dark style is near it.
    painter.setPen(QPen(QColor(0xe0, 0xb6, 0x3a), pen));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = pen / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
}

} // namespace lumora
