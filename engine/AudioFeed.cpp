// The audio feed: 48 kHz stereo blocks become 24 kHz mono PCM chunks with level warnings and commits.
#include "engine/LiveEngine.h"

#include "engine/FeedKernels.h"
#include "platform/Clock.h"

#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <cmath>

using norva::Clock;

void LiveEngine::resetFeed()
{
    pcm.clear();
    ring.fill(0.0);
    ringPos = 0;
    phase = 0;
    agcGain = 1.0;
    agcEnvelope = 0.05;
    activity.clear();
    latencies.clear();
    silenceMs = 0;
    sinceCommitMs = 0;
    windowStartMs = 0;
    sumSquares = 0;
    windowPeak = 0;
    sampleCount = 0;
    clipCount = 0;
    lowWindows = 0;
    silentWindows = 0;
    saturation = 0;
    levelLabel.clear();
}

void LiveEngine::feed(const norva::AudioBlock& block)
{
    if (!running)
        return;
    const qint64 now = Clock::nowMs();
    if (now - startedMs > 14'400'000) {
        stop();
        status(QString::fromUtf8("Traducción pausada tras 4 horas; inicia otra sesión si corresponde."));
        return;
    }
    const std::vector<float>& s = block.samples;
    const size_t frames = s.size() / 2; // a trailing unpaired float is ignored
    if (frames > 0)
        filterBlock(s.data(), frames, now);
    if (pcm.size() >= 2400)
        sendChunk(now);
}

void LiveEngine::filterBlock(const float* s, size_t frames, qint64 now)
{
    // Mono samples, the 30 before the block first, split by the parity of their position: sample i of
    // the block sits at position 30 + i, that is in monoEven or monoOdd (by the parity of i) at 15 + i / 2.
    const size_t half = 15 + (frames + 1) / 2;
    monoEven.resize(half);
    monoOdd.resize(half);
    for (size_t j = 0; j < 30; ++j)
        (j % 2 == 0 ? monoEven : monoOdd)[j / 2] = ring[size_t((ringPos - 30 + int(j) + 64) % 64)];
    const lumora::feed::Peaks peaks = lumora::feed::monoMix(s, frames, monoEven.data() + 15, monoOdd.data() + 15);
    const auto sample = [&](size_t i) { return (i % 2 == 0 ? monoEven : monoOdd)[15 + i / 2]; };

    // All samples of a block share one time reading, so only the first can close the level window; the
    // others join the open window: their peaks in any order, the sum of their squares in their order, in
    // the gain's pass below.
    levelWindow(sample(0), now);
    windowPeak = std::max(windowPeak, peaks.largest);
    clipCount += peaks.clipped;
    sampleCount += int(frames - 1);

    // Every second mono sample yields an output: the block's first sample does when the previous block
    // ended on an odd phase. Output o's newest sample is then at position 30 + first + 2o.
    const size_t first = phase == 1 ? 0 : 1;
    const size_t outputs = frames > first ? (frames - first + 1) / 2 : 0;
    phase = int((size_t(phase) + frames) % 2);
    sums.resize(outputs);
    const double* even = first == 0 ? monoEven.data() + 15 : monoOdd.data() + 15;
    const double* odd = first == 0 ? monoOdd.data() + 14 : monoEven.data() + 15;
    lumora::feed::filterSums(taps, even, odd, sums.data(), outputs);

    // The gain follows the filtered signal output by output. The same pass adds the squares of samples
    // 1, 2, 3, … of the block, two per output: the two running sums depend on nothing but themselves, so
    // the processor works on both at once.
    double envelope = agcEnvelope;
    double gain = agcGain;
    double squares = sumSquares;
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
    agcEnvelope = envelope;
    agcGain = gain;
    sumSquares = squares;

    // The ring keeps the newest 64 mono samples.
    for (size_t i = frames > 64 ? frames - 64 : 0; i < frames; ++i)
        ring[(size_t(ringPos) + i) % 64] = sample(i);
    ringPos = int((size_t(ringPos) + frames) % 64);
}

void LiveEngine::sendChunk(qint64 now)
{
    // The squares are integers below 2^30, so their sum is exact (and the same in any order) for far longer
    // buffers than a chunk.
    qint64 squares = 0;
    for (const qint16 v : pcm)
        squares += qint64(v) * v;
    const bool speech = std::sqrt(double(squares) / double(pcm.size())) > 600;
    activity.emplace_back(now, speech);
    while (!activity.empty() && now - activity.front().first > 6000)
        activity.pop_front();
    const int ms = int(qint64(pcm.size()) * 2 * 500 / 24000);
    silenceMs = speech ? 0 : silenceMs + ms;
    sinceCommitMs += ms;
    if (sessionReady) {
        sendText(appendMessage(pcm));
        if (!turnMode && sinceCommitMs > 29999 && silenceMs > 499) {
            sendJson({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.commit")}});
            sinceCommitMs = 0;
        }
    }
    pcm.clear();
}

QByteArray LiveEngine::appendMessage(const std::vector<qint16>& samples)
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
    lumora::feed::base64(bytes, size, out);
    std::copy_n(tail, sizeof tail - 1, out + encoded);
    return text;
}

void LiveEngine::levelWindow(double m, qint64 t)
{
    if (windowStartMs == 0)
        windowStartMs = t;
    ++sampleCount;
    sumSquares += m * m;
    windowPeak = std::max(windowPeak, std::abs(m));
    if (std::abs(m) >= lumora::feed::clipLevel)
        ++clipCount;
    if (t - windowStartMs < 1000)
        return;
    const double rms = std::sqrt(sumSquares / sampleCount);
    const bool silent = windowPeak < 0.002;
    if (silent) {
        ++silentWindows;
        lowWindows = 0;
    } else {
        silentWindows = 0;
        lowWindows = rms < 0.006 ? lowWindows + 1 : 0;
    }
    saturation = clipCount > 20 ? saturation + 1 : std::max(0, saturation - 1);
    const QString label = silent && silentWindows > 2            ? QString::fromUtf8("sin señal")
                          : saturation > 1                        ? QStringLiteral("saturado")
                          : !silent && rms < 0.006 && lowWindows > 5 ? QStringLiteral("bajo")
                                                                   : QString();
    if (label != levelLabel) {
        levelLabel = label;
        level(label);
        if (!label.isEmpty())
            logLine(QStringLiteral("Nivel de audio: ") + label);
    }
    sumSquares = 0;
    sampleCount = 0;
    clipCount = 0;
    windowPeak = 0;
    windowStartMs = t;
}

void LiveEngine::latencySample()
{
    const qint64 now = Clock::nowMs();
    int run = 0;
    for (auto it = activity.rbegin(); it != activity.rend(); ++it) {
        if (it->second) {
            if (run < 300)
                return;
            latencies.push_back(double(now - it->first - 100) / 1000.0);
            if (latencies.size() > 50)
                latencies.erase(latencies.begin());
            return;
        }
        if (now - it->first > 4000 || std::next(it) == activity.rend())
            return;
        run += 100;
    }
}

qint64 LiveEngine::speechEndMs() const
{
    const qint64 now = Clock::nowMs();
    int run = 0;
    for (auto it = activity.rbegin(); it != activity.rend(); ++it) {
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
