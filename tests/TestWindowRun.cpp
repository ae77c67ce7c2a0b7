#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/CredentialStore.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "tests/support/WindowRig.h"
#include "ui/CaptionWindow.h"
#include "ui/Elided.h"
#include "ui/LanguageChips.h"
#include "ui/RunPanel.h"
#include "ui/SessionControls.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace lumora;
using namespace lumora::test;

namespace {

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

} // namespace

// The run panel: the microphones and their meter, the languages, the key, the glossary, the rehearsal
// file, the automatic test, the stored choices and the start and stop.
class TestWindowRun : public WindowRig {
    Q_OBJECT

private Q_SLOTS:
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

    // The hall's language typed as a volunteer would: the chips' list and their matching, never a typo
    // added to the list or sent as typed without a word.
    void hallLanguageTyped()
    {
        CaptionWindow w;
        const auto& c = WindowProbe::controls(w);
        QCOMPARE(c.targetBox->count(), qsizetype(knownLanguages().size()));
        QLineEdit* typed = c.targetBox->lineEdit();
        typed->setText(u("ingles"));
        QTest::keyClick(typed, Qt::Key_Return);
        QCOMPARE(c.targetBox->currentText(), u("Inglés"));
        QCOMPARE(WindowProbe::hallLanguage(w), u("English"));
        typed->setText(u("Japones"));
        QTest::keyClick(typed, Qt::Key_Return);
        QCOMPARE(c.targetBox->currentText(), u("Japonés")); // an accent left out is the same name
        typed->setText(u("Japonse"));
        QTest::keyClick(typed, Qt::Key_Return);
        QCOMPARE(c.targetBox->findText(u("Japonse")), -1); // not added to the list
        QCOMPARE(c.targetBox->count(), qsizetype(knownLanguages().size()));
        QCOMPARE(c.alsoTranslate->message(), u("«Japonse» para la sala: ¿quisiste decir «Japonés»?"));
        c.alsoTranslate->findChild<QPushButton*>(u("useSuggestion"))->click();
        QCOMPARE(c.targetBox->currentText(), u("Japonés"));
        QCOMPARE(WindowProbe::hallLanguage(w), u("Japanese"));
        QCOMPARE(c.alsoTranslate->message(), QString());
        // Kept as typed, it is said so.
        typed->setText(u("Japonse"));
        QTest::keyClick(typed, Qt::Key_Return);
        c.alsoTranslate->findChild<QPushButton*>(u("keepTyped"))->click();
        QCOMPARE(WindowProbe::hallLanguage(w), u("Japonse"));
        QCOMPARE(c.statusLabel->text(), u("Se traducirá a «Japonse», tal como está escrito (no está en la lista)."));
    }

