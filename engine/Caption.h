#pragma once

#include <QString>

namespace lumora {

// One released sentence in one language, as it reaches the screens and every other output.
struct Caption {
    QString language; // as the translator is told it; "Original" for the sentence as heard
    int sentence = 0; // its number in the run, the same in every language
    QString text;
    double delay = 0; // seconds from the end of its speech to its release; 0 when unknown
    int revision = 0; // 0 as first released; each correction of it one more
};

// A sentence accepted for translation: as the service heard it and as it is translated (after the glossary's
// corrections), with its number and the estimated end of its speech.
struct HeardSentence {
    int sentence = 0;
    QString heard;
    QString corrected;
    qint64 speechEndMs = 0;
    bool typed = false; // typed by the operator rather than heard
};

// Where a service stands, as every listener is told it: before the first run, live, paused for a song,
// its captions hidden by the operator, or over.
enum class ServiceState { Waiting, Live, Paused, Hidden, Ended };

// The state's word on the wire ("waiting", "live", "paused", "hidden", "ended").
inline QString serviceStateName(ServiceState state)
{
    switch (state) {
    case ServiceState::Waiting:
        return QStringLiteral("waiting");
    case ServiceState::Live:
        return QStringLiteral("live");
    case ServiceState::Paused:
        return QStringLiteral("paused");
    case ServiceState::Hidden:
        return QStringLiteral("hidden");
    case ServiceState::Ended:
        return QStringLiteral("ended");
    }
    return QStringLiteral("waiting");
}

} // namespace lumora
