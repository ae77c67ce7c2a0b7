#pragma once

#include <QString>

namespace lumora {

// One released sentence in one language, as it reaches the screens and every other output.
struct Caption {
    QString language; // as the translator is told it; "Original" for the sentence as heard
    int sentence = 0; // its number in the run, the same in every language
    QString text;
    double delay = 0; // seconds from the end of its speech to its release; 0 when unknown
};

// A sentence accepted for translation: as the service heard it and as it is translated (after the glossary's
// corrections), with its number and the estimated end of its speech.
struct HeardSentence {
    int sentence = 0;
    QString heard;
    QString corrected;
    qint64 speechEndMs = 0;
};

} // namespace lumora
