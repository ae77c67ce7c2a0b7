#include "captions/CaptionPage.h"

#include "captions/GlyphCache.h"
#include "platform/Clock.h"

#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QSet>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <list>
#include <utility>

namespace lumora {

namespace {

constexpr int referenceWidth = 1920;
constexpr int referenceHeight = 1080;

QString separatorOf(const CaptionStyle& style)
{
    return style.separator == 2   ? QStringLiteral("\n\n")
           : style.separator == 1 ? QStringLiteral("\n")
                                  : QStringLiteral(" ");
}

// Line feeds become line separators so that the whole text is one paragraph.
QString blockText(const QString& joined)
{
    QString text = joined;
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return text;
}

QFont blockFont(const CaptionStyle& style, int pixelSize)
{
    QFont font(style.font);
    font.setPixelSize(pixelSize);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    return font;
}

// Lays the lines out one under another at the full width; returns the block height.
int layOut(QTextLayout& layout, int width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    int height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += int(std::ceil(line.height()));
    }
    layout.endLayout();
    return height;
}

QList<QTextLayout::FormatRange> colours(int split, int length, const QColor& before, const QColor& after)
{
    QTextCharFormat first;
    first.setForeground(before);
    QTextCharFormat second;
    second.setForeground(after);
    return {{0, split, first}, {split, length - split, second}};
}

// The height one language's block may take on a page h pixels high: all inside the margins, or half of it
// less a gap when the page shows two languages.
int bandHeight(int h, const CaptionStyle& style)
{
    const int available = h - 2 * (h * qBound(0, style.margin, CaptionStyle::maxMargin) / 100);
    return style.twoLanguages() ? (available - h / 30) / 2 : available;
}

// Whether these lines fit the reference screen with this style.
bool fits(const QStringList& lines, const CaptionStyle& style)
{
    const QFont font = blockFont(style, style.size <= 6 ? 6 : style.size);
    const int m = qBound(0, style.margin, CaptionStyle::maxMargin);
    const int width = referenceWidth - 2 * (referenceWidth * m / 100);
    QTextLayout layout(blockText(lines.join(separatorOf(style))), font);
    return layOut(layout, width, Qt::AlignLeft) <= bandHeight(referenceHeight, style);
}

// Where a style's sentences each start a line of their own, the key its measured heights are kept under;
// empty where a sentence goes on from the one before it on the same line.
QString measuredKey(const CaptionStyle& style)
{
    if (separatorOf(style) == QLatin1String(" "))
        return {};
    return style.font + QLatin1Char('/') + QString::number(style.size) + QLatin1Char('/') +
           QString::number(int(style.bold)) + QLatin1Char('/') + QString::number(style.margin) + QLatin1Char('/') +
           QString::number(style.separator) + QLatin1Char('/') + QString::number(int(style.twoLanguages()));
}

// The reference screen's height a sentence takes on a page whose sentences each start a line of their own:
// laid out as the page has it, with the separator after it unless it is the last; the empty line the layout
// adds after a trailing separator is the next sentence's place, not this one's.
int heightOnPage(const QString& sentence, bool last, const CaptionStyle& style)
{
    const QFont font = blockFont(style, style.size <= 6 ? 6 : style.size);
    const int m = qBound(0, style.margin, CaptionStyle::maxMargin);
    const int width = referenceWidth - 2 * (referenceWidth * m / 100);
    QTextLayout layout(blockText(last ? sentence : sentence + separatorOf(style)), font);
    int height = layOut(layout, width, Qt::AlignLeft);
    if (!last && layout.lineCount() > 1)
        height -= int(std::ceil(layout.lineAt(layout.lineCount() - 1).height()));
    return height;
}

// The longest start of a sentence, cut after a word and marked with an ellipsis, that fits the page alone.
QString fittingStart(const QString& sentence, const CaptionStyle& style)
{
    if (fits({sentence}, style))
        return sentence;
    const QString ellipsis = QString::fromUtf8(" …");
    qsizetype low = 0;
    qsizetype high = sentence.size();
    while (low + 1 < high) {
        const qsizetype middle = (low + high) / 2;
        (fits({sentence.left(middle) + ellipsis}, style) ? low : high) = middle;
    }
    const qsizetype space = sentence.lastIndexOf(QLatin1Char(' '), low);
    return sentence.left(space > low / 2 ? space : low).trimmed() + ellipsis;
}

// The one colour under the text block, premultiplied, as the page paints it (background, then box); 0 where
// a picture or a translucent page makes it more than one.
QRgb groundOf(const CaptionStyle& style)
{
    if (!style.image.isEmpty() || style.background.alpha() != 255)
        return 0;
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pixel);
    painter.fillRect(pixel.rect(), style.background);
    painter.fillRect(pixel.rect(), style.box);
    painter.end();
    return pixel.pixel(0, 0);
}

} // namespace

