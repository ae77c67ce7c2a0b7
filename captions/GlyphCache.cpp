#include "captions/GlyphCache.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QRawFont>
#include <QRegion>
#include <QThreadStorage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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

// A solid colour at each coverage, premultiplied and rounded as Qt's raster engine rounds, and what each
// leaves of the pixel under it (255 - its alpha, on the four 16-bit lanes of a pixel).
struct Tint {
    explicit Tint(quint32 premultiplied) : solid(premultiplied), opaque(qAlpha(premultiplied) == 255)
    {
        for (uint c = 0; c < 256; ++c) {
            source[c] = c == 255 ? premultiplied : byteMul(premultiplied, c);
            keep[c] = quint64(255 - qAlpha(source[c])) * 0x0001000100010001ULL;
        }
    }
    quint32 solid;
    bool opaque;
    quint32 source[256];
    quint64 keep[256];
};

#if defined(__SSE2__) || defined(_M_X64)
// byteMul on eight 16-bit lanes of products.
inline __m128i byteMulLanes(__m128i products)
{
    const __m128i rounded = _mm_add_epi16(products, _mm_add_epi16(_mm_srli_epi16(products, 8), _mm_set1_epi16(0x80)));
    return _mm_srli_epi16(rounded, 8);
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

// The smallest rectangle holding every pixel of the coverage that is not clear.
QRect touchedRect(const QImage& coverage)
{
    QRect touched;
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* row = coverage.constScanLine(y);
        const uchar* first = std::find_if(row, row + coverage.width(), [](uchar c) { return c != 0; });
        if (first == row + coverage.width())
            continue;
        const auto last = std::find_if(std::make_reverse_iterator(row + coverage.width()),
                                       std::make_reverse_iterator(row), [](uchar c) { return c != 0; });
        touched |= QRect(QPoint(int(first - row), y), QPoint(int(last.base() - row) - 1, y));
    }
    return touched;
}

// A row of coverage laid in the colour: four pixels at a time where the processor can, skipping empty ones.
void laySpan(const uchar* coverage, quint32* dst, int count, const Tint& tint)
{
    int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        quint32 four;
        std::memcpy(&four, coverage + x, 4);
        if (four == 0) {
            // Sixteen untouched pixels at a time where the text leaves a stretch of them.
            while (x + 20 <= count &&
                   _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x + 4)),
                                                    zero)) == 0xffff)
                x += 16;
            continue;
        }
        auto* to = reinterpret_cast<__m128i*>(dst + x);
        if (four == 0xffffffff && tint.opaque) {
            _mm_storeu_si128(to, _mm_set1_epi32(int(tint.solid)));
            continue;
        }
        const uchar* c = coverage + x;
        const __m128i source = _mm_set_epi32(int(tint.source[c[3]]), int(tint.source[c[2]]), int(tint.source[c[1]]),
                                             int(tint.source[c[0]]));
        const __m128i keepLow = _mm_set_epi64x(qint64(tint.keep[c[1]]), qint64(tint.keep[c[0]]));
        const __m128i keepHigh = _mm_set_epi64x(qint64(tint.keep[c[3]]), qint64(tint.keep[c[2]]));
        const __m128i pixels = _mm_loadu_si128(to);
        const __m128i low = byteMulLanes(_mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), keepLow));
        const __m128i high = byteMulLanes(_mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), keepHigh));
        _mm_storeu_si128(to, _mm_add_epi8(source, _mm_packus_epi16(low, high)));
    }
#endif
    for (; x < count; ++x)
        if (const uchar c = coverage[x]; c != 0)
            dst[x] = tint.source[c] + byteMul(dst[x], 255 - qAlpha(tint.source[c]));
}

// A row of a painted run laid over dst, as Qt lays a premultiplied picture: four pixels at a time where the
// processor can, skipping clear ones and copying solid ones.
void overSpan(const quint32* src, quint32* dst, int count)
{
    int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    const __m128i solid = _mm_set1_epi32(int(0xff000000));
    for (; x + 4 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, zero)) == 0xffff)
            continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, solid), solid)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), pixels);
            continue;
        }
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i low = _mm_unpacklo_epi8(pixels, zero);
        const __m128i high = _mm_unpackhi_epi8(pixels, zero);
        const auto keepOf = [](__m128i lanes) {
            const __m128i alpha =
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            return _mm_sub_epi16(_mm_set1_epi16(255), alpha);
        };
        const __m128i lowOut =
            _mm_add_epi16(low, byteMulLanes(_mm_mullo_epi16(_mm_unpacklo_epi8(under, zero), keepOf(low))));
        const __m128i highOut =
            _mm_add_epi16(high, byteMulLanes(_mm_mullo_epi16(_mm_unpackhi_epi8(under, zero), keepOf(high))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lowOut, highOut));
    }
