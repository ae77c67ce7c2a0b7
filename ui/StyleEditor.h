#pragma once

#include "captions/CaptionStyle.h"

#include <QGroupBox>
#include <QSettings>
#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QPushButton;
class QSpinBox;

namespace lumora {

// The caption style editor: every control changes one field of the shown style, stores the style in the
// settings and reports the change at once. Sample sentences and clearing the screens are the owner's.
class StyleEditor : public QGroupBox {
public:
    StyleEditor(CaptionStyle& style, QSettings& settings, QWidget* parent = nullptr);

    // The look changed: the captions are painted again.
    // The hall's own language is not offered as its second one.
    void setHallLanguage(const QString& language);
    std::function<void()> changed = [] {};
    std::function<void()> sampleWanted = [] {};
    std::function<void()> clearWanted = [] {};
    // The hall's second language was chosen or taken away (it is translated from the next start).
    std::function<void()> secondLanguageChanged = [] {};
    // A message for the status line.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // Answers to the editor's own questions; tests replace them so that no dialog waits for a person.
    std::function<QColor(const QColor& current, bool alpha)> askForColour; // invalid when cancelled
    std::function<QString()> askForPicture;                                // empty when cancelled

private:
    // The fields in groups, each placed in the next cells of the grid.
    void addLetterFields();
    void addPageFields();
    void addPictureFields();
    void addSecondLanguageFields();
    void add(const char* label, QWidget* field);
    // A field stored as the style's member whenever it changes.
    void number(QSpinBox* box, int CaptionStyle::*field);
    void check(QCheckBox* box, bool CaptionStyle::*field);
    template <class Field> void choice(QComboBox* box, Field CaptionStyle::*field);
    template <class F> void click(QPushButton* b, F f);
    QPushButton* colourButton(QColor CaptionStyle::*member, bool alpha);
    void stored();

    CaptionStyle& style;
    QSettings& settings;
    QGridLayout* grid;
    int placed = 0; // fields in the grid
};

} // namespace lumora
