#pragma once

#include <QColor>
#include <QSettings>
#include <QString>

namespace lumora {

// The look of the captions, stored in the settings group "caption" under each field's own name.
struct CaptionStyle {
    // Where the text block stands, and how its lines are aligned; stored as these numbers.
    enum class Position { Top = 0, Middle = 1, Bottom = 2 };
    enum class Alignment { Left = 0, Centre = 1 };

    QString font = QStringLiteral("Arial");
    int size = 64; // pixels on a screen 1080 pixels high
    bool bold = true;
    QColor text = QColor(255, 255, 255, 255);  // the newest sentence
    QColor older = QColor(200, 210, 220, 170); // earlier sentences and the placeholder
    QColor box = QColor(0, 0, 0, 0);           // behind the text block; none while transparent
    QColor background = QColor(0, 0, 0, 255);
    QString image;           // background picture; empty for none
    int image_opacity = 100; // percent
    bool shadow = true;
    Position position = Position::Top; // a stored number outside the list is top
    int margin = 6;                    // percent of width and height, clamped to 0..30 where used
    int separator = 1;                 // 0 a space, 1 a line break, 2 a blank line; anything else is a space
    Alignment align = Alignment::Left; // a stored number outside the list is left
    int clear = 40;                    // seconds without a caption before the page is cleared
    // A second language on the same page, as the translator is told it ("Original": the sentences as heard);
    // empty for the hall's language alone. Its newest sentence in its own colour, its earlier ones in that
    // colour as translucent as the earlier sentences of the first; above or below the first.
    QString second;
    QColor second_text = QColor(255, 214, 102, 255);
    bool second_above = false;

    // The ranges the editor offers, the style keeps and the page paints with.
    static constexpr int minSize = 20; // px on a screen 1080 high
    static constexpr int maxSize = 200;
    static constexpr int maxMargin = 30;   // % of the screen's height, above and below
    static constexpr int maxOpacity = 100; // % of the background picture
    static constexpr int minClear = 5;     // s of silence before the page is cleared
    static constexpr int maxClear = 600;

    // Absent keys keep the current value, except "image", which then becomes empty. Values outside the
    // editor's ranges are brought inside them; the settings themselves are left as they are.
    void load(const QSettings& settings);
    // Brings every number inside the range the editor offers.
    void clamp();
    // Whether the page shows two languages, each in its half.
    bool twoLanguages() const { return !second.trimmed().isEmpty(); }
    // Writes all eighteen keys.
    void save(QSettings& settings) const;

    bool operator==(const CaptionStyle&) const = default;
};

} // namespace lumora