#endif
    for (; x < count; ++x) {
        const uint alpha = qAlpha(src[x]);
        if (src[x] != 0)
            dst[x] = alpha == 255 ? src[x] : src[x] + byteMul(dst[x], 255 - alpha);
    }
}

// A row of a run painted over the ground copied where it is not clear, four pixels at a time where the
// processor can.
void copySpan(const quint32* src, quint32* dst, int count)
{
    int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i clear = _mm_cmpeq_epi32(pixels, zero);
        const int which = _mm_movemask_epi8(clear);
        if (which == 0xffff)
            continue;
        auto* to = reinterpret_cast<__m128i*>(dst + x);
        _mm_storeu_si128(to, which == 0 ? pixels : _mm_or_si128(pixels, _mm_and_si128(clear, _mm_loadu_si128(to))));
    }
#endif
    for (; x < count; ++x)
        if (src[x] != 0)
            dst[x] = src[x];
}

// The pixels a painter paints, where colours can be laid straight into them: a picture of ours or a window's
// backing store, unscaled, painting plainly. Elsewhere (a printer, a scaled screen) laying goes through the
// painter.
struct Surface {
    uchar* pixels = nullptr;
    qsizetype stride = 0;
    QRegion clip;       // on the device
    QPoint translation; // of the painter's origin on the device
    quint32* row(int y) const { return reinterpret_cast<quint32*>(pixels + y * stride); }
};

std::optional<Surface> surfaceOf(QPainter& painter)
{
    const QTransform onDevice = painter.deviceTransform();
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    auto* image = target && target->devType() == QInternal::Image ? static_cast<QImage*>(target) : nullptr;
    if (!image || onDevice.type() > QTransform::TxTranslate || image->devicePixelRatio() != 1.0 ||
        (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || !qFuzzyCompare(painter.opacity(), 1.0))
        return std::nullopt;
    Surface surface{image->bits(), image->bytesPerLine(), image->rect(), onDevice.map(QPointF(0, 0)).toPoint()};
    if (painter.hasClipping())
        surface.clip &= painter.clipRegion().translated(surface.translation);
    // A widget's painter may touch only what the window system asked to be painted: on a partial update
    // that is several rectangles, and the pixels between them still show the page as it was.
    if (!engine->systemClip().isEmpty())
        surface.clip &= engine->systemClip();
    return surface;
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
    paintedRuns.clear();
    counts.glyphs = 0;
    counts.bytes = 0;
}

namespace {

// A glyph's mask as drawn: its coverage and where it lies.
struct DrawnGlyph {
    QImage coverage; // Format_Alpha8; none when the glyph touches no pixel
    QPoint offset;   // of its top left corner from the whole pixel of the glyph's place
};
// Qt copies glyphs below this size from its own cache of hinted glyphs, wherever the picture begins; larger
// ones it fills as outlines, whose antialiasing depends on the picture's size.
constexpr double largestCopiedGlyph = 64;

// The box a glyph is drawn in: from its metrics, which the font engine keeps, where Qt copies the glyph (its
// outline would be read from the font again for every fraction of a pixel), else its outline's.
QRectF boxOf(const QRawFont& font, quint32 glyph)
{
    if (font.pixelSize() < largestCopiedGlyph)
        return font.boundingRect(glyph);
    const QPainterPath outline = font.pathForGlyph(glyph);
    return outline.isEmpty() ? QRectF() : outline.boundingRect();
}

// A glyph drawn alone in white at shift into a picture of its box and two pixels around it, kept to the
// pixels it touches; no coverage when it touches none (a space).
DrawnGlyph drawnGlyph(const QRawFont& font, quint32 glyph, const QRectF& box, const QPointF& shift)
{
    const QRectF bounds = box.translated(shift);
    const QPoint topLeft(int(std::floor(bounds.left())) - 2, int(std::floor(bounds.top())) - 2);
    const QPoint bottomRight(int(std::ceil(bounds.right())) + 2, int(std::ceil(bounds.bottom())) + 2);
    DrawnGlyph mask{{}, topLeft};
    if (box.isEmpty())
        return mask;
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
    // Kept to the pixels the glyph touches: every paint lays the mask row by row.
    const QImage coverage = drawn.convertToFormat(QImage::Format_Alpha8);
    const QRect touched = touchedRect(coverage);
    if (!touched.isEmpty()) {
        mask.coverage = coverage.copy(touched);
        mask.offset += touched.topLeft();
    }
    return mask;
}

} // namespace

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
    const QPointF shift(double(dx) / steps, double(dy) / steps);
    DrawnGlyph drawn = drawnGlyph(font, glyph, boxOf(font, glyph), shift);
    Mask mask;
    mask.coverage = std::move(drawn.coverage);
    mask.offset = drawn.offset;
    ages.push_front(key);
    mask.age = ages.begin();
    counts.bytes += mask.coverage.sizeInBytes();
    ++counts.glyphs;
    ++counts.filled;
    masks.emplace(key, std::move(mask));
    shrink();
    // Found again: an erase in shrink() may move the entries that follow the erased one in the table.
    return *masks.find(key);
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

GlyphCache::Placed GlyphCache::place(const QGlyphRun& run, const QPointF& origin)
{
    Placed placed;
    const QRawFont font = run.rawFont();
    placed.fontKey = keyOf(font);
    placed.steps = stepsFor(font.pixelSize());
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> places = run.positions();
    if (glyphs.isEmpty())
        return placed;
    // Where each glyph goes on the device, in steps; a run is known by its glyphs and their places from the
    // whole pixel of its first one, so a sentence moved up the page by whole lines is still known.
    const int steps = placed.steps;
    placed.at.resize(size_t(glyphs.size()));
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QPointF device = places.at(i) + origin;
        placed.at[size_t(i)] = QPoint(int(std::round(device.x() * steps)), int(std::round(device.y() * steps)));
    }
    placed.base =
        QPoint(int(std::floor(double(placed.at[0].x()) / steps)), int(std::floor(double(placed.at[0].y()) / steps)));
    placed.key = placed.fontKey.toUtf8();
    placed.key.reserve(placed.key.size() + glyphs.size() * 12);
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const qint32 values[3] = {qint32(glyphs.at(i)), placed.at[size_t(i)].x() - placed.base.x() * steps,
                                  placed.at[size_t(i)].y() - placed.base.y() * steps};
        placed.key.append(reinterpret_cast<const char*>(values), sizeof(values));
    }
    return placed;
}

