#pragma once

#include <QList>
#include <QWidget>

namespace lumora {

// A bright outline drawn for a moment around a few controls of a window, over everything else in it: a step
// that names a place shows where that place is, which a focus frame alone does not (the dark style draws
// none). It takes no clicks and goes by itself.
class Highlight : public QWidget {
public:
    // How long the outline stays.
    static constexpr int shownMs = 2500;

    // Outlines the controls (of one window, on screen) together, in place of any outline shown before.
    static Highlight* around(const QList<QWidget*>& controls);
    // Its object name, by which a window's outline is found.
    static QString name() { return QStringLiteral("highlight"); }
    // The controls outlined, in their window.
    QRect outlined() const { return geometry().marginsRemoved(QMargins(margin, margin, margin, margin)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit Highlight(QWidget* window);

    static constexpr int margin = 6; // between the controls and the outside of the outline, in pixels
    static constexpr int pen = 3;
};

} // namespace lumora
