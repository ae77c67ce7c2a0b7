#pragma once

#include <QComboBox>
#include <QHBoxLayout>
#include <QWidget>
#include <functional>

namespace lumora {

// The languages translated besides the hall's: one removable chip each, in the order chosen, and a list to
// add another from the target languages, "Original" (the sentences as heard) or any name typed.
class LanguageChips : public QWidget {
public:
    // At most this many besides the hall's language.
    static constexpr int most = 9;

    explicit LanguageChips(QWidget* parent = nullptr);

    // As the translator is told them ("Original" for the sentences as heard).
    QStringList languages() const { return chosen; }
    void setLanguages(const QStringList& languages);
    // The name the operator sees for a language, in the interface language.
    static QString shownName(const QString& language);

    // After every change the operator makes.
    std::function<void()> changed = [] {};
    // Tells the operator why a language was not added.
    std::function<void(const QString&)> notify = [](const QString&) {};

    // Adds a language as the operator would, by its name as shown or typed; false when it is not added.
    bool add(const QString& typedOrShown);
    void remove(const QString& language);

    QComboBox* adder() const { return list; }

private:
    void rebuild();

    QStringList chosen;
    QHBoxLayout* chips = nullptr;
    QComboBox* list = nullptr;
};

} // namespace lumora