GlyphCache::Coverage GlyphCache::cover(const QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs)
{
    Coverage made;
    const QPointF onDevice = origin + painter.deviceTransform().map(QPointF(0, 0));
    for (const QGlyphRun& run : runs) {
        Coverage one = coverRun(run, place(run, onDevice));
        for (Coverage::Piece& piece : one.pieces)
            made.pieces.push_back(std::move(piece));
    }
    return made;
}

GlyphCache::Coverage GlyphCache::coverRun(const QGlyphRun& run, const Placed& placed)
{
    Coverage made;
    if (placed.at.empty())
        return made;
    const QRawFont font = run.rawFont();
    const bool joinedRun = font.pixelSize() > largestQtCachedGlyph;
    if (joinedRun) {
        if (const KeptRuns::Run* known = joinedRuns.find(placed.key)) {
            made.pieces.push_back({known->image, known->where.translated(placed.base)});
            ++counts.reused;
            return made;
        }
    }
    const QList<quint32> glyphs = run.glyphIndexes();
    const int steps = placed.steps;
    std::vector<Coverage::Piece> pieces;
    pieces.reserve(size_t(glyphs.size()));
    QRect covered;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QPoint at = placed.at[size_t(i)];
        const int wholeX = int(std::floor(double(at.x()) / steps));
        const int wholeY = int(std::floor(double(at.y()) / steps));
        const Mask& mask =
            maskFor(font, placed.fontKey, glyphs.at(i), at.x() - wholeX * steps, at.y() - wholeY * steps, steps);
        if (mask.coverage.isNull())
            continue;
        const QRect where(QPoint(wholeX, wholeY) + mask.offset, mask.coverage.size());
        pieces.push_back({mask.coverage, where});
        covered |= where;
    }
    // Qt lays the glyphs it caches one by one, so a translucent colour doubles where they overlap (joined
    // scripts, marks); larger ones it fills as one shape, where the overlap is laid once.
    if (!joinedRun || covered.isEmpty()) {
        made.pieces = std::move(pieces);
        return made;
    }
    QImage joined(covered.size(), QImage::Format_Alpha8);
    joined.fill(0);
    for (const Coverage::Piece& glyph : pieces) {
        const QPoint offset = glyph.where.topLeft() - covered.topLeft();
        for (int y = 0; y < glyph.where.height(); ++y)
            joinRow(glyph.coverage.constScanLine(y), joined.scanLine(offset.y() + y) + offset.x(), glyph.where.width());
    }
    joinedRuns.keep(placed.key, joined, covered.translated(-placed.base));
    made.pieces.push_back({std::move(joined), covered});
    return made;
}

const GlyphCache::KeptRuns::Run* GlyphCache::KeptRuns::find(const QByteArray& key)
{
    const auto known = runs.find(key);
    if (known == runs.end())
        return nullptr;
    ages.splice(ages.begin(), ages, known->age);
    return &*known;
}

void GlyphCache::KeptRuns::keep(const QByteArray& key, const QImage& image, const QRect& where)
{
    ages.push_front(key);
    runs.insert(key, {image, where, ages.begin()});
    held += image.sizeInBytes();
    while (held > budget && ages.size() > 1) {
        const auto oldest = runs.find(ages.back());
        held -= oldest->image.sizeInBytes();
        runs.erase(oldest);
        ages.pop_back();
    }
}

