#pragma once

#include <QLabel>
#include <QPushButton>

namespace lumora {

// A push button whose text never widens the window: a text longer than the button is drawn cut with "…",
// and the whole text is its tooltip. text() stays the whole text.
class ElidedButton : public QPushButton {
public:
    explicit ElidedButton(const QString& text, QWidget* parent = nullptr);
    // At most this wide by its text; the layout may still give it more.
    static constexpr int widestHint = 260;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-line label of plain text that never widens the window: a longer text is drawn cut with "…" and the
// whole text is its tooltip. text() stays the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    static constexpr int widestHint = 360;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumora
