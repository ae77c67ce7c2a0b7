#include "app/Startup.h"
#include "platform/CredentialStore.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "tests/support/WindowRig.h"
#include "ui/CaptionWindow.h"
#include "ui/Checklist.h"
#include "ui/CorrectionsPanel.h"
#include "ui/Highlight.h"
#include "ui/LanguageChips.h"
#include "ui/ServiceCheck.h"
#include "ui/StyleEditor.h"
#include "ui/TranscriptsDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <optional>

using namespace lumora;
using namespace lumora::test;

namespace {

// 16-bit samples made quieter, so that their loudest is peak of full scale; a peak of 0 leaves them.
QByteArray scaledTo(QByteArray pcm, double peak)
{
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    const qsizetype count = pcm.size() / qsizetype(sizeof(qint16));
    int loudest = 1;
    for (qsizetype i = 0; i < count; ++i)
        loudest = qMax(loudest, qAbs(int(samples[i])));
    if (peak > 0)
        for (qsizetype i = 0; i < count; ++i)
            samples[i] = qint16(std::lround(samples[i] * peak * 32767.0 / loudest));
    return pcm;
}

} // namespace

// The window as a whole: the first start and its checklist, the fit on a laptop, the tab order, the
// interface language, the credits, the check of everything, the records and their export, a full run, and
// hostile stored texts.
class TestWindowDesk : public WindowRig {
    Q_OBJECT

private Q_SLOTS:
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