void GlyphCache::KeptRuns::clear()
{
    runs.clear();
    ages.clear();
    held = 0;
}

GlyphCache::Figures GlyphCache::figures() const
{
    Figures now = counts;
    now.runs = joinedRuns.size();
    now.runBytes = joinedRuns.bytes();
    now.painted = paintedRuns.size();
    now.paintedBytes = paintedRuns.bytes();
    return now;
}

void GlyphCache::lay(QPainter& painter, const Coverage& coverage, const QColor& colour, QPoint shift)
{
    const quint32 premultiplied = qPremultiply(colour.rgba());
    if (qAlpha(premultiplied) == 0)
        return;
    // On a surface the colour is laid pixel by pixel as Qt's raster engine lays a solid colour, skipping what
    // the text does not touch; elsewhere it goes through the painter as a picture in the colour.
    const std::optional<Surface> surface = surfaceOf(painter);
    const QPoint translation = painter.deviceTransform().map(QPointF(0, 0)).toPoint();
    const Tint tint(premultiplied);
    for (const Coverage::Piece& piece : coverage.pieces) {
        const QRect where = piece.where.translated(shift);
        if (!surface) {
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
        for (const QRect& clip : surface->clip) {
            const QRect span = where & clip;
            for (int y = span.top(); y <= span.bottom(); ++y) {
                const uchar* from = piece.coverage.constScanLine(y - where.top()) - where.left();
                laySpan(from + span.left(), surface->row(y) + span.left(), span.width(), tint);
            }
        }
    }
}

void GlyphCache::layKept(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs, const QColor& colour,
                         const QColor& shadow, QPoint shift, QRgb ground)
{
    const std::optional<Surface> surface = surfaceOf(painter);
    if (!surface) {
        const Coverage coverage = cover(painter, origin, runs);
        lay(painter, coverage, shadow, shift);
        lay(painter, coverage, colour);
        return;
    }
    const quint32 text = qPremultiply(colour.rgba());
    const quint32 shade = qPremultiply(shadow.rgba());
    const QPointF onDevice = origin + painter.deviceTransform().map(QPointF(0, 0));
    for (const QGlyphRun& run : runs) {
        const Placed placed = place(run, onDevice);
        if (placed.at.empty())
            continue;
        QByteArray key = placed.key;
        const bool opaque = qAlpha(ground) == 255;
        const qint32 looks[5] = {qint32(text), qint32(shade), shift.x(), shift.y(), qint32(opaque ? ground : 0)};
        key.append(reinterpret_cast<const char*>(looks), sizeof(looks));
        QImage picture;
        QRect where;
        if (const KeptRuns::Run* known = paintedRuns.find(key)) {
            picture = known->image;
            where = known->where.translated(placed.base);
            ++counts.reused;
        } else {
            const Coverage coverage = coverRun(run, placed);
            for (const Coverage::Piece& piece : coverage.pieces)
                where |= qAlpha(shade) == 0 ? piece.where : piece.where | piece.where.translated(shift);
            if (where.isEmpty())
                continue;
            picture = QImage(where.size(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(opaque ? ground : 0);
            const auto layOn = [&](quint32 premultiplied, QPoint by) {
                if (qAlpha(premultiplied) == 0)
                    return;
                const Tint tint(premultiplied);
                for (const Coverage::Piece& piece : coverage.pieces) {
                    const QRect at = piece.where.translated(by - where.topLeft());
                    for (int y = 0; y < at.height(); ++y)
                        laySpan(piece.coverage.constScanLine(y),
                                reinterpret_cast<quint32*>(picture.scanLine(at.top() + y)) + at.left(), at.width(),
                                tint);
                }
            };
            layOn(shade, shift);
            layOn(text, {});
            // Over a ground the pixels the run leaves as they were are clear, and the rest opaque.
            if (opaque)
                for (int y = 0; y < picture.height(); ++y)
                    std::replace(reinterpret_cast<quint32*>(picture.scanLine(y)),
                                 reinterpret_cast<quint32*>(picture.scanLine(y)) + picture.width(), quint32(ground),
                                 quint32(0));
            paintedRuns.keep(key, picture, where.translated(-placed.base));
        }
        for (const QRect& clip : surface->clip) {
            const QRect span = where & clip;
            for (int y = span.top(); y <= span.bottom(); ++y) {
                const auto* from = reinterpret_cast<const quint32*>(picture.constScanLine(y - where.top()));
                (opaque ? copySpan : overSpan)(from + (span.left() - where.left()), surface->row(y) + span.left(),
                                               span.width());
            }
        }
    }
}

} // namespace lumora
