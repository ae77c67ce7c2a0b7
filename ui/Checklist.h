#pragma once

#include "platform/Platform.h"

#include <QSettings>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace lumora {

// The first start's steps in a row below the header (the key, the microphone, the hall screen, the phones
// if wanted), each a button to its place, and beside the key the guide's way to get one; a step done is
// marked and stays, so that the row does not jump about, and the row goes for good once every step is done.
class Checklist : public QWidget {
public:
    struct Steps {
        std::function<bool()> keyStored;
        // Where each step's button takes the operator.
        std::function<void()> toKey, toMicrophone, toHall, toPhones;
    };
    Checklist(QSettings& settings, Steps steps, QWidget* parent);

    // A message for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // Opens the guide at a section; false when nothing could open it.
    std::function<bool(const QUrl&)> openGuide = platform::openPage;

    // The operator's guide in the interface language, as installed, at its section on getting a key.
    static QUrl keyGuide();

    // Marks what is done now; hides the row once everything is.
    void refresh();
    // The hall screen was turned on, or the phones: that step is done for good.
    void hallShown();
    void phonesWanted();
    // Sound came from the chosen microphone: a list that only names one is not a microphone that works.
    void soundHeard();

private:
    void showKeyGuide();

    QSettings& settings;
    Steps steps;
    bool heard = false;
};

} // namespace lumora
