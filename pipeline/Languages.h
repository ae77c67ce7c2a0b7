#pragma once

#include <QString>
#include <span>

namespace lumora {

// A language captions can be in, as the operator sees it (a Spanish source text, shown translated), as the
// translator is told it, and by its code.
struct KnownLanguage {
    const char* shown;
    const char* name;
    const char* code;
};

// The languages the target lists offer, in their order.
std::span<const KnownLanguage> knownLanguages();

// The language of the sentences as they were heard (after the glossary's corrections): released in spoken
// order without a translation.
inline QString originalLanguage()
{
    return QStringLiteral("Original");
}
bool isOriginal(const QString& language);

// A language's name as typed or stored, fit to be told to the translator and shown: control characters and
// bidirectional overrides gone, white space simplified.
QString cleanedLanguage(const QString& name);

// Whether a tag names the language: its name as the translator is told it, its code, or its Spanish or
// English name in the list, in any case and with or without accents ("fr", "French", "francés").
bool namesLanguage(const QString& tag, const QString& language);

} // namespace lumora