QString CaptionPage::cleaned(const QString& text)
{
    QString out;
    out.reserve(qMin(text.size(), maxCaptionChars));
    int marks = 0;
    for (qsizetype i = 0; i < text.size() && out.size() < maxCaptionChars; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            out += QLatin1Char(' ');
            marks = 0;
            continue;
        }
        // A few combining marks make any script's letters; a stack of dozens draws over the lines around it.
        const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
        marks = mark ? marks + 1 : 0;
        if (marks > maxCombiningMarks)
            continue;
        out += QStringView(QChar::fromUcs4(c));
    }
    return out.simplified();
}

bool CaptionPage::fitsPage(const QStringList& lines, const CaptionStyle& style)
{
    const QString key = measuredKey(style);
    if (key.isEmpty())
        return fits(lines, style);
    if (measured.style != key)
        measured = {key, {}, {}};
    int height = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i == lines.size() - 1;
        QHash<QString, int>& known = last ? measured.last : measured.before;
        auto found = known.constFind(lines.at(i));
        if (found == known.cend())
            found = known.insert(lines.at(i), heightOnPage(lines.at(i), last, style));
        height += *found;
    }
    return height <= bandHeight(referenceHeight, style);
}

void CaptionPage::dropOldestUntilFit(QStringList& lines, QList<int>& numbers, const CaptionStyle& style)
{
    while (lines.size() > 1 && !fitsPage(lines, style)) {
        lines.removeFirst();
        numbers.removeFirst();
    }
    // Only what is on the page stays measured.
    for (QHash<QString, int>* known : {&measured.last, &measured.before})
        for (auto it = known->begin(); it != known->end();)
            it = shownLines.contains(it.key()) || secondLines.contains(it.key()) ? std::next(it) : known->erase(it);
}

// A page that holds the new sentence whole is tried first: the sentence fits alone whenever it fits with
// lines above it. Only one taller than the page alone is cut, and the page tried again.
void CaptionPage::withSentence(QStringList& lines, QList<int>& numbers, const QString& text, const CaptionStyle& style,
                               int sentence)
{
    const QStringList before = lines;
    const QList<int> numbersBefore = numbers;
    lines.append(text);
    numbers.append(sentence);
    dropOldestUntilFit(lines, numbers, style);
    if (lines.size() > 1 || fits(lines, style))
        return;
    lines = before;
    numbers = numbersBefore;
    lines.append(fittingStart(text, style));
    numbers.append(sentence);
    dropOldestUntilFit(lines, numbers, style);
}

void CaptionPage::add(const QString& text, const CaptionStyle& style, int sentence)
{
    const QString shown = cleaned(text);
    if (shown.isEmpty())
        return;
    withSentence(shownLines, shownNumbers, shown, style, sentence);
    addedMs = lumora::Clock::nowMs();
}

void CaptionPage::addSecond(const QString& text, const CaptionStyle& style, int sentence)
{
    const QString shown = cleaned(text);
    if (shown.isEmpty())
        return;
    withSentence(secondLines, secondNumbers, shown, style, sentence);
    addedMs = lumora::Clock::nowMs();
}

