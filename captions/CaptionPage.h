#pragma once

#include "captions/CaptionStyle.h"

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QRegion>
#include <QStringList>

namespace lumora {

// The sentences on the hall screens and the painter that draws them: text is written downwards and never
// moves; when the reference screen (1920 x 1080) is full, whole sentences leave from the top. A style with a
// second language gives each language half of the page, each with its own sentences kept and leaving.
class CaptionPage {
public:
    // A page showing these lines as they are, without fitting them (a view paints a snapshot this way).
    explicit CaptionPage(QStringList shown = {}, QStringList second = {})
        : shownLines(std::move(shown)), secondLines(std::move(second)), shownNumbers(shownLines.size(), -1),
          secondNumbers(secondLines.size(), -1)
    {
    }

    // The sentences shown, oldest first, each trimmed and non-empty; those of the second language.
    const QStringList& lines() const { return shownLines; }
    const QStringList& secondLanguageLines() const { return secondLines; }
    // Wall-clock time of the last add; 0 when cleared.
    qint64 lastMs() const { return addedMs; }

    // One caption holds at most this many characters (a long translation is a few hundred).
    static constexpr qsizetype maxCaptionChars = 2000;
    // Combining marks kept on one letter; more only stack over the neighbouring lines.
    static constexpr int maxCombiningMarks = 4;

    // Adds a sentence and drops the oldest ones until the page fits; the newest always stays, cut after a
    // word with an ellipsis when it alone is taller than the page. The sentence's number (-1: none) lets a
    // correction or a retraction find it later.
    void add(const QString& text, const CaptionStyle& style, int sentence = -1);
    // The same for the second language's half.
    void addSecond(const QString& text, const CaptionStyle& style, int sentence = -1);
    // A sentence still on the page, in either half, corrected in place (the older ones leave when it no
    // longer fits) or taken away; false when it is not on the page.
    bool replace(int sentence, const QString& text, const CaptionStyle& style, bool second = false);
    bool remove(int sentence);
    // Whether a sentence is on the page, in the first half or the second.
    bool holds(int sentence, bool second = false) const;
    // A sentence taken away comes back in its place among the numbered lines (the oldest leave when it
    // no longer fits); false when its text is empty.
    bool putBack(int sentence, const QString& text, const CaptionStyle& style, bool second = false);
    // The text as a caption shows it: control characters become spaces, stacks of combining marks are cut,
    // white space is simplified, and at most maxCaptionChars are kept.
    static QString cleaned(const QString& text);
    // How text reaches the picture: through the glyph cache, or Qt's own drawing (to compare the two).
    enum class TextDrawing { Cached, Direct };
    // Paints a w x h caption area at the painter's origin; the placeholder shows only while the page is empty.
    void paint(QPainter& painter, int w, int h, const CaptionStyle& style, const QString& placeholder,
               TextDrawing drawing = TextDrawing::Cached) const;
    // What a paint lays over the background, piece by piece (the text's box, each line in its colours): its
    // look and the pixels it may touch, in the caption area. Two paints with the same background differ only
    // where their pieces differ, so a view can paint again only there.
    struct Piece {
        QByteArray look;
        QRect where;
        QByteArray shape; // the look wherever it stands up or down the page: equal for a line that only moved
    };
    QList<Piece> pieces(int w, int h, const CaptionStyle& style, const QString& placeholder) const;
    // The pixels that differ between two paints with these pieces over the same background.
    static QRegion changed(const QList<Piece>& before, const QList<Piece>& after);
    // How a paint with after's pieces can be had from one with before's over the same plain background: the
    // pixels of band copied up by rise (pixels leaving the band are dropped), then repaint painted again.
    // Without lines that only moved up, rise is 0 and repaint is what changed.
    struct Scroll {
        QRect band;
        int rise = 0;
        QRegion repaint;
    };
    static Scroll scrolled(const QList<Piece>& before, const QList<Piece>& after);
    // Background colour and picture; pictures are decoded once per path and kept.
    static void drawBackground(QPainter& painter, int w, int h, const CaptionStyle& style);
    // Decodes a background picture, at most at the size that covers a 4K screen; null on failure, with the
    // reader's reason in problem.
    static QImage readPicture(const QString& path, QString* problem = nullptr);
    // Whether the picture at path has been decoded (a failed one is tried again at every paint).
    static bool pictureLoaded(const QString& path);

    // The font size paint uses for an area h pixels high.
    static int fontPixels(int h, const CaptionStyle& style)
    {
        return h * style.size < 7560 ? 6 : h * style.size / 1080;
    }

    void clearSecond()
    {
        secondLines.clear();
        secondNumbers.clear();
    }
    void clear()
    {
        shownLines.clear();
        secondLines.clear();
        shownNumbers.clear();
        secondNumbers.clear();
        addedMs = 0;
    }

private:
    // What each sentence on the page takes of the reference screen's height, as the last one and as one with
    // others after it, for the style they were laid out with: where every sentence starts a line of its own,
    // a page's height is theirs added up, so that a new caption lays out only itself and the one before it.
    struct Measured {
        QString style;
        QHash<QString, int> last;
        QHash<QString, int> before;
    };
    // Whether these lines of either half fit the reference screen.
    bool fitsPage(const QStringList& lines, const CaptionStyle& style);
    // Drops the oldest lines until the rest fit, the newest staying whatever it is.
    void dropOldestUntilFit(QStringList& lines, QList<int>& numbers, const CaptionStyle& style);
    // The lines with a new sentence (cleaned, not empty), less the oldest ones until they fit.
    void withSentence(QStringList& lines, QList<int>& numbers, const QString& text, const CaptionStyle& style,
                      int sentence);

    Measured measured;
    QStringList shownLines;
    QStringList secondLines;
    QList<int> shownNumbers; // the sentence of each line, -1 for none
    QList<int> secondNumbers;
    qint64 addedMs = 0;
};

} // namespace lumora
