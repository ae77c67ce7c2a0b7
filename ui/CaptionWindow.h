#pragma once

#include "captions/CaptionStyle.h"
#include "hub/RunController.h"
#include "i18n/Texts.h"
#include "platform/Names.h"
#include "records/RecordJobs.h"

#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>

class QBoxLayout;

namespace lumora {

namespace test {
class WindowProbe;
}

class Banner;
class Checklist;
class CorrectionsPanel;
class DeskCover;
class HealthPanel;
class InternetLink;
class ListenerPanel;
class PreviewPanel;
class RunPanel;
class ServiceCheck;
class StyleWindow;

// The secret stored under name: the secrets file's member first, else the system credential store.
QString readSecret(const QString& name);
// "secrets.json" in the application data folder; empty when missing, unreadable or not an object.
QJsonObject readSecretsFile();

// The operator's only screen: owns the settings, the hall's style and the run controller, and places the
// panels, each a widget of its own that sends its commands to the controller and subscribes to what it
// shows: the header, the first start's steps, the run's choices, the banner, the preview, the health lines
// and the phones. The status line below them says what happened last.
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
    // Answers to the window's own questions; tests replace them so that no dialog waits for a person.
    std::function<QString()> askForFile;
    std::function<bool()> askRestart;
    std::function<bool()> askOpenLogFolder;

    // Between the panels, and between the rows of a panel: tight enough that a laptop of 1280 x 720 with a
    // title bar and a taskbar shows every panel at once.
    static constexpr int panelSpacing = 8;
    // A label that shows its text as it is, never as markup: for anything that comes from outside.
    static QLabel* plainLabel(const QString& text = {});
    // Where the session records are kept.
    static QString recordsFolder();
    // Shows an already translated text in the status line and keeps it in the technical log.
    void notify(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class test::WindowProbe;

    // The window's questions asked with dialogs that wait for the operator.
    void askWithDialogs();
    // What the start leaves until the first frame with Start::AfterFirstFrame.
    void finishStart();
    // The panels scroll when they do not fit; the status line stays below them. Returns the panels' widget.
    QWidget* buildFrame();
    // The row at the top: the check, the records, the cluster's settings, the credits.
    void buildHeader(QBoxLayout* root);
    // The first start's steps, below the header.
    void buildChecklist(QBoxLayout* root);
    // The preview with the banner and, beside it, the health lines and the phones.
    void buildCentre(QBoxLayout* root);
    void buildStyleWindow();
    void hearRun();
    // Every second while there is something to keep current: the silence clock of a page, the health line
    // of a run, a banner's countdown. Idle, nothing ticks.
    void everySecond();
    void keepTime();
    void onStatus(const StatusReport& report);
    void switchLanguage(int index);
    void showCredits();
    // The last captions to correct or take back, and a sentence to type: a panel beside the preview in the
    // place of the health lines and the phones, opened and closed by the same key.
    void toggleCorrections();
    void showCorrections(bool open);
    // The check before a service, in its own window.
    void checkEverything();
    // "Transcripciones...": the past sessions, their export and the keeping of records.
    void transcriptsDialog();

    // Members, in the order they are destroyed backwards.
    QSettings settings{names::organisation, names::application};
    CaptionStyle captionStyle;
    std::unique_ptr<RunController> run;
    std::unique_ptr<InternetLink> internet; // the cluster's settings and how publishing goes
    RecordJobs recordJobs;                  // reading and exporting records off the window's thread
    QLabel* statusLabel = nullptr;
    Checklist* checklist = nullptr; // the first start's steps, until they are done
    RunPanel* runPanel = nullptr;
    Banner* banner = nullptr;
    PreviewPanel* preview = nullptr;
    HealthPanel* health = nullptr;
    DeskCover* cover = nullptr; // the window's painting held while the hall covers it
    ListenerPanel* phones = nullptr;
    StyleWindow* styleWindow = nullptr;           // a child of the window, built once the first frame is on screen
    QWidget* side = nullptr;                      // the health lines and the phones, beside the preview
    QBoxLayout* centre = nullptr;                 // the preview's row
    CorrectionsPanel* correctionsPanel = nullptr; // in the preview's row, made when first asked for
    ServiceCheck* check = nullptr;                // a child of the window, made when first asked for
    QTimer clock;                                 // the 1 s clock, only while a page, a run or a banner needs it
    // The microphones, the key and the style window are there (the key's step shows as not done until then).
    bool startFinished = false;
};

} // namespace lumora
