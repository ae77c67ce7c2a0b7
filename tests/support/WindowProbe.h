#pragma once

#include "captions/CaptionView.h"
#include "engine/LiveEngine.h"
#include "ui/Banner.h"
#include "ui/CaptionWindow.h"
#include "ui/Checklist.h"
#include "ui/HallScreens.h"
#include "ui/HealthPanel.h"
#include "ui/ListenerPanel.h"
#include "ui/PreviewPanel.h"
#include "ui/RunPanel.h"
#include "ui/SessionControls.h"
#include "ui/StyleWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lumora::test {

// The operator window's panels and controls, for tests and benches that act as the operator would: the
// window and its panels keep them to themselves, and only this reaches them.
class WindowProbe {
public:
    // The window's controls, one pointer each.
    struct Controls {
        QComboBox* deviceBox;
        LevelMeter* levelBar;
        QPushButton* fileBtn;
        QComboBox* speaksBox;
        QComboBox* targetBox;
        LanguageChips* alsoTranslate;
        QComboBox* modeBox;
        QLabel* levelWarning;
        QLabel* partialLabel;
        QCheckBox* farFieldBox;
        QLineEdit* keyEdit;
        QPushButton* startBtn;
        QLabel* statusLabel;
        QLabel* delayLabel;
        QPlainTextEdit* heardLog;
        CaptionView* preview;
        CaptionView* hall;
        StyleEditor* styleEditor;
        QComboBox* monitor;
        QPushButton* screensBtn;
        QPushButton* blankBtn;
        QPushButton* pauseBtn;
        Banner* banner;
        QLabel* previewMark;
        QLabel* healthLabel;
        QPushButton* checkBtn;
        ListenerPanel* phones;
        Checklist* checklist;
    };
    static Controls controls(const CaptionWindow& w)
    {
        const RunPanel& run = *w.runPanel;
        const PreviewPanel& preview = *w.preview;
        const HealthPanel& health = *w.health;
        return {run.deviceBox,
                run.levelBar,
                run.fileBtn,
                run.speaksBox,
                run.targetBox,
                run.alsoTranslate,
                run.modeBox,
                run.levelWarning,
                health.partialLabel,
                run.farFieldBox,
                run.keyEdit,
                run.startBtn,
                w.statusLabel,
                health.delayLabel,
                health.heardLog,
                preview.preview,
                &preview.hall->view(),
                w.styleWindow ? w.styleWindow->editor() : nullptr,
                preview.monitor,
                preview.screensBtn,
                preview.blankBtn,
                preview.pauseBtn,
                w.banner,
                preview.previewMark,
                health.healthLabel,
                w.findChild<QPushButton*>(QStringLiteral("check")),
                w.phones,
                w.checklist};
    }

    // The run's parts, to play the service's part.
    static RunController& run(const CaptionWindow& w) { return *w.run; }
    static LiveEngine* engine(const CaptionWindow& w) { return &w.run->engine(); }
    static RunHub& hub(const CaptionWindow& w) { return w.run->hub(); }
    static const CaptionStyle& style(const CaptionWindow& w) { return w.captionStyle; }

    // The operator's actions, as the window's buttons do them.
    static AudioCapture* capture(const CaptionWindow& w) { return w.runPanel->session().capture(); }
    static FileAudio* fileSource(const CaptionWindow& w) { return w.runPanel->session().fileSource(); }
    static int openedDevice(const CaptionWindow& w) { return w.runPanel->session().openedDevice(); }
    static void startTranslation(CaptionWindow& w) { w.runPanel->startOrStop(); }
    static void refreshDevices(CaptionWindow& w) { w.runPanel->refreshDevices(); }
    static QString hallLanguage(const CaptionWindow& w) { return w.runPanel->hallLanguage(); }
    static void listen(CaptionWindow& w) { w.runPanel->session().listen(); }
    static void toggleFileTest(CaptionWindow& w) { w.runPanel->toggleFile(); }
    static void saveApiKey(CaptionWindow& w) { w.runPanel->saveApiKey(); }
    static void testApiKey(CaptionWindow& w) { w.runPanel->testApiKey(); }
    static void glossaryDialog(CaptionWindow& w) { w.runPanel->glossaryDialog(); }
    static void automaticTest(CaptionWindow& w) { w.runPanel->automaticTest(); }
    static void updateHealth(CaptionWindow& w) { w.health->refresh(); }
    static void clearIfSilent(CaptionWindow& w) { w.preview->clearIfSilent(); }
    static void refreshDisplays(CaptionWindow& w) { w.preview->refreshDisplays(); }
    static void showScreens(CaptionWindow& w) { w.preview->showScreens(); }
    static void checkEverything(CaptionWindow& w) { w.checkEverything(); }
    static ServiceCheck* serviceCheck(const CaptionWindow& w) { return w.check; }
    static void toggleCorrections(CaptionWindow& w) { w.toggleCorrections(); }
    static CorrectionsPanel* corrections(const CaptionWindow& w) { return w.correctionsPanel; }
    static void transcriptsDialog(CaptionWindow& w) { w.transcriptsDialog(); }
};

} // namespace lumora::test