bool CaptionPage::replace(int sentence, const QString& text, const CaptionStyle& style, bool second)
{
    QStringList& lines = second ? secondLines : shownLines;
    QList<int>& numbers = second ? secondNumbers : shownNumbers;
    const qsizetype at = sentence < 0 ? -1 : numbers.indexOf(sentence);
    const QString sentenceText = cleaned(text);
    if (at < 0 || sentenceText.isEmpty())
        return false;
    // In its place: only the oldest lines move, and only when the page no longer holds them all.
    lines[at] = at == lines.size() - 1 ? fittingStart(sentenceText, style) : sentenceText;
    dropOldestUntilFit(lines, numbers, style);
    return true;
}

bool CaptionPage::remove(int sentence)
{
    bool removed = false;
    for (auto [lines, numbers] : {std::pair{&shownLines, &shownNumbers}, std::pair{&secondLines, &secondNumbers}}) {
        const qsizetype at = sentence < 0 ? -1 : numbers->indexOf(sentence);
        if (at < 0)
            continue;
        lines->removeAt(at);
        numbers->removeAt(at);
        removed = true;
    }
    return removed;
}

bool CaptionPage::holds(int sentence, bool second) const
{
    return sentence >= 0 && (second ? secondNumbers : shownNumbers).contains(sentence);
}

bool CaptionPage::putBack(int sentence, const QString& text, const CaptionStyle& style, bool second)
{
    QStringList& lines = second ? secondLines : shownLines;
    QList<int>& numbers = second ? secondNumbers : shownNumbers;
    const QString sentenceText = cleaned(text);
    if (sentence < 0 || sentenceText.isEmpty() || numbers.contains(sentence))
        return false;
    const qsizetype at =
        std::find_if(numbers.begin(), numbers.end(), [&](int n) { return n > sentence; }) - numbers.begin();
    lines.insert(at, at == lines.size() ? fittingStart(sentenceText, style) : sentenceText);
    numbers.insert(at, sentence);
    dropOldestUntilFit(lines, numbers, style);
    return true;
}

namespace {

// Decoded pictures by path, shared by every page the process paints on whatever thread, so locked.
struct Pictures {
    QMutex mutex;
    QHash<QString, QImage> cache;
    // The last pictures scaled to a page, newest first: a hall and a preview each keep theirs.
    struct Scaled {
        QString path;
        QSize size;
        QImage image;
    };
    std::list<Scaled> scaled;
};

Pictures& pictures()
{
    static Pictures all;
    return all;
}

} // namespace

QImage CaptionPage::readPicture(const QString& path, QString* problem)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // A camera's or a designer's picture may be far larger than any hall: it is decoded at most at the size
    // that covers a 4K screen, and Qt's default 256 MB decoding limit is raised for the full-size read that
    // formats without scaled decoding still make.
    reader.setAllocationLimit(1024);
    const QSize full = reader.size();
    const QSize cover = full.scaled(QSize(3840, 2160), Qt::KeepAspectRatioByExpanding);
    if (full.isValid() && cover.width() < full.width())
        reader.setScaledSize(cover);
    QImage image = reader.read();
    if (image.isNull() && problem)
        *problem = reader.errorString();
    return image;
}

bool CaptionPage::pictureLoaded(const QString& path)
{
    QMutexLocker lock(&pictures().mutex);
    return !pictures().cache.value(path).isNull();
}

