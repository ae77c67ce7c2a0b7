#include "pipeline/Languages.h"

#include "pipeline/Glossary.h"

#include <algorithm>

namespace lumora {

namespace {

constexpr KnownLanguage languages[] = {
    {QT_TRANSLATE_NOOP("Lumora", "Inglés"), "English", "en"},
    {QT_TRANSLATE_NOOP("Lumora", "Español"), "Spanish", "es"},
    {QT_TRANSLATE_NOOP("Lumora", "Portugués"), "Portuguese", "pt"},
    {QT_TRANSLATE_NOOP("Lumora", "Francés"), "French", "fr"},
    {QT_TRANSLATE_NOOP("Lumora", "Coreano"), "Korean", "ko"},
    {QT_TRANSLATE_NOOP("Lumora", "Chino"), "Chinese", "zh"},
    {QT_TRANSLATE_NOOP("Lumora", "Criollo haitiano"), "Haitian Creole", "ht"},
    {QT_TRANSLATE_NOOP("Lumora", "Árabe"), "Arabic", "ar"},
    {QT_TRANSLATE_NOOP("Lumora", "Alemán"), "German", "de"},
    {QT_TRANSLATE_NOOP("Lumora", "Italiano"), "Italian", "it"},
    {QT_TRANSLATE_NOOP("Lumora", "Ruso"), "Russian", "ru"},
    {QT_TRANSLATE_NOOP("Lumora", "Japonés"), "Japanese", "ja"},
    {QT_TRANSLATE_NOOP("Lumora", "Vietnamita"), "Vietnamese", "vi"},
    {QT_TRANSLATE_NOOP("Lumora", "Tagalo"), "Tagalog", "tl"},
    {QT_TRANSLATE_NOOP("Lumora", "Hindi"), QT_TRANSLATE_NOOP("Lumora", "Hindi"), "hi"},
};

} // namespace

std::span<const KnownLanguage> knownLanguages()
{
    return languages;
}

QString cleanedLanguage(const QString& name)
{
    QString kept;
    for (const QChar c : name) {
        // Bidirectional overrides and isolates would turn the name around where it is shown.
        const bool turning =
            (c.unicode() >= 0x202A && c.unicode() <= 0x202E) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
        if (c.isSpace())
            kept += QLatin1Char(' '); // tabs and line breaks part words
        else if (c.category() != QChar::Other_Control && !turning)
            kept += c;
    }
    return kept.simplified();
}

bool isOriginal(const QString& language)
{
    return normalized(language) == QLatin1String("original");
}

bool namesLanguage(const QString& tag, const QString& language)
{
    const QString wanted = normalized(tag);
    if (wanted.isEmpty())
        return false;
    if (wanted == normalized(language))
        return true;
    const QString name = normalized(language);
    return std::any_of(std::begin(languages), std::end(languages), [&](const KnownLanguage& known) {
        return normalized(QString::fromUtf8(known.name)) == name &&
               (wanted == QLatin1String(known.code) || wanted == normalized(QString::fromUtf8(known.shown)));
    });
}

} // namespace lumora