    // The rehearsal file's button says its whole way back and keeps its width, so the grid stays put.
    void fileButtonKeepsItsPlace_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("back");
        QTest::newRow("Spanish") << u("es") << u("clic para volver al micrófono");
        QTest::newRow("English") << u("en") << u("click to go back to the microphone");
    }
    void fileButtonKeepsItsPlace()
    {
        QFETCH(QString, language);
        QFETCH(QString, back);
        lumora::i18n::setLanguage(language);
        QTemporaryDir dir;
        const QString longName =
            dir.filePath(u("grabación del ensayo del domingo por la mañana con el coro y la predicación completa.wav"));
        QVERIFY(QFile::copy(fixture("tone-2s.wav"), longName));
        CaptionWindow w;
        w.resize(1280, 671);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto& c = WindowProbe::controls(w);
        QApplication::processEvents();
        const QRect fileBefore = c.fileBtn->geometry();
        const QRect keyBefore = c.keyEdit->geometry();
        auto* button = static_cast<SourceButton*>(c.fileBtn);
        QVERIFY(!button->shownLines().front().contains(QString::fromUtf8("…")));
        w.askForFile = [&] { return longName; }; // NOLINT(performance-no-automatic-move): a capture is never moved
        QTest::mouseClick(c.fileBtn, Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(c.fileBtn->geometry(), fileBefore);
        QCOMPARE(c.keyEdit->geometry(), keyBefore);
        const QStringList lines = button->shownLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.front().contains(u("grab")) && lines.front().endsWith(u(".wav")), qPrintable(lines.front()));
        QCOMPARE(lines.back(), back);
        QVERIFY(c.fileBtn->toolTip().contains(QFileInfo(longName).fileName()));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts))
            w.grab().save(artifacts + u("/run-panel-long-file-%1.png").arg(language));
        lumora::i18n::setLanguage(u("es"));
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

    // The meter repaints itself alone (nothing of the window under it) and only when the bar it draws changes.
    // Its lit part is 40 pixels wide at full scale here: levels 50 and 51 both light 20.
    void meterRepaints_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("fromColour");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("toColour");
        QTest::addColumn<bool>("repainted");
        QTest::newRow("the same level") << 50 << "#3fbf6e" << 50 << "#3fbf6e" << false;
        QTest::newRow("a level of the same width") << 50 << "#3fbf6e" << 51 << "#3fbf6e" << false;
        QTest::newRow("a wider level") << 50 << "#3fbf6e" << 60 << "#3fbf6e" << true;
        QTest::newRow("down to nothing") << 50 << "#3fbf6e" << 0 << "#3fbf6e" << true;
        QTest::newRow("another colour") << 90 << "#3fbf6e" << 90 << "#e0b63a" << true;
        QTest::newRow("another colour, nothing lit") << 0 << "#3fbf6e" << 0 << "#d94b4b" << false;
    }
    void meterRepaints()
    {
        QFETCH(int, from);
        QFETCH(QString, fromColour);
        QFETCH(int, to);
        QFETCH(QString, toColour);
        QFETCH(bool, repainted);
        CaptionWindow w;
        LevelMeter* meter = WindowProbe::controls(w).levelBar;
        meter->setFixedWidth(43);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        meter->setLevel(from, QColor(fromColour));
        PaintCounter own;
        PaintCounter under;
        meter->installEventFilter(&own);
        meter->parentWidget()->installEventFilter(&under);
        QTest::qWait(50);
        own.paints = under.paints = 0;
        meter->setLevel(to, QColor(toColour));
        QTest::qWait(50);
        QCOMPARE(own.paints, repainted ? 1 : 0);
        QCOMPARE(under.paints, 0);
        QCOMPARE(meter->level(), to); // the value and colour are kept either way, for the next paint
        QCOMPARE(meter->colour().name(), toColour);
        // What it shows is the bar of the level it has.
        const QImage shown = meter->grab().toImage();
        QCOMPARE(shown.pixelColor(2 + 20 / 2, meter->height() / 2).name(),
                 to >= 50 ? toColour : QColor(0x1a, 0x2a, 0x3d).name());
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
            QCOMPARE(QString::fromUtf8(e.what()), u("Falta la clave de OpenAI"));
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
        const MicrophoneVoice voice(qEnvironmentVariable("LUMORA_TEST_MIC_FIFO"), speech.readAll());
        devices->setCurrentIndex(devices->findText(qEnvironmentVariable("LUMORA_TEST_MIC_NAME")));
        WindowProbe::checkEverything(w); // which listens to it
        QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::controls(w).banner->isHidden(), 10000);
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
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Escribe la clave primero"));

        WindowProbe::controls(w).keyEdit->setText(u("  sk-ñandú-nueva  "));
        QTest::mouseClick(saveButton, Qt::LeftButton);
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Clave guardada."));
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

    // The key store's library is opened when the key is first looked up: without it the status line names the
    // package to install, and a key typed and saved stays in its field with the same reason.
    void keyStoreLibraryMissing()
    {
        qputenv("LUMORA_LIBRARY_SECRET", "/nonexistent/libsecret-1.so.0");
        const auto restore = qScopeGuard([] { qunsetenv("LUMORA_LIBRARY_SECRET"); });
        CaptionWindow w;
        const QString shown = WindowProbe::controls(w).statusLabel->text();
        QVERIFY2(shown.startsWith(u("Falta la biblioteca del almacén de claves: no se puede leer ni guardar la clave "
                                    "de OpenAI. Instala el paquete libsecret-1-0 (/nonexistent/libsecret-1.so.0: ")),
                 qPrintable(shown));
        WindowProbe::controls(w).keyEdit->setText(u("sk-sin-almacén"));
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == u("Guardar clave"))
                QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY2(WindowProbe::controls(w).statusLabel->text().startsWith(
                     u("No se pudo guardar la clave: Falta la biblioteca del almacén de claves: instala el paquete "
                       "libsecret-1-0 (")),
                 qPrintable(WindowProbe::controls(w).statusLabel->text()));
        QCOMPARE(WindowProbe::controls(w).keyEdit->text(), u("sk-sin-almacén"));
        qunsetenv("LUMORA_LIBRARY_SECRET");
        QVERIFY(lumora::platform::credentialLibraryProblem().isEmpty());
    }

    void keyTest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("200") << 200 << u("Clave válida.");
        QTest::newRow("401") << 401 << u("Clave no válida.");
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
        QCOMPARE(WindowProbe::controls(w).statusLabel->text(), u("Probando la clave..."));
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
            QCOMPARE(QString::fromUtf8(e.what()), u("Escribe tu clave de OpenAI"));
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
};

QTEST_MAIN(TestWindowRun)
#include "TestWindowRun.moc"
