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
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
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

// The corrections panel opened with its button, on screen and active.
CorrectionsPanel& openCorrections(CaptionWindow& w)
{
    QTest::mouseClick(w.findChild<QPushButton*>(u("corrections")), Qt::LeftButton);
    CorrectionsPanel& panel = *WindowProbe::corrections(w);
    if (!QTest::qWaitForWindowActive(panel.window()))
        qWarning("the corrections panel is not active");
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

// These sentences heard, each after the last one's hall caption is in the run (as a preacher speaks, not
// faster than the service translates).
void hear(CaptionWindow& w, const QStringList& said)
{
    for (const QString& sentence : said) {
        WindowProbe::engine(w)->onSegment(sentence);
        const QString caption = u("EN: ") + sentence;
        QTRY_VERIFY_WITH_TIMEOUT(!WindowProbe::hub(w).recent(1).empty() &&
                                     WindowProbe::hub(w).recent(1).back().texts.value(u("English")).text == caption,
                                 5000);
    }
}

// Numbered sentences, from the first number given.
QStringList numbered(int first, int count)
{
    QStringList said;
    for (int n = first; n < first + count; ++n)
        said << u("Frase %1 del sermón.").arg(n);
    return said;
}

// The hall's text the run holds for the sentence heard as original; empty when it holds none.
QString hallTextOf(const CaptionWindow& w, const QString& original)
{
    for (const ToldSentence& told : WindowProbe::hub(w).recent(100))
        if (told.texts.value(u("Original")).text == original)
            return told.texts.value(u("English")).text;
    return {};
}

// The cell an open editor is over, -1 without one.
int editedColumn(const QTableWidget& list)
{
    const auto* editor = list.viewport()->findChild<QLineEdit*>();
    return editor && editor->isVisible() ? list.indexAt(editor->geometry().center()).column() : -1;
}

// The mouse moved over a widget, or clicked there, as the window system does it: the widgets under it hear
// it come and go.
void pointAt(QWidget* widget, QPoint place = {})
{
    QWidget* window = widget->window();
    QTest::mouseMove(window->windowHandle(), widget->mapTo(window, place.isNull() ? widget->rect().center() : place));
}
void clickAt(QWidget* widget, QPoint place, bool twice)
{
    QWidget* window = widget->window();
    if (twice)
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, place));
    else
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, place));
}

// Where the corrections tests begin: the local service, the window in the language given with the glossary
// given, a run on screen with these sentences heard, and the corrections panel opened with its button on a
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
    // The list full: as many sentences more as it lists, heard after those of start.
    void fill()
    {
        hear(*window, numbered(1, CorrectionsPanel::listed));
        QTRY_COMPARE(panel->table()->rowCount(), CorrectionsPanel::listed);
    }
};

} // namespace

// The corrections panel: an edit, a deletion and its undo, a typed sentence, the glossary line a
// correction offers, and what it does once the run has ended.
class TestWindowCorrections : public WindowRig {
    Q_OBJECT

private Q_SLOTS:
    // The corrections panel as the operator uses it: a caption edited in the list (Enter commits it) is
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
            panel.grab().save(artifacts + u("/corrections-%1.png").arg(language));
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
            panel.grab().save(artifacts + u("/glossary-added-%1.png").arg(language));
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

