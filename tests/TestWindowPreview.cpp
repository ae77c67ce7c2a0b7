#include "tests/support/Service.h"
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "tests/support/WindowRig.h"
#include "ui/CaptionWindow.h"
#include "ui/SessionControls.h"
#include "ui/StyleEditor.h"

#include <QApplication>
#include <QDir>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

// The preview and the hall: the banner, blank, pause, clear and size, the hall screens, the style window
// and its editor, and the silence clock.
class TestWindowPreview : public WindowRig {
    Q_OBJECT

private Q_SLOTS:
    // Songs and prayer: the hall shows only its background while captions go on reaching the preview; the
    // audio pauses; the page clears; the size changes; each from its button and its key, named in the tooltip.
    void blankPauseClearAndSize()
    {
        settingsFor(u("127.0.0.1:9"));
        CaptionWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton* blank = w.findChild<QPushButton*>(u("blank"));
        QPushButton* pause = w.findChild<QPushButton*>(u("pause"));
        QCOMPARE(blank->toolTip(), QKeySequence(Qt::CTRL | Qt::Key_B).toString(QKeySequence::NativeText));
        QVERIFY(w.findChild<QPushButton*>(u("larger"))
                    ->toolTip()
                    .endsWith(QKeySequence(Qt::CTRL | Qt::Key_Plus).toString(QKeySequence::NativeText)));
        QCOMPARE(WindowProbe::controls(w).startBtn->toolTip(), u("F5"));

        QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(WindowProbe::controls(w).hall->isBlanked());
        // The mark stands above the page: it covers no caption.
        QVERIFY(WindowProbe::controls(w).previewMark->isVisible());
        QVERIFY(
            !WindowProbe::controls(w).previewMark->geometry().intersects(WindowProbe::controls(w).preview->pageArea()));
        QCOMPARE(blank->text(), u("Mostrar subtítulos"));
        hallCaption(w, u("God is good."), 1.0);
        QCOMPARE(WindowProbe::hub(w).page().lines(), QStringList{u("God is good.")}); // the preview goes on
        const QImage hall = CaptionView::picturePainted({{}, {}, QString(), WindowProbe::style(w), QSize(192, 108)});
        WindowProbe::controls(w).hall->resize(192, 108);
        QCOMPARE(WindowProbe::controls(w).hall->grab().toImage().convertToFormat(QImage::Format_RGB32),
                 hall.convertToFormat(QImage::Format_RGB32)); // the hall shows only the background
        blank->click();
        QVERIFY(!WindowProbe::controls(w).hall->isBlanked());

        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier); // not running: said so, nothing else
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("La traducción no está en marcha"));
        w.askForFile = [] { return fixture("tone-2s.wav"); };
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        WindowProbe::controls(w).keyEdit->setText(u("k"));
        QVERIFY(!WindowProbe::controls(w).preview->placeholderText().isEmpty()); // before any run
        QTest::keyClick(&w, Qt::Key_F5);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(WindowProbe::controls(w).statusLabel->text()));
        // A page cleared during a run stays empty: the first start's text is not for a live run.
        QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(WindowProbe::controls(w).preview->placeholderText(), QString());
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(WindowProbe::engine(w)->isPaused());
        QCOMPARE(pause->text(), u("Reanudar"));
        WindowProbe::updateHealth(w); // the health line says it (nothing listens on the port: reconnecting)
        QCOMPARE(w.findChild<QLabel*>(u("health"))->text(),
                 u("Reconectando… · en pausa · frases esperando traducción: 0"));
        hallCaption(w, u("Amen."), 1.26);
        WindowProbe::updateHealth(w);
        QCOMPARE(w.findChild<QLabel*>(u("health"))->text(),
                 u("Reconectando… · en pausa · último subtítulo: 1.3 s · frases esperando traducción: 0"));
        pause->click();
        QVERIFY(!WindowProbe::engine(w)->isPaused());
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_F5); // stopping ends the pause too
        QVERIFY(!WindowProbe::engine(w)->isRunning());
        QCOMPARE(pause->text(), u("Pausar traducción"));
        WindowProbe::updateHealth(w);
        QCOMPARE(w.findChild<QLabel*>(u("health"))->text(), QString());

        const int size = WindowProbe::style(w).size;
        QTest::keyClick(&w, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(WindowProbe::style(w).size, size + 4);
        w.findChild<QPushButton*>(u("smaller"))->click();
        w.findChild<QPushButton*>(u("smaller"))->click();
        QCOMPARE(WindowProbe::style(w).size, size - 4);
        QCOMPARE(appSettings().value(u("caption/size")).toInt(), size - 4);
        QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(WindowProbe::hub(w).page().lines().isEmpty());
    }

    // Trouble in plain words above the preview, with what to do and whether it retries; it clears itself.
    void troubleBanner_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("retry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unreachable, retrying")
            << int(Trouble::Unreachable) << qint64(7200)
            << u("No se puede llegar al servicio de traducción. Revisa la conexión a internet de este equipo. "
                 "Reintentando en 8 s…");
        QTest::newRow("not answering") << int(Trouble::NotAnswering) << qint64(0)
                                       << u("El servicio de traducción no responde. Espera un momento; si sigue así, "
                                            "revisa la conexión a internet. Reintentando en 0 s…");
        QTest::newRow("key refused, stopped")
            << int(Trouble::KeyRefused) << qint64(-1)
            << u("El servicio rechazó la clave. Revisa la clave con «Probar clave» o pide una nueva a quien "
                 "administra la cuenta. La traducción se detuvo.");
        QTest::newRow("quota") << int(Trouble::Quota) << qint64(-1)
                               << u("La cuenta del servicio no tiene saldo. Quien administra la cuenta debe revisar "
                                    "la facturación. La traducción se detuvo.");
        QTest::newRow("certificate") << int(Trouble::Certificate) << qint64(2000)
                                     << u("No se pudo comprobar la identidad del servicio (certificado). Revisa la "
                                          "fecha y la hora de este equipo y la red (una red de invitados puede "
                                          "interceptar). Reintentando en 2 s…");
    }
    void troubleBanner()
    {
        QFETCH(int, kind);
        QFETCH(qint64, retry);
        QFETCH(QString, shown);
        manualClock = true;
        nowMs = 1'000'000;
        CaptionWindow w;
        QLabel* banner = WindowProbe::controls(w).banner;
        QVERIFY(banner->isHidden());
        WindowProbe::engine(w)->trouble(Trouble(kind), retry);
        QVERIFY(!banner->isHidden());
        QCOMPARE(banner->text(), shown);
        QCOMPARE(banner->textFormat(), Qt::PlainText);
        // The engine's next try counts down, every second.
        nowMs += 3000;
        if (retry > 3000)
            QTRY_VERIFY(banner->text().endsWith(u("Reintentando en %1 s…").arg((retry - 3000 + 999) / 1000)));
        else if (retry >= 0)
            QTRY_VERIFY(banner->text().endsWith(u("Reintentando en 0 s…")));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && Trouble(kind) == Trouble::Unreachable) {
            w.resize(1280, 720);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QDir().mkpath(artifacts);
            w.grab().save(artifacts + u("/window-trouble-1280x720.png"));
        }
        WindowProbe::engine(w)->level(AudioLevel::Normal); // the microphone's recovery leaves a service trouble up
        QVERIFY(!banner->isHidden());
        WindowProbe::engine(w)->trouble(Trouble::None, 0);
        QVERIFY(banner->isHidden());

        WindowProbe::engine(w)->level(AudioLevel::Silent);
        QCOMPARE(banner->text(), u("No llega sonido del micrófono. Revisa el cable, el micrófono y el volumen de la "
                                   "consola."));
        WindowProbe::engine(w)->trouble(Trouble::None, 0); // the session's recovery leaves the microphone's trouble up
        QVERIFY(!banner->isHidden());
        WindowProbe::engine(w)->level(AudioLevel::Normal);
        QVERIFY(banner->isHidden());
    }

    // The banner as the local service's faults make it during a real run, and gone once the service recovers.
    void bannerFromTheService_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("upgrade");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nobody listens") << u("server") << u("accept") << true
                                        << u("No se puede llegar al servicio de traducción.");
        QTest::newRow("key refused") << u("server") << u("refuse") << false << u("El servicio rechazó la clave.");
        QTest::newRow("untrusted certificate") << u("untrusted") << u("accept") << false
                                               << u("No se pudo comprobar la identidad del servicio (certificado).");
    }
    void bannerFromTheService()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, upgrade);
        QFETCH(bool, closedPort);
        QFETCH(QString, shown);
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(service.start(certificate));
        QVERIFY(service.run(cmd("set", {{u("upgrade"), upgrade}})));
        settingsFor(closedPort ? u("127.0.0.1:9") : u("127.0.0.1:%1").arg(service.port));
        CaptionWindow w;
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::engine(w)->isRunning());
        QLabel* banner = WindowProbe::controls(w).banner;
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isHidden(), 8000);
        QVERIFY2(banner->text().startsWith(shown), qPrintable(banner->text()));
        QVERIFY2(banner->text().contains(u("Reintentando en ")), qPrintable(banner->text()));
        QVERIFY(WindowProbe::engine(w)->isRunning()); // the engine keeps trying on its own
        if (upgrade != u("accept")) {
            QVERIFY(service.run(cmd("set", {{u("upgrade"), u("accept")}})));
            QTRY_VERIFY_WITH_TIMEOUT(banner->isHidden(), 25000); // the next try, after the back-off
            QVERIFY(WindowProbe::engine(w)->sessionReady());
        }
    }

    void silenceClock()
    {
        CaptionWindow w;
        manualClock = true;
        nowMs = 2'000'000'000'000;
        hallCaption(w, u("Amén."), 0.0);
        nowMs += 40'000;
        WindowProbe::clearIfSilent(w);
        QCOMPARE(WindowProbe::hub(w).page().lines().size(), 1); // exactly 40 s: not yet
        nowMs += 500;
        WindowProbe::clearIfSilent(w);
        QVERIFY(WindowProbe::hub(w).page().lines().isEmpty());
        QCOMPARE(WindowProbe::hub(w).page().lastMs(), 0);
    }

    // The heard log keeps its newest line in sight, until the operator scrolls up to read.
    void heardLogFollowsTheNewest()
    {
        CaptionWindow w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPlainTextEdit* log = WindowProbe::controls(w).heardLog;
        QScrollBar* bar = log->verticalScrollBar();
        for (int k = 0; k < 60; ++k)
            WindowProbe::run(w).heard(u("Frase número %1.").arg(k));
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // The health lines of a run take height from the log: its newest line stays in sight.
        log->setMaximumHeight(log->height() / 2);
        QTRY_VERIFY(log->height() <= log->maximumHeight());
        QTRY_COMPARE(bar->value(), bar->maximum());
        bar->setValue(0); // the operator reads back
        WindowProbe::run(w).heard(u("Otra frase."));
        QCOMPARE(bar->value(), 0);
        bar->setValue(bar->maximum()); // and returns to the end
        for (int k = 0; k < 5; ++k)
            WindowProbe::run(w).heard(u("Más."));
        QCOMPARE(bar->value(), bar->maximum());
    }

    void hallScreens()
    {
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).monitor->count(), 2);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 1); // the second monitor when none is stored
        // In the operator's words: no connector names, and the window's own screen says so.
        QCOMPARE(WindowProbe::controls(w).monitor->itemText(0), u("1 · 1920×1080 · principal (esta pantalla)"));
        QCOMPARE(WindowProbe::controls(w).monitor->currentText(), u("2 · 1280×720 · a la derecha"));
        QTest::mouseClick(WindowProbe::controls(w).screensBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).hall->isVisible());
        QTRY_VERIFY(WindowProbe::controls(w).hall->isFullScreen());
        QCOMPARE(WindowProbe::controls(w).hall->screen()->name(), u("Proyector"));
        QCOMPARE(WindowProbe::controls(w).screensBtn->text(), u("Apagar pantallas de sala"));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 u("Pantallas de sala encendidas en el monitor 2 · 1280×720 · a la derecha. Esc o doble clic en esa "
                   "ventana las apaga."));
        QCOMPARE(appSettings().value(QStringLiteral("display")).toString(), u("2 · 1280×720 · a la derecha"));
        QCOMPARE(WindowProbe::controls(w).hall->exitHint(), QString()); // never on a real second screen
        WindowProbe::controls(w).monitor->setCurrentIndex(0);
        QTest::mouseClick(WindowProbe::controls(w).screensBtn,
                          Qt::LeftButton); // off, whichever monitor is selected now
        QVERIFY(!WindowProbe::controls(w).hall->isVisible());
        QCOMPARE(WindowProbe::controls(w).screensBtn->text(), u("Encender pantallas de sala"));

        // Over the operator's own screen the black hall itself says how to leave it.
        WindowProbe::controls(w).monitor->setCurrentIndex(0);
        QTest::mouseClick(WindowProbe::controls(w).screensBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).hall->isVisible());
        QCOMPARE(WindowProbe::controls(w).hall->exitHint(),
                 u("Esc, F o doble clic: apagar la pantalla de sala y volver a Lumora"));
        auto* hint = WindowProbe::controls(w).hall->findChild<QLabel*>(u("exitHint"));
        QVERIFY(hint && WindowProbe::controls(w).hall->rect().contains(hint->geometry()));
        QTest::keyClick(WindowProbe::controls(w).hall, Qt::Key_F);
        QVERIFY(!WindowProbe::controls(w).hall->isVisible());

        WindowProbe::controls(w).monitor->setCurrentIndex(1);
        QTest::mouseClick(WindowProbe::controls(w).screensBtn, Qt::LeftButton);
        QCOMPARE(WindowProbe::controls(w).hall->exitHint(), QString());
        QTest::keyClick(WindowProbe::controls(w).hall, Qt::Key_Escape);
        QVERIFY(!WindowProbe::controls(w).hall->isVisible());
        QCOMPARE(WindowProbe::controls(w).screensBtn->text(), u("Encender pantallas de sala"));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 u("Pantallas de sala apagadas.")); // no longer "encendidas"
        const QStringList log = logLines();         // and the glyph cache's holdings are in the technical log
        QVERIFY(
            std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith(u("Caché de letras: ")); }));

        WindowProbe::controls(w).monitor->addItem(u("Desconectado · 800×600"));
        WindowProbe::controls(w).monitor->setCurrentIndex(2);
        QTest::mouseClick(WindowProbe::controls(w).screensBtn, Qt::LeftButton);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Elige el monitor de las pantallas de sala"));
        QVERIFY(!WindowProbe::controls(w).hall->isVisible());

        // A stored monitor is selected again after a refresh, also as an earlier version stored it.
        appSettings().setValue(QStringLiteral("display"), u("1 · 1920×1080 · principal"));
        WindowProbe::refreshDisplays(w);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 0);
        appSettings().setValue(QStringLiteral("display"), u("2 · Proyector · 1280×720 · a la derecha"));
        WindowProbe::refreshDisplays(w);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 1);
        appSettings().setValue(QStringLiteral("display"), u("1 · Operador · 1920×1080 · principal"));
        WindowProbe::refreshDisplays(w);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 0);
        appSettings().setValue(QStringLiteral("display"), u("Proyector · 1280×720"));
        WindowProbe::refreshDisplays(w);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 1);
    }

    // What changes during a run repaints itself alone: nothing of the panels or the window under it.
    void runningWidgetsRepaintAlone_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a sentence heard") << u("heard");
        QTest::newRow("a caption's delay") << u("caption");
        QTest::newRow("the text being heard") << u("partial");
        QTest::newRow("the health line") << u("health");
        QTest::newRow("the status line") << u("status");
    }
    void runningWidgetsRepaintAlone()
    {
        QFETCH(QString, change);
        CaptionWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const WindowProbe::Controls ui = WindowProbe::controls(w);
        for (int k = 0; k < 30; ++k) // the log's scroll bar shows
            WindowProbe::run(w).heard(u("Frase número %1.").arg(k));
        QWidget* const changed = change == u("heard")     ? ui.heardLog->viewport()
                                 : change == u("caption") ? ui.delayLabel
                                 : change == u("partial") ? static_cast<QWidget*>(ui.partialLabel)
                                 : change == u("health")  ? ui.healthLabel
                                                          : ui.statusLabel;
        PaintCounter own;
        PaintCounter under;
        changed->installEventFilter(&own);
        for (QWidget* outer = changed->parentWidget(); outer; outer = outer->parentWidget())
            outer->installEventFilter(&under);
        QTest::qWait(50);
        own.paints = under.paints = 0;
        if (change == u("heard"))
            WindowProbe::run(w).heard(u("Otra frase."));
        else if (change == u("caption"))
            hallCaption(w, u("God is good."), 1.2);
        else if (change == u("partial"))
            WindowProbe::run(w).preview(u("Dios es"));
        else if (change == u("health"))
            ui.healthLabel->setText(u("Conectado"));
        else
            w.notify(u("Traducción reanudada."));
        QTRY_VERIFY(own.paints > 0);
        QTest::qWait(50);
        QCOMPARE(under.paints, 0);
    }

    // The hall full screen over the operator's own monitor covers the window: meanwhile the window paints
    // nothing as the meter, the preview, the heard text and the status line change, while the hall paints each
    // caption at once. Each way the window is seen again, it shows all of them as they are by then.
    void hallOverTheDesk_data()
    {
        QTest::addColumn<QString>("seen");
        QTest::newRow("the hall turned off") << u("escape");
        QTest::newRow("the window brought to the front") << u("activate");
        QTest::newRow("the window moved to the other monitor") << u("move");
        QTest::newRow("the window exposed") << u("expose");
    }
    void hallOverTheDesk()
    {
        QFETCH(QString, seen);
        CaptionWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const WindowProbe::Controls ui = WindowProbe::controls(w);
        PaintCounter desk;
        PaintCounter hall;
        for (QWidget* widget : std::initializer_list<QWidget*>{ui.levelBar, ui.preview, ui.statusLabel, ui.delayLabel,
                                                               ui.heardLog->viewport()})
            widget->installEventFilter(&desk);
        ui.hall->installEventFilter(&hall);
        // On the other monitor the hall covers nothing: the window goes on painting.
        ui.monitor->setCurrentIndex(1);
        WindowProbe::showScreens(w);
        desk.paints = 0;
        ui.levelBar->setLevel(40, SessionControls::meterColour(0.1));
        QTRY_VERIFY(desk.paints > 0);
        WindowProbe::showScreens(w);

        ui.monitor->setCurrentIndex(0);
        WindowProbe::showScreens(w);
        QVERIFY(QTest::qWaitForWindowExposed(ui.hall));
        QTest::qWait(50);
        desk.paints = hall.paints = 0;
        ui.levelBar->setLevel(95, SessionControls::meterColour(0.9));
        hallCaption(w, u("God is good."), 1.2);
        QTRY_VERIFY(hall.paints > 0);
        WindowProbe::run(w).heard(u("Dios es bueno."));
        w.notify(u("Traducción reanudada."));
        QTest::qWait(100);
        QCOMPARE(desk.paints, 0);

        if (seen == u("escape")) {
            QTest::keyClick(ui.hall, Qt::Key_Escape);
        } else if (seen == u("activate")) {
            // As the platform tells it when the window manager activates a window (the offscreen platform
            // activates no widget of its own).
            QApplication::setActiveWindow(ui.hall);
            QTest::qWait(50);
            QCOMPARE(desk.paints, 0); // the hall in front again still covers the window
            QApplication::setActiveWindow(&w);
        } else if (seen == u("move")) {
            w.move(QGuiApplication::screens().at(1)->geometry().topLeft());
        } else {
            QExposeEvent exposed(QRegion(QRect(QPoint(), w.size())));
            QCoreApplication::sendEvent(w.windowHandle(), &exposed);
        }
        // What the window's screen shows of each widget is that widget as it is now.
        const auto onScreen = [&w](QWidget* widget) {
            const QImage window = w.screen()->grabWindow(w.winId()).toImage();
            return window.copy(QRect(widget->mapTo(&w, QPoint()), widget->size()))
                .convertToFormat(QImage::Format_RGB32);
        };
        for (QWidget* widget : std::initializer_list<QWidget*>{ui.levelBar, ui.statusLabel, ui.delayLabel, ui.preview})
            QTRY_COMPARE(onScreen(widget), widget->grab().toImage().convertToFormat(QImage::Format_RGB32));
        QCOMPARE(ui.levelBar->level(), 95);
        QCOMPARE(ui.statusLabel->text(),
                 seen == u("escape") ? u("Pantallas de sala apagadas.") : u("Traducción reanudada."));
        QCOMPARE(ui.delayLabel->text(), u("Retraso: 1.2 s después de la frase"));
        ui.hall->hide();
    }

    // At 1366 x 768 the style window leaves the preview in sight, its second-language list leaves out the
    // hall's own language, and the samples fill both halves of a hall in two languages.
    void styleWindowBesideThePreview()
    {
        CaptionWindow w;
        w.resize(1366, 719);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QPushButton*>(u("styleButton"))->click();
        auto* editor = WindowProbe::controls(w).styleEditor;
        QTRY_VERIFY(editor->window()->isVisible());
        QWidget* preview = WindowProbe::controls(w).preview;
        const QRect previewArea(preview->mapToGlobal(QPoint(0, 0)), preview->size());
        QVERIFY2(!editor->window()->frameGeometry().intersects(previewArea),
                 qPrintable(u("%1,%2 %3x%4")
                                .arg(editor->window()->x())
                                .arg(editor->window()->y())
                                .arg(editor->window()->width())
                                .arg(editor->window()->height())));
        auto* second = editor->findChild<QComboBox*>(u("secondLanguage"));
        auto* rows = qobject_cast<QListView*>(second->view());
        QVERIFY(rows->isRowHidden(second->findData(u("English"))));
        QVERIFY(!rows->isRowHidden(second->findData(u("Portuguese"))));
        second->setCurrentIndex(second->findData(u("Portuguese")));
        Q_EMIT second->activated(second->currentIndex());
        editor->findChild<QPushButton*>(u("samples"))->click();
        QCOMPARE(WindowProbe::hub(w).page().lines().size(), 1);
        QCOMPARE(WindowProbe::hub(w).page().secondLanguageLines().size(), 1);
    }

    void styleEditor()
    {
        CaptionWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
        settings.sync();
        QVERIFY(!settings.childGroups().contains(u("caption"))); // building the panel saved nothing
        PaintCounter counter;
        WindowProbe::controls(w).preview->installEventFilter(&counter);

        auto* size = w.findChild<QSpinBox*>(u("size"));
        QCOMPARE(size->value(), 64);
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty()) {
            QPushButton* editor = w.findChild<QPushButton*>(u("styleButton"));
            editor->click();
            QWidget* window = WindowProbe::controls(w).styleEditor->window();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QDir().mkpath(artifacts);
            window->grab().save(artifacts + u("/style-editor-es.png"));
            window->hide();
        }
        size->setValue(65);
        QCOMPARE(WindowProbe::style(w).size, 65);
        appSettings().sync();
        settings.sync();
        settings.beginGroup(u("caption"));
        QCOMPARE(settings.childKeys().size(), 18);
        QCOMPARE(settings.value(u("size")).toInt(), 65);
        settings.endGroup();
        QTRY_VERIFY(counter.paints > 0);

        QTest::qWait(50);
        counter.paints = 0;
        w.findChild<QSpinBox*>(u("clear"))->setValue(5);
        QCOMPARE(WindowProbe::style(w).clear, 5);
        QTest::qWait(50);
        QCOMPARE(counter.paints, 0); // stored, nothing repainted

        auto* box = w.findChild<QPushButton*>(u("boxColour"));
        QCOMPARE(box->text(), u("Sin color"));
        QCOMPARE(box->styleSheet(), u("background:#000000;color:#fff;min-width:70px;"));
        auto* text = w.findChild<QPushButton*>(u("textColour"));
        bool alphaOffered = true;
        WindowProbe::controls(w).styleEditor->askForColour = [&](const QColor&, bool alpha) {
            alphaOffered = alpha;
            return QColor(Qt::white);
        };
        text->click();
        QVERIFY(!alphaOffered);
        QCOMPARE(text->text(), u("#ffffff"));
        QCOMPARE(text->styleSheet(), u("background:#ffffff;color:#000;min-width:70px;"));
        WindowProbe::controls(w).styleEditor->askForColour = [&](const QColor&, bool alpha) {
            alphaOffered = alpha;
            return QColor(); // cancelled
        };
        const QColor before = WindowProbe::style(w).box;
        box->click();
        QVERIFY(alphaOffered);
        QCOMPARE(WindowProbe::style(w).box, before);
        QCOMPARE(box->text(), u("Sin color"));

        auto* samples = w.findChild<QPushButton*>(u("samples"));
        WindowProbe::controls(w).targetBox->setCurrentText(u("spanish"));
        samples->click();
        QCOMPARE(WindowProbe::hub(w).page().lines(),
                 QStringList{u("Buscar a Dios significa acercarse a Él continuamente.")});
        w.findChild<QPushButton*>(u("clearScreens"))->click();
        QVERIFY(WindowProbe::hub(w).page().lines().isEmpty() && WindowProbe::hub(w).page().lastMs() == 0);
        WindowProbe::controls(w).targetBox->setCurrentText(u("Haitian Creole"));
        for (int i = 0; i < 4; ++i)
            samples->click();
        QCOMPARE(WindowProbe::hub(w).page().lines(),
                 (QStringList{u("To seek God means to draw near to Him continually."),
                              u("Not just when we are in trouble, brothers and sisters."),
                              u("We must seek the Lord at all times."),
                              u("To seek God means to draw near to Him continually.")}));

        auto* picture = w.findChild<QPushButton*>(u("picture"));
        QCOMPARE(picture->text(), u("Elegir imagen de fondo..."));
        WindowProbe::controls(w).styleEditor->askForPicture = [] { return u("/imagenes/cruz.png"); };
        picture->click();
        QCOMPARE(WindowProbe::style(w).image, u("/imagenes/cruz.png"));
        QVERIFY(WindowProbe::controls(w).statusLabel->text().startsWith(
            u("No se pudo abrir la imagen de fondo: cruz.png (")));
        QCOMPARE(picture->text(), u("cruz.png"));
        w.findChild<QPushButton*>(u("noPicture"))->click();
        QCOMPARE(WindowProbe::style(w).image, QString());
        QCOMPARE(picture->text(), u("Elegir imagen de fondo..."));
        w.findChild<QSlider*>(u("opacity"))->setValue(40);
        QCOMPARE(WindowProbe::style(w).image_opacity, 40);
    }

    void storedClearOutsideTheBox()
    {
        QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
        settings.setValue(u("caption/clear"), 2);
        settings.sync();
        CaptionWindow w;
        QCOMPARE(w.findChild<QSpinBox*>(u("clear"))->value(), 5);
        QCOMPARE(WindowProbe::style(w).clear, 5); // brought into the box's range; the file keeps what it had
        QCOMPARE(settings.value(u("caption/clear")).toInt(), 2);
    }
};

QTEST_MAIN(TestWindowPreview)
#include "TestWindowPreview.moc"