void CaptionPage::drawBackground(QPainter& painter, int w, int h, const CaptionStyle& style)
{
    painter.fillRect(QRect(0, 0, w, h), style.background);
    if (style.image.isEmpty())
        return;
    QImage scaled;
    {
        QMutexLocker lock(&pictures().mutex);
        auto& sizes = pictures().scaled;
        const auto known = std::find_if(sizes.begin(), sizes.end(), [&](const Pictures::Scaled& s) {
            return s.path == style.image && s.size == QSize(w, h);
        });
        if (known != sizes.end()) {
            sizes.splice(sizes.begin(), sizes, known);
            scaled = known->image;
        } else {
            QImage& cached = pictures().cache[style.image];
            // Failed decodes stay empty and are tried again at the next paint.
            if (cached.isNull())
                cached = readPicture(style.image);
            if (cached.isNull())
                return;
            // Scaling a picture to a 4K page takes longer than painting the page: once per size.
            scaled = cached.scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            sizes.push_front({style.image, QSize(w, h), scaled});
            if (sizes.size() > 2)
                sizes.pop_back();
        }
    }
    painter.save();
    painter.setOpacity(qBound(0, style.image_opacity, CaptionStyle::maxOpacity) / 100.0);
    painter.drawImage(QPoint((w - scaled.width()) / 2, (h - scaled.height()) / 2), scaled);
    painter.restore();
}

namespace {

// One language's sentences as a block of text inside a band of the page: the newest in its colour, the
// earlier ones in theirs, placed by the style within the band, each with its shadow.
struct Block {
    QStringList lines;
    QColor newest;
    QColor older;
    int bandTop = 0;
    int bandHeight = 0;
};

// Pixels around a glyph's outline that its antialiased edge may still touch.
constexpr int inkAllowance = 2;

// Where a block's text goes on a w x h page and how it is drawn: what painting it and telling its pieces share.
struct BlockLayout {
    BlockLayout(int w, int h, const CaptionStyle& style, const Block& block)
        : font(blockFont(style, CaptionPage::fontPixels(h, style)))
    {
        const QStringList& shown = block.lines;
        const QString separator = separatorOf(style);
        const QString earlier = shown.mid(0, shown.size() - 1).join(separator);
        const QString joined = earlier.isEmpty() ? shown.last() : earlier + separator + shown.last();
        text = blockText(joined);
        split = earlier.isEmpty() ? 0 : int(earlier.size() + separator.size());
        const int length = int(text.size());

        const int m = qBound(0, style.margin, CaptionStyle::maxMargin);
        x0 = w * m / 100;
        blockWidth = w - 2 * x0;
        alignment = style.align == CaptionStyle::Alignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
        layout.setText(text);
        layout.setFont(font);
        layout.setFormats(colours(split, length, block.older, block.newest)); // before laying out, which it undoes
        const int blockHeight = layOut(layout, blockWidth, alignment);

        const int g = block.bandTop;
        const int available = block.bandHeight;
        y = style.position == CaptionStyle::Position::Bottom   ? qMax(g, g + available - blockHeight - 1)
            : style.position == CaptionStyle::Position::Middle ? qMax(g, g + (available - blockHeight) / 2)
                                                               : g;
        const int bottom = y + qMin(blockHeight, available) - 1;
        if (style.box.alpha() > 0) {
            const int p = h < 420 ? 6 : h / 60;
            box = QRect(QPoint(x0 - p, y - p), QPoint(x0 + blockWidth + p - 1, bottom + p));
        }
        const int e = h < 450 ? 4 : h / 90;
        clip = QRect(QPoint(x0 - 2, y - 2), QPoint(x0 + blockWidth + 1, bottom + e));
        d = h < 1080 ? 2 : h / 360;
        olderShadow = QColor(0, 0, 0, qMin(block.older.alpha(), 200));
    }

    // The runs of line i: those of the earlier sentences, and those of the newest.
    std::pair<QList<QGlyphRun>, QList<QGlyphRun>> runsOf(int i) const
    {
        const QTextLine line = layout.lineAt(i);
        const int start = line.textStart();
        const int end = start + line.textLength();
        std::pair<QList<QGlyphRun>, QList<QGlyphRun>> runs;
        if (start < split)
            runs.first = layout.glyphRuns(start, qMin(end, split) - start);
        if (end > split)
            runs.second = layout.glyphRuns(qMax(start, split), end - qMax(start, split));
        return runs;
    }

