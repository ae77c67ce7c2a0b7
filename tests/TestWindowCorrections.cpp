#include "records/Transcripts.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "tests/support/WindowRig.h"
#include "ui/CaptionWindow.h"
#include "ui/CorrectionsPanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <optional>

using namespace lumora;
using namespace lumora::test;

namespace {

// The settings file as it is on the disk, where the glossary is kept.
QByteArray settingsOnDisk()
{
    QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

// A double click on a cell, as the operator opens it for editing: its editor with the focus, or null.
QWidget* openCell(QTableWidget& list, int row, int column)
{
    clickCell(list, row, column);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row, column)).center());
    QTest::qWait(50);
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// Where the corrections tests begin: the local service, the window in the language given with the glossary
// given, a run on screen with these sentences heard, and the corrections window opened with its button on a
// row for each. A step that fails fails the test; the test then checks QTest::currentTestFailed() and stops.
struct CorrectionsRun {
    Service service;
    std::optional<CaptionWindow> window;
    CorrectionsPanel* panel = nullptr;

    void start(const QString& language, const QString& glossary, std::initializer_list<const char*> said)
    {
        lumora::i18n::setLanguage(language);
        QVERIFY(service.start(u("server")));
        settingsFor(u("127.0.0.1:%1").arg(service.port));
        if (!glossary.isEmpty())
            appSettings().setValue(u("glossary"), glossary);
        CaptionWindow& w = window.emplace();
        runOnScreen(w, said);
        if (QTest::currentTestFailed())
            return;
        panel = &openCorrections(w);
        QTRY_COMPARE(panel->table()->rowCount(), int(said.size()));
    }
};

} // namespace

// The corrections window: an edit, a deletion and its undo, a typed sentence, the glossary line a
// correction offers, and what it does once the run has ended.
class TestWindowCorrections : public WindowRig {
    Q_OBJECT

private Q_SLOTS:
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
        CorrectionsRun run;
        run.start(language, QString(), {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        CaptionWindow& w = *run.window;
        CorrectionsPanel& panel = *run.panel;
        QTableWidget& list = *panel.table();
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
        CorrectionsRun run;
        run.start(language, u("Velora"), {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        CaptionWindow& w = *run.window;
        CorrectionsPanel& panel = *run.panel;
        QTableWidget& list = *panel.table();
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
        QDir(CaptionWindow::recordsFolder()).removeRecursively();
        CorrectionsRun run;
        run.start(language, QString(), {"Dios es fiel.", "Su amor es eterno.", "Amen."});
        if (QTest::currentTestFailed())
            return;
        CaptionWindow& w = *run.window;
        const QStringList shown{u("EN: Dios es fiel."), u("EN: Su amor es eterno."), u("EN: Amen.")};
        QTRY_COMPARE(WindowProbe::hub(w).page().lines(), shown);
        CorrectionsPanel& panel = *run.panel;
        QTableWidget& list = *panel.table();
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
        CorrectionsRun run;
        run.start(language, u("Velora"), {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        CaptionWindow& w = *run.window;
        const QStringList shown = WindowProbe::hub(w).page().lines();
        CorrectionsPanel& panel = *run.panel;
        QTableWidget& list = *panel.table();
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
};

QTEST_MAIN(TestWindowCorrections)
#include "TestWindowCorrections.moc"
