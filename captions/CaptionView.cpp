#include "captions/CaptionView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

namespace lumora {

CaptionView::CaptionView(const CaptionPage* shownPage, const CaptionStyle* shownStyle, std::optional<QString> text,
                         QWidget* parent)
    : QWidget(parent), page(shownPage), style(shownStyle), placeholder(std::move(text))
{
}

CaptionView::~CaptionView() = default;

QRect CaptionView::captionArea(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    const int r = h * 16 / 9;
    const QSize area = r <= w ? QSize(r, h) : QSize(w, w * 9 / 16);
    return QRect(QPoint((w - area.width()) / 2, (h - area.height()) / 2), area);
}

QRect CaptionView::pageArea() const
{
    const int top = qBound(0, reservedTop, qMax(0, height() - 1));
    return captionArea(QSize(width(), height() - top)).translated(0, top);
}

void CaptionView::setPlaceholder(const QString& text)
{
    if (isHall() || placeholder == text)
        return;
    placeholder = text;
    update();
}

void CaptionView::setReservedTop(int pixels)
{
    if (reservedTop == pixels)
        return;
    reservedTop = pixels;
    shown.reset();
    update();
}

void CaptionView::setExitHint(const QString& text)
{
    if (!hint) {
        if (text.isEmpty())
            return;
        hint = new QLabel(this);
        hint->setObjectName(QStringLiteral("exitHint"));
        hint->setTextFormat(Qt::PlainText);
        hint->setStyleSheet(QStringLiteral("background:rgba(17,20,24,200);color:#e8eef5;border-radius:6px;"
                                           "padding:6px 12px;font-size:15px;"));
    }
    hint->setText(text);
    hint->setVisible(!text.isEmpty());
    placeHint();
}

QString CaptionView::exitHint() const
{
    return hint && !hint->isHidden() ? hint->text() : QString();
}

void CaptionView::placeHint()
{
    if (!hint || hint->isHidden())
        return;
    // The bottom right corner, where the newest line is the last to reach.
    hint->adjustSize();
    const int margin = 12;
    hint->move(width() - hint->width() - margin, height() - hint->height() - margin);
    hint->raise();
}

void CaptionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHint();
}

QImage CaptionView::picturePainted(const Snapshot& snapshot)
{
    QImage image(snapshot.size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const CaptionPage page(snapshot.lines, snapshot.second);
    page.paint(painter, snapshot.size.width(), snapshot.size.height(), snapshot.style, snapshot.placeholder);
    return image;
}

CaptionView::Snapshot CaptionView::snapshotNow(const QSize& area) const
{
    // Hidden captions leave the background (colour and picture) on the screen.
    return {blanked ? QStringList() : page->lines(), blanked ? QStringList() : page->secondLanguageLines(),
            blanked ? QString() : placeholder.value_or(QString()), *style, area};
}

QList<CaptionPage::Piece> CaptionView::piecesOf(const Snapshot& snapshot) const
{
    return CaptionPage(snapshot.lines, snapshot.second)
        .pieces(snapshot.size.width(), snapshot.size.height(), snapshot.style, snapshot.placeholder);
}

void CaptionView::refresh()
{
    const QRect area = pageArea();
    // A 4K frame sent to the screen costs the X server as much as painting it: a new caption mostly leaves
    // the lines above it where they were, so only the lines that changed are painted and sent. A scaled
    // screen blurs pixels across the pieces' edges, and a slide hides the page: those are painted whole.
    if (!isHall() || !page || !style || slideOf || devicePixelRatioF() != 1.0 || !shown || !shown->complete ||
        !(shown->snapshot.style == *style) || shown->snapshot.size != area.size()) {
        shown.reset();
        update();
        return;
    }
    Snapshot now = snapshotNow(area.size());
    if (now == shown->snapshot)
        return;
    if (!shown->pieces)
        shown->pieces = piecesOf(shown->snapshot);
    QList<CaptionPage::Piece> pieces = piecesOf(now);
    const QRegion region = moveAndFind(area, *shown->pieces, pieces);
    shown = Shown{std::move(now), std::move(pieces)};
    if (!region.isEmpty()) {
        updatePending = true;
        update(region);
    }
}

QRegion CaptionView::moveAndFind(const QRect& area, const QList<CaptionPage::Piece>& before,
                                 const QList<CaptionPage::Piece>& after)
{
    // When the page moves up, the lines that stayed on it are copied up in the window's backing store
    // rather than painted again: over a plain background they look the same wherever they stand. Only
    // onto pixels that are what the hall shows: none waiting to be painted, none under a paint going on.
    if (!style->image.isEmpty() || updatePending || testAttribute(Qt::WA_WState_InPaintEvent))
        return CaptionPage::changed(before, after).translated(area.topLeft()) & area;
    const CaptionPage::Scroll moved = CaptionPage::scrolled(before, after);
    const QRect band = moved.band.translated(area.topLeft());
    if (moved.rise == 0 || !area.contains(band))
        return CaptionPage::changed(before, after).translated(area.topLeft()) & area;
    scroll(0, -moved.rise, band);
    QRegion region = moved.repaint.translated(area.topLeft()) & area;
    // The copy took the exit hint's pixels along: what lies under both places is painted again.
    if (hint && !hint->isHidden())
        region += (QRegion(hint->geometry()) + hint->geometry().translated(0, -moved.rise)) & band;
    return region;
}

void CaptionView::paintEvent(QPaintEvent* event)
{
    updatePending = false;
    QPainter painter(this);
    const QRect area = pageArea();
    if (!page || !style) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Only the bars beside the page: the page covers the rest (a 4K hall is not filled twice).
    for (const QRect& bar : QRegion(rect()).subtracted(QRegion(area)))
        painter.fillRect(bar, Qt::black);
    if (slideOf && !blanked) {
        if (slide.size() != area.size())
            slide = slideOf(area.size());
        painter.drawImage(area.topLeft(), slide);
        return;
    }
    const Snapshot now = snapshotNow(area.size());
    if (isHall()) {
        if (QRegion(rect()).subtracted(event->region()).isEmpty())
            shown = Shown{now, std::nullopt, style->image.isEmpty() || CaptionPage::pictureLoaded(style->image)};
        else if (shown && !(shown->snapshot == now))
            refresh(); // changed without a refresh: the rest of what changed is painted next
    }
    // The hall paints the page straight into the window's backing store when it can: no picture of its own
    // to keep (a 4K frame less) and none to copy. A picture-less paint needs a backing store of plain pixels.
    QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (isHall() && target && target->devType() == QInternal::Image &&
        painter.deviceTransform().type() <= QTransform::TxTranslate) {
        picture = QImage();
        painter.save();
        painter.translate(area.topLeft());
        painter.setClipRect(QRect(QPoint(0, 0), area.size()));
        CaptionPage(now.lines, now.second).paint(painter, area.width(), area.height(), now.style, now.placeholder);
        painter.restore();
        return;
    }
    // A picture whose background image could not be read yet is painted again, to retry the image.
    const bool complete = style->image.isEmpty() || CaptionPage::pictureLoaded(style->image);
    if (picture.isNull() || !(pictureOf == now) || !complete) {
        if (picture.size() != area.size())
            picture = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter onPicture(&picture);
        CaptionPage(now.lines, now.second).paint(onPicture, area.width(), area.height(), now.style, now.placeholder);
        pictureOf = now;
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
    shown.reset();
    if (onHidden)
        onHidden();
}

} // namespace lumora
