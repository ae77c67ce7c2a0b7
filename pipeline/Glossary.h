#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace lumora {

// The comparison form of a text: no case, no accents, punctuation as single spaces.
QString normalized(const QString& text);

// The church's glossary: terms the translator keeps as written, and corrections before and after translation.
struct Glossary {
    using Rules = QList<QPair<QString, QString>>; // (wrong, right)

    // A correction of one language's translations only: "después (fr): wrong = right".
    struct LanguageRule {
        QString language; // as written between the brackets
        QString wrong;
        QString right;
    };

    QStringList terms;
    Rules before;
    Rules after; // the hall's language
    QList<LanguageRule> afterByLanguage;

    // One entry per line: "antes: wrong = right", "después: wrong = right", "después (language): wrong =
    // right", "# comment" or a term. A language named on an "antes" line changes nothing: what was heard is
    // corrected once, for every language.
    static Glossary parse(const QString& text);
    // The corrections of a language's translations: the plain "después" lines for the hall's language, then
    // the lines that name this language.
    Rules afterFor(const QString& language, bool hallLanguage) const;
    // Replaces every whole-word, case-insensitive occurrence of each wrong text, rule after rule.
    static QString apply(QString text, const Rules& rules);
    // The line that makes a correction by hand happen by itself from now on: the words that differ between
    // the two texts, as "después: Hosea = Hosanna" (a translation) or "antes: …" (what was heard); empty
    // when the texts do not differ.
    static QString lineFor(const QString& wrong, const QString& right, bool afterTranslation);
};

} // namespace lumora
