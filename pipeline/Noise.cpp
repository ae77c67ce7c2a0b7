/*
 * Compares the normalized form of a segment with a fixed list of phrases, then judges very short
 * leftovers by whether the raw text carries punctuation. No state is kept between calls apart from
 * the two constant tables.
 */
#include "pipeline/Noise.h"

#include "pipeline/Glossary.h"

#include <QStringList>

namespace lumora {

bool isNoise(const QString& segment)
{
    // Phrases the service is known to invent, in comparison form.
    static const QStringList junk = {
        QStringLiteral("predicacion cristiana en una iglesia"),
        QStringLiteral("christian preaching in a church"),
        QStringLiteral("church sermon"),
        QStringLiteral("subtitulos realizados por la comunidad de amara org"),
        QStringLiteral("subtitulos realizados por la comunidad de amaraorg"),
        QStringLiteral("gracias por ver"),
        QStringLiteral("gracias por ver el video"),
        QStringLiteral("thank you for watching"),
        QStringLiteral("thanks for watching"),
        QStringLiteral("subtitles by the amara org community"),
        QStringLiteral("subtitles by the amaraorg community"),
        QStringLiteral("suscribete"),
        QStringLiteral("subscribe"),
    };
    const QString n = normalized(segment);
    if (n.isEmpty())
        return true;
    // A phrase matches alone or when a space follows it: "subscribe now" is noise, while
    // "subscribers" has an "r" at index 9 and is kept.
    for (const QString& phrase : junk)
        if (n == phrase || (n.startsWith(phrase) && n.size() > phrase.size() && n.at(phrase.size()) == u' '))
            return true;
    // So short a text counts as noise unless its raw form has a sentence mark: "no" is dropped,
    // "no!" is kept.
    if (n.size() <= 2) {
        static const QString marks = QString::fromUtf8(".!?¡¿");
        for (const QChar c : segment)
            if (marks.contains(c))
                return false;
        return true;
    }
    return false;
}

} // namespace lumora