    QFont font;
    QString text;
    int split = 0; // where the newest sentence starts
    int x0 = 0;
    int blockWidth = 0;
    Qt::Alignment alignment;
    QTextLayout layout;
    int y = 0;
    QRect box; // null without one
    QRect clip;
    int d = 0; // the shadow's offset
    QColor olderShadow;
    static inline const QColor newestShadow = QColor(0, 0, 0, 230);
};

void paintBlock(QPainter& painter, int w, int h, const CaptionStyle& style, const Block& block,
                CaptionPage::TextDrawing drawing)
{
    const BlockLayout laid(w, h, style, block);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!laid.box.isNull())
        painter.fillRect(laid.box, style.box);
    painter.setClipRect(laid.clip, Qt::ReplaceClip);

    const int d = laid.d;
    // Masks are whole device pixels: a scaled painter (a screen at 150 %) gets Qt's own drawing.
    if (painter.deviceTransform().type() > QTransform::TxTranslate)
        drawing = CaptionPage::TextDrawing::Direct;
    if (drawing == CaptionPage::TextDrawing::Cached) {
        // The earlier sentences are laid as painted runs the cache keeps: from one caption to the next they
        // only move up the page. The newest one's coverage is found once and laid twice, its shadow and
        // then its text. Line by line, so that a line that stays is a run the cache knows.
        QList<QGlyphRun> olderRuns;
        QList<QGlyphRun> newestRuns;
        for (int i = 0; i < laid.layout.lineCount(); ++i) {
            auto [older, newest] = laid.runsOf(i);
            olderRuns += older;
            newestRuns += newest;
        }
        GlyphCache& cache = GlyphCache::shared();
        const QPointF at(laid.x0, laid.y);
        cache.layKept(painter, at, olderRuns, block.older, style.shadow ? laid.olderShadow : Qt::transparent,
                      QPoint(d, d), groundOf(style));
        const GlyphCache::Coverage after = cache.cover(painter, at, newestRuns);
        if (style.shadow)
            cache.lay(painter, after, BlockLayout::newestShadow, QPoint(d, d));
        cache.lay(painter, after, block.newest);
    } else {
        if (style.shadow) {
            QTextLayout shadow(laid.text, laid.font);
            shadow.setFormats(colours(laid.split, int(laid.text.size()), laid.olderShadow, BlockLayout::newestShadow));
            layOut(shadow, laid.blockWidth, laid.alignment);
            shadow.draw(&painter, QPointF(laid.x0 + d, laid.y + d));
        }
        laid.layout.draw(&painter, QPointF(laid.x0, laid.y));
    }
    painter.setClipping(false);
}

// A line's piece from its glyphs and colours (look), the pixels it may touch and its glyphs' places: its look
// holds where it stands, its shape only where its glyphs stand in those pixels.
CaptionPage::Piece placedPiece(const QByteArray& look, const QRect& where, const QList<QPointF>& placed)
{
    CaptionPage::Piece piece{look, where, look};
    // A glyph is drawn alike wherever the same fraction of a pixel places it: whole pixels up or down keep
    // its fraction, which the places in the piece's own pixels then keep exactly.
    const QPointF corner = where.topLeft();
    QList<QPointF> inside;
    inside.reserve(placed.size());
    for (const QPointF& place : placed) {
        const QPointF whole(std::floor(place.x()), std::floor(place.y()));
        inside.append(whole - corner + (place - whole));
    }
    piece.look.append(reinterpret_cast<const char*>(placed.constData()), placed.size() * sizeof(QPointF));
    piece.look.append(reinterpret_cast<const char*>(&where), sizeof(where));
    const QSize size = where.size();
    const int left = where.left();
    piece.shape.append(reinterpret_cast<const char*>(inside.constData()), inside.size() * sizeof(QPointF));
    piece.shape.append(reinterpret_cast<const char*>(&size), sizeof(size));
    piece.shape.append(reinterpret_cast<const char*>(&left), sizeof(left));
    return piece;
}

