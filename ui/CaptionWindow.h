#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioInputs.h"
#include "audio/FileAudio.h"
#include "captions/CaptionPage.h"
#include "captions/CaptionStyle.h"
#include "captions/CaptionView.h"
#include "engine/LiveEngine.h"
#include "hub/RunHub.h"
#include "i18n/Texts.h"
#include "platform/Names.h"
#include "records/RecordJobs.h"
#include "records/SessionRecord.h"
#include "records/Transcripts.h"
#include "ui/Guarded.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

namespace lumora {

namespace test {
class WindowProbe;
}

class CorrectionsPanel;
class HallScreens;
class InternetLink;
class LanguageChips;
class LevelMeter;
class ListenerPanel;
class ServiceCheck;
class SessionControls;
class StyleEditor;

// The secret stored under name: the secrets file's member first, else the system credential store.
QString readSecret(const QString& name);
// "secrets.json" in the application data folder; empty when missing, unreadable or not an object.
QJsonObject readSecretsFile();

// The operator's only screen: owns the settings, the engine and the run hub, and composes the session
// controls, the style editor and the hall screens with the language, key and preview controls, one panel
// at a time. Its public calls are the operator's actions (some 25), so that tests act as the operator does.
class CaptionWindow : public QMainWindow {
public:
    // When the window asks the sound server for its microphones, the credential store for the key and builds
    // the style window: while it is built, or once its first frame is on screen (a start that shows sooner;
    // the microphone list is empty and disabled and the status line blank for that moment).
    enum class Start { AtOnce, AfterFirstFrame };
    explicit CaptionWindow(Start start = Start::AtOnce);
    ~CaptionWindow() override;

    // With Start::AfterFirstFrame: run once the first frame is on screen, before the rest of the start (GStreamer
    // must be initialised by then), and once the rest has run.
    std::function<void()> firstFrameShown;
    std::function<void()> started;

    // A label that shows its text as it is, never as markup: for anything that comes from outside.
    static QLabel* plainLabel(const QString& text = {});
    // Shows an already translated text in the status line and keeps it in the technical log.
    void notify(const QString& text);

    // Runs f on every click of b; a standard exception becomes a status message and the click ends normally.
    template <class F> void action(QPushButton* b, F f)
    {
        onClick(
            b, this, [this](const QString& message) { notify(message); }, std::move(f));
    }

    // The audio source of the window, when it is a device or a file.
    AudioCapture* capture() const;
    FileAudio* fileSource() const;
    // The index of the device whose capture is open; -1 for none.
    int openedDevice() const;

    // Session control.
    void startTranslation();
    void refreshDevices();
    // Clears the page once the style's clear time has passed since the last caption (the 1 s timer).
    void clearIfSilent();
    // The health line while live (the 1 s timer); empty while stopped.
    void updateHealth();

    // The check before a service, in its own window; null until first asked for.
    void checkEverything();
    ServiceCheck* serviceCheck() const { return check; }

    // The last captions to correct or take back, and a sentence to type, in a window of their own.
    void correctionsWindow();
    CorrectionsPanel* corrections() const { return correctionsPanel; }

    // Hall screens.
    void refreshDisplays();
    void showScreens();

    // Dialogs and the key.
    void glossaryDialog();
    // "Transcripciones...": the past sessions, their export and the keeping of records.
    void transcriptsDialog();
    // Where the session records are kept.
    static QString recordsFolder();
    // The run's outlets, as the window feeds them.
    const RunHub& hub() const { return *runHub; }
    const InternetLink& internetLink() const { return *internet; }
    void saveApiKey();
    void testApiKey();
    void toggleFileTest();
    void automaticTest();

    // Answers to the window's own questions; tests replace them so that no dialog waits for a person.
    std::function<QString()> askForFile;
    std::function<bool()> askRestart;
    std::function<bool()> askOpenLogFolder;

