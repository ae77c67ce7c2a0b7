#include "app/Startup.h"
#include "listeners/JoinCode.h"
#include "log/Log.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "records/Transcripts.h"
#include "tests/support/NatsCluster.h"
#include "tests/support/Phone.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "ui/CaptionWindow.h"
#include "ui/CorrectionsPanel.h"
#include "ui/LanguageChips.h"
#include "ui/ListenerPanel.h"
#include "ui/ServiceCheck.h"
#include "ui/SessionControls.h"
#include "ui/StyleEditor.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

using namespace lumora;
using namespace lumora::test;

namespace {

// The settings the window reads and writes (QSettings objects of one process share their data).
QSettings appSettings()
{
    return QSettings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
}

QStringList logLines()
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.isEmpty())
            lines.append(line.mid(25));
    return lines;
}

bool pactl(const QStringList& args, QString* out = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), args);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A caption of the hall's language, as the engine releases it.
void hallCaption(CaptionWindow& w, const QString& text, double delay)
{
    static int sentence = 0;
    WindowProbe::engine(w)->caption(
        {LiveEngine::languagesOf(WindowProbe::engine(w)->options()).front(), sentence++, text, delay});
}

// The settings file as it is on the disk, where the glossary is kept.
QByteArray settingsOnDisk()
{
    QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window on screen, a run started with its button against the local service, these sentences heard and
// each caption on the hall.
void runOnScreen(CaptionWindow& w, std::initializer_list<const char*> said)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
    QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
    for (const char* sentence : said)
        WindowProbe::engine(w)->onSegment(u(sentence));
    QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().size(), qsizetype(said.size()), 5000);
}

// The corrections window opened with its button, on screen and active.
CorrectionsPanel& openCorrections(CaptionWindow& w)
{
    QTest::mouseClick(w.findChild<QPushButton*>(u("corrections")), Qt::LeftButton);
    CorrectionsPanel& panel = *WindowProbe::corrections(w);
    if (!QTest::qWaitForWindowActive(panel.window()))
        qWarning("the corrections window is not active");
    return panel;
}

void clickCell(QTableWidget& list, int row, int column)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row, column)).center());
}

// A double click on a cell, as the operator opens it for editing: its editor with the focus, or null.
QWidget* openCell(QTableWidget& list, int row, int column)
{
    clickCell(list, row, column);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row, column)).center());
    QTest::qWait(50);
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

} // namespace

// The operator window under the offscreen platform with two monitors ("Operador" and "Proyector").
class TestWindow : public QObject {
    Q_OBJECT

    qint64 nowMs = 0;
    bool manualClock = false;

    void settingsFor(const QString& apiHost)
    {
        QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
        settings.clear();
        // Never the real service: a closed local port unless a test starts the local one.
        settings.setValue(QStringLiteral("api_host"), apiHost);
        settings.setValue(QStringLiteral("api_ca"), fixture("tls/ca.pem"));
    }

    // The local service, refusing every French translation, and the settings pointing at it.
    bool frenchAlwaysFails(Service& service)
    {
        if (!service.start(u("server")) ||
            !service.run(cmd("set", {{u("languages"), QJsonObject{{u("French"), QJsonObject{{u("fail"), 1.0}}}}}})))
            return false;
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VeloraArvel"));
        QCoreApplication::setApplicationName(QStringLiteral("NorvaSuite"));
        gst_init(nullptr, nullptr);
        lumora::Clock::setForTesting([this] { return manualClock ? nowMs : QDateTime::currentMSecsSinceEpoch(); });
        QCOMPARE(QGuiApplication::screens().size(), 2);
        qApp->setStyleSheet(styleSheet()); // the program's own look, as the operator sees it
    }

    void init()
    {
        // Another test (the whole program's) may have left a key in the harness' keyring.
        if (qEnvironmentVariableIsSet("LUMORA_TEST_KEYRING"))
            lumora::platform::writeCredential(u("NorvaSuite/openai"), QByteArray());
        settingsFor(QStringLiteral("127.0.0.1:9"));
        QFile::remove(logPath());
        lumora::i18n::setLanguage(QStringLiteral("es"));
        manualClock = false;
    }

