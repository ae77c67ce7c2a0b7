#pragma once

#include "hub/RunController.h"

#include <QSettings>
#include <QWidget>
#include <functional>

class QLabel;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace lumora {

// The operator's hand on what was shown, docked beside the preview: the run's last captions in the hall's
// language beside their original, each corrected in place (the translation by default, the original by its
// own key) or taken back (Delete, with an undo for a few seconds) everywhere, and a sentence typed in the
// preacher's language that goes out like one heard. A correction may become a glossary line, by its own click
// only. The rows stay still under the operator's mouse and editor while captions arrive. Between runs it says
// that nothing is sent.
class CorrectionsPanel : public QWidget {
public:
    // The captions listed, the newest last; more while the operator holds an older one.
    static constexpr int listed = 20;
    // How long the status row offers to undo a retraction or a glossary line.
    static constexpr int undoMs = 10'000;

    CorrectionsPanel(RunController& run, QSettings& settings, QWidget* parent = nullptr);

    std::function<void(const QString&)> notify = [](const QString&) {};
    // Its close button or Escape on the list.
    std::function<void()> closeWanted = [] {};

    // The list again from the run. New captions come below; rows up to the one the operator points at or
    // edits keep their place and height until the mouse leaves the list and the edit ends.
    void refresh();
    // The newest caption's translation current and the list in focus: where the operator starts.
    void selectNewest();
    // The current caption's translation (or its original) opened for editing; false when nothing opens.
    bool editCurrent(bool original = false);
    // What the operator does, for the window's keys and the tests.
    bool correct(int row, int column, const QString& text);
    bool retract(int row);
    // The undo of a retraction: the sentence back everywhere it was.
    bool restore(int sentence);
    bool type(const QString& sentence);
    // The glossary line the last correction offers; empty for none.
    QString offeredLine() const { return glossaryLine; }
    void addToGlossary();

    QTableWidget* table() const { return list; }
    QLineEdit* typedField() const { return typed; }
    QPushButton* glossaryButton() const { return toGlossary; }

private:
    // What the undo in the status row takes back.
    enum class Undo { None, Retraction, GlossaryLine };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The list's keys: Enter and F2 edit the translation, Shift+F2 the original, Delete takes back, Escape
    // closes. True when the key was one of them.
    bool listKey(const QKeyEvent& key);
    // The mouse on the list: a button held, leaving it.
    void pointerEvent(const QEvent& event);
    // The title with the original's button and the close button.
    void buildTitle(QVBoxLayout* layout);
    // The captions' list; under it what was done with its undo, and the glossary's offer; the typed sentence.
    void buildList(QVBoxLayout* layout);
    void buildStatusRows(QVBoxLayout* layout);
    void buildTyping(QVBoxLayout* layout);
    void offer(const QString& line);
    // Corrections reach the run's outlets only while it goes: the note says so otherwise, and the list
    // opens no editor.
    bool runGoing() const;
    // The last row the operator points at (or the last row, over the list's empty part) or edits; -1 when
    // neither.
    int heldRow() const;
    int sentenceAt(int row) const;
    int rowOf(int sentence) const;
    // Rows of sentences gone or taken back leave, but the one being edited.
    void dropGone();
    // Sentences not listed yet, each at its place by number: new ones below.
    void addMissing(const std::vector<ToldSentence>& recent);
    // Texts as the run holds them; rows after held take their new height at once, the others once let go.
    void updateRows(int held);
    void fillCell(int row, int column, const ToldSentence& sentence);
    // The oldest rows beyond those listed leave.
    void trimOldest();
    // The selection stays with its sentence, never on another one that took its row; with followNewest
    // (it was on the newest, and the operator neither points nor edits) it goes on to the new newest.
    void placeSelection(int current, bool followNewest);
    void followRun();
    // The status row: what the last action did, with an undo for a few seconds when there is one.
    void say(const QString& text, Undo kind = Undo::None);
    // In the status row and the window's status line.
    void report(const QString& text);
    void refused();
    void undo();
    void takeBackGlossaryLine();

    RunController& run;
    QSettings& settings;
    QLabel* note;
    QLabel* help = nullptr;
    QTableWidget* list;
    QLineEdit* typed;
    QPushButton* toGlossary;
    QLabel* hint;
    QWidget* offerRow;
    QWidget* statusRow;
    QLabel* feedback;
    QPushButton* undoButton;
    QTimer* undoTimer;
    QString glossaryLine;
    Undo undoing = Undo::None;
    int retracted = -1;     // the sentence the undo puts back
    QString glossaryBefore; // the glossary before the line the undo takes out, and after it
    QString glossaryAfter;
    QString glossaryAdded;
    bool filling = false;  // the list is being filled: its changes are not the operator's
    bool stale = false;    // held rows wait for their height or their leaving
    bool pressed = false;  // a mouse button is held on the list
    bool hovering = false; // the mouse is over the list
    QPoint pointedAt;      // where, in the list's viewport
};

} // namespace lumora
