#pragma once

#include <QString>
#include <functional>

namespace lumora {

// Position just after the last sentence end in text, or -1; decimals and "a.b" without a space do not count.
qsizetype lastSentenceEnd(const QString& text);

// How long the segments are: short clauses, full sentences (the default) or long sentences; stored as these
// numbers.
enum class SegmentMode { Fast = 0, Quality = 1, Long = 2 };

// Cuts running transcript text into segments (sentences or clauses) that are translated one by one.
// Lengths and positions count UTF-16 code units.
struct Segmenter {
    std::function<void(const QString&)> onEmit = [](const QString&) {};
    SegmentMode mode = SegmentMode::Quality;
    int minChars = 40;
    int softMax = 80;
    int hardMax = 180;
    int endPauseMs = 2000;
    int maxPauseMs = 4000;
    QString pending;
    QString lastFinal;
    qint64 lastMs = 0;

    // Forgets the text of the previous run; the mode and limits stay.
    void reset();
    // Sets mode and the three length limits for a spoken-language code ("" = automatic detection).
    void setMode(SegmentMode newMode, const QString& language);

    // Continuous mode: appends one transcription delta, collapses whitespace, stamps lastMs and cuts.
    void addDelta(const QString& delta);
    // Turn mode: adds one whole turn's transcript, without the words that repeat the end of the previous turn.
    void addFinal(const QString& text);
    // Emits every segment the cutting rules allow, at most 20 per call.
    void cut();
    // Emits text trimmed, unless nothing is left of it.
    void out(const QString& text);
    // Engine tick: releases pending text after a pause (2 s after a sentence end, 4 s in any case), in pieces
    // of at most hardMax.
    void flushPause(qint64 nowMs);

private:
    void cutAt(qsizetype k);
};

} // namespace lumora
