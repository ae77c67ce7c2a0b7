#pragma once

#include "pipeline/Segmenter.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace lumora {

// What one run of the engine is asked for: the key, the languages, the mode and the models.
struct RunOptions {
    QString apiKey;
    QString language;                           // spoken language code; empty for automatic detection
    QString target = QStringLiteral("English"); // the hall's language
    // Further languages, each translated from every sentence as the hall's is ("Original": the sentences
    // as heard). Repeats and empty names are left out, and at most maxRunLanguages are translated in all.
    QStringList alsoTranslate;
    SegmentMode mode = SegmentMode::Quality;
    // The cutter also follows the speaker: text goes at a pause of the voice, and at its last clause once
    // it has waited long. Off, it waits as the length rules alone say (the latency bench's baseline).
    bool followVoice = true;
    QString glossary;
    QString instructions;
    bool farField = false;
    QString realtimeModel = QStringLiteral("gpt-live-transcribe");
    QString transcribeModel = QStringLiteral("gpt-4o-transcribe");
    QString translateModel = QStringLiteral("gpt-4.1-mini");
    // A translation request gives up after this long, counted from its start (tests shorten it).
    int translationTimeoutMs = 12000;
};

// Languages of one run, the hall's included.
inline constexpr qsizetype maxRunLanguages = 10;
// A sentence the operator types holds at most this many characters.
inline constexpr qsizetype maxTypedChars = 500;

// The languages a run with these options translates into, the hall's first.
QStringList languagesOf(const RunOptions& options);

// Why a run could not begin.
class StartError : public std::runtime_error {
public:
    enum class Kind { NoKey };
    explicit StartError(Kind why) : std::runtime_error("no API key"), kind(why) {}
    Kind kind;
};

} // namespace lumora
