#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace lumora {

// The program's interface texts: written in Spanish where they are shown, as Texts::tr("…"), and translated
// through Qt Linguist files (i18n/lumora_<language>.ts, kept by lupdate and compiled into the program by
// lrelease). One context for every text, so that a text reads the same wherever it is shown. A text with a
// detail has a place marker: Texts::tr("… %1 …").arg(detail).
class Texts {
    Q_DECLARE_TR_FUNCTIONS(Lumora)

public:
    // A text decided at run time (a reason, an entry of a table): its translation when it was marked for
    // translation where it was written, with QT_TRANSLATE_NOOP("Lumora", "…"), else the text itself.
    static QString of(const QString& text);
};

} // namespace lumora

namespace lumora::i18n {

// The current interface language's code, "es" until start-up chooses.
const QString& language();
// Shows the interface in that language from now on: Spanish (the texts' own) or a language the program
// carries a translation of; false, and Spanish, for another.
bool setLanguage(const QString& code);
// The interface languages: Spanish, then one for each translation the program carries.
QStringList languages();

} // namespace lumora::i18n