    LiveEngine* engine() const { return liveEngine; }
    const CaptionStyle& style() const { return captionStyle; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class test::WindowProbe;
    // The window's controls, one pointer each; tests reach them through tests/support's WindowProbe.
    struct Controls {
        QComboBox* deviceBox = nullptr;
        LevelMeter* levelBar = nullptr;
        QPushButton* fileBtn = nullptr;
        QComboBox* speaksBox = nullptr;
        QComboBox* targetBox = nullptr;
        LanguageChips* alsoTranslate = nullptr; // the further languages
        QComboBox* modeBox = nullptr;
        QLabel* levelWarning = nullptr;
        QLabel* partialLabel = nullptr;
        QCheckBox* farFieldBox = nullptr;
        QLineEdit* keyEdit = nullptr;
        QPushButton* startBtn = nullptr;
        QLabel* statusLabel = nullptr;
        QLabel* delayLabel = nullptr;
        QPlainTextEdit* heardLog = nullptr;
        CaptionView* preview = nullptr;
        CaptionView* hall = nullptr; // the hall screens' view
        StyleEditor* styleEditor = nullptr;
        QComboBox* monitor = nullptr;
        QPushButton* screensBtn = nullptr;
        QPushButton* blankBtn = nullptr;
        QPushButton* pauseBtn = nullptr;
        QLabel* banner = nullptr;      // trouble in plain words, above the preview; hidden when there is none
        QLabel* previewMark = nullptr; // on the preview: the hall's captions hidden, or the translation paused
        QLabel* healthLabel = nullptr; // connected or reconnecting, paused, sentences waiting (every second)
        QPushButton* checkBtn = nullptr;
        ListenerPanel* phones = nullptr; // the congregation's phones
        QWidget* checklist = nullptr;    // the first start's steps, until they are done
    };

    // Members, in the order they are destroyed backwards.
    QSettings settings{names::organisation, names::application};
    LiveEngine* liveEngine = nullptr;   // a child object of the window
    SessionControls* session = nullptr; // a child object of the window
    CaptionStyle captionStyle;
    // The run's outlets: the hall's page, the record, the phones' server, the cluster's publisher.
    std::unique_ptr<RunHub> runHub;
    std::unique_ptr<HallScreens> screens;
    std::unique_ptr<InternetLink> internet; // the cluster's settings and how publishing goes
    RecordJobs recordJobs;                  // reading and exporting records off the window's thread
    QDialog* styleWindow = nullptr;         // a child of the window
    QDialog* correctionsDialog = nullptr;   // a child of the window, made when first asked for
    CorrectionsPanel* correctionsPanel = nullptr;
    ServiceCheck* check = nullptr; // a child of the window
    // What the banner says: a trouble of the service (with the engine's next try counted down), of the
    // microphone, a good notice that goes by itself, or a rehearsal's end, which stays until the next start.
    enum class BannerKind { None, Service, Microphone, Phones, Record, Internet, Notice, RehearsalEnded };
    struct Banner {
        BannerKind kind = BannerKind::None;
        QString text;
        qint64 retryAtMs = -1;    // when the engine tries again; -1 when it stopped
        qint64 noticeUntilMs = 0; // when a notice goes
    } banner;
    Controls ui;           // owned by the window's layouts
    double lastDelay = -1; // seconds from a sentence's end to its caption, of the run's last caption
    QTimer clearTimer;     // the 1 s clock, only while a page, a run or a banner needs it

    bool startFinished = false; // the microphones, the key and the style window are there
    // What the start leaves until the first frame with Start::AfterFirstFrame.
    void finishStart();
    // Starts the 1 s clock unless it runs.
    void keepTime();
    void switchLanguage(int index);
    void showCredits();
    void repaintCaptions();
    // One of the sample sentences on the page, to try the style.
    void showSample();
    QString apiKey() const;
    // What the banner says of a trouble and of the microphone; each kind replaces the banner's text, and
    // the session's recovery or a normal level clears the kind it answers.
    void showTrouble(Trouble kind, qint64 retryInMs);
    void showMicrophoneTrouble(bool lost);
    // The record's lines stopped fitting on the disk, or fit again.
    void showRecordTrouble(bool failing, const QString& reason);
    void showBanner(BannerKind kind, const QString& text);
    // The countdown and the notice's end (the 1 s timer).
    void updateBanner();
    void clearBanner(BannerKind kind);

    // The window is built one panel at a time, each into a layout already in the window (root).
    void buildHeader(QBoxLayout* root);
    // A row of the first start's steps (the key, the microphone, the hall screen, the phones if wanted),
    // each a button to its place; it goes for good once every step is done.
    void buildChecklist(QBoxLayout* root);
    void updateChecklist();
    void buildSessionPanel(QBoxLayout* root);
    void buildPreviewPanel(QBoxLayout* root);
    void buildStyleWindow();
    QWidget* buildFrame();
    void hearEngine();
    // The row under the preview: hide captions, pause, clear, caption size; each with a shortcut.
    void buildOperateRow(QBoxLayout* panel);
    // The hall shows only its background, or the captions again.
    void toggleBlank();
    // Audio stops going to the service, or goes again.
    void togglePause();
    // The preview says plainly when the hall does not show what it does, or nothing new comes.
    void markPreview();
    // The caption size up or down by step pixels (on a screen 1080 high).
    void changeSize(int step);
    // The language the model translates into, as it is told it.
    QString targetLanguage() const;
    // The options of the next run from the controls; stores the choices.
    LiveEngine::Options runOptions();
    void onStatus(const lumora::StatusReport& report);
    void onHeard(const QString& text);
    void onPreview(const QString& text);
    // A released caption, once the hub has handed it to every outlet and put it on the page.
    void onCaption(const Caption& released, bool onHall, bool onSecondHalf);
    void onLevel(lumora::AudioLevel kind);
};

} // namespace lumora