    void englishTexts()
    {
        lumora::i18n::setLanguage(QStringLiteral("en"));
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).startBtn->text(), u("Start translation"));
        QCOMPARE(WindowProbe::controls(w).speaksBox->currentText(), u("Spanish"));
        QCOMPARE(WindowProbe::controls(w).speaksBox->currentData().toString(), u("es"));
        // The example of a typed notice is in the interface language too.
        WindowProbe::toggleCorrections(w);
        QCOMPARE(WindowProbe::corrections(w)->typedField()->placeholderText(), u("Parking lot B is closed."));
    }

    // A laptop's 1280 x 720: the window's minimum fits, the status line and the start button stay inside it,
    // and a long file name is cut with its whole text in the tooltip instead of widening the window. Every
    // line that comes and goes (the chips' reason or question, the longest banner, three health lines, the
    // phones with two addresses and a code, a long status) is there at once, and nothing scrolls.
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
        // Three further languages, as a church with several would have, and the phones on with a code and a
        // page on the internet besides this computer's address (so the list of addresses shows).
        appSettings().setValue(u("also_translate"), QStringList{u("Portuguese"), u("Korean"), u("Original")});
        appSettings().setValue(u("listeners_on"), true);
        appSettings().setValue(u("listeners_interface"), u("127.0.0.1"));
        appSettings().setValue(u("listeners_port"), freePort());
        appSettings().setValue(u("listeners_code"), u("48213"));
        appSettings().setValue(u("nats_page"), u("https://subtitulos.iglesia.example/sala-principal"));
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
        QApplication::processEvents();
        QCOMPARE(w.size(), size);
        QVERIFY(WindowProbe::controls(w).fileBtn->text().contains(QFileInfo(longName).fileName()));
        if (size.width() <= 1280)
            QCOMPARE(WindowProbe::controls(w).fileBtn->toolTip(), WindowProbe::controls(w).fileBtn->text());
        // During a run the text being heard and three lines of health take their room too.
        const auto& c = WindowProbe::controls(w);
        c.partialLabel->setText(u("Escuchando: Mas tenga vida eterna."));
        c.delayLabel->setText(u("Retraso: 1.0 s después de la frase"));
        c.healthLabel->setText(
            u("Conectado · último subtítulo: 1.0 s\nInglés 1.0 s · Portugués 1.0 s · Coreano 1.0 s · "
              "Original 1.0 s\nTeléfonos: 0"));
        // The longest banner, with its countdown.
        WindowProbe::engine(w)->trouble(Trouble::Certificate, 5000);
        QTRY_VERIFY(c.phones->codeImage()->isVisible());
        QVERIFY(c.phones->findChild<QComboBox*>(u("joinAddresses"))->isVisible());
        QApplication::processEvents();
        QVERIFY(!c.banner->isHidden());
        auto* panels = w.findChild<QScrollArea*>();
        QVERIFY(panels);
        const auto nothingScrolls = [&](const char* shown) {
            QApplication::processEvents();
            QVERIFY2(panels->verticalScrollBar()->maximum() == 0 && panels->horizontalScrollBar()->maximum() == 0,
                     qPrintable(u("%1: scrolls %2 px down, %3 px across")
                                    .arg(QLatin1String(shown))
                                    .arg(panels->verticalScrollBar()->maximum())
                                    .arg(panels->horizontalScrollBar()->maximum())));
            for (QWidget* visible : std::initializer_list<QWidget*>{
                     c.statusLabel, c.startBtn, c.preview, c.pauseBtn, c.blankBtn, c.screensBtn, c.monitor, c.banner,
                     w.findChild<QPushButton*>(u("clearHall")), w.findChild<QPushButton*>(u("larger")),
                     c.phones->codeImage(), w.findChild<QPushButton*>(u("phoneSettings")),
                     w.findChild<QPushButton*>(u("joinSlide")), c.healthLabel}) {
                const QRect place(visible->mapTo(&w, QPoint(0, 0)), visible->size());
                QVERIFY2(visible->isVisible() && w.rect().contains(place),
                         qPrintable(u("%1: %2").arg(QLatin1String(shown), visible->objectName())));
            }
            // The banner lies over the preview's top, never over its page's first line.
            const QRect page = c.preview->pageArea().translated(c.preview->mapTo(&w, QPoint(0, 0)));
            const QRect banner(c.banner->mapTo(&w, QPoint(0, 0)), c.banner->size());
            QVERIFY2(!banner.intersects(page),
                     qPrintable(u("%1: the banner covers the page").arg(QLatin1String(shown))));
        };
        // A name a letter off asks "did you mean", with its two buttons; a repeat says why it is not added.
        QVERIFY(!c.alsoTranslate->add(u("Japnes")));
        QVERIFY(!c.alsoTranslate->message().isEmpty());
        nothingScrolls("a question of the chips");
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty()) {
            QDir().mkpath(artifacts);
            w.grab().save(artifacts + u("/window-%1-%2x%3.png").arg(language).arg(size.width()).arg(size.height()));
        }
        QVERIFY(!c.alsoTranslate->add(u("Portuguese")));
        QVERIFY(!c.alsoTranslate->message().isEmpty());
        nothingScrolls("the chips' reason");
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
        // "Guardar en…" writes the same files into a folder the operator chooses (a USB stick).
        QTemporaryDir stick;
        static_cast<TranscriptsDialog*>(dialog)->askForFolder = [&stick] { return stick.path(); };
        QTest::mouseClick(dialog->findChild<QPushButton*>(u("saveTo")), Qt::LeftButton);
        const QString copied = stick.path() + u("/") + QFileInfo(path).completeBaseName();
        QTRY_COMPARE(dialog->findChild<QLabel*>(u("exportResult"))->text(), u("Exportado en ") + copied);
        for (const char* file : {".txt", ".english.srt", ".french.srt"})
            QVERIFY2(QFileInfo::exists(copied + u("/") + QFileInfo(path).completeBaseName() + u(file)), file);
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

    // "Comprobar todo": every line green, or red with what to do, from the local service, the harness'
    // microphone and the offscreen monitors.
    // Without a key the check says so in red whether or not the service answers, and so does the status line
    // from the start.
    void checkWithoutAKey()
    {
        settingsFor(u("127.0.0.1:9")); // nobody answers
        CaptionWindow w;
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(),
                 Texts::tr("Falta la clave de OpenAI: escríbela arriba y pulsa «Guardar clave» antes de iniciar."));
        WindowProbe::checkEverything(w);
        ServiceCheck* check = WindowProbe::serviceCheck(w);
        QTRY_VERIFY_WITH_TIMEOUT(check->finished(), 15000);
        const auto& lines = check->lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const ServiceCheck::Line& line) {
            return line.verdict == ServiceCheck::Verdict::Bad &&
                   line.text == Texts::tr("Falta la clave. Escríbela y pulsa «Guardar clave».");
        }));
    }

    void checkEverything_data()
    {
        QTest::addColumn<int>("modelsStatus");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<bool>("hallOn");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<double>("peak");      // of the speech played, full scale 1; 0: as recorded
        QTest::addColumn<QString>("verdicts"); // parts, service, key, microphone, hall: Good, Bad or Note
        QTest::addColumn<QString>("summary");
        QTest::newRow("all set") << 200 << false << true << true << 0.0 << u("GGGGG")
                                 << u("Todo listo para el servicio.");
        QTest::newRow("key refused, hall off")
            << 401 << false << false << true << 0.0 << u("GGBGB") << u("Puntos por resolver (en rojo): 2");
        QTest::newRow("no service, no sound")
            << 200 << true << true << false << 0.0 << u("GBNBG") << u("Puntos por resolver (en rojo): 2");
        // -46 dBFS: heard by the check, yet below what the level meter calls sound.
        QTest::newRow("a quiet microphone")
            << 200 << false << true << true << 0.005 << u("GGGGG") << u("Todo listo para el servicio.");
    }
    void checkEverything()
    {
        QFETCH(int, modelsStatus);
        QFETCH(bool, closedPort);
        QFETCH(bool, hallOn);
        QFETCH(bool, sound);
        QFETCH(double, peak);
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
        const QByteArray pcm = scaledTo(speech.readAll(), peak);
        std::optional<MicrophoneVoice> voice;
        if (sound)
            voice.emplace(fifo, pcm);

        // What a run said of the microphone before the check.
        WindowProbe::controls(w).banner->microphoneTrouble(false);
        QTest::mouseClick(WindowProbe::controls(w).checkBtn, Qt::LeftButton);
        ServiceCheck* check = WindowProbe::serviceCheck(w);
        QVERIFY(check && check->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(check->finished(), 12000);
        // A microphone the check heard is no trouble any more; one it did not hear still is.
        QCOMPARE(WindowProbe::controls(w).banner->isHidden(), verdicts.at(3) == QLatin1Char('G'));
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
            QVERIFY(!done("stepMicrophone")); // a microphone chosen is not yet one heard
            {
                QFile speech(fixture("speech-48k.raw"));
                QVERIFY(speech.open(QIODevice::ReadOnly));
                const MicrophoneVoice voice(qEnvironmentVariable("LUMORA_TEST_MIC_FIFO"), speech.readAll());
                WindowProbe::listen(w);
                QTRY_VERIFY_WITH_TIMEOUT(done("stepMicrophone"), 10000);
            }
            checklist->findChild<QPushButton*>(u("stepKey"))->click();
            QCOMPARE(QApplication::focusWidget(), WindowProbe::controls(w).keyEdit);
            WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
            WindowProbe::saveApiKey(w);
            QVERIFY(done("stepKey"));
            // The hall on the operator's own monitor is no hall screen.
            WindowProbe::controls(w).monitor->setCurrentIndex(0);
            WindowProbe::showScreens(w);
            QVERIFY(!done("stepHall"));
            WindowProbe::showScreens(w);
            WindowProbe::controls(w).monitor->setCurrentIndex(1);
            WindowProbe::showScreens(w);
            QVERIFY(done("stepHall"));
            WindowProbe::showScreens(w);
            checklist->findChild<QPushButton*>(u("noPhones"))->click();
            QVERIFY(checklist->isHidden());
        }
        CaptionWindow again;
        QVERIFY(WindowProbe::controls(again).checklist->isHidden());
    }

    // Each step that names a place shows it: the focus goes there and a bright outline, which the dark style
    // draws, lies around it for a moment.
    void checklistShowsEachPlace_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("step");
        QTest::newRow("the key, spanish") << u("es") << u("stepKey");
        QTest::newRow("the hall screen, spanish") << u("es") << u("stepHall");
        QTest::newRow("the phones, spanish") << u("es") << u("stepPhones");
        QTest::newRow("the hall screen, english") << u("en") << u("stepHall");
    }
    void checklistShowsEachPlace()
    {
        QFETCH(QString, language);
        QFETCH(QString, step);
        lumora::i18n::setLanguage(language);
        const auto spanish = qScopeGuard([] { lumora::i18n::setLanguage(QStringLiteral("es")); });
        CaptionWindow w;
        w.resize(1280, 671);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto& c = WindowProbe::controls(w);
        const QMap<QString, QList<QWidget*>> places{{u("stepKey"), {c.keyEdit}},
                                                    {u("stepHall"), {c.monitor, c.screensBtn}},
                                                    {u("stepPhones"), {c.phones->onBox()}}};
        QVERIFY(c.checklist->isVisible());
        QTest::mouseClick(c.checklist->findChild<QPushButton*>(step), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), places[step].last());
        const auto* outline = static_cast<Highlight*>(w.findChild<QWidget*>(Highlight::name()));
        QVERIFY(outline && outline->isVisible());
        for (QWidget* place : places[step])
            QVERIFY2(outline->outlined().contains(QRect(place->mapTo(&w, QPoint(0, 0)), place->size())),
                     qPrintable(place->objectName()));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts))
            w.grab().save(artifacts + u("/checklist-%1-%2.png").arg(language, step));
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QWidget*>(Highlight::name()), Highlight::shownMs + 2000);
    }

    // Beside the key's step, the way to get one: the installed guide in the interface language, at that
    // section; without the guide installed, the status line says where it was looked for.
    void keyStepOpensTheGuide_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("guide");
        QTest::addColumn<QString>("heading");
        QTest::newRow("spanish") << u("es") << u("guia-del-operador.md") << u("Cómo conseguirla");
        QTest::newRow("english") << u("en") << u("operator-guide.md") << u("How to get one");
    }
    void keyStepOpensTheGuide()
    {
        QFETCH(QString, language);
        QFETCH(QString, guide);
        QFETCH(QString, heading);
        lumora::i18n::setLanguage(language);
        const auto spanish = qScopeGuard([] { lumora::i18n::setLanguage(QStringLiteral("es")); });
        QFile source(u(LUMORA_SOURCE_DIR "/docs/") + guide);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(source.readAll()).contains(u("\n### ") + heading + u("\n")), qPrintable(heading));
        CaptionWindow w;
        auto* checklist = static_cast<Checklist*>(WindowProbe::controls(w).checklist);
        QList<QUrl> opened;
        checklist->openGuide = [&](const QUrl& page) {
            opened << page;
            return true;
        };
        // Where the package installs it, beside the program's folder.
        const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + u("/../share/doc/lumora"));
        const QString path = installed + u("/") + guide;
        QVERIFY(!QFileInfo::exists(path));
        auto* link = checklist->findChild<QPushButton*>(u("keyGuide"));
        QVERIFY(link && !link->isHidden());
        link->click();
        QVERIFY(opened.isEmpty());
        QVERIFY2(WindowProbe::controls(w).statusLabel->text().endsWith(path),
                 qPrintable(WindowProbe::controls(w).statusLabel->text()));

        QVERIFY(QDir().mkpath(installed));
        const auto uninstall = qScopeGuard([&] { QDir(installed).removeRecursively(); });
        QVERIFY(source.copy(path));
        link->click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toLocalFile(), path);
        QCOMPARE(opened.first().fragment(), heading.toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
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

    // The look's fonts, from the application and the sheet: Arial at 13 px, buttons at 600, Start at 15 px and
    // 800; the health lines keep the room of three lines of the font they show in from the start, not of the
    // platform's until a run's first refresh.
    void fontsOfTheLook()
    {
        CaptionWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto& ui = WindowProbe::controls(w);
        const auto font = [](const QWidget* widget) {
            return u("%1 %2 px %3")
                .arg(widget->font().family())
                .arg(widget->font().pixelSize())
                .arg(widget->font().weight());
        };
        QCOMPARE(font(ui.statusLabel), u("Arial 13 px 400"));
        QCOMPARE(font(ui.deviceBox), u("Arial 13 px 400"));
        QCOMPARE(font(ui.pauseBtn), u("Arial 13 px 600"));
        QCOMPARE(font(ui.startBtn), u("Arial 15 px 800"));
        QCOMPARE(ui.healthLabel->height(), ui.healthLabel->fontMetrics().lineSpacing() * 3 + 4);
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

QTEST_MAIN(TestWindowDesk)
#include "TestWindowDesk.moc"