// A block's pieces: its box, and each line's runs in their colours with the pixels they may touch.
void addPieces(QList<CaptionPage::Piece>& pieces, int w, int h, const CaptionStyle& style, const Block& block)
{
    const BlockLayout laid(w, h, style, block);
    if (!laid.box.isNull()) {
        QByteArray look("box");
        look.append(reinterpret_cast<const char*>(&laid.box), sizeof(laid.box));
        pieces.append({look, laid.box, look});
    }
    const QPointF at(laid.x0, laid.y);
    const QPoint shadowShift = style.shadow ? QPoint(laid.d, laid.d) : QPoint();
    for (int i = 0; i < laid.layout.lineCount(); ++i) {
        const auto runs = laid.runsOf(i);
        QByteArray look;
        QRectF ink;
        QList<QPointF> placed; // each glyph's place on the page
        for (const auto& [part, colour] :
             {std::pair{&runs.first, block.older}, std::pair{&runs.second, block.newest}}) {
            const QRgb rgba = colour.rgba();
            for (const QGlyphRun& run : *part) {
                const QRawFont font = run.rawFont();
                look.append(font.familyName().toUtf8()).append(QByteArray::number(font.pixelSize()));
                look.append(reinterpret_cast<const char*>(&rgba), sizeof(rgba));
                const QList<quint32> glyphs = run.glyphIndexes();
                look.append(reinterpret_cast<const char*>(glyphs.constData()), glyphs.size() * sizeof(quint32));
                for (const QPointF& place : run.positions())
                    placed.append(place + at);
                for (qsizetype g = 0; g < glyphs.size(); ++g)
                    ink |= font.boundingRect(glyphs.at(g)).translated(placed.at(placed.size() - glyphs.size() + g));
            }
        }
        if (ink.isEmpty())
            continue;
        // Edges blurred by antialiasing reach a pixel past the outline; the shadow lies beside the text.
        QRect where = ink.toAlignedRect().adjusted(-inkAllowance, -inkAllowance, inkAllowance, inkAllowance);
        where = (where | where.translated(shadowShift)) & laid.clip;
        if (!where.isEmpty())
            pieces.append(placedPiece(look, where, placed));
    }
}

} // namespace

namespace {

// The blocks a page paints: one language's, or each language's in its half.
QList<Block> blocksOf(const QStringList& shownLines, const QStringList& secondLines, int h, const CaptionStyle& style,
                      const QString& placeholder)
{
    const bool placeholderMode = shownLines.isEmpty() && secondLines.isEmpty();
    if (placeholderMode && placeholder.isEmpty())
        return {};
    const int g = h * qBound(0, style.margin, CaptionStyle::maxMargin) / 100;
    const int band = bandHeight(h, style);
    QList<Block> all;
    if (!style.twoLanguages()) {
        const Block only{placeholderMode ? QStringList{placeholder} : shownLines,
                         placeholderMode ? style.older : style.text, style.older, g, band};
        if (!only.lines.isEmpty())
            all.append(only);
        return all;
    }
    // Two languages: each its half, the second in its own colour, as translucent as the first's earlier ones.
    QColor secondOlder = style.second_text;
    secondOlder.setAlpha(style.older.alpha());
    const int lowerTop = h - g - band;
    const Block first{placeholderMode ? QStringList{placeholder} : shownLines,
                      placeholderMode ? style.older : style.text, style.older, style.second_above ? lowerTop : g, band};
    const Block second{secondLines, style.second_text, secondOlder, style.second_above ? g : lowerTop, band};
    for (const Block& block : {first, second})
        if (!block.lines.isEmpty())
            all.append(block);
    return all;
}

} // namespace

void CaptionPage::paint(QPainter& painter, int w, int h, const CaptionStyle& style, const QString& placeholder,
                        TextDrawing drawing) const
{
    drawBackground(painter, w, h, style);
    for (const Block& block : blocksOf(shownLines, secondLines, h, style, placeholder))
        paintBlock(painter, w, h, style, block, drawing);
}

QList<CaptionPage::Piece> CaptionPage::pieces(int w, int h, const CaptionStyle& style, const QString& placeholder) const
{
    QList<Piece> all;
    for (const Block& block : blocksOf(shownLines, secondLines, h, style, placeholder))
        addPieces(all, w, h, style, block);
    return all;
}

