#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>

class QLabel;
class QLayout;
class QPushButton;

namespace lumora {

// The languages translated besides the hall's, as removable chips in rows, with a box to choose or type another.
class LanguageChips : public QWidget {
public:
    // At most this many besides the hall's language.
    static constexpr int most = 9;

    explicit LanguageChips(QWidget* parent = nullptr);

    // As the translator is told them ("Original" for the sentences as heard).
    QStringList languages() const { return chosen; }
    void setLanguages(const QStringList& languages);
    // The hall's language as the translator is told it: it is neither offered nor added.
    void setHallLanguage(const QString& language);
    // The name the operator sees for a language, in the interface language.
    static QString shownName(const QString& language);

    // The listed language a name means (its Spanish or English name, in any case, with or without accents) as
    // the translator is told it; empty for any other name.
    static QString listedLanguage(const QString& typed);
    // The listed language an unlisted name is close to (a letter or two off, or its beginning); empty if none.
    static QString closeLanguage(const QString& typed);

    // After every change the operator makes.
    std::function<void()> changed = [] {};
    // Unused: what the chips have to say stands beside them. Kept so a window may still set it.
    std::function<void(const QString&)> notify = [](const QString&) {};

    // Adds a language as the operator would, by its name as shown or typed; a name close to a listed one is
    // asked about first. False when it is not added (yet).
    bool add(const QString& typedOrShown);
    void remove(const QString& language);

    // Asks on the line beside the box whether a name typed elsewhere (the hall's language) meant a listed one;
    // answer hears the name chosen. The question goes with the next edit or choice.
    void askAbout(const QString& typed, const QString& suggested, std::function<void(const QString&)> answer);

    QComboBox* adder() const { return list; }
    // What the line beside the box says; empty while it is hidden.
    QString message() const;

private:
    bool take(const QString& language);
    void say(const QString& text);
    void ask(const QString& typed, const QString& suggested);
    void quiet();
    bool isHall(const QString& language) const;
    bool isChosen(const QString& language) const;
    void enter();
    void rebuild();
    void refill();

    QStringList chosen;
    QString hall;
    QString typedName, suggestedName;             // while a suggestion is asked
    std::function<void(const QString&)> answered; // set while the question is about another box
    QLayout* chips = nullptr;
    QComboBox* list = nullptr;
    QWidget* noteRow = nullptr;
    QLabel* note = nullptr;
    QPushButton* useButton = nullptr;
    QPushButton* keepButton = nullptr;
};

} // namespace lumora
