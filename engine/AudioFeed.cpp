// The audio feed: 48 kHz stereo blocks become 24 kHz mono PCM chunks with level reports and commits.
#include "engine/AudioFeed.h"

#include "engine/FeedKernels.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace lumora {

namespace {

// A chunk whose RMS is above this (of 32767) holds speech.
constexpr double speechRms = 600;
// A commit in continuous mode needs this much audio since the last one and a pause of over the second.
constexpr int commitAfterMs = 29999;
constexpr int commitPauseMs = 499;
// The level window: its length, and the thresholds of its reports.
constexpr qint64 levelWindowMs = 1000;
constexpr double silentPeak = 0.002;
constexpr double lowRms = 0.006;
constexpr int clipsPerSaturatedWindow = 20;

} // namespace

QString levelName(AudioLevel level)
{
    switch (level) {
    case AudioLevel::Silent:
        return QString::fromUtf8("sin señal");
    case AudioLevel::Saturated:
        return QStringLiteral("saturado");
    case AudioLevel::Low:
        return QStringLiteral("bajo");
    case AudioLevel::Normal:
        break;
    }
    return QString();
}

void SpeechActivity::add(qint64 timeMs, bool isSpeech)
{
    history.emplace_back(timeMs, isSpeech);
    while (!history.empty() && timeMs - history.front().first > 6000)
        history.pop_front();
}

void SpeechActivity::addDelay(double seconds)
{
    latencies.push_back(seconds);
    if (latencies.size() > 50)
        latencies.erase(latencies.begin());
}

void SpeechActivity::sampleDelay(qint64 now)
{
    int run = 0;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->second) {
            if (run < 300)
                return;
            addDelay(double(now - it->first - 100) / 1000.0);
            return;
        }
        if (now - it->first > 4000 || std::next(it) == history.rend())
            return;
        run += 100;
    }
}

qint64 SpeechActivity::speechEndMs(qint64 now) const
{
    int run = 0;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->second) {
            if (run >= 300 && now - it->first < 4000)
                return it->first + 100;
            run = 0;
        } else {
            run += 100;
        }
        if (now - it->first > 4000)
            break;
    }
    if (latencies.empty())
        return now - 1000;
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    return now - qint64(1000 * sorted[sorted.size() / 2]);
}

std::optional<VoicePause> SpeechActivity::pauseAfter(qint64 textMs, qint64 nowMs, int minMs) const
{
    // Each chunk is stamped when it was taken, at the end of its 100 ms.
    constexpr qint64 chunkMs = 100;
    qint64 quietUntil = -1; // the end of the silence being walked back through; -1 in speech
    bool lasting = false;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->second) {
            quietUntil = -1;
            continue;
        }
        if (quietUntil < 0) {
            lasting = it == history.rbegin();
            quietUntil = lasting ? nowMs : std::prev(it)->first - chunkMs;
        }
        if (std::next(it) != history.rend() && !std::next(it)->second)
            continue;
        const qint64 start = it->first - chunkMs;
        if (start > textMs || quietUntil - start < minMs)
            continue;
        if (textMs > quietUntil + newSpeechMs)
            return std::nullopt;
        return VoicePause{start, quietUntil, lasting};
    }
    return std::nullopt;
}

AudioFeed::AudioFeed()
{
    double sum = 0;
    for (int n = 0; n < 31; ++n) {
        const double x = n - 15;
        const double w = 0.54 - 0.46 * std::cos(2 * M_PI * n / 30);
        const double sinc = x == 0 ? 0.4375 : std::sin(0.4375 * M_PI * x) / (M_PI * x);
        filterTaps[size_t(n)] = w * sinc;
        sum += w * sinc;
    }
    for (double& tap : filterTaps)
        tap /= sum;
}

std::optional<AudioLevel> AudioFeed::push(const lumora::AudioBlock& block, qint64 now)
{
    const size_t frames = block.samples.size() / 2; // a trailing unpaired float is ignored
    return frames > 0 ? filterBlock(block.samples.data(), frames, now) : std::nullopt;
}

