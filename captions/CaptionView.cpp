#include "captions/CaptionView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

namespace lumora {

// Hand-over between the GUI thread and the worker that paints large pages.
struct CaptionView::Worker {
    QMutex mutex;
    bool busy = false;
    std::optional<Snapshot> next; // the newest request that arrived while busy
    QPointer<CaptionView> view;
};

CaptionView::CaptionView(const CaptionPage* shownPage, const CaptionStyle* shownStyle, std::optional<QString> text,
                         QWidget* parent)
    : QWidget(parent), page(shownPage), style(shownStyle), placeholder(std::move(text))
{
}

CaptionView::~CaptionView()
{
    if (!worker)
        return;
    {
        QMutexLocker lock(&worker->mutex);
        worker->next.reset();
    }
    // A picture still being painted must not outlive the application it reports to.
    while (rendering())
        QThreadPool::globalInstance()->waitForDone(100);
}

QRect CaptionView::captionArea(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    const int r = h * 16 / 9;
    const QSize area = r <= w ? QSize(r, h) : QSize(w, w * 9 / 16);
    return QRect(QPoint((w - area.width()) / 2, (h - area.height()) / 2), area);
}

QImage CaptionView::picturePainted(const Snapshot& snapshot)
{
    QImage image(snapshot.size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const CaptionPage page(snapshot.lines);
    page.paint(painter, snapshot.size.width(), snapshot.size.height(), snapshot.style, snapshot.placeholder);
    return image;
}

bool CaptionView::rendering() const
{
    if (!worker)
        return false;
    QMutexLocker lock(&worker->mutex);
    return worker->busy;
}

void CaptionView::renderInBackground(const Snapshot& snapshot)
{
    if (!worker) {
        worker = std::make_shared<Worker>();
        worker->view = this;
    }
    QMutexLocker lock(&worker->mutex);
    if (worker->busy) {
        worker->next = snapshot;
        return;
    }
    worker->busy = true;
    QThreadPool::globalInstance()->start([w = worker, first = snapshot] {
        std::optional<Snapshot> job = first;
        while (job) {
            QImage image = picturePainted(*job);
            // Runs on the GUI thread; a view destroyed meanwhile is skipped by the pointer check.
            QMetaObject::invokeMethod(
                qApp,
                [w, done = *job, image = std::move(image)] {
                    if (!w->view)
                        return;
                    w->view->picture = image;
                    w->view->pictureOf = done;
                    w->view->update();
                },
                Qt::QueuedConnection);
            QMutexLocker guard(&w->mutex);
            job = std::exchange(w->next, std::nullopt);
            w->busy = job.has_value();
        }
    });
}

void CaptionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!page || !style)
        return;
    const QRect area = captionArea(size());
    // Hidden captions leave the background (colour and picture) on the screen.
    const Snapshot now{blanked ? QStringList() : page->lines(), blanked ? QString() : placeholder.value_or(QString()),
                       *style, area.size()};
    // A picture whose background image could not be read yet is painted again, to retry the image.
    const bool complete = style->image.isEmpty() || CaptionPage::pictureLoaded(style->image);
    if (picture.isNull() || !(pictureOf == now) || !complete) {
        if (CaptionPage::fontPixels(area.height(), *style) <= largestCachedGlyph) {
            picture = picturePainted(now);
            pictureOf = now;
        } else {
            renderInBackground(now); // the previous picture stays up until the new one is ready
        }
    }
    if (!picture.isNull() && pictureOf.size == area.size())
        painter.drawImage(area.topLeft(), picture);
    // The preview shows where the hall's page ends, so that left-aligned text does not look centred.
    if (!isHall()) {
        painter.setPen(QColor(0x47, 0x67, 0x89));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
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

} // namespace lumora
