#pragma once

#include "hub/RunController.h"

#include <QSettings>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace lumora {

// The operator's hand on what was shown: the run's last captions in the hall's language beside their
// original, each corrected in place (Enter) or taken back (Delete, with an undo for a few seconds)
// everywhere, and a sentence typed in the preacher's language that goes out like one heard. A correction
// may become a glossary line, by its own click only. Between runs it says that nothing is sent.
class CorrectionsPanel : public QWidget {
public:
    // The captions listed, the newest last.
    static constexpr int listed = 20;
    // How long the status row offers to undo a retraction or a glossary line.
    static constexpr int undoMs = 10'000;

    CorrectionsPanel(RunController& run, QSettings& settings, QWidget* parent = nullptr);

    std::function<void(const QString&)> notify = [](const QString&) {};

    // The list again from the run; while a caption is being edited, once the edit ends.
    void refresh();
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
    // The captions' list; under it what was done with its undo, and the glossary's offer; the typed sentence.
    void buildList(QVBoxLayout* layout);
    void buildStatusRows(QVBoxLayout* layout);
    void buildTyping(QVBoxLayout* layout);
    void offer(const QString& line);
    // Corrections reach the run's outlets only while it goes: the note says so otherwise, and the list
    // opens no editor.
    bool runGoing() const;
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
    bool filling = false; // the list is being filled: its changes are not the operator's
    bool stale = false;   // changed while an edit was under way
};

} // namespace lumora
