#include "captions/CaptionView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

CaptionView::~CaptionView() = default;

QRect CaptionView::captionArea(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    const int r = h * 16 / 9;
    const QSize area = r <= w ? QSize(r, h) : QSize(w, w * 9 / 16);
    return QRect(QPoint((w - area.width()) / 2, (h - area.height()) / 2), area);
}

void CaptionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!page || !style)
        return;
    const QRect area = captionArea(size());
    painter.translate(area.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), area.size()));
    page->paint(painter, area.width(), area.height(), *style, placeholder.value_or(QString()));
}

void CaptionView::keyPressEvent(QKeyEvent* event)
{
    if (isHall() && (event->key() == Qt::Key_F || event->key() == Qt::Key_Escape)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptionView::mouseDoubleClickEvent(QMouseEvent*)
{
    if (isHall() && isFullScreen())
        hide();
}

void CaptionView::closeEvent(QCloseEvent* event)
{
    if (!isHall()) {
        QWidget::closeEvent(event);
        return;
    }
    // The hall window lives until the program ends; closing it only turns it off.
    hide();
    event->ignore();
}

void CaptionView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (onHidden)
        onHidden();
}
