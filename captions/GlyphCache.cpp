#include "captions/GlyphCache.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QRawFont>
#include <QThreadStorage>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace lumora {

namespace {

QString keyOf(const QRawFont& font)
{
    return font.familyName() + QLatin1Char('|') + font.styleName() + QLatin1Char('|') + QString::number(font.weight()) +
           QLatin1Char('|') + QString::number(int(font.style())) + QLatin1Char('|') +
           QString::number(font.pixelSize(), 'g', 6);
}

// x * a / 255 on each of the four bytes of a premultiplied pixel, rounded as Qt's raster engine rounds.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// One pixel of a solid colour over dst at coverage c, as Qt's raster engine lays it.
inline void layPixel(quint32& dst, uint c, quint32 premultiplied)
{
    const quint32 source = c == 255 ? premultiplied : byteMul(premultiplied, c);
    const uint keep = 255 - qAlpha(source);
    dst = keep == 0 ? source : source + byteMul(dst, keep);
}

#if defined(__SSE2__) || defined(_M_X64)
// byteMul on eight 16-bit lanes of products.
inline __m128i byteMulLanes(__m128i products)
{
    const __m128i rounded = _mm_add_epi16(products, _mm_add_epi16(_mm_srli_epi16(products, 8), _mm_set1_epi16(0x80)));
    return _mm_srli_epi16(rounded, 8);
}

// Two pixels (eight 16-bit lanes) of the colour over two of dst, at coverages spread over each pixel's lanes.
inline __m128i layTwo(__m128i dst, __m128i coverage, __m128i colour)
{
    const __m128i source = byteMulLanes(_mm_mullo_epi16(colour, coverage));
    const __m128i alpha =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
    return _mm_add_epi16(source, byteMulLanes(_mm_mullo_epi16(dst, keep)));
}
#endif

// One glyph's row of coverage joined into a run's: the larger coverage of the two, sixteen at a time.
void joinRow(const uchar* glyph, uchar* run, int count)
{
    int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (; x + 16 <= count; x += 16) {
        const __m128i both = _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(glyph + x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run + x), both);
    }
#endif
    for (; x < count; ++x)
        run[x] = std::max(run[x], glyph[x]);
}

// A row of coverage laid in the colour: four pixels at a time where the processor can, skipping empty ones.
void laySpan(const uchar* coverage, quint32* dst, int count, quint32 premultiplied)
{
    int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(int(premultiplied)), zero);
    for (; x + 4 <= count; x += 4) {
        // Sixteen untouched pixels at a time where the text leaves them.
        while (x + 16 <= count && _mm_movemask_epi8(_mm_cmpeq_epi8(
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x)), zero)) == 0xffff)
            x += 16;
        if (x + 4 > count)
            break;
        quint32 four;
        std::memcpy(&four, coverage + x, 4);
        if (four == 0)
            continue;
        if (four == 0xffffffff && qAlpha(premultiplied) == 255) {
            const __m128i solid = _mm_set1_epi32(int(premultiplied));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), solid);
            continue;
        }
        const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero); // c0 c1 c2 c3
        const __m128i pairs = _mm_unpacklo_epi16(c16, c16);                        // c0 c0 c1 c1 c2 c2 c3 c3
        const __m128i first = _mm_unpacklo_epi32(pairs, pairs);                    // c0 x4, c1 x4
        const __m128i second = _mm_unpackhi_epi32(pairs, pairs);                   // c2 x4, c3 x4
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i low = layTwo(_mm_unpacklo_epi8(pixels, zero), first, colour);
        const __m128i high = layTwo(_mm_unpackhi_epi8(pixels, zero), second, colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < count; ++x)
        if (coverage[x] != 0)
            layPixel(dst[x], coverage[x], premultiplied);
}

} // namespace

GlyphCache& GlyphCache::shared()
{
    static QThreadStorage<GlyphCache*> perThread;
    if (!perThread.hasLocalData())
        perThread.setLocalData(new GlyphCache);
    return *perThread.localData();
}

void GlyphCache::clear()
{
    masks.clear();
    ages.clear();
    joinedRuns.clear();
    runAges.clear();
    counts.glyphs = 0;
    counts.bytes = 0;
    counts.runs = 0;
    counts.runBytes = 0;
}

