#pragma once

#include "captions/CaptionView.h"

#include <QSettings>
#include <functional>
#include <memory>

class QComboBox;
class QPushButton;

namespace lumora {

// The hall screens: the full-screen caption window, the list of monitors it can go to, and turning it on
// and off. The window places the list and the button in its own layout.
class HallScreens {
public:
    // The list of monitors is made in place, the widget whose layout takes it: a combo box moved into another
    // widget under the application's style sheet builds its list's popup at once.
    HallScreens(const CaptionPage& page, CaptionStyle& style, QSettings& settings, QWidget* place);

    // A message for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};

    CaptionView& view() const { return *hall; }
    QComboBox* monitorList() const { return monitors; }
    QPushButton* toggleButton() const { return toggle; }

    // Lists the monitors there are now; the stored choice, else the second monitor, is selected.
    void refresh();
    // Shows the hall full screen on the chosen monitor, or turns it off when it is on.
    void turnOnOrOff();
    // Paints the hall again where its page changed, if it is on.
    void update();

private:
    QSettings& settings;
    std::unique_ptr<CaptionView> hall; // a window of its own; lives until the program ends
    QComboBox* monitors;               // owned by the window's layout
    QPushButton* toggle;               // owned by the window's layout
    bool on = false;                   // shown by turnOnOrOff, and not hidden since
};

} // namespace lumora
