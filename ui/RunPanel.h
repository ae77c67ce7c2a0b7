#pragma once

#include "captions/CaptionStyle.h"
#include "engine/Subscribers.h"
#include "hub/RunController.h"

#include <QSettings>
#include <QWidget>
#include <functional>

class QCheckBox;
class QGridLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora {

namespace test {
class WindowProbe;
}

class InternetLink;
class LanguageChips;
class LevelMeter;
class SessionControls;

// The run's choices: the preacher's microphone and its level, the languages, the mode, the key, the
// rehearsal file, and Start. It starts and ends runs through the controller and keeps the choices stored.
class RunPanel : public QWidget {
public:
    RunPanel(RunController& run, QSettings& settings, const CaptionStyle& hallStyle, const InternetLink& internet,
             QWidget* parent);
    ~RunPanel() override;

    // A message for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // The language the hall is translated into changed (as the model is told it).
    Subscribers<QString> hallLanguageChanged;
    // A key was stored in the credential store.
    Subscribers<> keySaved;

    // The microphones, the rehearsal file and the start of a run.
    SessionControls& session() const { return *controls; }
    // The language the model translates the hall into, as it is told it.
    QString hallLanguage() const;
    // The key as typed, else the stored one.
    QString apiKey() const;
    // Whether a microphone is chosen (a step of the first start).
    bool microphoneChosen() const;
    QComboBox* microphones() const;

    // The operator's actions.
    void startOrStop();
    void refreshDevices();
    void toggleFile();
    void saveApiKey();
    void testApiKey();
    void glossaryDialog();
    // The key was looked up at the start: the field says whether one is stored.
    void keyLookedUp(bool stored);
    void focusKey();
    // A rehearsal with the file LUMORA_TEST_FILE names, as a scripted test asks.
    void automaticTest();

private:
    friend class test::WindowProbe;
    void buildLanguages(QGridLayout* grid);
    void buildKeyAndStart(QGridLayout* grid);
    // The request of the next run from the controls; stores the choices.
    RunRequest request();
    void showLevel(AudioLevel kind);
    // The hall's language was typed: a listed one is chosen, a near miss asked about, another said as typed.
    void targetTyped();

    RunController& run;
    QSettings& settings;
    const CaptionStyle& style;
    const InternetLink& internet;
    SessionControls* controls; // a child object
    QComboBox* deviceBox = nullptr;
    LevelMeter* levelBar = nullptr;
    QLabel* levelWarning = nullptr;
    QComboBox* speaksBox = nullptr;
    QComboBox* targetBox = nullptr;
    LanguageChips* alsoTranslate = nullptr; // the further languages
    QComboBox* modeBox = nullptr;
    QCheckBox* farFieldBox = nullptr;
    QLineEdit* keyEdit = nullptr;
    QPushButton* fileBtn = nullptr;
    QPushButton* startBtn = nullptr;
};

} // namespace lumora