const GlyphCache::Mask& GlyphCache::maskFor(const QRawFont& font, const QString& fontKey, quint32 glyph, int dx, int dy,
                                            int steps)
{
    Key key{fontKey, glyph, dx, dy};
    if (auto found = masks.find(key); found != masks.end()) {
        ages.splice(ages.begin(), ages, found->age);
        ++counts.reused;
        return *found;
    }
    // Drawn by Qt itself, alone, at the place's fraction of a pixel: above 64 px Qt fills the outline, below
    // it copies its own hinted glyph, and the mask holds exactly that.
    const QPainterPath outline = font.pathForGlyph(glyph);
    const QPointF shift(double(dx) / steps, double(dy) / steps);
    const QRectF bounds = outline.boundingRect().translated(shift);
    const QPoint topLeft(int(std::floor(bounds.left())) - 2, int(std::floor(bounds.top())) - 2);
    const QPoint bottomRight(int(std::ceil(bounds.right())) + 2, int(std::ceil(bounds.bottom())) + 2);
    Mask mask;
    mask.offset = topLeft;
    if (!outline.isEmpty()) {
        QImage drawn(QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()),
                     QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setPen(Qt::white);
            QGlyphRun alone;
            alone.setRawFont(font);
            alone.setGlyphIndexes({glyph});
            alone.setPositions({QPointF(-topLeft) + shift});
            painter.drawGlyphRun(QPointF(0, 0), alone);
        }
        mask.coverage = drawn.convertToFormat(QImage::Format_Alpha8);
    }
    ages.push_front(key);
    mask.age = ages.begin();
    counts.bytes += mask.coverage.sizeInBytes();
    ++counts.glyphs;
    ++counts.filled;
    auto inserted = masks.insert(key, std::move(mask));
    shrink();
    return *inserted;
}

void GlyphCache::shrink()
{
    // The newest mask always stays, whatever its size.
    while (counts.bytes > budget && ages.size() > 1) {
        const auto oldest = masks.find(ages.back());
        counts.bytes -= oldest->coverage.sizeInBytes();
        --counts.glyphs;
        masks.erase(oldest);
        ages.pop_back();
    }
}

GlyphCache::Coverage GlyphCache::cover(const QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs)
{
    Coverage made;
    const QPointF translation = painter.deviceTransform().map(QPointF(0, 0));
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        const QString fontKey = keyOf(font);
        const int steps = stepsFor(font.pixelSize());
        const bool joinedRun = font.pixelSize() > largestQtCachedGlyph;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        if (glyphs.isEmpty())
            continue;
        // Where each glyph goes on the device, in steps; a run is known by its glyphs and their places from
        // the whole pixel of its first one, so a sentence moved up the page by whole lines is still known.
        std::vector<QPoint> at(size_t(glyphs.size()));
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPointF device = places.at(i) + origin + translation;
            at[size_t(i)] = QPoint(int(std::round(device.x() * steps)), int(std::round(device.y() * steps)));
        }
        const QPoint base(int(std::floor(double(at[0].x()) / steps)), int(std::floor(double(at[0].y()) / steps)));
        QByteArray runKey;
        if (joinedRun) {
            runKey = fontKey.toUtf8();
            runKey.reserve(runKey.size() + glyphs.size() * 12);
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                const qint32 values[3] = {qint32(glyphs.at(i)), at[size_t(i)].x() - base.x() * steps,
                                          at[size_t(i)].y() - base.y() * steps};
                runKey.append(reinterpret_cast<const char*>(values), sizeof(values));
            }
            if (auto known = joinedRuns.find(runKey); known != joinedRuns.end()) {
                runAges.splice(runAges.begin(), runAges, known->age);
                made.pieces.push_back({known->coverage, known->where.translated(base)});
                ++counts.reused;
                continue;
            }
        }
        std::vector<Coverage::Piece> placed;
        placed.reserve(size_t(glyphs.size()));
        QRect covered;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const int wholeX = int(std::floor(double(at[size_t(i)].x()) / steps));
            const int wholeY = int(std::floor(double(at[size_t(i)].y()) / steps));
            const Mask& mask = maskFor(font, fontKey, glyphs.at(i), at[size_t(i)].x() - wholeX * steps,
                                       at[size_t(i)].y() - wholeY * steps, steps);
            if (mask.coverage.isNull())
                continue;
            const QRect where(QPoint(wholeX, wholeY) + mask.offset, mask.coverage.size());
            placed.push_back({mask.coverage, where});
            covered |= where;
        }
        if (covered.isEmpty())
            continue;
        // Qt lays the glyphs it caches one by one, so a translucent colour doubles where they overlap
        // (joined scripts, marks); larger ones it fills as one shape, where the overlap is laid once.
        if (!joinedRun) {
            for (Coverage::Piece& piece : placed)
                made.pieces.push_back(std::move(piece));
            continue;
        }
        QImage joined(covered.size(), QImage::Format_Alpha8);
        joined.fill(0);
        for (const Coverage::Piece& glyph : placed) {
            const QPoint offset = glyph.where.topLeft() - covered.topLeft();
            for (int y = 0; y < glyph.where.height(); ++y)
                joinRow(glyph.coverage.constScanLine(y), joined.scanLine(offset.y() + y) + offset.x(),
                        glyph.where.width());
        }
        keepRun(runKey, joined, covered.translated(-base));
        made.pieces.push_back({std::move(joined), covered});
    }
    return made;
}

