#pragma once

#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <list>
#include <vector>

namespace lumora {

// Glyph pictures for the caption pages. Qt fills every glyph above 64 px from its outline on every paint,
// which costs a 4K page a fifth of a second; here each glyph is drawn once by Qt, alone, into a coverage
// mask, and later paints lay the masks in a colour. Shaping stays Qt's: the glyphs and their places come
// from a text layout's glyph runs.
//
// Bounded by bytes of masks and of joined runs: the least recently used leave first. One cache per painting
// thread.
class GlyphCache {
public:
    explicit GlyphCache(qsizetype budgetBytes = 24 * 1024 * 1024, qsizetype runBudgetBytes = 8 * 1024 * 1024,
                        qsizetype paintedBudgetBytes = 16 * 1024 * 1024)
        : budget(budgetBytes), joinedRuns(runBudgetBytes), paintedRuns(paintedBudgetBytes)
    {
    }

    // Where runs of glyphs cover the device: made once, laid in as many colours and places as needed
    // (a shadow, then the text), as Qt would draw the runs with the painter's current transformation.
    struct Coverage {
        struct Piece {
            QImage coverage; // Format_Alpha8
            QRect where;     // on the device
        };
        std::vector<Piece> pieces;
    };
    Coverage cover(const QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs);
    // Lays the coverage in colour, shifted by whole pixels, within the painter's clip.
    void lay(QPainter& painter, const Coverage& coverage, const QColor& colour, QPoint shift = {});
    // Lays each run's shadow (shifted by whole pixels; none while transparent), then the run, as cover() and
    // two lay()s would, and keeps the painted run: the earlier sentences of a page only move up it from one
    // caption to the next, and a run known in these colours is then copied over the page, not laid again.
    // Where the page under the runs is one opaque colour (ground, premultiplied; 0 where it is not), the
    // run is kept painted over it and copied without blending.
    void layKept(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs, const QColor& colour,
                 const QColor& shadow, QPoint shift, QRgb ground = 0);

    struct Figures {
        qsizetype glyphs = 0;       // masks held
        qsizetype bytes = 0;        // their pixels
        qint64 filled = 0;          // masks drawn since the start
        qint64 reused = 0;          // glyphs and runs laid from what was already held
        qsizetype runs = 0;         // joined runs held (text above 64 px)
        qsizetype runBytes = 0;     // their pixels
        qsizetype painted = 0;      // painted runs held
        qsizetype paintedBytes = 0; // their pixels
    };
    Figures figures() const;
    void clear();

    // The cache of the calling thread, shared by every caption view it paints.
    static GlyphCache& shared();

    // Places are kept to a fraction of a pixel. Up to Qt's own cache's size Qt places glyphs on a grid of
    // its own, which the masks must not straddle: they keep its whole precision (1/64 px). Above it Qt fills
    // outlines wherever they fall, and a sixteenth keeps every edge within rounding of Qt's.
    static constexpr int largestQtCachedGlyph = 64;
    static int stepsFor(double pixelSize) { return pixelSize <= largestQtCachedGlyph ? 64 : 16; }

private:
    struct Key {
        QString font; // family, style, weight and pixel size
        quint32 glyph = 0;
        int dx = 0; // steps right of the whole pixel
        int dy = 0; // steps below it
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.font, key.glyph, key.dx, key.dy); }
    struct Mask {
        QImage coverage; // Format_Alpha8
        QPoint offset;   // of its top left corner from the whole pixel of the glyph's place
        std::list<Key>::iterator age;
    };

    // Pictures of whole runs by key, each placed from the whole pixel of the run's first glyph, bounded by
    // bytes: the least recently used leave first, and the newest always stays, whatever its size.
    class KeptRuns {
    public:
        explicit KeptRuns(qsizetype budgetBytes) : budget(budgetBytes) {}
        struct Run {
            QImage image;
            QRect where;
            std::list<QByteArray>::iterator age;
        };
        // The run kept under this key, now the most recently used; null when none is.
        const Run* find(const QByteArray& key);
        void keep(const QByteArray& key, const QImage& image, const QRect& where);
        void clear();
        qsizetype size() const { return runs.size(); }
        qsizetype bytes() const { return held; }

    private:
        qsizetype budget;
        qsizetype held = 0;
        QHash<QByteArray, Run> runs;
        std::list<QByteArray> ages; // most recently used first
    };
    // A run's glyphs where they go on the device, in steps of a pixel, and the whole pixel of its first.
    struct Placed {
        QString fontKey;
        int steps = 1;
        std::vector<QPoint> at;
        QPoint base;
        QByteArray key; // the font, the glyphs and their places from base
    };
    static Placed place(const QGlyphRun& run, const QPointF& origin);
    Coverage coverRun(const QGlyphRun& run, const Placed& placed);
    const Mask& maskFor(const QRawFont& font, const QString& fontKey, quint32 glyph, int dx, int dy, int steps);
    void shrink();

    qsizetype budget;
    QHash<Key, Mask> masks;
    std::list<Key> ages; // most recently used first
    // The joined coverage of whole runs, by their glyphs and places: a sentence already on the page costs
    // only its laying at the next page.
    KeptRuns joinedRuns;
    // Runs painted in their colours over their shadows, by run and colours.
    KeptRuns paintedRuns;
    Figures counts;
    QImage tinted; // reused where the device is not a picture of ours
};

} // namespace lumora
