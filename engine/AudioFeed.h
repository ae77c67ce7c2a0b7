#pragma once

#include "audio/AudioBlock.h"

#include <QString>
#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace lumora {

// What the one-second level window says of the input.
enum class AudioLevel { Normal, Silent, Saturated, Low };

// The level's name as the technical log writes it ("sin señal", "saturado", "bajo"; empty when normal).
QString levelName(AudioLevel level);

// A stretch of silence in the voice: from its start to its end (the present while it lasts).
struct VoicePause {
    qint64 startMs = 0;
    qint64 endMs = 0;
    bool ongoing = false;
};

// Which 100 ms chunks held speech, for the time at which the speech of a sentence ended, and the delays
// between the end of speech and the service's sentence-ending delta.
class SpeechActivity {
public:
    // A word said after the voice comes back cannot be transcribed sooner than this.
    static constexpr qint64 newSpeechMs = 300;

    // A chunk sent at timeMs, with or without speech; the last six seconds are kept.
    void add(qint64 timeMs, bool speech);
    // A delay sample when the speech before nowMs ended with a pause of at least 300 ms.
    void sampleDelay(qint64 nowMs);
    // Records one delay in seconds directly; the last 50 are kept.
    void addDelay(double seconds);
    // Estimated time at which the speech of the sentence just accepted ended.
    qint64 speechEndMs(qint64 nowMs) const;
    // The pause that text arriving at textMs closed: the latest silence of at least minMs that began before
    // textMs and lasted until at most newSpeechMs before it (the service gives the words before a pause
    // during it or just after, and cannot yet have transcribed a word said once the voice came back).
    std::optional<VoicePause> pauseAfter(qint64 textMs, qint64 nowMs, int minMs) const;

    const std::deque<std::pair<qint64, bool>>& chunks() const { return history; }
    const std::vector<double>& delays() const { return latencies; }

private:
    std::deque<std::pair<qint64, bool>> history; // (chunk time, speech)
    std::vector<double> latencies;               // seconds
};

// The audio feed: 48 kHz stereo blocks in, 24 kHz mono 16-bit chunks of 100 ms and level reports out.
// Low-pass filter and decimation by two, automatic gain, the one-second level window, speech activity and
// the commit rule. Pure: time comes in as an argument. Its vector loops are in FeedKernels.
class AudioFeed {
public:
    // Samples in a chunk: 100 ms at 24 kHz.
    static constexpr size_t chunkSamples = 2400;

    // What the feed keeps between blocks; read by the tests that compare it with the plain computation.
    struct State {
        std::array<double, 64> ring{}; // the newest 64 mono samples
        int ringPos = 0;
        int phase = 0; // parity of the mono samples seen so far
        double gain = 1.0;
        double envelope = 0.05;
        qint64 windowStartMs = 0; // level window
        double sumSquares = 0;
        double windowPeak = 0;
        int sampleCount = 0;
        int clipCount = 0;
    };

    // A chunk ready to go: its samples, and whether a commit should follow it.
    struct Chunk {
        std::vector<qint16> pcm;
        bool commit = false;
    };

    AudioFeed();

    // The decimating filter's 31 taps: a Hamming-windowed sinc with its cut-off at 10.5 kHz (0.4375 of the
    // 24 kHz Nyquist frequency of the input), below the output's 12 kHz Nyquist frequency, summing to one.
    const std::array<double, 31>& taps() const { return filterTaps; }
    const State& state() const { return s; }
    // The mono samples waiting for a full chunk.
    const std::vector<qint16>& pending() const { return pcm; }
    const SpeechActivity& activity() const { return speech; }
    SpeechActivity& activity() { return speech; }
    int millisecondsSinceCommit() const { return sinceCommitMs; }
    int millisecondsOfSilence() const { return silenceMs; }

    // Adds one block heard at nowMs (a trailing unpaired float is ignored); returns the new level when the
    // level window closed on a different one.
    std::optional<AudioLevel> push(const lumora::AudioBlock& block, qint64 nowMs);
    bool chunkReady() const { return pcm.size() >= chunkSamples; }
    // Takes the waiting samples as a chunk sent at nowMs; valid until the next call. Commits are due only while
    // sending in continuous mode, after 30 s of audio and a pause of over 499 ms; audio not sent still counts.
    const Chunk& takeChunk(qint64 nowMs, bool sending, bool continuous);
    // Takes the waiting samples without sending them (for measurements).
    std::vector<qint16> takePending() { return std::exchange(pcm, {}); }

private:
    std::optional<AudioLevel> closeWindow(double m, qint64 t);
    std::optional<AudioLevel> filterBlock(const float* samples, size_t frames, qint64 now);

    std::array<double, 31> filterTaps{};
    State s;
    std::vector<qint16> pcm;
    Chunk ready; // the last chunk taken; its buffer and pcm's trade places, so neither is allocated again
    SpeechActivity speech;
    int silenceMs = 0;
    int sinceCommitMs = 0;
    int lowWindows = 0;
    int silentWindows = 0;
    int saturation = 0;
    AudioLevel level = AudioLevel::Normal;
    // Working buffers, reused from block to block.
    std::vector<double> monoEven, monoOdd;
    std::vector<double> sums;
};

// The Append message for these samples, as the JSON writer would produce it.
QByteArray appendMessage(const std::vector<qint16>& samples);

} // namespace lumora