    // Delete takes one caption back (the newest too) and offers to undo it for a few seconds; the
    // selection stays on nothing, so a second Delete takes nothing more. Undo puts the caption back in its place
    // everywhere, as a correction with its text: the hall, the list, the record and its export.
    void deleteOffersUndo_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("row");
        QTest::newRow("Spanish") << u("es") << 1;
        QTest::newRow("English") << u("en") << 1;
        QTest::newRow("Spanish, the newest") << u("es") << 2;
    }
    void deleteOffersUndo()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, language);
        QFETCH(int, row);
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
        clickCell(list, row, 0);
        QTRY_COMPARE(QApplication::focusWidget(), &list);
        QStringList left = shown;
        left.removeAt(row);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(WindowProbe::hub(w).page().lines(), left);
        QCOMPARE(list.rowCount(), 2);
        QVERIFY(list.selectedItems().isEmpty());
        auto* undo = panel.findChild<QPushButton*>(u("undo"));
        QVERIFY(undo && undo->isVisible());
        QCOMPARE(panel.findChild<QLabel*>(u("feedback"))->text() + u(" ") + undo->text(),
                 Texts::tr("Retirado") + u(" · ") + Texts::tr("Deshacer"));
        const QString artifacts = qEnvironmentVariable("LUMORA_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts))
            panel.grab().save(artifacts + u("/undo-bar-%1.png").arg(language));
        // A second Delete, as a hurried operator presses it, takes nothing more.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(WindowProbe::hub(w).page().lines(), left);
        QCOMPARE(list.rowCount(), 2);

        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(WindowProbe::hub(w).page().lines(), shown);
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(list.item(row, 1)->text(), shown[row]);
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
        QVERIFY(!record.sentences[size_t(row)].retracted);
        QCOMPARE(record.sentences[size_t(row)].languages.value(u("English")).text, shown[row]);
        QStringList exported; // the export's lines, each after its time
        for (const QString& line : transcripts::languageText(path, u("English")).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char('[')))
                exported << line.mid(line.indexOf(u("] ")) + 2);
        QCOMPARE(exported, shown);
    }

    // Once the run has ended the corrections panel says that nothing is sent any more and refuses an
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

    // The rows stay where the operator points while captions arrive: a double click after a click lands on
    // the caption clicked, and an open editor keeps its caption, even the oldest that the newest push out of
    // the list. The correction goes to that caption; once the mouse leaves, the list holds the newest again.
    void rowsStayUnderTheOperator_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<bool>("oldest");
        QTest::newRow("double click, a row in sight") << false << false;
        QTest::newRow("editor open, a row in sight") << true << false;
        QTest::newRow("editor open, the oldest row") << true << true;
    }
    void rowsStayUnderTheOperator()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(bool, editorOpen);
        QFETCH(bool, oldest);
        CorrectionsRun run;
        run.start(u("es"), QString(), {"Dios es fiel."});
        if (QTest::currentTestFailed())
            return;
        CaptionWindow& w = *run.window;
        QTableWidget& list = *run.panel->table();
        pointAt(WindowProbe::controls(w).preview); // the operator's mouse elsewhere
        run.fill();
        // Opened on the newest, which the selection follows while the operator is elsewhere.
        QCOMPARE(list.currentRow(), list.rowCount() - 1);
        QCOMPARE(list.currentColumn(), 1);
        hear(w, {u("Frase nueva del sermón.")});
        QCOMPARE(list.item(list.rowCount() - 1, 0)->text(), u("Frase nueva del sermón."));
        QCOMPARE(list.currentRow(), list.rowCount() - 1);

        if (oldest)
            list.scrollToTop();
        const int row = oldest ? 0 : list.indexAt(list.viewport()->rect().center()).row();
        QVERIFY(row >= 0 && row < list.rowCount() - 1);
        const QString pointed = list.item(row, 0)->text();
        const QPoint point = list.visualItemRect(list.item(row, 1)).center();
        pointAt(list.viewport(), point);
        QWidget* editor = nullptr;
        clickAt(list.viewport(), point, editorOpen);
        if (editorOpen) {
            editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
        }
        hear(w, numbered(100, 3));
        QCOMPARE(list.item(list.indexAt(point).row(), 0)->text(), pointed);
        QCOMPARE(list.item(list.rowCount() - 1, 0)->text(), u("Frase 102 del sermón.")); // appended below
        if (!editorOpen) {
            clickAt(list.viewport(), point, true);
            editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
        }
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, u("EN: Corrected here."));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(hallTextOf(w, pointed), u("EN: Corrected here."));
        QCOMPARE(list.item(list.indexAt(point).row(), 1)->text(), u("EN: Corrected here."));

        // The mouse gone (over the list, as it moves, then the preview), the list holds the newest it lists again.
        pointAt(list.viewport(), point + QPoint(0, 1));
        pointAt(WindowProbe::controls(w).preview);
        QTRY_COMPARE(list.rowCount(), CorrectionsPanel::listed);
        QCOMPARE(list.item(list.rowCount() - 1, 0)->text(), u("Frase 102 del sermón."));
    }

    // Enter, F2 and a double click edit the hall's language wherever the current cell was left; the
    // original is edited by its own key, Shift+F2, and only then.
    void editKeysGoToTheTranslation_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("column");
        QTest::newRow("F2 after a click on the original") << u("F2") << 1;
        QTest::newRow("Enter after a click on the original") << u("Enter") << 1;
        QTest::newRow("double click on the original") << u("double click") << 1;
        QTest::newRow("F2 after an edit of the original") << u("F2 after Shift+F2") << 1;
        QTest::newRow("Shift+F2") << u("Shift+F2") << 0;
    }
    void editKeysGoToTheTranslation()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(QString, action);
        QFETCH(int, column);
        CorrectionsRun run;
        run.start(u("en"), QString(), {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        CaptionWindow& w = *run.window;
        QTableWidget& list = *run.panel->table();
        clickCell(list, 0, 0);
        QTRY_COMPARE(QApplication::focusWidget(), &list);
        if (action == u("F2 after Shift+F2")) {
            QTest::keyClick(&list, Qt::Key_F2, Qt::ShiftModifier);
            QCOMPARE(editedColumn(list), 0);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
            editor->setText(u("Dios es bueno."));
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_COMPARE(list.item(0, 1)->text(), u("EN: Dios es bueno.")); // translated again
            QTRY_COMPARE(QApplication::focusWidget(), &list);
        }
        if (action == u("double click"))
            QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0, 0)).center());
        else if (action == u("Enter"))
            QTest::keyClick(&list, Qt::Key_Return);
        else
            QTest::keyClick(&list, Qt::Key_F2, action == u("Shift+F2") ? Qt::ShiftModifier : Qt::NoModifier);
        QTRY_COMPARE(editedColumn(list), column);
        QCOMPARE(list.currentRow(), 0);
        QCOMPARE(WindowProbe::hub(w).page().lines().size(), 2);
    }

    // A caption emptied in its editor is not sent: the status row says how to take it back instead, and the
    // caption keeps its text everywhere.
    void emptiedCaptionSaysWhy()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        CorrectionsRun run;
        run.start(u("es"), QString(), {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        CaptionWindow& w = *run.window;
        QTableWidget& list = *run.panel->table();
        const QStringList shown = WindowProbe::hub(w).page().lines();
        QTest::keyClick(&list, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->clear();
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(run.panel->findChild<QLabel*>(u("feedback"))->text(),
                     Texts::tr("Un subtítulo vacío no se envía: para quitarlo, Supr lo retira."));
        QTRY_COMPARE(list.item(1, 1)->text(), u("EN: Cantamos Hosea al rey."));
        QCOMPARE(WindowProbe::hub(w).page().lines(), shown);
    }

    // The cell's editor is as high as its text needs, frame and margins included, at the sizes the window's
    // text takes, and its row makes room for it.
    void editorHoldsItsText_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::newRow("13 px, the window's") << 13;
        QTest::newRow("17 px") << 17;
        QTest::newRow("24 px") << 24;
        QTest::newRow("36 px") << 36;
    }
    void editorHoldsItsText()
    {
        if (!qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        QFETCH(int, pixels);
        CorrectionsRun run;
        run.start(u("es"), QString(), {"Dios es fiel.", "Cantamos Hosea al rey."});
        if (QTest::currentTestFailed())
            return;
        QTableWidget& list = *run.panel->table();
        list.setStyleSheet(u("QWidget{font-size:%1px;}").arg(pixels));
        QApplication::processEvents();
        list.setFocus();
        list.setCurrentCell(1, 1);
        QTest::keyClick(&list, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(QFontInfo(editor->font()).pixelSize(), pixels);
        QVERIFY2(editor->sizeHint().height() >= editor->fontMetrics().height(),
                 qPrintable(u("%1 < %2").arg(editor->sizeHint().height()).arg(editor->fontMetrics().height())));
        QVERIFY2(editor->height() >= editor->sizeHint().height(),
                 qPrintable(u("%1 < %2").arg(editor->height()).arg(editor->sizeHint().height())));
        QVERIFY(list.rowHeight(1) >= editor->height());
        QTest::keyClick(editor, Qt::Key_Escape);
    }

    // Open, the corrections panel is in the window beside the preview and never over it; the preview keeps
    // its height and nothing scrolls, its status row shown, on a laptop's screen with a title bar and a
    // taskbar or without.
    void panelBesideThePreview_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("running");
        QTest::newRow("spanish 1280x720, title bar and taskbar") << u("es") << QSize(1280, 671) << false;
        QTest::newRow("english 1280x720, title bar and taskbar") << u("en") << QSize(1280, 671) << false;
        QTest::newRow("spanish 1366x768, title bar and taskbar") << u("es") << QSize(1366, 719) << false;
        QTest::newRow("english 1366x768, title bar and taskbar") << u("en") << QSize(1366, 719) << false;
        QTest::newRow("spanish 1366x768") << u("es") << QSize(1366, 768) << false;
        // During a run the keys' help takes the place of the note.
        QTest::newRow("spanish 1280x720, taskbar, during a run") << u("es") << QSize(1280, 671) << true;
        QTest::newRow("english 1280x720, taskbar, during a run") << u("en") << QSize(1280, 671) << true;
    }
    void panelBesideThePreview()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(bool, running);
        if (running && !qEnvironmentVariableIsSet("LUMORA_TEST_MIC_FIFO"))
            QSKIP("needs the PulseAudio server of tests/harness");
        lumora::i18n::setLanguage(language);
        Service service;
        if (running) {
            QVERIFY(service.start(u("server")));
            settingsFor(u("127.0.0.1:%1").arg(service.port));
        }
        appSettings().setValue(u("checklist_done"), true);
        CaptionWindow w;
        w.resize(size);
        if (running) {
            runOnScreen(w, {"Dios es fiel.", "Cantamos Hosea al rey."});
            if (QTest::currentTestFailed())
                return;
        } else {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
        }
        QCOMPARE(w.size(), size);
        QWidget* preview = WindowProbe::controls(w).preview;
        const QSize previewSize = preview->size();
        QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
        CorrectionsPanel* panel = WindowProbe::corrections(w);
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->type(u("Una frase.")), running); // the status row says it went, or why not in two lines
        QVERIFY(panel->findChild<QWidget*>(u("statusRow"))->isVisible());
        QApplication::processEvents();
        QCOMPARE(panel->window(), &w);
        const QRect panelPlace(panel->mapTo(&w, QPoint(0, 0)), panel->size());
        const QRect previewPlace(preview->mapTo(&w, QPoint(0, 0)), preview->size());
        QVERIFY(!panelPlace.intersects(previewPlace));
        QVERIFY2(w.rect().contains(panelPlace), qPrintable(u("%1,%2 %3x%4")
                                                               .arg(panelPlace.x())
                                                               .arg(panelPlace.y())
                                                               .arg(panelPlace.width())
                                                               .arg(panelPlace.height())));
        // As high, and as wide or wider: the panel may need less room than the health lines and the phones.
        QCOMPARE(preview->height(), previewSize.height());
        QVERIFY(preview->width() >= previewSize.width());
        QCOMPARE(w.findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
        QVERIFY(panel->table()->height() > 3 * panel->table()->horizontalHeader()->height());
        // Its own button closes it, and the key opens it again.
        auto* close = panel->findChild<QPushButton*>(u("closeCorrections"));
        QVERIFY(close && close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QVERIFY(WindowProbe::controls(w).phones->isVisible());
        QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(panel->isVisible());
        QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(!panel->isVisible());
    }
};

QTEST_MAIN(TestWindowCorrections)
#include "TestWindowCorrections.moc"
