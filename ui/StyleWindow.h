#pragma once

#include "captions/CaptionStyle.h"
#include "hub/RunController.h"

#include <QDialog>
#include <QSettings>
#include <functional>

namespace lumora {

class StyleEditor;

// The style editor in a window of its own with all the room it needs, placed over the run's settings so
// that the preview stays in sight; it tries the style on sample sentences and changes the caption size.
class StyleWindow : public QDialog {
public:
    StyleWindow(RunController& run, CaptionStyle& style, QSettings& settings, QWidget* parent);

    // A message for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // The hall's look or its page changed: the preview and the hall paint again.
    std::function<void()> repaint = [] {};
    // A sample was put on the page: the page's silence clock runs.
    std::function<void()> sampled = [] {};

    StyleEditor* editor() const { return styleEditor; }
    void setHallLanguage(const QString& language);
    // Shows the window over the top of the operator's window.
    void showOver(QWidget* window);
    // The caption size up or down by step pixels (on a screen 1080 high), through the editor's own box, so
    // that the style is stored and the editor shows the same size.
    void changeSize(int step);

private:
    // One of the sample sentences on the page, to try the style.
    void showSample();

    RunController& run;
    CaptionStyle& style;
    StyleEditor* styleEditor;
    QString hallLanguage;
};

} // namespace lumora