    void firstStart()
    {
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).speaksBox->currentText(), u("Español"));
        QCOMPARE(WindowProbe::controls(w).speaksBox->currentData().toString(), u("es"));
        QCOMPARE(
            WindowProbe::controls(w).speaksBox->itemData(WindowProbe::controls(w).speaksBox->count() - 1).toString(),
            QString());
        QCOMPARE(WindowProbe::controls(w).targetBox->currentText(), u("Inglés")); // shown in the interface language
        QCOMPARE(WindowProbe::controls(w).targetBox->currentData().toString(), u("English")); // as the model is told
        QCOMPARE(WindowProbe::controls(w).modeBox->currentText(), u("Calidad · frases completas (recomendado)"));
        QCOMPARE(WindowProbe::controls(w).modeBox->currentData().toInt(), 1);
        QVERIFY(!WindowProbe::controls(w).farFieldBox->isChecked());
        QVERIFY(WindowProbe::controls(w).keyEdit->text().isEmpty());
        QCOMPARE(WindowProbe::controls(w).keyEdit->placeholderText(),
                 u("Clave de OpenAI · se guarda cifrada en este equipo"));
        QCOMPARE(w.windowTitle(), u("Lumora · Traducción en vivo · Velora Arvel"));
        QCOMPARE(WindowProbe::controls(w).startBtn->objectName(), u("take"));
        QCOMPARE(WindowProbe::controls(w).delayLabel->text(), u("Retraso: —"));
    }

    void storedChoices()
    {
        QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
        settings.setValue(QStringLiteral("speaks"), u("xx"));
        settings.setValue(QStringLiteral("target"), u("Klingon"));
        settings.setValue(QStringLiteral("mode"), 2);
        settings.setValue(QStringLiteral("far_field"), true);
        settings.sync();
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).speaksBox->currentText(), u("Español"));
        QCOMPARE(WindowProbe::controls(w).targetBox->currentText(), u("Klingon"));
        // A typed language is taken as typed, and the operator is told so; one of the list is not remarked on.
        QLineEdit* typed = WindowProbe::controls(w).targetBox->lineEdit();
        typed->setText(u("Tok Pisin"));
        Q_EMIT typed->editingFinished();
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 u("Se traducirá a «Tok Pisin», tal como está escrito (no está en la lista)."));
        WindowProbe::controls(w).statusLabel->clear();
        typed->setText(u("francés"));
        Q_EMIT typed->editingFinished();
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), QString());
        QCOMPARE(WindowProbe::controls(w).modeBox->currentText(), u("Frases largas"));
        QVERIFY(WindowProbe::controls(w).farFieldBox->isChecked());
    }

    void englishTexts()
    {
        lumora::i18n::setLanguage(QStringLiteral("en"));
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).startBtn->text(), u("Start translation"));
        QCOMPARE(WindowProbe::controls(w).speaksBox->currentText(), u("Spanish"));
        QCOMPARE(WindowProbe::controls(w).speaksBox->currentData().toString(), u("es"));
    }

    // A laptop's 1280 x 720: the window's minimum fits, the status line and the start button stay inside it,
    // and a long file name is cut with its whole text in the tooltip instead of widening the window.
    void fitsALaptop_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("spanish 1280x720") << u("es") << QSize(1280, 720);
        QTest::newRow("english 1280x720") << u("en") << QSize(1280, 720);
        // Maximized by a window manager at 1280 x 720 and 1366 x 768 with a title bar and a taskbar.
        QTest::newRow("spanish 1280x720, title bar and taskbar") << u("es") << QSize(1280, 671);
        QTest::newRow("english 1280x720, title bar and taskbar") << u("en") << QSize(1280, 671);
        QTest::newRow("spanish 1366x768, title bar and taskbar") << u("es") << QSize(1366, 719);
        QTest::newRow("english 1366x768, title bar and taskbar") << u("en") << QSize(1366, 719);
        QTest::newRow("spanish 1366x768") << u("es") << QSize(1366, 768);
        QTest::newRow("english 1366x768") << u("en") << QSize(1366, 768);
        QTest::newRow("spanish 1920x1080") << u("es") << QSize(1920, 1080);
        QTest::newRow("english 1920x1080") << u("en") << QSize(1920, 1080);
        QTest::newRow("spanish 2560x1440") << u("es") << QSize(2560, 1440);
    }
    void fitsALaptop()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        lumora::i18n::setLanguage(language);
        const auto spanish = qScopeGuard([] { lumora::i18n::setLanguage(QStringLiteral("es")); });
        QTemporaryDir dir;
        const QString longName =
            dir.filePath(u("grabación del ensayo del domingo por la mañana con el coro y la predicación completa.wav"));
        QVERIFY(QFile::copy(fixture("tone-2s.wav"), longName));
        // Three further languages, as a church with several would have, and the phones on.
        appSettings().setValue(u("also_translate"), QStringList{u("Portuguese"), u("Korean"), u("Original")});
        appSettings().setValue(u("listeners_on"), true);
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        appSettings().setValue(u("listeners_port"), freePort());
        appSettings().setValue(u("checklist_done"), true); // by a Sunday the first start's steps are done
        CaptionWindow w;
        QCOMPARE(w.size(), QSize(1280, 860)); // the screen here has room for it
        QVERIFY2(w.minimumSizeHint().width() <= 1280 && w.minimumSizeHint().height() <= 720,
                 qPrintable(u("%1x%2").arg(w.minimumSizeHint().width()).arg(w.minimumSizeHint().height())));
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.askForFile = [&] { return longName; }; // NOLINT(performance-no-automatic-move): a capture is never moved
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        WindowProbe::engine(w)->level(AudioLevel::Silent);
        QApplication::processEvents();
        QCOMPARE(w.size(), size);
        QVERIFY(WindowProbe::controls(w).fileBtn->text().contains(QFileInfo(longName).fileName()));
        if (size.width() <= 1280)
            QCOMPARE(WindowProbe::controls(w).fileBtn->toolTip(), WindowProbe::controls(w).fileBtn->text());
        // During a run the text being heard and three lines of health take their room too.
        const auto& run = WindowProbe::controls(w);
        run.partialLabel->setText(u("Escuchando: Mas tenga vida eterna."));
        run.delayLabel->setText(u("Retraso: 1.0 s después de la frase"));
        run.healthLabel->setText(
            u("Conectado · último subtítulo: 1.0 s\nInglés 1.0 s · Portugués 1.0 s · Coreano 1.0 s · "
              "Original 1.0 s\nTeléfonos: 0"));
        run.healthLabel->setMinimumHeight(run.healthLabel->fontMetrics().lineSpacing() * 3 + 4);
        QApplication::processEvents();
        // Everything the service needs is in sight at once, the banner up: nothing scrolls.
        QVERIFY(!WindowProbe::controls(w).banner->isHidden());
        auto* panels = w.findChild<QScrollArea*>();
        QVERIFY(panels);
        QCOMPARE(panels->verticalScrollBar()->maximum(), 0);
        const auto& c = WindowProbe::controls(w);
        for (QWidget* visible :
             std::initializer_list<QWidget*>{c.statusLabel, c.startBtn, c.preview, c.pauseBtn, c.blankBtn, c.screensBtn,
                                             c.monitor, w.findChild<QPushButton*>(u("clearHall")),
                                             w.findChild<QPushButton*>(u("larger")), c.phones->codeImage()}) {
            const QRect place(visible->mapTo(&w, QPoint(0, 0)), visible->size());
            QVERIFY2(visible->isVisible() && w.rect().contains(place), visible->metaObject()->className());
        }
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty()) {
            QDir().mkpath(artifacts);
            w.grab().save(artifacts + u("/window-%1-%2x%3.png").arg(language).arg(size.width()).arg(size.height()));
        }
    }

    void meter_data()
    {
        QTest::addColumn<double>("peak");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("colour");
        QTest::newRow("full scale") << 1.0 << 100 << "#d94b4b";
        QTest::newRow("half") << 0.5 << 89 << "#e0b63a";
        QTest::newRow("a tenth") << 0.1 << 66 << "#3fbf6e";
        QTest::newRow("-60 dB") << 0.001 << 0 << "#3fbf6e";
        QTest::newRow("below") << 0.0001 << 0 << "#3fbf6e";
        QTest::newRow("silence") << 0.0 << 0 << "#3fbf6e";
        QTest::newRow("above full scale") << 1.5 << 100 << "#d94b4b";
    }
    void meter()
    {
        QFETCH(double, peak);
        QFETCH(QString, colour);
        QTEST(SessionControls::meterValue(peak), "value");
        QCOMPARE(SessionControls::meterColour(peak).name(), colour);
    }

    // A failing button shows the translated message once and leaves the window as it was.
    void errorsReachTheStatusLine()
    {
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse.sock"); // no audio service, so no devices
        {
            CaptionWindow w;
            QCOMPARE(WindowProbe::controls(w).deviceBox->count(), 0);
            QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                     u("No se encontró ningún micrófono o entrada de audio."));
            QFile::remove(logPath());
            QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
            QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Elige la entrada de audio del predicador"));
            QCOMPARE(WindowProbe::controls(w).startBtn->text(), u("Iniciar traducción"));
            QCOMPARE(logLines(), QStringList{u("UI: Elige la entrada de audio del predicador")});
            QVERIFY(!WindowProbe::engine(w)->isRunning());
        }
        {
            lumora::i18n::setLanguage(QStringLiteral("en"));
            CaptionWindow w;
            QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
            QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Choose the preacher's audio input"));
        }
        qputenv("PULSE_SERVER", saved);
    }

    void captionsAndFeedback()
    {
        CaptionWindow w;
        WindowProbe::engine(w)->heard(u("Dios es bueno."));
        QVERIFY(WindowProbe::controls(w).heardLog->toPlainText().contains(
            QRegularExpression(u("^\\d\\d:\\d\\d:\\d\\d  Dios es bueno\\.$"))));
        WindowProbe::engine(w)->preview(u("y luego"));
        QCOMPARE(WindowProbe::controls(w).partialLabel->text(), u("Escuchando: y luego"));
        WindowProbe::engine(w)->preview(QString());
        QCOMPARE(WindowProbe::controls(w).partialLabel->text(), QString());
        hallCaption(w, u("God is good."), 2.0);
        QCOMPARE(WindowProbe::controls(w).delayLabel->text(), u("Retraso: 2.0 s después de la frase"));
        QCOMPARE(WindowProbe::hub(w).page().lines(), QStringList{u("God is good.")});
        hallCaption(w, u("Amen."), 0.0);
        QCOMPARE(WindowProbe::controls(w).delayLabel->text(), u("Retraso: 0.0 s después de la frase"));
        WindowProbe::engine(w)->level(lumora::AudioLevel::Silent);
        QCOMPARE(WindowProbe::controls(w).levelWarning->text(), u("Sin señal: revisa el micrófono o el cable"));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Sin señal: revisa el micrófono o el cable"));
        WindowProbe::engine(w)->level(lumora::AudioLevel::Saturated);
        QCOMPARE(WindowProbe::controls(w).levelWarning->text(), u("Saturado: baja la ganancia en la consola"));
        WindowProbe::engine(w)->level(lumora::AudioLevel::Low);
        QCOMPARE(WindowProbe::controls(w).levelWarning->text(),
                 u("Nivel bajo: acerca el micrófono o sube la ganancia"));
        WindowProbe::engine(w)->level(lumora::AudioLevel::Normal);
        QCOMPARE(WindowProbe::controls(w).levelWarning->text(), QString());
        QCOMPARE(WindowProbe::controls(w).levelWarning->styleSheet(), QString());
        WindowProbe::engine(w)->status({Status::Connecting});
        WindowProbe::engine(w)->logLine(u("Sesión lista: gpt-live-transcribe"));
        const QStringList log = logLines();
        QVERIFY(log.contains(u("Oído: Dios es bueno.")));
        QVERIFY(log.contains(u("Subtítulo (2.0 s): God is good.")));
        QVERIFY(log.contains(u("UI: Conectando con OpenAI...")));
        QVERIFY(log.contains(u("IA: Sesión lista: gpt-live-transcribe")));
    }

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
        QTest::keyClick(&w, Qt::Key_F5);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(WindowProbe::controls(w).statusLabel->text()));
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
            << u("El servicio rechazó la API key. Revisa la clave con «Probar clave» o pide una nueva a quien "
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
        QTest::newRow("key refused") << u("server") << u("refuse") << false << u("El servicio rechazó la API key.");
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

    // Further languages chosen as chips and kept; a run translates into each, the hall shows the second
    // language in its half, a language's fault is named in the status line, and the health line names each.
    void severalLanguages()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(frenchAlwaysFails(service));
        {
            CaptionWindow w;
            LanguageChips* chips = WindowProbe::controls(w).alsoTranslate;
            QComboBox* adder = chips->adder();
            const auto choose = [&](const QString& shown) {
                const int index = adder->findText(shown);
                QVERIFY(index >= 0);
                adder->setCurrentIndex(index);
                Q_EMIT adder->activated(index);
            };
            choose(u("Portugués"));
            choose(u("Original (sin traducir)"));
            adder->lineEdit()->setText(u("Klingon"));
            QTest::keyClick(adder->lineEdit(), Qt::Key_Return);
            QCOMPARE(adder->findText(u("Portugués")), -1); // a chosen language leaves the list
            adder->lineEdit()->setText(u("portugues"));    // typed again: nothing changes
            QTest::keyClick(adder->lineEdit(), Qt::Key_Return);
            QCOMPARE(chips->message(), u("Ya se traduce a «Portugués»."));
            QCOMPARE(chips->languages(), (QStringList{u("Portuguese"), u("Original"), u("Klingon")}));
            QCOMPARE(appSettings().value(u("also_translate")).toStringList(), chips->languages());
            const auto chipOf = [&](const QString& shown) -> QPushButton* {
                for (QPushButton* chip : chips->findChildren<QPushButton*>(u("languageChip")))
                    if (chip->isVisible() || !chip->isHidden())
                        if (chip->text().startsWith(shown))
                            return chip;
                return nullptr;
            };
            QVERIFY(chipOf(u("Original")));
            QTest::mouseClick(chipOf(u("Klingon")), Qt::LeftButton);
            QApplication::processEvents();
            QCOMPARE(chips->languages(), (QStringList{u("Portuguese"), u("Original")}));
            for (const char* more : {"Francés", "Coreano", "Chino", "Árabe", "Alemán", "Italiano", "Ruso"})
                choose(u(more));
            QCOMPARE(chips->languages().size(), 9);
            choose(u("Japonés"));
            QCOMPARE(chips->languages().size(), 9);
            QCOMPARE(chips->message(), u("Ya hay diez idiomas: quita uno para añadir otro."));
            chips->setLanguages({u("Portuguese"), u("French")});
            appSettings().setValue(u("also_translate"), chips->languages());
        }
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).alsoTranslate->languages(), (QStringList{u("Portuguese"), u("French")}));
        auto* second = w.findChild<QComboBox*>(u("secondLanguage"));
        second->setCurrentIndex(second->findText(u("Original (sin traducir)")));
        Q_EMIT second->activated(second->currentIndex());
        QCOMPARE(WindowProbe::style(w).second, u("Original"));
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        QCOMPARE(LiveEngine::languagesOf(WindowProbe::engine(w)->options()),
                 (QStringList{u("English"), u("Portuguese"), u("French"), u("Original")}));
        WindowProbe::engine(w)->onSegment(u("Dios es fiel en todo tiempo."));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines(),
                                  QStringList{u("EN: Dios es fiel en todo tiempo.")}, 5000);
        QCOMPARE(WindowProbe::hub(w).page().secondLanguageLines(), QStringList{u("Dios es fiel en todo tiempo.")});
        const auto portugueseLogged = [] {
            const QStringList log = logLines();
            return std::any_of(log.begin(), log.end(), [](const QString& l) {
                return l.contains(u("Subtítulo (Portuguese, ")) && l.endsWith(u("PO: Dios es fiel en todo tiempo."));
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(portugueseLogged(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::controls(w).statusLabel->text(),
                                  u("Francés: Traducción: error de red (HTTP 500); se sigue con la siguiente frase."),
                                  5000);
        WindowProbe::updateHealth(w);
        const QString health = WindowProbe::controls(w).healthLabel->text();
        static const QRegularExpression each(
            u("\\nInglés \\d+\\.\\d s · Portugués \\d+\\.\\d s · Francés — \\(1 omitidas\\) · Original \\d+\\.\\d s$"));
        QVERIFY2(each.match(health).hasMatch(), qPrintable(health));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty()) {
            for (const char* more : {"Su misericordia es para siempre.", "Abran sus Biblias en Juan capítulo tres."})
                WindowProbe::engine(w)->onSegment(u(more));
            QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().size(), 3, 5000);
            QDir().mkpath(artifacts);
            const QImage hall = CaptionView::picturePainted({WindowProbe::hub(w).page().lines(),
                                                             WindowProbe::hub(w).page().secondLanguageLines(),
                                                             QString(), WindowProbe::style(w), QSize(1920, 1080)});
            hall.save(artifacts + u("/hall-two-languages-1920x1080.png"));
        }
    }

    // The congregation's phones: a port already taken is said plainly; on a free one the window shows the
    // join address and its QR code, the invitation stands on the hall until the first caption, and phones
    // follow their language, the original among them, counted in the health line.
    void phones()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const quint16 port = taken.serverPort();
        appSettings().setValue(u("listeners_port"), port);
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        appSettings().setValue(u("also_translate"), QStringList{u("Portuguese")});
        CaptionWindow w;
        w.resize(1280, 800);
        w.show();
        ListenerPanel* phones = WindowProbe::controls(w).phones;
        QVERIFY(!phones->isOn()); // off until the operator turns it on
        phones->onBox()->click();
        QVERIFY(!phones->isOn());
        QVERIFY(!phones->onBox()->isChecked());
        QVERIFY(WindowProbe::controls(w).banner->isVisible());
        QVERIFY2(WindowProbe::controls(w).banner->text().contains(u("no se pudo abrir el puerto %1").arg(port)),
                 qPrintable(WindowProbe::controls(w).banner->text()));
        taken.close();
        phones->onBox()->click();
        QVERIFY(phones->isOn());
        QVERIFY(!WindowProbe::controls(w).banner->isVisible());
        QVERIFY(appSettings().value(u("listeners_on")).toBool());
        const QString join = u("http://127.0.0.1:%1/").arg(port);
        QCOMPARE(phones->joinAddress(), join);

        // The QR code as the operator sees it, read back from the window's picture.
        QApplication::processEvents();
        QTemporaryDir dir;
        const QString shot = dir.filePath(u("window.png"));
        QVERIFY(w.grab().save(shot));
        QCOMPARE(qrCodeIn(shot), join);

        QTest::mouseClick(phones->slideButton(), Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).hall->showsSlide());
        QVERIFY(WindowProbe::controls(w).preview->showsSlide());
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        const QString slide =
            artifacts.isEmpty() ? dir.filePath(u("slide.png")) : artifacts + u("/hall-join-slide.png");
        QDir().mkpath(QFileInfo(slide).path());
        QImage hall(1920, 1080, QImage::Format_RGB32);
        WindowProbe::controls(w).hall->resize(hall.size());
        WindowProbe::controls(w).hall->render(&hall);
        QVERIFY(hall.save(slide));
        QCOMPARE(qrCodeIn(slide), join);

        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        Phone portuguese(port);
        QVERIFY(portuguese.follow(u("Portuguese"), -1));
        Phone original(port);
        QVERIFY(original.follow(u("Original"), -1));
        QTRY_COMPARE(phones->listeners().listeners().value(u("Original")), 1);
        WindowProbe::engine(w)->onSegment(u("Dios es fiel en todo tiempo."));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines(),
                                  QStringList{u("EN: Dios es fiel en todo tiempo.")}, 5000);
        QVERIFY(!WindowProbe::controls(w).hall->showsSlide()); // the captions take its place
        QTRY_COMPARE_WITH_TIMEOUT(portuguese.texts, QStringList{u("PO: Dios es fiel en todo tiempo.")}, 5000);
        QCOMPARE(original.texts, QStringList{u("Dios es fiel en todo tiempo.")});
        WindowProbe::updateHealth(w);
        QVERIFY2(WindowProbe::controls(w).healthLabel->text().endsWith(u("\nTeléfonos: 2 (Original 1 · Portugués 1)")),
                 qPrintable(WindowProbe::controls(w).healthLabel->text()));
        QApplication::processEvents(); // the layout makes room for the longer health line
        if (!artifacts.isEmpty())
            w.grab().save(artifacts + u("/window-phones-1280x800.png"));
        QTest::mouseClick(phones->slideButton(), Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).hall->showsSlide());
        phones->onBox()->click(); // off: the phones are let go, and the invitation leaves the hall
        QVERIFY(!WindowProbe::controls(w).hall->showsSlide());
        QCOMPARE(phones->slideButton()->text(), u("Mostrar código en sala"));
        QTRY_COMPARE(portuguese.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!appSettings().value(u("listeners_on")).toBool());
    }

    // Phones left on come back at the next start; a port taken meanwhile is told in the banner then too.
    void phonesOnAtStart()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const quint16 port = taken.serverPort();
        appSettings().setValue(u("listeners_port"), port);
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        appSettings().setValue(u("listeners_on"), true);
        {
            CaptionWindow w;
            w.show();
            QTRY_VERIFY(WindowProbe::controls(w).banner->isVisible());
            QVERIFY(WindowProbe::controls(w).banner->text().contains(u("no se pudo abrir el puerto %1").arg(port)));
            QVERIFY(!WindowProbe::controls(w).phones->isOn());
        }
        taken.close();
        lumora::i18n::setLanguage(QStringLiteral("en"));
        const auto spanish = qScopeGuard([] { lumora::i18n::setLanguage(QStringLiteral("es")); });
        CaptionWindow w;
        QTRY_VERIFY(WindowProbe::controls(w).phones->isOn());
        QCOMPARE(WindowProbe::controls(w).phones->joinAddress(), u("http://127.0.0.1:%1/").arg(port));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty()) {
            w.resize(1920, 1080);
            w.show();
            QApplication::processEvents();
            QDir().mkpath(artifacts);
            w.grab().save(artifacts + u("/window-phones-en-1920x1080.png"));
        }
    }

    // A cluster that cannot be reached holds up nothing: the hall and the phones get their captions, and the
    // health line says how many wait for the internet.
    void clusterAway()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QTcpServer closed; // a port nobody answers on, once it is closed
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 nowhere = closed.serverPort();
        closed.close();
        appSettings().setValue(u("nats_servers"), u("tls://127.0.0.1:%1").arg(nowhere));
        const QString page = u("https://www.example.org/subtitulos/?nats=wss://nats.example.org:8443&user=listener");
        appSettings().setValue(u("nats_page"), page);
        CaptionWindow w;
        // With the phones here off, the page on the internet is the address to join at.
        QCOMPARE(WindowProbe::controls(w).phones->joinAddress(), page);
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        QElapsedTimer took;
        took.start();
        for (const char* said : {"Dios es fiel.", "Su misericordia es para siempre."})
            WindowProbe::engine(w)->onSegment(u(said));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().size(), 2, 5000);
        QVERIFY2(took.elapsed() < 2000, "the hall waited for the cluster");
        WindowProbe::updateHealth(w);
        // The run, its state, its two captions and two originals: six messages wait.
        QVERIFY2(WindowProbe::controls(w).healthLabel->text().endsWith(
                     u("Internet: sin conexión · 6 por enviar (salen en orden al volver)")),
                 qPrintable(WindowProbe::controls(w).healthLabel->text()));
    }

    // A cluster that refuses the password is told so in the health line, the banner and the log (once), with
    // what to mend: never with the promise of a cluster that comes back by itself.
    void clusterRefusesPassword_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("health");
        QTest::addColumn<QString>("banner");
        QTest::newRow("Spanish") << u("es")
                                 << u("Internet: usuario o contraseña rechazados · 2 por enviar (no salen hasta "
                                      "corregirlo)")
                                 << u("El clúster de internet rechazó el usuario «publisher» o su contraseña. "
                                      "Corrígelos en «Internet...» e inicia de nuevo la traducción.");
        QTest::newRow("English") << u("en")
                                 << u("Internet: user or password refused · 2 to send (they do not go out until it "
                                      "is fixed)")
                                 << u("The internet cluster refused the user «publisher» or its password. Correct "
                                      "them in «Internet...» and start the translation again.");
    }
    void clusterRefusesPassword()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        QFETCH(QString, health);
        QFETCH(QString, banner);
        NatsCluster cluster;
        QVERIFY(cluster.start());
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        appSettings().setValue(u("nats_servers"), cluster.urls().join(u(", ")));
        appSettings().setValue(u("nats_ca"), cluster.caFile());
        appSettings().setValue(u("nats_user"), u("publisher"));
        const QByteArray wrong = "not-the-password";
        QVERIFY(!lumora::platform::writeCredential(u("NorvaSuite/nats"), wrong));
        const auto forget = qScopeGuard([] { lumora::platform::writeCredential(u("NorvaSuite/nats"), QByteArray()); });
        lumora::i18n::setLanguage(language);
        CaptionWindow w;
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::controls(w).banner->text(), banner, 20000);
        QVERIFY(!WindowProbe::controls(w).banner->isHidden());
        QTest::qWait(3000); // several tries more
        WindowProbe::updateHealth(w);
        QVERIFY2(WindowProbe::controls(w).healthLabel->text().endsWith(health),
                 qPrintable(WindowProbe::controls(w).healthLabel->text()));
        const QStringList lines = logLines();
        QCOMPARE(lines.filter(u("Internet: el clúster rechaza el usuario o la contraseña")).size(), 1);
        QVERIFY(!lines.join(u("\n")).contains(QString::fromLatin1(wrong)));
    }

    // The corrections window as the operator uses it: a caption edited in the list (Enter commits it) is
    // replaced on the hall's page and offers its glossary line; the original edited is translated again;
    // Delete takes a sentence back; a typed sentence goes out like one heard, marked as typed; with the run
    // stopped, typing says why nothing went. In both of the window's languages.
    void correctionsWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Spanish") << u("es");
        QTest::newRow("English") << u("en");
    }
    void correctionsWindow()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        lumora::i18n::setLanguage(language);
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        CaptionWindow w;
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        for (const char* said : {"Dios es fiel.", "Cantamos Hosea al rey."})
            WindowProbe::engine(w)->onSegment(u(said));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().size(), 2, 5000);
        WindowProbe::correctionsWindow(w);
        CorrectionsPanel& panel = *WindowProbe::corrections(w);
        QTableWidget& list = *panel.table();
        QTRY_COMPARE(list.rowCount(), 2);
        QCOMPARE(list.item(1, 0)->text(), u("Cantamos Hosea al rey."));
        QCOMPARE(list.item(1, 1)->text(), u("EN: Cantamos Hosea al rey."));

        // Typed into the cell's editor and committed with Enter, as the operator does; the preview repaints.
        PaintCounter painted;
        WindowProbe::controls(w).preview->installEventFilter(&painted);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(100);
        painted.paints = 0;
        list.setCurrentCell(1, 1);
        list.editItem(list.item(1, 1));
        auto* editor = list.viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, u("EN: Cantamos Hosanna al rey."));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(WindowProbe::hub(w).page().lines().last(), u("EN: Cantamos Hosanna al rey."));
        QCOMPARE(panel.offeredLine(), u("después: Hosea = Hosanna"));
        QTRY_VERIFY(painted.paints > 0);
        QVERIFY(panel.glossaryButton()->isEnabled());
        panel.addToGlossary();
        QVERIFY(appSettings().value(u("glossary")).toString().endsWith(u("después: Hosea = Hosanna")));
        QVERIFY(!panel.glossaryButton()->isEnabled());
        // The original corrected: every language translated again, as a correction of its own.
        list.item(0, 0)->setText(u("Dios es bueno."));
        QTRY_COMPARE(WindowProbe::hub(w).page().lines().first(), u("EN: Dios es bueno."));
        QTRY_COMPARE(list.item(0, 1)->text(), u("EN: Dios es bueno."));
        // Delete on a row takes its sentence back, everywhere.
        list.setFocus();
        list.setCurrentCell(0, 0);
        QTest::keyClick(&list, Qt::Key_Delete);
        QTRY_COMPARE(WindowProbe::hub(w).page().lines(), QStringList{u("EN: Cantamos Hosanna al rey.")});
        QCOMPARE(list.rowCount(), 1);
        // A notice typed in the preacher's language.
        panel.typedField()->insert(u("El estacionamiento B está cerrado.")); // keyClicks types ASCII only
        QTest::keyClick(panel.typedField(), Qt::Key_Return);
        QVERIFY(panel.typedField()->text().isEmpty());
        QTRY_COMPARE(WindowProbe::hub(w).page().lines().last(), u("EN: El estacionamiento B está cerrado."));
        QVERIFY(WindowProbe::hub(w).told(2) && WindowProbe::hub(w).told(2)->typed);
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty()) {
            QDir().mkpath(artifacts);
            panel.window()->grab().save(artifacts + u("/corrections-%1.png").arg(language));
        }
        // Hidden and paused, the preview says so; the running Start button is a red Stop.
        const auto& c = WindowProbe::controls(w);
        QCOMPARE(c.startBtn->property("running").toBool(), true);
        c.blankBtn->click();
        c.pauseBtn->click();
        QVERIFY(c.previewMark->isVisible());
        QCOMPARE(c.previewMark->text(), Texts::tr("OCULTO EN LA SALA: la congregación no ve los subtítulos") + u("\n") +
                                            Texts::tr("EN PAUSA: no se envía audio al servicio"));
        QCOMPARE(WindowProbe::hub(w).state(), ServiceState::Hidden);
        c.blankBtn->click();
        QCOMPARE(WindowProbe::hub(w).state(), ServiceState::Paused);
        QCOMPARE(c.previewMark->text(), Texts::tr("EN PAUSA: no se envía audio al servicio"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton); // stopped
        QVERIFY(!c.previewMark->isVisible());
        QCOMPARE(c.startBtn->property("running").toBool(), false);
        QVERIFY(!panel.type(u("Otra frase.")));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 Texts::tr("La traducción no está en marcha: inicia la traducción para enviar una frase."));
    }

    // Enter never touches the glossary: after a correction offers its line, Enter in the typed sentence's
    // field sends the sentence and Enter on the list does nothing more; the line goes in only by its own
    // button, which names it, and the status row takes it back again.
    void enterNeverAddsToTheGlossary_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("typing");
        QTest::newRow("Spanish, typed sentence") << u("es") << true;
        QTest::newRow("English, typed sentence") << u("en") << true;
        QTest::newRow("Spanish, the list") << u("es") << false;
    }
    void enterNeverAddsToTheGlossary()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        QFETCH(bool, typing);
        lumora::i18n::setLanguage(language);
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        appSettings().setValue(u("glossary"), u("Velora"));
        CaptionWindow w;
        runOnScreen(w, {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        CorrectionsPanel& panel = openCorrections(w);
        QTableWidget& list = *panel.table();
        QTRY_COMPARE(list.rowCount(), 2);
        QWidget* editor = openCell(list, 1, 1);
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, u("EN: Cantamos Hosanna al rey."));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(WindowProbe::hub(w).page().lines().last(), u("EN: Cantamos Hosanna al rey."));
        const QString line = u("después: Hosea = Hosanna");
        QCOMPARE(panel.offeredLine(), line);

        if (typing) {
            QTest::mouseClick(panel.typedField(), Qt::LeftButton);
            QTRY_COMPARE(QApplication::focusWidget(), panel.typedField());
            QTest::keyClicks(QApplication::focusWidget(), u("Hoy no hay escuela dominical."));
        } else {
            clickCell(list, 0, 0);
            QTRY_COMPARE(QApplication::focusWidget(), &list);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::qWait(100);
        if (typing)
            QTRY_COMPARE(WindowProbe::hub(w).page().lines().last(), u("EN: Hoy no hay escuela dominical."));
        QCOMPARE(appSettings().value(u("glossary")).toString(), u("Velora"));
        QVERIFY(!settingsOnDisk().contains("Hosea = Hosanna"));
        QCOMPARE(panel.offeredLine(), line); // still offered, for its own click

        // The button names the line it adds; the status row takes it back.
        QCOMPARE(panel.glossaryButton()->text(), Texts::tr("Añadir al glosario: «%1»").arg(line));
        QTest::mouseClick(panel.glossaryButton(), Qt::LeftButton);
        QCOMPARE(appSettings().value(u("glossary")).toString(), u("Velora\n") + line);
        QVERIFY(settingsOnDisk().contains("Hosea = Hosanna"));
        auto* undo = panel.findChild<QPushButton*>(u("undo"));
        QVERIFY(undo && undo->isVisible());
        QVERIFY(panel.findChild<QLabel*>(u("feedback"))->text().contains(line));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (typing && !artifacts.isEmpty() && QDir().mkpath(artifacts))
            panel.window()->grab().save(artifacts + u("/glossary-added-%1.png").arg(language));
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(appSettings().value(u("glossary")).toString(), u("Velora"));
        QVERIFY(!settingsOnDisk().contains("Hosea = Hosanna"));
        QVERIFY(!undo->isVisible());
        QCOMPARE(panel.offeredLine(), line); // offered again

        // The record holds the correction and the typed notice, and nothing of the glossary.
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton); // stop
        const SessionRecord record = SessionRecord::read(WindowProbe::hub(w).record().path());
        QCOMPARE(record.sentences.size(), size_t(typing ? 3 : 2));
        QCOMPARE(record.sentences[1].languages.value(u("English")).text, u("EN: Cantamos Hosanna al rey."));
        if (typing)
            QVERIFY(record.sentences[2].typed);
    }

    // Delete takes one caption back and offers to undo it for a few seconds; the selection stays on
    // nothing, so a second Delete takes nothing more. Undo puts the caption back in its place everywhere,
    // as a correction with its text: the hall, the list, the record and its export.
    void deleteOffersUndo_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Spanish") << u("es");
        QTest::newRow("English") << u("en");
    }
    void deleteOffersUndo()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        lumora::i18n::setLanguage(language);
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QDir(CaptionWindow::recordsFolder()).removeRecursively();
        CaptionWindow w;
        runOnScreen(w, {"Dios es fiel.", "Su amor es eterno.", "Amen."});
        if (QTest::currentTestFailed())
            return;
        const QStringList shown{u("EN: Dios es fiel."), u("EN: Su amor es eterno."), u("EN: Amen.")};
        QTRY_COMPARE(WindowProbe::hub(w).page().lines(), shown);
        CorrectionsPanel& panel = openCorrections(w);
        QTableWidget& list = *panel.table();
        QTRY_COMPARE(list.rowCount(), 3);
        clickCell(list, 1, 0);
        QTRY_COMPARE(QApplication::focusWidget(), &list);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(WindowProbe::hub(w).page().lines(), (QStringList{shown[0], shown[2]}));
        QCOMPARE(list.rowCount(), 2);
        QVERIFY(list.selectedItems().isEmpty());
        auto* undo = panel.findChild<QPushButton*>(u("undo"));
        QVERIFY(undo && undo->isVisible());
        QCOMPARE(panel.findChild<QLabel*>(u("feedback"))->text() + u(" ") + undo->text(),
                 Texts::tr("Retirado") + u(" · ") + Texts::tr("Deshacer"));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts))
            panel.window()->grab().save(artifacts + u("/undo-bar-%1.png").arg(language));
        // A second Delete, as a hurried operator presses it, takes nothing more.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(WindowProbe::hub(w).page().lines(), (QStringList{shown[0], shown[2]}));
        QCOMPARE(list.rowCount(), 2);

        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(WindowProbe::hub(w).page().lines(), shown);
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(list.item(1, 1)->text(), shown[1]);
        QVERIFY(!undo->isVisible());

        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton); // stop
        const QString path = WindowProbe::hub(w).record().path();
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray lines = raw.readAll();
        QCOMPARE(lines.count("\"type\":\"retract\""), 1);
        QVERIFY(lines.indexOf("\"type\":\"correction\"") > lines.indexOf("\"type\":\"retract\""));
        const SessionRecord record = SessionRecord::read(path);
        QCOMPARE(record.sentences.size(), size_t(3));
        QVERIFY(!record.sentences[1].retracted);
        QCOMPARE(record.sentences[1].languages.value(u("English")).text, shown[1]);
        QStringList exported; // the export's lines, each after its time
        for (const QString& line : transcripts::languageText(path, u("English")).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char('[')))
                exported << line.mid(line.indexOf(u("] ")) + 2);
        QCOMPARE(exported, shown);
    }

    // A rehearsal's file ends: the banner says the translation stopped, the file stays chosen for another
    // rehearsal, and F5 does what the button says, each time once: another rehearsal, never the microphone.
    void rehearsalEndIsSaid_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Spanish") << u("es");
        QTest::newRow("English") << u("en");
    }
    void rehearsalEndIsSaid()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        lumora::i18n::setLanguage(language);
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QDir(CaptionWindow::recordsFolder()).removeRecursively();
        CaptionWindow w;
        const auto& c = WindowProbe::controls(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.askForFile = [] { return fixture("tone-2s.wav"); };
        QTest::mouseClick(c.fileBtn, Qt::LeftButton);
        const QString usingFile = c.fileBtn->text();
        c.keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(c.startBtn, Qt::LeftButton);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(c.statusLabel->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!WindowProbe::engine(w)->isRunning(), 15000);
        QVERIFY(c.banner->isVisible());
        QCOMPARE(c.banner->text(), Texts::tr("Ensayo terminado: la traducción se detuvo"));
        QCOMPARE(c.startBtn->text(), Texts::tr("Iniciar traducción"));
        QCOMPARE(c.fileBtn->text(), usingFile);
        QVERIFY(WindowProbe::fileSource(w));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts))
            w.grab().save(artifacts + u("/rehearsal-ended-%1.png").arg(language));

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_F5);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(c.statusLabel->text()));
        QVERIFY(WindowProbe::fileSource(w));
        QVERIFY(!WindowProbe::capture(w));
        QCOMPARE(WindowProbe::openedDevice(w), -1);
        QVERIFY(!c.banner->isVisible());
        QCOMPARE(c.startBtn->text(), Texts::tr("Detener traducción"));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_F5);
        QVERIFY(!WindowProbe::engine(w)->isRunning());
        QVERIFY(!WindowProbe::capture(w));
        QCOMPARE(c.startBtn->text(), Texts::tr("Iniciar traducción"));

        // Two records, both rehearsals with the file; none a live run.
        const QStringList records = SessionRecord::inFolder(CaptionWindow::recordsFolder());
        QCOMPARE(records.size(), 2);
        for (const QString& path : records) {
            const SessionRecord record = SessionRecord::read(path);
            QVERIFY2(record.rehearsal, qPrintable(path));
            QCOMPARE(record.file, u("tone-2s.wav"));
        }
    }

    // Once the run has ended the corrections window says that nothing is sent any more and refuses an
    // edit visibly: one begun before the end, committed with Enter after it, or one tried afterwards.
    void correctionsAfterTheEnd_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("editingAtTheEnd");
        QTest::newRow("Spanish, editing at the end") << u("es") << true;
        QTest::newRow("English, editing at the end") << u("en") << true;
        QTest::newRow("Spanish, after the end") << u("es") << false;
        QTest::newRow("English, after the end") << u("en") << false;
    }
    void correctionsAfterTheEnd()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        QFETCH(bool, editingAtTheEnd);
        lumora::i18n::setLanguage(language);
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        appSettings().setValue(u("glossary"), u("Velora"));
        CaptionWindow w;
        runOnScreen(w, {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        const QStringList shown = WindowProbe::hub(w).page().lines();
        CorrectionsPanel& panel = openCorrections(w);
        QTableWidget& list = *panel.table();
        QTRY_COMPARE(list.rowCount(), 2);
        auto* note = panel.findChild<QLabel*>(u("runNote"));
        QVERIFY(note);
        QVERIFY(!note->isVisible());
        const QString ended = Texts::tr("No hay ninguna traducción en curso: las correcciones ya no se envían");
        if (editingAtTheEnd) {
            QWidget* editor = openCell(list, 1, 1);
            QVERIFY(editor);
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, u("EN: Cantamos Hosanna al rey."));
            QTest::keyClick(editor, Qt::Key_F5); // the run ends while the edit is open
            QVERIFY(!WindowProbe::engine(w)->isRunning());
            QVERIFY(note->isVisible());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_COMPARE(panel.findChild<QLabel*>(u("feedback"))->text(), ended);
        } else {
            QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton); // stop
            QVERIFY(!WindowProbe::engine(w)->isRunning());
            panel.window()->activateWindow();
            QVERIFY(note->isVisible());
            QVERIFY(!openCell(list, 1, 1)); // no editor opens
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
            QCOMPARE(panel.findChild<QLabel*>(u("feedback"))->text(), ended);
        }
        QCOMPARE(note->text(), ended);
        QTRY_COMPARE(list.item(1, 1)->text(), u("EN: Cantamos Hosea al rey."));
        QCOMPARE(WindowProbe::hub(w).page().lines(), shown);
        QVERIFY(panel.offeredLine().isEmpty());
        QCOMPARE(appSettings().value(u("glossary")).toString(), u("Velora"));
        QVERIFY(!settingsOnDisk().contains("Hosanna"));
        QFile raw(WindowProbe::hub(w).record().path());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray lines = raw.readAll();
        QVERIFY(!lines.contains("\"type\":\"correction\""));
        QVERIFY(!lines.contains("\"type\":\"retract\""));
        QVERIFY(!lines.contains("Hosanna"));
    }

    // A run is written down as it goes; after it, two clicks export its text and each language's subtitles.
    void recordAndExport()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(frenchAlwaysFails(service));
        QDir(CaptionWindow::recordsFolder()).removeRecursively();
        appSettings().setValue(u("also_translate"), QStringList{u("French"), u("Original")});
        CaptionWindow w;
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        const QString path = WindowProbe::hub(w).record().path();
        QVERIFY(WindowProbe::hub(w).record().isOpen());
        for (const char* said : {"Dios es fiel.", "Su misericordia es para siempre."})
            WindowProbe::engine(w)->onSegment(u(said));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->requestsInFlight() == 0, 5000);
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton); // stop
        QVERIFY(!WindowProbe::hub(w).record().isOpen());

        const SessionRecord record = SessionRecord::read(path);
        QCOMPARE(record.languages, (QStringList{u("English"), u("French"), u("Original")}));
        QCOMPARE(record.sentences.size(), size_t(2));
        QCOMPARE(record.sentences[1].corrected, u("Su misericordia es para siempre."));
        QCOMPARE(record.sentences[1].languages.value(u("English")).text, u("EN: Su misericordia es para siempre."));
        QCOMPARE(record.sentences[0].languages.value(u("French")).skipped, u("failed"));
        QCOMPARE(record.sentences[0].languages.value(u("Original")).text, u("Dios es fiel."));
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("sk-prueba")); // the key never reaches it

        WindowProbe::transcriptsDialog(w);
        auto* dialog = w.findChild<QDialog*>(u("transcriptsDialog"));
        QVERIFY(dialog);
        auto* sessions = dialog->findChild<QListWidget*>(u("sessions"));
        QCOMPARE(sessions->count(), 1);
        QTRY_VERIFY2(sessions->item(0)->text().contains(u("Inglés, Francés, Original · 2 frases")),
                     qPrintable(sessions->item(0)->text()));
        QTest::mouseClick(sessions->viewport(), Qt::LeftButton, {},
                          sessions->visualItemRect(sessions->item(0)).center());         // click one
        QTest::mouseClick(dialog->findChild<QPushButton*>(u("export")), Qt::LeftButton); // click two
        const QString folder = QFileInfo(path).absolutePath() + u("/") + QFileInfo(path).completeBaseName();
        QTRY_COMPARE(dialog->findChild<QLabel*>(u("exportResult"))->text(), u("Exportado en ") + folder);
        const QString stem = folder + u("/") + QFileInfo(path).completeBaseName();
        for (const char* file :
             {".txt", ".original.srt", ".original.vtt", ".english.srt", ".english.vtt", ".french.srt"})
            QVERIFY2(QFileInfo::exists(stem + u(file)), file);
        QFile english(stem + u(".english.srt"));
        QVERIFY(english.open(QIODevice::ReadOnly));
        QVERIFY(english.readAll().contains("EN: Su misericordia es para siempre."));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty())
            dialog->grab().save(artifacts + u("/transcripts-es.png"));
        dialog->close();
    }

    // A long record is listed and exported on the records threads: the window's thread never waits for it,
    // and the export's progress shows.
    void longRecordKeepsTheWindowLive()
    {
        QDir(CaptionWindow::recordsFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(CaptionWindow::recordsFolder()));
        const QString path = CaptionWindow::recordsFolder() + u("/2027-01-03_10-00-00.jsonl");
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            const qint64 start = 1'800'000'000'000;
            out.write(R"({"type":"run","started":1800000000000,"languages":["English","Portuguese","Korean"]})"
                      "\n");
            const QString said = u("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito %1.");
            for (int k = 0; out.size() < 40'000'000; ++k) {
                const qint64 at = start + 2000 * qint64(k);
                QByteArray lines = compact({{u("type"), u("sentence")},
                                            {u("n"), k},
                                            {u("at"), at + 300},
                                            {u("speech_end"), at},
                                            {u("heard"), said.arg(k)},
                                            {u("corrected"), said.arg(k)}}) +
                                   '\n';
                for (const QString& language : {u("English"), u("Portuguese"), u("Korean")})
                    lines += compact({{u("type"), u("shown")},
                                      {u("n"), k},
                                      {u("language"), language},
                                      {u("text"), QString(language + u(": ") + said.arg(k))},
                                      {u("at"), at + 1500}}) +
                             '\n';
                out.write(lines);
            }
        }
        CaptionWindow w;
        w.show();
        // A 20 ms clock on the window's thread: its longest gap is the longest the window was held up.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        int progressSeen = 0;
        QPointer<QProgressBar> progress;
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
            if (progress && progress->isVisible())
                progressSeen = std::max(progressSeen, progress->value());
        });
        probe.start();
        QTest::qWait(100);
        WindowProbe::transcriptsDialog(w);
        auto* dialog = w.findChild<QDialog*>(u("transcriptsDialog"));
        QVERIFY(dialog);
        progress = dialog->findChild<QProgressBar*>(u("exportProgress"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(u("export")), Qt::LeftButton);
        auto* result = dialog->findChild<QLabel*>(u("exportResult"));
        QTRY_VERIFY_WITH_TIMEOUT(result->text().startsWith(u("Exportado en ")), 120'000);
        const qint64 took = clock.elapsed();
        QTRY_VERIFY2_WITH_TIMEOUT(dialog->findChild<QListWidget*>(u("sessions"))->item(0)->text().contains(u("frases")),
                                  "the list never read the record", 120'000);
        QTest::qWait(100); // the clock's next tick, after any wait
        probe.stop();
        qInfo("export of a %lld MB record: %lld ms, the window's longest wait %lld ms", QFileInfo(path).size() >> 20,
              took, longest);
        QVERIFY2(longest < 500, qPrintable(u("the window waited %1 ms").arg(longest)));
        QVERIFY2(progressSeen > 0 && progressSeen < 100, qPrintable(QString::number(progressSeen)));
        QVERIFY(!progress->isVisible());
        dialog->close();
    }

    // A disk that fills during a run: the operator is told once, in the banner, and again when the record
    // can be written again; the record keeps only whole lines.
    void recordOnAFullDisk()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        Service service;
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        const QString folder = CaptionWindow::recordsFolder();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QProcess mount;
        mount.start(u("mount"), {u("-t"), u("tmpfs"), u("-o"), u("size=1m"), u("tmpfs"), folder});
        if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
            QSKIP("cannot mount a small file system here");
        const auto unmount = qScopeGuard([folder] { QProcess::execute(u("umount"), {folder}); });
        QFile filler(folder + u("/filler.bin")); // all but 8 KiB, which come back later
        QVERIFY(filler.open(QIODevice::WriteOnly));
        QCOMPARE(filler.write(QByteArray(1016 * 1024, 'x')), qint64(1016 * 1024));
        filler.close();

        CaptionWindow w;
        w.show();
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
        QVERIFY(WindowProbe::hub(w).record().isOpen());
        const QString path = WindowProbe::hub(w).record().path();
        const QString full = u("El registro de la sesión ya no cabe en el disco");
        int said = 0;
        const auto say = [&] {
            const QString sentence = u("Frase %1 del sermón: Dios es fiel en todo tiempo y en todo lugar.").arg(said++);
            WindowProbe::engine(w)->onSegment(sentence);
            QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().contains(u("EN: ") + sentence), 5000);
        };
        while (said < 80 && !WindowProbe::controls(w).banner->text().startsWith(full))
            say();
        QVERIFY2(WindowProbe::controls(w).banner->text().startsWith(full),
                 qPrintable(WindowProbe::controls(w).banner->text()));
        QVERIFY(WindowProbe::controls(w).banner->isVisible());
        for (int k = 0; k < 5; ++k)
            say();
        QCOMPARE(logLines().filter(u("Registro de la sesión: una línea no cabe")).size(), 1); // told once

        QVERIFY(QFile::remove(filler.fileName()));
        say();
        QVERIFY2(WindowProbe::controls(w).banner->text().startsWith(u("El registro de la sesión se escribe otra vez")),
                 qPrintable(WindowProbe::controls(w).banner->text()));
        const QString last = u("Frase %1 del sermón: Dios es fiel en todo tiempo y en todo lugar.").arg(said - 1);
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton); // stop
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll().endsWith('\n'));
        const SessionRecord record = SessionRecord::read(path);
        QCOMPARE(record.unreadLines, 0);
        QVERIFY(record.sentences.size() < size_t(said));
        QCOMPARE(record.sentences.back().corrected, last);
    }

    // Language names and a port from a settings file edited by hand: control characters never reach the
    // translator or the record, and a port that is no number is told as it was written.
    void handEditedLanguageNames()
    {
        appSettings().setValue(u("also_translate"), QStringList{u("Portu\x01guese"), u("Kor\x1b[31mean\x7f"),
                                                                u("\u202Efrench"), u("Ita\tlian"), u("\x01\x02")});
        CaptionWindow w;
        LanguageChips* chips = WindowProbe::controls(w).alsoTranslate;
        QCOMPARE(chips->languages(), (QStringList{u("Portuguese"), u("Kor[31mean"), u("french"), u("Ita lian")}));
        QVERIFY(chips->add(u("Ger\x07man\n")));
        QCOMPARE(chips->languages().last(), u("German"));
    }
    void handEditedPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("told");
        const QString notANumber = u(" no es un número de 1 a 65535.");
        QTest::newRow("letters") << u("abc") << QString() << u("el puerto «abc»") + notANumber;
        QTest::newRow("zero") << u("0") << QString() << u("el puerto «0»") + notANumber;
        QTest::newRow("too high") << u("70000") << QString() << u("el puerto «70000»") + notANumber;
        QTest::newRow("control characters") << u("80\x1b[2J80") << QString() << u("el puerto «80[2J80»") + notANumber;
        QTest::newRow("not an address") << u("8080") << u("la-iglesia")
                                        << u("la red «la-iglesia» no es una dirección de este equipo.");
    }
    void handEditedPort()
    {
        QFETCH(QString, port);
        QFETCH(QString, network);
        QFETCH(QString, told);
        appSettings().setValue(u("listeners_port"), port);
        appSettings().setValue(u("listeners_interface"), network);
        CaptionWindow w;
        w.show();
        WindowProbe::controls(w).phones->onBox()->click();
        QVERIFY(!WindowProbe::controls(w).phones->isOn());
        QVERIFY(WindowProbe::controls(w).banner->isVisible());
        const QString text = WindowProbe::controls(w).banner->text();
        QVERIFY2(text.startsWith(u("Los teléfonos no pueden conectarse: ") + told), qPrintable(text));
        QVERIFY2(!text.contains(u("()")), qPrintable(text));
    }

    // "Comprobar todo": every line green, or red with what to do, from the local service, the harness'
    // microphone and the offscreen monitors.
    // Without a key the check says so in red whether or not the service answers, and so does the status line
    // from the start.
    void checkWithoutAKey()
    {
        settingsFor(u("127.0.0.1:9")); // nobody answers
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 Texts::tr("Falta la API key: escríbela arriba y pulsa «Guardar clave» antes de iniciar."));
        WindowProbe::checkEverything(w);
        ServiceCheck* check = WindowProbe::serviceCheck(w);
        QTRY_VERIFY_WITH_TIMEOUT(check->finished(), 15000);
        const auto& lines = check->lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const ServiceCheck::Line& line) {
            return line.verdict == ServiceCheck::Verdict::Bad &&
                   line.text == Texts::tr("Falta la API key. Escríbela y pulsa «Guardar clave».");
        }));
    }

    void checkEverything_data()
    {
        QTest::addColumn<int>("modelsStatus");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<bool>("hallOn");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("verdicts"); // parts, service, key, microphone, hall: Good, Bad or Note
        QTest::addColumn<QString>("summary");
        QTest::newRow("all set") << 200 << false << true << true << u("GGGGG") << u("Todo listo para el servicio.");
        QTest::newRow("key refused, hall off")
            << 401 << false << false << true << u("GGBGB") << u("Puntos por resolver (en rojo): 2");
        QTest::newRow("no service, no sound")
            << 200 << true << true << false << u("GBNBG") << u("Puntos por resolver (en rojo): 2");
    }
    void checkEverything()
    {
        QFETCH(int, modelsStatus);
        QFETCH(bool, closedPort);
        QFETCH(bool, hallOn);
        QFETCH(bool, sound);
        QFETCH(QString, verdicts);
        QFETCH(QString, summary);
        const QString fifo = qEnvironmentVariable("LUMORA_TEST_MIC_FIFO");
        if (fifo.isEmpty())
            QSKIP("needs the PulseAudio server of tests/harness");
        QVERIFY(installQtTranslations(u("es"), QCoreApplication::applicationDirPath())); // "Cerrar", as it runs
        Service service;
        QVERIFY(service.start());
        QVERIFY(service.run(cmd("set", {{u("models_status"), modelsStatus}})));
        settingsFor(closedPort ? u("127.0.0.1:9") : u("127.0.0.1:%1").arg(service.port));
        CaptionWindow w;
        WindowProbe::controls(w).deviceBox->setCurrentIndex(
            WindowProbe::controls(w).deviceBox->findText(qEnvironmentVariable("LUMORA_TEST_MIC_NAME")));
        WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
        if (hallOn)
            WindowProbe::showScreens(w);

        QFile speech(fixture("speech-48k.raw"));
        QVERIFY(speech.open(QIODevice::ReadOnly));
        const QByteArray pcm = speech.readAll();
        std::atomic<bool> stop = false;
        std::thread player([&] {
            if (sound)
                playIntoMicrophone(fifo, pcm, stop);
        });
        const auto join = qScopeGuard([&] {
            stop = true;
            player.join();
        });

        QTest::mouseClick(WindowProbe::controls(w).checkBtn, Qt::LeftButton);
        ServiceCheck* check = WindowProbe::serviceCheck(w);
        QVERIFY(check && check->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(check->finished(), 12000);
        QString seen;
        QStringList texts;
        for (const ServiceCheck::Line& line : check->lines()) {
            seen += line.verdict == ServiceCheck::Verdict::Good  ? u("G")
                    : line.verdict == ServiceCheck::Verdict::Bad ? u("B")
                                                                 : u("N");
            texts << line.text;
        }
        QVERIFY2(seen == verdicts, qPrintable(seen + u(": ") + texts.join(u(" | "))));
        const QList<QLabel*> labels = check->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == summary; }));
        // Every verdict is kept in the technical log too.
        QVERIFY(logLines().contains(u("Comprobación: ") +
                                    (verdicts.at(1) == QLatin1Char('G') ? u("OK    ") : u("FALTA ")) + texts.at(1)));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && verdicts == u("GGBGB")) {
            QDir().mkpath(artifacts);
            check->grab().save(artifacts + u("/check-es.png"));
        }
    }

    // A run starts clean: the last run's level warning and delay do not stay up as if they were the present.
    void eachRunStartsClean()
    {
        settingsFor(u("127.0.0.1:9"));
        CaptionWindow w;
        w.askForFile = [] { return fixture("tone-2s.wav"); };
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        WindowProbe::controls(w).keyEdit->setText(u("k"));
        WindowProbe::engine(w)->level(AudioLevel::Silent);
        hallCaption(w, u("Amen."), 1.2);
        QCOMPARE(WindowProbe::controls(w).delayLabel->text(), u("Retraso: 1.2 s después de la frase"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(WindowProbe::controls(w).statusLabel->text()));
        QCOMPARE(WindowProbe::controls(w).levelWarning->text(), QString());
        QCOMPARE(WindowProbe::controls(w).levelWarning->styleSheet(), QString());
        QCOMPARE(WindowProbe::controls(w).delayLabel->text(), u("Retraso: —"));
        QVERIFY(WindowProbe::hub(w).page().lines().isEmpty());
    }

    // Text from the service, the sound server or the disk is shown as it is, never as markup.
    void outsideTextIsPlain()
    {
        CaptionWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int width = w.width();
        const QString rich = u("<b>negrita</b><font color=red size=7>rojo</font><img src='/local/file.png'>");
        WindowProbe::engine(w)->preview(rich);
        WindowProbe::engine(w)->status({Status::SessionRefused, {}, rich + rich + rich});
        for (QLabel* label : {WindowProbe::controls(w).partialLabel, WindowProbe::controls(w).statusLabel,
                              WindowProbe::controls(w).levelWarning, WindowProbe::controls(w).delayLabel})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(WindowProbe::controls(w).partialLabel->text(), u("Escuchando: ") + rich);
        // Shown as markup, the tags would vanish and the line would be only as wide as its words.
        const QFontMetrics metrics(WindowProbe::controls(w).partialLabel->font());
        QVERIFY(metrics.horizontalAdvance(WindowProbe::controls(w).partialLabel->text()) >
                metrics.horizontalAdvance(u("Escuchando: negritarojo")) * 2);
        QApplication::processEvents();
        QCOMPARE(w.width(), width);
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

    void hallScreens()
    {
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).monitor->count(), 2);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 1); // the second monitor when none is stored
        QCOMPARE(WindowProbe::controls(w).monitor->itemText(0), u("1 · Operador · 1920×1080 · principal"));
        QCOMPARE(WindowProbe::controls(w).monitor->currentText(), u("2 · Proyector · 1280×720 · a la derecha"));
        QTest::mouseClick(WindowProbe::controls(w).screensBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).hall->isVisible());
        QTRY_VERIFY(WindowProbe::controls(w).hall->isFullScreen());
        QCOMPARE(WindowProbe::controls(w).hall->screen()->name(), u("Proyector"));
        QCOMPARE(WindowProbe::controls(w).screensBtn->text(), u("Apagar pantallas de sala"));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 u("Pantallas de sala encendidas en Proyector. Esc o doble clic en esa ventana las apaga."));
        QCOMPARE(appSettings().value(QStringLiteral("display")).toString(),
                 u("2 · Proyector · 1280×720 · a la derecha"));
        WindowProbe::controls(w).monitor->setCurrentIndex(0);
        QTest::mouseClick(WindowProbe::controls(w).screensBtn,
                          Qt::LeftButton); // off, whichever monitor is selected now
        QVERIFY(!WindowProbe::controls(w).hall->isVisible());
        QCOMPARE(WindowProbe::controls(w).screensBtn->text(), u("Encender pantallas de sala"));

        WindowProbe::controls(w).monitor->setCurrentIndex(1);
        QTest::mouseClick(WindowProbe::controls(w).screensBtn, Qt::LeftButton);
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
        appSettings().setValue(QStringLiteral("display"), u("1 · Operador · 1920×1080 · principal"));
        WindowProbe::refreshDisplays(w);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 0);
        appSettings().setValue(QStringLiteral("display"), u("Proyector · 1280×720"));
        WindowProbe::refreshDisplays(w);
        QCOMPARE(WindowProbe::controls(w).monitor->currentIndex(), 1);
    }

    void languageSwitch()
    {
        CaptionWindow w;
        int asked = 0;
        w.askRestart = [&] {
            ++asked;
            return false;
        };
        QComboBox* languageBox = nullptr;
        for (QComboBox* combo : w.findChildren<QComboBox*>())
            if (combo->count() == 2 && combo->itemText(0) == u("ES"))
                languageBox = combo;
        QVERIFY(languageBox);
        QCOMPARE(languageBox->currentIndex(), 0);
        languageBox->setCurrentIndex(1);
        QCOMPARE(asked, 1);
        QCOMPARE(QSettings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite")).value(u("language")).toString(),
                 u("en"));
        languageBox->setCurrentIndex(0); // back to the current language: nothing is asked
        QCOMPARE(asked, 1);
    }

    void glossaryDialog()
    {
        CaptionWindow w;
        QTimer::singleShot(100, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), u("Glosario e instrucciones"));
            dialog->findChild<QPlainTextEdit*>(u("glossary"))->setPlainText(u("Velora\nantes: Usías = Uzías"));
            dialog->findChild<QPlainTextEdit*>(u("instructions"))->setPlainText(u("  usa «tú» "));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        WindowProbe::glossaryDialog(w);
        QCOMPARE(appSettings().value(QStringLiteral("glossary")).toString(), u("Velora\nantes: Usías = Uzías"));
        QCOMPARE(appSettings().value(QStringLiteral("instructions")).toString(), u("  usa «tú» "));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Glosario guardado."));

        QTimer::singleShot(100, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QPlainTextEdit*>(u("glossary"))->setPlainText(u("otro"));
            dialog->reject();
        });
        WindowProbe::glossaryDialog(w);
        QCOMPARE(appSettings().value(QStringLiteral("glossary")).toString(), u("Velora\nantes: Usías = Uzías"));
    }

    // The phones' settings show the address the settings hold, even one no network has (the loopback), and
    // saving keeps it; every hint of an empty field is seen whole.
    void phoneSettingsKeepTheAddress()
    {
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        CaptionWindow w;
        QString shown;
        QStringList cut;
        QTimer::singleShot(100, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->adjustSize();
            auto* where = dialog->findChild<QComboBox*>(u("interface"));
            shown = where->currentText();
            for (auto* field : dialog->findChildren<QLineEdit*>())
                if (field->fontMetrics().horizontalAdvance(field->placeholderText()) > field->contentsRect().width())
                    cut << field->objectName();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        w.findChild<QPushButton*>(u("phoneSettings"))->click();
        QCOMPARE(shown, u("127.0.0.1 · solo este equipo"));
        QCOMPARE(cut, QStringList());
        QCOMPARE(appSettings().value(u("listeners_interface")).toString(), u("127.0.0.1"));
        appSettings().remove(u("listeners_interface"));
    }

    // Escape closes the credits, as any message does.
    void escapeClosesTheCredits()
    {
        CaptionWindow w;
        bool closedByEscape = false;
        QTimer::singleShot(100, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Escape);
            closedByEscape = !box->isVisible();
            if (!closedByEscape)
                box->close();
        });
        QVERIFY(!w.askOpenLogFolder());
        QVERIFY(closedByEscape);
    }

    void fileTest()
    {
        CaptionWindow w;
        w.askForFile = [] { return fixture("tone-2s.wav"); };
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::fileSource(w));
        QVERIFY(!WindowProbe::capture(w));
        QCOMPARE(WindowProbe::controls(w).fileBtn->text(),
                 u("Usando archivo: tone-2s.wav (clic para volver al micrófono)"));
        QVERIFY(WindowProbe::controls(w).statusLabel->text().startsWith(u("Archivo listo.")));
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        QVERIFY(!WindowProbe::fileSource(w));
        QCOMPARE(WindowProbe::controls(w).fileBtn->text(), u("Ensayar con archivo..."));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Vuelve al micrófono."));
        w.askForFile = [] { return QString(); }; // cancelled
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        QVERIFY(!WindowProbe::fileSource(w));
        w.askForFile = [] { return fixture("broken.mp3"); };
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::controls(w).statusLabel->text() == u("No se pudo abrir el archivo") ||
                WindowProbe::fileSource(w));
    }

    void automaticTestChoices_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("long sentences") << "2"
                                        << "en" << u("Frases largas") << "en";
        QTest::newRow("not a number is fast") << "abc"
                                              << "" << u("Rápido · frases cortas") << "";
        QTest::newRow("unknown language keeps the stored one")
            << "1"
            << "zz" << u("Calidad · frases completas (recomendado)") << "es";
    }
    void automaticTestChoices()
    {
        QFETCH(QString, mode);
        QFETCH(QString, source);
        qputenv("LUMORA_TEST_FILE", fixture("tone-2s.wav").toUtf8());
        qputenv("LUMORA_TEST_MODE", mode.toUtf8());
        qputenv("LUMORA_TEST_SOURCE", source.toUtf8());
        CaptionWindow w;
        try {
            WindowProbe::automaticTest(w);
            QFAIL("started without a key");
        } catch (const std::runtime_error& e) { // no key anywhere: the start fails after the file is loaded
            QCOMPARE(QString::fromUtf8(e.what()), u("Ingresa tu API key"));
        }
        QVERIFY(!logLines().contains(u("Prueba automática con ") + fixture("tone-2s.wav")));
        QTEST(WindowProbe::controls(w).modeBox->currentText(), "modeText");
        QTEST(WindowProbe::controls(w).speaksBox->currentData().toString(), "spoken");
        QVERIFY(WindowProbe::fileSource(w));
        QCOMPARE(WindowProbe::controls(w).fileBtn->text(),
                 u("Usando archivo: tone-2s.wav (clic para volver al micrófono)"));
        qunsetenv("LUMORA_TEST_FILE");
        qunsetenv("LUMORA_TEST_MODE");
        qunsetenv("LUMORA_TEST_SOURCE");
        try {
            qputenv("LUMORA_TEST_FILE", "/no/such/file.wav");
            WindowProbe::automaticTest(w);
            QFAIL("a missing file was accepted");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), u("No existe el archivo de prueba"));
        }
        qunsetenv("LUMORA_TEST_FILE");
    }

    // With no stored choice the system's default microphone is chosen, never a loopback of the speakers,
    // although the harness lists its monitor first; a stored choice still wins.
    void defaultMicrophone_data()
    {
        QTest::addColumn<QString>("systemDefault");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        const QString mic = qEnvironmentVariable("LUMORA_TEST_MIC_NAME");
        QTest::newRow("default is the microphone") << u("lumora_mic") << QString() << mic;
        QTest::newRow("default is the monitor") << u("lumora_speakers.monitor") << QString() << mic;
        QTest::newRow("the operator chose the monitor")
            << u("lumora_mic") << u("Monitor of Null Output") << u("Monitor of Null Output");
    }
    void defaultMicrophone()
    {
        QFETCH(QString, systemDefault);
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QVERIFY(pactl({u("set-default-source"), systemDefault}));
        const auto restore = qScopeGuard([] { pactl({u("set-default-source"), u("lumora_mic")}); });
        if (!stored.isEmpty())
            appSettings().setValue(u("audio_device"), stored);
        CaptionWindow w;
        QComboBox* devices = WindowProbe::controls(w).deviceBox;
        QVERIFY(devices->findText(u("Monitor of Null Output")) <
                devices->findText(qEnvironmentVariable("LUMORA_TEST_MIC_NAME")));
        QCOMPARE(devices->currentText(), chosen);
    }

    // Start, stop and start again on one device reuses the capture; another device re-creates it.
    void devicesAreReused()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        CaptionWindow w;
        QVERIFY(WindowProbe::controls(w).deviceBox->count() >= 2);
        WindowProbe::controls(w).keyEdit->setText(u("  sk-ventana "));
        WindowProbe::controls(w).deviceBox->setCurrentIndex(0);
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(WindowProbe::controls(w).statusLabel->text()));
        QCOMPARE(WindowProbe::controls(w).startBtn->text(), u("Detener traducción"));
        AudioCapture* first = WindowProbe::capture(w);
        QVERIFY(first);
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY(!WindowProbe::engine(w)->isRunning());
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Traducción detenida."));
        QCOMPARE(WindowProbe::capture(w), first); // stays open between runs
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QCOMPARE(WindowProbe::capture(w), first);
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        WindowProbe::controls(w).deviceBox->setCurrentIndex(1);
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QCOMPARE(WindowProbe::openedDevice(w), 1);
        QCOMPARE(appSettings().value(QStringLiteral("audio_device")).toString(),
                 WindowProbe::controls(w).deviceBox->itemText(1));
        QVERIFY(logLines().contains(u("Audio abierto: ") + WindowProbe::controls(w).deviceBox->itemText(1)));
        QVERIFY(
            logLines().contains(u("Traducción iniciada: origen=es destino=English modo=1 lejano=0 glosario=0 líneas")));
        w.close();
        QVERIFY(!WindowProbe::capture(w) && !WindowProbe::engine(w)->isRunning());
    }

    // A device unplugged mid-run leaves the list at once and the run waits for it: plugged back, its capture
    // opens again and audio flows into the same run, with the banner saying so.
    void unplugAndReplug()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        const QStringList gone = {u("load-module"), u("module-null-sink"), u("sink_name=lumora_gone"),
                                  u("sink_properties=device.description=Lumora-Gone")};
        QString module;
        QVERIFY(pactl(gone, &module));
        auto unload = qScopeGuard([&] { pactl({u("unload-module"), module}); });
        Service service; // a healthy connection: only the microphone is in trouble
        QVERIFY(service.start());
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        CaptionWindow w;
        QComboBox* devices = WindowProbe::controls(w).deviceBox;
        const QString name = u("Monitor of Lumora-Gone");
        devices->setCurrentIndex(devices->findText(name));
        QCOMPARE(devices->currentText(), name);
        WindowProbe::controls(w).keyEdit->setText(u("k"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::engine(w)->isRunning());

        QVERIFY(pactl({u("unload-module"), module}));
        QTRY_VERIFY_WITH_TIMEOUT(!WindowProbe::capture(w), 10000);
        QTRY_COMPARE(devices->findText(name), -1); // the list shows what is there now
        QVERIFY(WindowProbe::engine(w)->isRunning());
        QCOMPARE(WindowProbe::controls(w).startBtn->text(), u("Detener traducción"));
        // Through the log: the session's own news may have taken the status line since.
        const auto logged = [](const QString& head) {
            const QStringList lines = logLines();
            return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(head); });
        };
        QVERIFY(logged(u("UI: Entrada de audio detenida: ")));
        QCOMPARE(WindowProbe::controls(w).banner->text(),
                 u("El micrófono se desconectó. Conéctalo otra vez: la traducción "
                   "sigue sola en cuanto vuelva."));

        QVERIFY(pactl(gone, &module));
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::capture(w) && WindowProbe::capture(w)->isRunning(), 10000);
        QCOMPARE(devices->currentText(), name);
        QCOMPARE(WindowProbe::openedDevice(w), devices->currentIndex());
        QVERIFY(WindowProbe::engine(w)->isRunning());
        QVERIFY(logged(u("UI: El micrófono volvió: ") + name + u(". La traducción sigue.")));
        QCOMPARE(WindowProbe::controls(w).banner->text(), u("El micrófono volvió. La traducción sigue."));
        QVERIFY(!WindowProbe::controls(w).banner->isHidden());
        // Audio of the device reaches the engine again: the capture keeps running past the stall limit.
        QTest::qWait(5500);
        QVERIFY2(WindowProbe::capture(w) && WindowProbe::capture(w)->isRunning(),
                 qPrintable(WindowProbe::controls(w).statusLabel->text()));
        // The good news goes by itself (the null sink's monitor is silent, so the silence warning may follow).
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::controls(w).banner->isHidden() ||
                                     WindowProbe::controls(w).banner->text() !=
                                         u("El micrófono volvió. La traducción sigue."),
                                 3000);

        // Unplugged while stopped, the next start asks for a device instead of waiting.
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY(pactl({u("unload-module"), module}));
        unload.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!WindowProbe::capture(w), 10000);
        QCOMPARE(WindowProbe::controls(w).banner->text(),
                 u("El micrófono se desconectó. Conéctalo otra vez y pulsa Iniciar traducción."));
        // Another microphone chosen, and sound coming from it: the banner has no cause any more.
        QFile speech(fixture("speech-48k.raw"));
        QVERIFY(speech.open(QIODevice::ReadOnly));
        std::atomic<bool> stop = false;
        std::thread player([&, pcm = speech.readAll()] {
            playIntoMicrophone(qEnvironmentVariable("LUMORA_TEST_MIC_FIFO"), pcm, stop);
        });
        const auto join = qScopeGuard([&] {
            stop = true;
            player.join();
        });
        devices->setCurrentIndex(devices->findText(qEnvironmentVariable("LUMORA_TEST_MIC_NAME")));
        WindowProbe::checkEverything(w); // which listens to it
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::controls(w).banner->isHidden(), 10000);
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

    // The first start shows its steps, each a button to its place, marks each one done, and goes for good
    // once all are.
    void firstStartChecklist()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_KEYRING") || !qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the secret store and the PulseAudio server of tests/harness");
        const auto forget =
            qScopeGuard([] { lumora::platform::writeCredential(u("NorvaSuite/openai"), QByteArray()); });
        {
            CaptionWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QWidget* checklist = WindowProbe::controls(w).checklist;
            QVERIFY(checklist->isVisible());
            const auto done = [&](const char* step) {
                return checklist->findChild<QPushButton*>(QLatin1String(step))->property("done").toBool();
            };
            QVERIFY(!done("stepKey") && !done("stepHall") && !done("stepPhones"));
            QComboBox* devices = WindowProbe::controls(w).deviceBox;
            devices->setCurrentIndex(devices->findText(qEnvironmentVariable("LUMORA_TEST_MIC_NAME")));
            QVERIFY(done("stepMicrophone"));
            checklist->findChild<QPushButton*>(u("stepKey"))->click();
            QCOMPARE(QApplication::focusWidget(), WindowProbe::controls(w).keyEdit);
            WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
            WindowProbe::saveApiKey(w);
            QVERIFY(done("stepKey"));
            WindowProbe::showScreens(w);
            QVERIFY(done("stepHall"));
            WindowProbe::showScreens(w);
            checklist->findChild<QPushButton*>(u("noPhones"))->click();
            QVERIFY(checklist->isHidden());
        }
        CaptionWindow again;
        QVERIFY(WindowProbe::controls(again).checklist->isHidden());
    }

    // Tab goes through the window as it reads: the header, the run's choices, the preview's rows, the phones,
    // then the first start's steps.
    void tabOrder()
    {
        CaptionWindow w;
        const auto& ui = WindowProbe::controls(w);
        const auto named = [&](const char* name) { return w.findChild<QWidget*>(QLatin1String(name)); };
        const QList<QWidget*> expected = {named("check"),
                                          named("transcripts"),
                                          named("internet"),
                                          ui.deviceBox,
                                          ui.speaksBox,
                                          ui.targetBox,
                                          ui.modeBox,
                                          named("addLanguage"),
                                          ui.keyEdit,
                                          ui.fileBtn,
                                          ui.farFieldBox,
                                          ui.startBtn,
                                          ui.blankBtn,
                                          ui.pauseBtn,
                                          named("corrections"),
                                          named("clearHall"),
                                          named("smaller"),
                                          named("larger"),
                                          ui.monitor,
                                          ui.screensBtn,
                                          named("styleButton"),
                                          ui.heardLog,
                                          ui.phones->onBox(),
                                          named("joinAddresses"),
                                          named("phoneSettings"),
                                          named("stepKey"),
                                          named("noPhones")};
        QVERIFY(!expected.contains(nullptr));
        QList<QWidget*> chain;
        for (QWidget* next = w.nextInFocusChain(); next != &w; next = next->nextInFocusChain())
            if (expected.contains(next))
                chain << next;
        QCOMPARE(chain, expected);
    }

    // The program's own start: the microphones, the key and the style window come once the first frame is on
    // screen; until then the list is empty and disabled and the status line says nothing it would take back.
    void startAfterFirstFrame()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_KEYRING") || !qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the secret store and the PulseAudio server of tests/harness");
        const auto forget =
            qScopeGuard([] { lumora::platform::writeCredential(u("NorvaSuite/openai"), QByteArray()); });
        QVERIFY(!lumora::platform::writeCredential(u("NorvaSuite/openai"), QByteArrayLiteral("sk-guardada")));
        CaptionWindow w(CaptionWindow::Start::AfterFirstFrame);
        const auto& ui = WindowProbe::controls(w);
        QStringList marks;
        w.firstFrameShown = [&] { marks << u("shown: %1 devices").arg(ui.deviceBox->count()); };
        w.started = [&] { marks << u("started"); };
        QCOMPARE(ui.deviceBox->count(), 0);
        QVERIFY(!ui.deviceBox->isEnabled());
        QCOMPARE(ui.statusLabel->text(), QString());
        QCOMPARE(ui.keyEdit->placeholderText(), QString());
        QVERIFY(!ui.styleEditor);
        w.show();
        QTRY_COMPARE(marks, QStringList({u("shown: 0 devices"), u("started")}));
        QVERIFY(ui.deviceBox->isEnabled());
        QCOMPARE(ui.deviceBox->currentText(), qEnvironmentVariable("LUMORA_TEST_MIC_NAME"));
        QCOMPARE(ui.keyEdit->placeholderText(), u("Clave guardada en este equipo (escribe otra para cambiarla)"));
        QCOMPARE(ui.statusLabel->text(), u("Listo. Elige el micrófono, el idioma y pulsa Iniciar traducción."));
        QVERIFY(!w.windowIcon().isNull());
        w.findChild<QPushButton*>(u("styleButton"))->click();
        StyleEditor* editor = WindowProbe::controls(w).styleEditor; // the controls as they are now
        QVERIFY(editor && editor->isVisible());
    }

    // The invitation with the Wi-Fi, the code and the service not begun: its code still reads, and each
    // addition takes room of its own.
    void invitationWithWifi()
    {
        const QString address = u("http://192.168.1.20:8080/");
        const QSize hall(1920, 1080);
        const QImage plain = joinSlide({address, {}, {}, {}, ServiceState::Live}, hall);
        const QImage full =
            joinSlide({address, u("4821"), u("Iglesia-Invitados"), u("paz2026"), ServiceState::Waiting}, hall);
        QTemporaryDir dir;
        const QString path = dir.filePath(u("invitation.png"));
        QVERIFY(full.save(path));
        QCOMPARE(qrCodeIn(path), address);
        QVERIFY(plain != full &&
                joinSlide({address, {}, u("Iglesia-Invitados"), {}, ServiceState::Live}, hall) != plain);
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty())
            full.save(artifacts + u("/hall-join-slide-wifi.png"));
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

    // Control characters, a megabyte and broken UTF-8 in the stored texts: shown, parsed and stored back.
    void hostileStoredTexts()
    {
        QString hostile = QString::fromUtf8("antes: a\x01b = c\x7f\nVe\x00lora\n") +
                          QString::fromUtf8(QByteArray("\xff\xfe\xc3(\xed\xa0\x80 roto\n")) +
                          QString(u("Pastor Benildo de la iglesia de la ciudad, término\n")).repeated(20'000);
        QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
        settings.setValue(u("glossary"), hostile);
        settings.setValue(u("target"), QString::fromUtf8(QByteArray("Eng\x01lish\xff")));
        settings.sync();
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).targetBox->currentText(), QString::fromUtf8(QByteArray("Eng\x01lish\xff")));
        QTimer::singleShot(100, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(dialog->findChild<QPlainTextEdit*>(u("glossary"))->toPlainText().size() > 1'000'000);
            dialog->accept();
        });
        WindowProbe::glossaryDialog(w);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Glosario guardado."));
        w.askForFile = [] { return fixture("tone-2s.wav"); };
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        WindowProbe::controls(w).keyEdit->setText(u("k"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(WindowProbe::controls(w).statusLabel->text()));
        QCOMPARE(WindowProbe::engine(w)->glossary().before.size(), 1);
        QVERIFY(WindowProbe::engine(w)->glossary().terms.size() >= 2);
    }

    void glossaryWhileRunning()
    {
        Service service;
        QVERIFY(service.start());
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QSettings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite")).setValue(u("glossary"), u("Velora"));
        CaptionWindow w;
        w.askForFile = [] { return fixture("tone-2s.wav"); };
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        WindowProbe::controls(w).keyEdit->setText(u("k"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::engine(w)->isRunning());
        QTimer::singleShot(100, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QPlainTextEdit*>(u("glossary"))->setPlainText(u("Otro término"));
            dialog->accept();
        });
        WindowProbe::glossaryDialog(w);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 u("Glosario guardado. Se aplica al volver a iniciar la traducción."));
        QCOMPARE(WindowProbe::engine(w)->glossary().terms, QStringList{u("Velora")});
    }

    // The key: the secrets file first, then the system store; saving goes to the store only.
    void keyStore()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_KEYRING"))
            QSKIP("needs the Secret Service of tests/harness");
        const QString target = u("NorvaSuite/openai");
        const auto forget = qScopeGuard([&] { lumora::platform::writeCredential(target, QByteArray()); });
        QVERIFY(!lumora::platform::writeCredential(target, "clave-del-almacén"));
        const QString secrets = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u("/secrets.json");
        const auto writeSecrets = [&](const QByteArray& content) {
            QFile file(secrets);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        };
        for (const QByteArray& broken : {QByteArray("{no es json"), QByteArray("[\"openai\"]"), QByteArray("")}) {
            writeSecrets(broken);
            QVERIFY(readSecretsFile().isEmpty());
            QCOMPARE(readSecret(u("openai")), u("clave-del-almacén"));
        }
        writeSecrets(R"({"openai":"clave-del-archivo","otra":"se queda"})");
        QCOMPARE(readSecret(u("openai")), u("clave-del-archivo"));

        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).keyEdit->placeholderText(),
                 u("Clave guardada en este equipo (escribe otra para cambiarla)"));
        WindowProbe::controls(w).keyEdit->clear();
        WindowProbe::controls(w).keyEdit->setText(u("   "));
        const auto saveButton = [&] {
            for (QPushButton* b : w.findChildren<QPushButton*>())
                if (b->text() == u("Guardar clave"))
                    return b;
            return static_cast<QPushButton*>(nullptr);
        }();
        QVERIFY(saveButton);
        QTest::mouseClick(saveButton, Qt::LeftButton);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Escribe la API key primero"));

        WindowProbe::controls(w).keyEdit->setText(u("  sk-ñandú-nueva  "));
        QTest::mouseClick(saveButton, Qt::LeftButton);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("API key guardada."));
        QVERIFY(WindowProbe::controls(w).keyEdit->text().isEmpty());
        QCOMPARE(WindowProbe::controls(w).keyEdit->placeholderText(),
                 u("Clave guardada en este equipo (escribe otra para cambiarla)"));
        QCOMPARE(readSecretsFile(), QJsonObject({{u("otra"), u("se queda")}}));
        const QFile::Permissions permissions = QFile::permissions(secrets);
        QCOMPARE(permissions & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                 QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(readSecret(u("openai")), u("sk-ñandú-nueva")); // trimmed, and non-ASCII survives the store
        for (const QString& line : logLines())
            QVERIFY2(!line.contains(u("ñandú-nueva")) && !line.contains(u("clave-del")), qPrintable(line));
    }

    void keyTest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("200") << 200 << u("API key válida.");
        QTest::newRow("401") << 401 << u("API key no válida.");
        QTest::newRow("403") << 403 << u("No se pudo verificar (HTTP 403)");
        QTest::newRow("time-out") << 0 << u("No se pudo verificar la clave: el servicio no respondió a tiempo");
        QTest::newRow("endless head") << -1 << u("No se pudo verificar la clave: el servicio no respondió a tiempo");
    }
    void keyTest()
    {
        QFETCH(int, status);
        QFETCH(QString, shown);
        Service service;
        QVERIFY(service.start());
        QVERIFY(service.run(QJsonObject{{QStringLiteral("cmd"), u("set")}, {QStringLiteral("models_status"), status}}));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        CaptionWindow w;
        WindowProbe::controls(w).keyEdit->setText(u(" sk-prueba "));
        WindowProbe::testApiKey(w);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Probando la API key..."));
        QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::controls(w).statusLabel->text(), shown, 15000);
        const QJsonObject request = service.of(QStringLiteral("http")).first();
        QCOMPARE(request.value(QStringLiteral("path")).toString(), u("/v1/models/gpt-4.1-mini"));
        QCOMPARE(request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
                 u("Bearer sk-prueba"));
        QVERIFY(WindowProbe::controls(w).keyEdit->text() == u(" sk-prueba ")); // testing saves nothing
    }

    void keyTestWithoutAKey()
    {
        CaptionWindow w;
        try {
            WindowProbe::testApiKey(w);
            QFAIL("tested without a key");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), u("Escribe tu API key de OpenAI"));
        }
    }

    // With PulseAudio's rescue of streams, a vanished source's stream moves to another one: the capture
    // must not go on silently with an input the operator did not choose.
    void movedStream()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QString rescue;
        QString module;
        QVERIFY(pactl({u("load-module"), u("module-rescue-streams")}, &rescue));
        const auto unload = qScopeGuard([&] { pactl({u("unload-module"), rescue}); });
        QVERIFY(pactl({u("load-module"), u("module-null-sink"), u("sink_name=lumora_moved"),
                       u("sink_properties=device.description=Lumora-Moved")},
                      &module));
        CaptionWindow w;
        const int index = WindowProbe::controls(w).deviceBox->findText(u("Monitor of Lumora-Moved"));
        QVERIFY(index >= 0);
        WindowProbe::controls(w).deviceBox->setCurrentIndex(index);
        WindowProbe::controls(w).keyEdit->setText(u("k"));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY(WindowProbe::engine(w)->isRunning());
        QTest::qWait(500);
        QVERIFY(pactl({u("unload-module"), module}));
        // Stopped either as moved or as gone from the list, whichever the capture sees first; never going on
        // with the input it was moved to.
        QTRY_VERIFY_WITH_TIMEOUT(!WindowProbe::capture(w), 10000);
        QVERIFY2(WindowProbe::controls(w).statusLabel->text().startsWith(u("Entrada de audio detenida: ")),
                 qPrintable(WindowProbe::controls(w).statusLabel->text()));
        QVERIFY(WindowProbe::engine(w)->isRunning()); // waiting for it

        // Choosing another input and starting again works.
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY(!WindowProbe::engine(w)->isRunning());
        WindowProbe::controls(w).deviceBox->setCurrentIndex(
            WindowProbe::controls(w).deviceBox->findText(qEnvironmentVariable("LUMORA_TEST_MIC_NAME")));
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY2(WindowProbe::engine(w)->isRunning() && WindowProbe::capture(w),
                 qPrintable(WindowProbe::controls(w).statusLabel->text()));
    }

    // A whole run against the local service: a file as the source, deltas from the service, captions on the page.
    void fullRun()
    {
        Service service;
        QVERIFY(service.start());
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        QSettings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"))
            .setValue(QStringLiteral("glossary"), u("Velora\nPastor Benildo\nantes: Usías = Uzías"));
        CaptionWindow w;
        w.askForFile = [] { return fixture("speech.wav"); };
        QTest::mouseClick(WindowProbe::controls(w).fileBtn, Qt::LeftButton);
        WindowProbe::controls(w).keyEdit->setText(u("sk-sala"));
        w.show();
        WindowProbe::controls(w).monitor->setCurrentIndex(1);
        QTest::mouseClick(WindowProbe::controls(w).screensBtn, Qt::LeftButton);
        QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
        QVERIFY2(WindowProbe::engine(w)->isRunning(), qPrintable(WindowProbe::controls(w).statusLabel->text()));
        QVERIFY(Service::waitFor([&] { return WindowProbe::engine(w)->sessionReady(); }, 10000));
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("En vivo. Escuchando."));
        QVERIFY(Service::waitFor([&] { return !service.of(QStringLiteral("append")).isEmpty(); }, 5000));
        const QString delta = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("type"), u("conversation.item.input_audio_transcription.delta")},
                                      {QStringLiteral("delta"), u("Usías nos enseña hoy a confiar en Dios siempre. ")}})
                .toJson(QJsonDocument::Compact));
        QVERIFY(service.run(QJsonObject{{QStringLiteral("cmd"), u("send")}, {QStringLiteral("text"), delta}}));
        QVERIFY(Service::waitFor([&] { return !WindowProbe::hub(w).page().lines().isEmpty(); }, 5000));
        QCOMPARE(WindowProbe::hub(w).page().lines(),
                 QStringList{u("EN: Uzías nos enseña hoy a confiar en Dios siempre.")});
        QVERIFY(WindowProbe::controls(w).heardLog->toPlainText().endsWith(
            u("  Uzías nos enseña hoy a confiar en Dios siempre.")));
        QVERIFY(WindowProbe::controls(w).delayLabel->text().contains(
            QRegularExpression(u("^Retraso: \\d+\\.\\d s después de la frase$"))));
        QVERIFY(WindowProbe::controls(w).hall->isVisible());
        // What the operator and the hall saw, kept for a person to look at.
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts)) {
            w.grab().save(artifacts + u("/window-full-run.png"));
            WindowProbe::controls(w).hall->grab().save(artifacts + u("/hall-full-run.png"));
        }
        const QStringList log = logLines();
        QVERIFY(log.contains(u("Traducción iniciada: origen=es destino=English modo=1 lejano=0 glosario=3 líneas")));
        QVERIFY(log.contains(u("Oído: Uzías nos enseña hoy a confiar en Dios siempre.")));
        for (const QString& line : log)
            QVERIFY2(!line.contains(u("sk-sala")), qPrintable(line));

        // The file plays to its end: the translation stops, and the file stays chosen for another rehearsal.
        QTRY_VERIFY_WITH_TIMEOUT(!WindowProbe::engine(w)->isRunning(), 15000);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Archivo terminado."));
        QCOMPARE(WindowProbe::controls(w).startBtn->text(), u("Iniciar traducción"));
        QCOMPARE(WindowProbe::controls(w).fileBtn->text(),
                 u("Usando archivo: speech.wav (clic para volver al micrófono)"));
        QVERIFY(WindowProbe::fileSource(w));
    }

    // Qt's own buttons and dialogs speak the interface language (kept last: the translation stays installed).
    void standardDialogsInSpanish()
    {
        QVERIFY(installQtTranslations(u("es"), QCoreApplication::applicationDirPath()));
        QMessageBox box(QMessageBox::Question, u("Idioma"), u("¿Reiniciar ahora?"), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), u("Sí"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), u("No"));
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')), u("Guardar"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), u("Cancelar"));
    }
};

QTEST_MAIN(TestWindow)
#include "TestWindow.moc"
