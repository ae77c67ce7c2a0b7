#pragma once

#include <QString>
#include <deque>
#include <functional>

namespace lumora {

// Position just after the last sentence end in text, or -1; decimals and "a.b" without a space do not count.
qsizetype lastSentenceEnd(const QString& text);

// How long the segments are: short clauses, full sentences (the default) or long sentences; stored as these
// numbers.
enum class SegmentMode { Fast = 0, Quality = 1, Long = 2 };

// Cuts running transcript text into segments (sentences or clauses) that are translated one by one.
// Lengths and positions count UTF-16 code units.
class Segmenter {
public:
    std::function<void(const QString&)> onEmit = [](const QString&) {};

    // Forgets the text of the previous run; the mode and limits stay.
    void reset();
    // Continues from text already heard: the pending text, the last turn and the time of the last text.
    void resume(const QString& pending, const QString& lastTurn = {}, qint64 lastTextMs = 0);
    // Sets mode and the three length limits for a spoken-language code ("" = automatic detection), and the
    // mode's waits when following the voice.
    void setMode(SegmentMode newMode, const QString& language);

    // Continuous mode: appends one transcription delta, collapses whitespace, stamps lastMs and cuts.
    void addDelta(const QString& delta);
    // Turn mode: adds one whole turn's transcript, without the words that repeat the end of the previous turn.
    void addFinal(const QString& turn);
    // Emits every segment the cutting rules allow, at most 20 per call.
    void cut();
    // Emits text trimmed, unless nothing is left of it.
    void out(const QString& segment);
    // Engine tick: releases pending text after a pause (2 s after a sentence end, 4 s in any case), in pieces
    // of at most hardMax; following the voice, also cuts text that has waited waitMs at its last clause or word.
    void flushPause(qint64 nowMs);
    // The voice paused after the pending text: it leaves when it holds minChars, or when it is a whole
    // sentence of more than one word (or the end of one, of half minChars or more). Nothing happens unless
    // the segmenter follows the voice.
    void voicePaused();
    // Whether the pause and age cuts apply besides the length rules (the engine's default; off, the cutter
    // waits as the length rules alone say).
    void setFollowsVoice(bool follow) { followVoice = follow; }
    bool followsVoice() const { return followVoice; }

    SegmentMode mode() const { return segmentMode; }
    int minChars() const { return minimum; }
    int softMax() const { return softLimit; }
    int hardMax() const { return hardLimit; }
    int endPauseMs() const { return endPause; }
    int maxPauseMs() const { return maxPause; }
    // Following the voice, text is cut at its last clause once its first word has waited waitMs, and before
    // its last word once it has waited longestWaitMs.
    int waitMs() const { return waitLimit; }
    int longestWaitMs() const { return longestWaitLimit; }
    // The text heard and not yet emitted.
    const QString& pending() const { return text; }
    // The last turn, without the words it repeated of the turn before.
    const QString& lastFinal() const { return previousTurn; }
    // When text last arrived; 0 before any.
    qint64 lastMs() const { return stampMs; }

private:
    void cutAt(qsizetype k);
    bool cutForAge(bool anyWord);

    SegmentMode segmentMode = SegmentMode::Quality;
    int minimum = 40;
    int softLimit = 80;
    int hardLimit = 180;
    int endPause = 2000;
    int maxPause = 4000;
    int waitLimit = 3000;
    int longestWaitLimit = 4000;
    bool followVoice = false;
    QString text;
    QString previousTurn;
    qint64 stampMs = 0;
    qint64 firstMs = 0;        // when the oldest pending text arrived
    bool sentenceStart = true; // the pending text begins a sentence: the last segment ended one
    // Where each delta still pending ends in text, and when it arrived.
    std::deque<std::pair<qsizetype, qint64>> arrivals;
};

} // namespace lumora
