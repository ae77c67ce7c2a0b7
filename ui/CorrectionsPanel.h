#pragma once

#include "engine/LiveEngine.h"
#include "hub/RunHub.h"

#include <QSettings>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace lumora {

// The operator's hand on what was shown: the run's last captions in the hall's language beside their
// original, each corrected in place (Enter) or taken back (Delete) everywhere, and a sentence typed in the
// preacher's language that goes out like one heard. A correction may become a glossary line.
class CorrectionsPanel : public QWidget {
public:
    // The captions listed, the newest last.
    static constexpr int listed = 20;

    CorrectionsPanel(RunHub& hub, LiveEngine& engine, QSettings& settings, QWidget* parent = nullptr);

    std::function<void(const QString&)> notify = [](const QString&) {};

    // The list again from the hub; while a caption is being edited, once the edit ends.
    void refresh();
    // What the operator does, for the window's keys and the tests.
    bool correct(int row, int column, const QString& text);
    bool retract(int row);
    bool type(const QString& sentence);
    // The glossary line the last correction offers; empty for none.
    QString offeredLine() const { return glossaryLine; }
    void addToGlossary();

    QTableWidget* table() const { return list; }
    QLineEdit* typedField() const { return typed; }
    QPushButton* glossaryButton() const { return toGlossary; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void offer(const QString& line);

    RunHub& hub;
    LiveEngine& engine;
    QSettings& settings;
    QTableWidget* list;
    QLineEdit* typed;
    QPushButton* toGlossary;
    QLabel* hint;
    QString glossaryLine;
    bool filling = false; // the list is being filled: its changes are not the operator's
    bool stale = false;   // changed while an edit was under way
};

} // namespace lumora