std::optional<AudioLevel> AudioFeed::filterBlock(const float* samples, size_t frames, qint64 now)
{
    // Mono samples, the 30 before the block first, split by the parity of their position: sample i of
    // the block sits at position 30 + i, that is in monoEven or monoOdd (by the parity of i) at 15 + i / 2.
    const size_t half = 15 + (frames + 1) / 2;
    monoEven.resize(half);
    monoOdd.resize(half);
    for (size_t j = 0; j < 30; ++j)
        (j % 2 == 0 ? monoEven : monoOdd)[j / 2] = s.ring[size_t((s.ringPos - 30 + int(j) + 64) % 64)];
    const feed::Peaks peaks = feed::monoMix(samples, frames, monoEven.data() + 15, monoOdd.data() + 15);
    const auto sample = [&](size_t i) { return (i % 2 == 0 ? monoEven : monoOdd)[15 + i / 2]; };

    // All samples of a block share one time reading, so only the first can close the level window; the
    // others join the open window: their peaks in any order, the sum of their squares in their order, in
    // the gain's pass below.
    std::optional<AudioLevel> changed = closeWindow(sample(0), now);
    s.windowPeak = std::max(s.windowPeak, peaks.largest);
    s.clipCount += peaks.clipped;
    s.sampleCount += int(frames - 1);

    // Every second mono sample yields an output: the block's first sample does when the previous block
    // ended on an odd phase. Output o's newest sample is then at position 30 + first + 2o.
    const size_t first = s.phase == 1 ? 0 : 1;
    const size_t outputs = frames > first ? (frames - first + 1) / 2 : 0;
    s.phase = int((size_t(s.phase) + frames) % 2);
    sums.resize(outputs);
    const double* even = first == 0 ? monoEven.data() + 15 : monoOdd.data() + 15;
    const double* odd = first == 0 ? monoOdd.data() + 14 : monoEven.data() + 15;
    feed::filterSums(filterTaps, even, odd, sums.data(), outputs);

    // The gain follows the filtered signal output by output. The same pass adds the squares of samples
    // 1, 2, 3, … of the block, two per output: the two running sums depend on nothing but themselves, so
    // the processor works on both at once.
    double envelope = s.envelope;
    double gain = s.gain;
    double squares = s.sumSquares;
    const size_t start = pcm.size();
    pcm.resize(start + outputs);
    const auto step = [&](size_t o) {
        const double y = sums[o];
        envelope = std::max(std::abs(y), 0.99996 * envelope);
        const double target = std::clamp(0.45 / std::max(0.02, envelope), 1.0, 6.0);
        gain += (target - gain) * 0.0005;
        // Clamping the scaled value after truncation gives what clamping before scaling gives (rounding
        // keeps the order), and leaves the clamp to integer instructions.
        pcm[start + o] = qint16(std::clamp(int(gain * y * 32767), -32767, 32767));
    };
    const size_t paired = (frames - 1) / 2; // never more than the outputs
    for (size_t o = 0; o < paired; ++o) {
        squares += monoOdd[15 + o] * monoOdd[15 + o];   // sample 2o + 1
        squares += monoEven[16 + o] * monoEven[16 + o]; // sample 2o + 2
        step(o);
    }
    for (size_t o = paired; o < outputs; ++o)
        step(o);
    for (size_t i = 2 * paired + 1; i < frames; ++i)
        squares += sample(i) * sample(i);
    s.envelope = envelope;
    s.gain = gain;
    s.sumSquares = squares;

    // The ring keeps the newest 64 mono samples.
    for (size_t i = frames > 64 ? frames - 64 : 0; i < frames; ++i)
        s.ring[(size_t(s.ringPos) + i) % 64] = sample(i);
    s.ringPos = int((size_t(s.ringPos) + frames) % 64);
    return changed;
}

const AudioFeed::Chunk& AudioFeed::takeChunk(qint64 now, bool sending, bool continuous)
{
    // The squares are integers below 2^30, so their sum is exact (and the same in any order) for far longer
    // buffers than a chunk.
    qint64 squares = 0;
    for (const qint16 v : pcm)
        squares += qint64(v) * v;
    const bool isSpeech = std::sqrt(double(squares) / double(pcm.size())) > speechRms;
    speech.add(now, isSpeech);
    const int ms = int(qint64(pcm.size()) * 2 * 500 / 24000);
    silenceMs = isSpeech ? 0 : silenceMs + ms;
    sinceCommitMs += ms;
    ready.pcm.clear();
    ready.pcm.swap(pcm);
    ready.commit = sending && continuous && sinceCommitMs > commitAfterMs && silenceMs > commitPauseMs;
    if (ready.commit)
        sinceCommitMs = 0;
    return ready;
}

std::optional<AudioLevel> AudioFeed::closeWindow(double m, qint64 t)
{
    if (s.windowStartMs == 0)
        s.windowStartMs = t;
    ++s.sampleCount;
    s.sumSquares += m * m;
    s.windowPeak = std::max(s.windowPeak, std::abs(m));
    if (std::abs(m) >= feed::clipLevel)
        ++s.clipCount;
    if (t - s.windowStartMs < levelWindowMs)
        return std::nullopt;
    const double rms = std::sqrt(s.sumSquares / s.sampleCount);
    const bool silent = s.windowPeak < silentPeak;
    if (silent) {
        ++silentWindows;
        lowWindows = 0;
    } else {
        silentWindows = 0;
        lowWindows = rms < lowRms ? lowWindows + 1 : 0;
    }
    saturation = s.clipCount > clipsPerSaturatedWindow ? saturation + 1 : std::max(0, saturation - 1);
    const AudioLevel now = silent && silentWindows > 2                 ? AudioLevel::Silent
                           : saturation > 1                            ? AudioLevel::Saturated
                           : !silent && rms < lowRms && lowWindows > 5 ? AudioLevel::Low
                                                                       : AudioLevel::Normal;
    s.sumSquares = 0;
    s.sampleCount = 0;
    s.clipCount = 0;
    s.windowPeak = 0;
    s.windowStartMs = t;
    if (now == level)
        return std::nullopt;
    level = now;
    return now;
}

QByteArray appendMessage(const std::vector<qint16>& samples)
{
    // The compact JSON of {"type": "input_audio_buffer.append", "audio": Base64}, keys in the order the
    // JSON writer sorts them. Base64 needs no escaping, so the text is written directly.
    static constexpr char head[] = "{\"audio\":\"";
    static constexpr char tail[] = "\",\"type\":\"input_audio_buffer.append\"}";
    // The samples go out as 16-bit little-endian, which on a little-endian processor is how they are
    // stored already.
    const size_t size = samples.size() * 2;
    std::vector<unsigned char> swapped;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(samples.data());
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        swapped.resize(size);
        for (size_t i = 0; i < samples.size(); ++i)
            qToLittleEndian(samples[i], swapped.data() + 2 * i);
        bytes = swapped.data();
    }
    const size_t encoded = (size + 2) / 3 * 4;
    QByteArray text(qsizetype(sizeof head - 1 + encoded + sizeof tail - 1), Qt::Uninitialized);
    char* out = std::copy_n(head, sizeof head - 1, text.data());
    feed::base64(bytes, size, out);
    std::copy_n(tail, sizeof tail - 1, out + encoded);
    return text;
}

} // namespace lumora
