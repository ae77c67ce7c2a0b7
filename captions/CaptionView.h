#pragma once

#include "captions/CaptionPage.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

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

private:
    bool isHall() const { return !placeholder.has_value(); }

    const CaptionPage* page;
    const CaptionStyle* style;
    std::optional<QString> placeholder;
    bool blanked = false;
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

    // The preview's last picture (the hall paints straight into its window where it can): repaints of an
    // unchanged page only copy it, and a new page is painted into it where it stands.
    QImage picture;
    Snapshot pictureOf;
};

} // namespace lumora
