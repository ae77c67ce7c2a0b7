#pragma once

#include "captions/CaptionStyle.h"
#include "hub/RunController.h"

#include <QSettings>
#include <QWidget>
#include <functional>
#include <memory>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;

namespace lumora {

namespace test {
class WindowProbe;
}

class CaptionView;
class HallScreens;

// What the congregation sees and how it goes: the preview of the hall with its marks (hidden, paused), the
// row that operates the hall (hide, pause, correct, clear, caption size, each with a key) and the row of the
// hall screens (monitor, on and off, style). The hall's commands go to the controller.
class PreviewPanel : public QWidget {
public:
    PreviewPanel(RunController& run, CaptionStyle& style, QSettings& settings, QWidget* parent);
    ~PreviewPanel() override;

    // A message for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // The operator asked for the corrections, the style window, a caption size step (pixels on a screen
    // 1080 high), or turned the hall screens on (true) or off.
    std::function<void()> correctionsWanted = [] {};
    std::function<void()> styleWanted = [] {};
    std::function<void(int)> sizeWanted = [](int) {};
    std::function<void(bool)> hallTurned = [](bool) {};

    HallScreens& screens() const { return *hall; }
    // The row's controls that choose the hall's monitor and turn its screens on.
    QList<QWidget*> monitorRow() const;
    // The corrections' button shows whether their panel is open.
    void correctionsShown(bool open);
    // The banner's place: over the title and the preview's top, so that its coming moves no row; the
    // preview's page moves down below it.
    void placeBanner(QWidget* banner);
    // The hall and the preview show a slide (the phones' invitation) instead of captions; none: captions.
    // True when the hall screens are on, showing it.
    bool setSlide(const std::function<QImage(const QSize&)>& slide);
    // Paints the preview and the hall again.
    void repaint();
    // The hall's commands.
    void toggleBlank();
    void togglePause();
    void clearHall();
    void refreshDisplays();
    void showScreens();
    // Clears the page once the style's clear time has passed since the last caption (the window's 1 s clock).
    void clearIfSilent();

private:
    friend class test::WindowProbe;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildOperateRow(QBoxLayout* panel);
    void buildMonitorRow(QBoxLayout* panel);
    // The preview says plainly when the hall does not show what it does.
    void markPreview();
    // The page below whatever lies over the preview's top: the banner and the mark.
    void keepPageClear();

    static constexpr int markMargin = 8; // around the preview's mark, in pixels

    RunController& run;
    CaptionStyle& style;
    std::unique_ptr<HallScreens> hall;
    QBoxLayout* column = nullptr;
    QWidget* banner = nullptr;
    CaptionView* preview = nullptr;
    QLabel* previewMark = nullptr;
    QComboBox* monitor = nullptr;
    QPushButton* screensBtn = nullptr;
    QPushButton* blankBtn = nullptr;
    QPushButton* pauseBtn = nullptr;
    QPushButton* correctionsBtn = nullptr;
};

} // namespace lumora
