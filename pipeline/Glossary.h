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

    QStringList terms;
    Rules before;
    Rules after;

    // One entry per line: "antes: wrong = right", "después: wrong = right", "# comment" or a term.
    static Glossary parse(const QString& text);
    // Replaces every whole-word, case-insensitive occurrence of each wrong text, rule after rule.
    static QString apply(QString text, const Rules& rules);
};

} // namespace lumora
