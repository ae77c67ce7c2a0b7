#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioInputs.h"
#include "audio/FileAudio.h"
#include "hub/RunController.h"
#include "ui/Elided.h"

#include <QColor>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QPushButton;

namespace lumora {

// The microphone's level as a bar in its colour. A widget of its own: a progress bar repaints itself at
// once on every new value, which at the poll's rate cost more than the rest of the poll. It paints every
// pixel of its rectangle, so that a new level repaints the bar alone and nothing of the window under it, and
// only when what it draws changes.
class LevelMeter : public QWidget {
public:
    LevelMeter();
    void setLevel(int value, const QColor& colour);
    int level() const { return shown; } // 0..100
    QColor colour() const { return chunk; }

    QSize sizeHint() const override { return {120, 14}; }
    QSize minimumSizeHint() const override { return {90, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lit part's width in whole pixels: levels of the same width draw the same bar.
    int litWidth(int value) const;

    int shown = 0;
    QColor chunk;
};

// The session controls: the preacher's microphone list, the rehearsal file, the level meter, and starting
// and ending a run. Audio of the chosen source goes into the run; what else a run needs (key, languages,
// mode, glossary, where its record goes) the run panel gives through request.
class SessionControls : public QObject {
public:
    // The microphone list is made in parent, where it is placed: a combo box moved into another widget under the
    // application's style sheet builds its list's popup at once.
    SessionControls(RunController& run, QSettings& settings, QWidget* parent = nullptr);
    ~SessionControls() override;

    // A message for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // The request of the next run; throws a table message when something is missing.
    std::function<RunRequest()> request;
    // The device in use stopped giving audio (unplugged, or taken by the sound server); a run goes on and
    // waits for it.
    std::function<void()> deviceLost = [] {};
    // The device a run waited for is back and gives audio again.
    std::function<void()> deviceBack = [] {};
    // The open device gives sound: whatever was said of a silent or lost microphone no longer holds.
    std::function<void()> sounding = [] {};
    // A rehearsal's file reached its end and stopped its run; the file stays chosen, from its start.
    std::function<void()> rehearsalEnded = [] {};
    // The operator turned the rehearsal file on or off.
    std::function<void()> sourceChanged = [] {};
    // The rehearsal file the operator chose; empty when cancelled.
    std::function<QString()> askForFile;

    // The controls, placed by the window in its layout (which owns them).
    QComboBox* deviceList() const { return devicesBox; }
    LevelMeter* meter() const { return levelBar; }
    // The rehearsal's file name while a file is the source; empty otherwise.
    QString rehearsalFile() const { return rehearsal ? rehearsalName : QString(); }
    QPushButton* fileButton() const { return fileBtn; }
    QPushButton* startButton() const { return startBtn; }

    // Meter position (0..100) for a peak amplitude, -60 dBFS to 0 dBFS, and its colour.
    static int meterValue(double peak);
    static QColor meterColour(double peak);

    // Lists the audio inputs there are now and selects the operator's choice (else the stored one, else the
    // system's microphone); from the first call on the device list is watched, so this runs whenever an input
    // comes or goes.
    void refreshDevices();
    // Starts a run with the chosen source, or ends the one under way.
    void startOrStop();
    // Ends the run, if any, and offers to start again: the one way a run ends in the window.
    void endRun();
    // The start button as Start (green) or Stop (red).
    void showRunning(bool running);
    // Turns the rehearsal file on (asking for one) or back off to the microphone.
    void toggleFile();
    // Rehearses with this file from now on.
    void useFile(const QString& path);
    // Lets the audio source go (the window closes).
    void release();
    // Opens the chosen device for the meter, without starting a run; throws a table message when none is chosen.
    void listen() { openAudio(); }
    bool rehearsing() const { return rehearsal; }
    // The peak level of the open source now (0 when none is open).
    double level() const { return source ? source->level() : 0.0; }
    // The 40 ms poll: audio into the engine, the meter, and the end of a source. It runs only while a
    // source is open.
    void poll();

    AudioCapture* capture() const { return rehearsal ? nullptr : static_cast<AudioCapture*>(source.get()); }
    FileAudio* fileSource() const { return rehearsal ? static_cast<FileAudio*>(source.get()) : nullptr; }
    // The index of the device whose capture is open; -1 for none.
    int openedDevice() const;
    // The device a run lost and waits for; empty when none.
    const QString& awaitedDevice() const { return awaited; }

private:
    void openAudio();
    // The device in use is gone (reason says how): a run goes on without audio until it is back.
    void loseDevice(const QString& reason);
    // Opens the awaited device again when the list shows it.
    void resumeIfBack();

    RunController& run;
    QSettings& settings;
    std::vector<AudioInput> devices;
    std::unique_ptr<AudioInputWatch> watch;
    std::unique_ptr<AudioSource> source; // the microphone, or a file while rehearsing
    QTimer polling;
    bool rehearsal = false;
    QString openedName; // the device whose capture is open
    QString chosen;     // the device the operator chose last, also while it is unplugged
    QString awaited;    // the device a run lost
    QComboBox* devicesBox;
    LevelMeter* levelBar;
    QString rehearsalName; // the file's name while rehearsing
    QString rehearsalPath;
    SourceButton* fileBtn;
    QPushButton* startBtn;
};

} // namespace lumora