QRegion CaptionPage::changed(const QList<Piece>& before, const QList<Piece>& after)
{
    QSet<QByteArray> kept;
    for (const Piece& piece : before)
        kept.insert(piece.look);
    QRegion region;
    QSet<QByteArray> now;
    for (const Piece& piece : after) {
        now.insert(piece.look);
        if (!kept.contains(piece.look))
            region += piece.where;
    }
    for (const Piece& piece : before)
        if (!now.contains(piece.look))
            region += piece.where;
    return region;
}

namespace {

// How far up the lines of after may have moved: the rises at which before has a piece of the same shape,
// those covering the most pixels first (a sentence said twice gives a false one as well).
QList<int> risesOf(const QList<CaptionPage::Piece>& before, const QList<CaptionPage::Piece>& after)
{
    QMultiHash<QByteArray, QRect> below;
    for (const CaptionPage::Piece& piece : before)
        below.insert(piece.shape, piece.where);
    QHash<int, qint64> pixelsOf;
    for (const CaptionPage::Piece& piece : after)
        for (auto it = below.constFind(piece.shape); it != below.cend() && it.key() == piece.shape; ++it)
            if (it->top() > piece.where.top())
                pixelsOf[it->top() - piece.where.top()] += qint64(piece.where.width()) * piece.where.height();
    QList<int> rises = pixelsOf.keys();
    std::sort(rises.begin(), rises.end(), [&](int a, int b) { return pixelsOf.value(a) > pixelsOf.value(b); });
    return rises;
}

qint64 pixelsIn(const QRegion& region)
{
    qint64 pixels = 0;
    for (const QRect& r : region)
        pixels += qint64(r.width()) * r.height();
    return pixels;
}

// The copy of the lines that moved up by rise and what is then left to paint.
CaptionPage::Scroll scrolledBy(int rise, const QList<CaptionPage::Piece>& before,
                               const QList<CaptionPage::Piece>& after, const QRegion& changed)
{
    QSet<std::pair<QByteArray, QRect>> left; // before's pieces by shape and place
    for (const CaptionPage::Piece& piece : before)
        left.insert({piece.shape, piece.where});
    QSet<std::pair<QByteArray, QRect>> moved; // those that after has again, rise pixels higher
    QRect band;
    for (const CaptionPage::Piece& piece : after) {
        const std::pair<QByteArray, QRect> from{piece.shape, piece.where.translated(0, rise)};
        if (left.contains(from)) {
            moved.insert(from);
            band |= from.second | piece.where;
        }
    }
    // Outside the copy the pixels are as before; inside it each is the one rise pixels below, right where
    // only moved lines touch it here and there.
    const QRect copied = band.translated(0, -rise) & band;
    QRegion repaint = changed.subtracted(copied) + QRegion(band).subtracted(copied);
    for (const CaptionPage::Piece& piece : after)
        if (!moved.contains({piece.shape, piece.where.translated(0, rise)}))
            repaint += piece.where & copied;
    for (const CaptionPage::Piece& piece : before)
        if (!moved.contains({piece.shape, piece.where}))
            repaint += piece.where.translated(0, -rise) & copied;
    return {band, rise, repaint};
}

} // namespace

CaptionPage::Scroll CaptionPage::scrolled(const QList<Piece>& before, const QList<Piece>& after)
{
    // A few likeliest rises are tried; the one leaving the fewest pixels to paint wins, staying put too.
    constexpr qsizetype tried = 3;
    const QRegion region = changed(before, after);
    Scroll best{QRect(), 0, region};
    qint64 fewest = pixelsIn(region);
    for (const int rise : risesOf(before, after).mid(0, tried)) {
        Scroll moved = scrolledBy(rise, before, after, region);
        if (const qint64 pixels = pixelsIn(moved.repaint); pixels < fewest) {
            fewest = pixels;
            best = std::move(moved);
        }
    }
    return best;
}

} // namespace lumora