void GlyphCache::keepRun(const QByteArray& key, const QImage& coverage, const QRect& where)
{
    runAges.push_front(key);
    joinedRuns.insert(key, {coverage, where, runAges.begin()});
    counts.runBytes += coverage.sizeInBytes();
    // The newest run always stays, whatever its size.
    while (counts.runBytes > runBudget && runAges.size() > 1) {
        const auto oldest = joinedRuns.find(runAges.back());
        counts.runBytes -= oldest->coverage.sizeInBytes();
        joinedRuns.erase(oldest);
        runAges.pop_back();
    }
    counts.runs = joinedRuns.size();
}

void GlyphCache::lay(QPainter& painter, const Coverage& coverage, const QColor& colour, QPoint shift)
{
    const quint32 premultiplied = qPremultiply(colour.rgba());
    if (qAlpha(premultiplied) == 0)
        return;
    const QTransform onDevice = painter.deviceTransform();
    const QPoint translation = onDevice.map(QPointF(0, 0)).toPoint();
    // On a picture (a page being painted, or a window's backing store) the colour is laid pixel by pixel as
    // Qt's raster engine lays a solid colour, skipping what the text does not touch; elsewhere (a printer,
    // a scaled screen) it goes through the painter as a picture in the colour.
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    auto* image = target && target->devType() == QInternal::Image ? static_cast<QImage*>(target) : nullptr;
    const bool plain =
        image && onDevice.type() <= QTransform::TxTranslate && image->devicePixelRatio() == 1.0 &&
        (image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32) &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver && qFuzzyCompare(painter.opacity(), 1.0) &&
        (!painter.hasClipping() || painter.clipRegion().rectCount() <= 1);
    QRect clip = plain ? image->rect() : QRect();
    if (plain && painter.hasClipping())
        clip &= painter.clipBoundingRect().toAlignedRect().translated(translation);
    // A widget's painter may touch only what the window system asked to be painted.
    if (plain && !engine->systemClip().isEmpty())
        clip &= engine->systemClip().boundingRect();
    uchar* const pixels = plain ? image->bits() : nullptr;
    const qsizetype stride = plain ? image->bytesPerLine() : 0;
    for (const Coverage::Piece& piece : coverage.pieces) {
        const QRect where = piece.where.translated(shift);
        if (!plain) {
            if (tinted.width() < where.width() || tinted.height() < where.height())
                tinted = QImage(where.size().expandedTo(tinted.size()), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < where.height(); ++y) {
                const uchar* from = piece.coverage.constScanLine(y);
                auto* to = reinterpret_cast<quint32*>(tinted.scanLine(y));
                for (int x = 0; x < where.width(); ++x)
                    to[x] = from[x] == 0 ? 0 : from[x] == 255 ? premultiplied : byteMul(premultiplied, from[x]);
            }
            painter.drawImage(where.topLeft() - translation, tinted, QRect(QPoint(0, 0), where.size()));
            continue;
        }
        const QRect span = where & clip;
        for (int y = span.top(); y <= span.bottom(); ++y) {
            const uchar* from = piece.coverage.constScanLine(y - where.top()) - where.left();
            auto* to = reinterpret_cast<quint32*>(pixels + y * stride);
            laySpan(from + span.left(), to + span.left(), span.width(), premultiplied);
        }
    }
}

} // namespace lumora
