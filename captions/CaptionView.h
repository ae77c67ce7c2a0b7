#pragma once

#include "captions/CaptionPage.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace lumora {

// Shows the shared page letterboxed to 16:9: the operator's preview (with a placeholder) or the hall screen.
class CaptionView : public QWidget {
public:
    // Shows page with style (both outlive the view); a placeholder makes it the operator's preview, without
    // one it is a hall screen. Without a page or a style it shows black.
    explicit CaptionView(const CaptionPage* page = nullptr, const CaptionStyle* style = nullptr,
                         std::optional<QString> placeholder = std::nullopt, QWidget* parent = nullptr);
    ~CaptionView() override;

    // Shows only the background until shown again; the page goes on filling meanwhile.
    void setBlanked(bool blank)
    {
        blanked = blank;
        refresh();
    }
    bool isBlanked() const { return blanked; }
    // Shows a slide in place of the captions, drawn by make at the size of the caption area, until it is
    // taken away with an empty function.
    void setSlide(std::function<QImage(const QSize&)> make)
    {
        slideOf = std::move(make);
        slide = QImage();
        shown.reset();
        update();
    }
    bool showsSlide() const { return bool(slideOf); }
    // The preview's text while the page is empty; an empty one shows nothing (a run is live).
    void setPlaceholder(const QString& text);
    QString placeholderText() const { return placeholder.value_or(QString()); }
    // Keeps the top pixels free of the page, for the preview's marks; the page keeps its 16:9 below them.
    void setReservedTop(int pixels);
    // Where the page is painted in the view now.
    QRect pageArea() const;
    // A line in the corner of a hall that says how to leave it, for a hall over the operator's own screen;
    // an empty one takes it away.
    void setExitHint(const QString& text);
    QString exitHint() const;

    // Paints again after the page or its style changed: a hall only where what it shows changed.
    void refresh();

    // Called whenever the view is hidden (the hall's Esc or double click).
    std::function<void()> onHidden;

    // The largest 16:9 area inside a widget of the given size, centred.
    static QRect captionArea(const QSize& size);

    // What a painted picture shows; equal snapshots paint identical pixels.
    struct Snapshot {
        QStringList lines;
        QStringList second; // the second language's

        QString placeholder;
        CaptionStyle style;
        QSize size;
        bool operator==(const Snapshot&) const = default;
    };
    static QImage picturePainted(const Snapshot& snapshot);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isHall() const { return !placeholder.has_value(); }

    const CaptionPage* page;
    const CaptionStyle* style;
    std::optional<QString> placeholder;
    bool blanked = false;
    int reservedTop = 0;
    QLabel* hint = nullptr; // a child, made when first needed
    void placeHint();
    std::function<QImage(const QSize&)> slideOf;
    QImage slide; // as last drawn, for its size

    // What the hall shows once the updates asked for are painted, and its pieces: refresh() paints again
    // only where the next page's pieces differ. None when not known; the next paint of the whole window
    // tells it.
    struct Shown {
        Snapshot snapshot;
        std::optional<QList<CaptionPage::Piece>> pieces; // found when first needed: a whole paint needs none
        bool complete = true; // false while its background picture could not be read: painted whole again
    };
    std::optional<Shown> shown;
    Snapshot snapshotNow(const QSize& area) const;
    QList<CaptionPage::Piece> piecesOf(const Snapshot& snapshot) const;
    // Copies the lines that only moved up in the window and tells what is left to paint again.
    QRegion moveAndFind(const QRect& area, const QList<CaptionPage::Piece>& before,
                        const QList<CaptionPage::Piece>& after);
    bool updatePending = false; // a paint refresh() asked for has not come yet

    // The preview's last picture (the hall paints straight into its window where it can): repaints of an
    // unchanged page only copy it, and a new page is painted into it where it stands.
    QImage picture;
    Snapshot pictureOf;
};

} // namespace lumora
