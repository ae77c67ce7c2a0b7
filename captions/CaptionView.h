#pragma once

#include "captions/CaptionPage.h"

#include <QWidget>
#include <functional>
#include <optional>

// Shows the shared page letterboxed to 16:9: the operator's preview (with a placeholder) or the hall screen.
class CaptionView : public QWidget {
public:
    using QWidget::QWidget;
    ~CaptionView() override;

    CaptionPage* page = nullptr;
    CaptionStyle* style = nullptr;
    std::optional<QString> placeholder; // present only on the preview
    std::function<void()> onHidden;

    // The largest 16:9 area inside a widget of the given size, centred.
    static QRect captionArea(const QSize& size);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool isHall() const { return !placeholder.has_value(); }
};
