// The audio feed: 48 kHz stereo blocks become 24 kHz mono PCM chunks with level warnings and commits.
#include "engine/LiveEngine.h"

#include "platform/Clock.h"

#include <QJsonObject>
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

    // Mono mix and level window, sample by sample; the filter reads the 30 samples before the block too.
    history.resize(30 + frames);
    for (size_t i = 0; i < 30; ++i)
        history[i] = ring[size_t((ringPos - 30 + int(i) + 64) % 64)];
    for (size_t i = 0; i < frames; ++i) {
        const float sum = s[2 * i] + s[2 * i + 1];
        // A non-finite sample would poison the filter history and the gain for the rest of the run.
        const double m = std::isfinite(sum) ? std::clamp(double(sum) * 0.5, -1.0, 1.0) : 0.0;
        levelWindow(m, now);
        history[30 + i] = m;
        ring[size_t(ringPos)] = m;
        ringPos = (ringPos + 1) % 64;
    }

    // Every second mono sample yields an output. Each sum runs over the taps in order, newest sample first,
    // exactly as one output at a time would; eight outputs are summed side by side so that their additions
    // overlap instead of waiting on one another.
    const size_t first = phase == 1 ? 0 : 1;
    const size_t outputs = frames > first ? (frames - first + 1) / 2 : 0;
    phase = int((size_t(phase) + frames) % 2);
    sums.resize(outputs);
    const double* newest = history.data() + 30 + first;
    const auto filterSums = [&]<size_t lanes>(size_t o) {
        std::array<double, lanes> acc{};
        for (size_t k = 0; k < 31; ++k)
            for (size_t lane = 0; lane < lanes; ++lane)
                acc[lane] += taps[k] * newest[2 * (o + lane) - k];
        std::copy(acc.begin(), acc.end(), sums.begin() + qsizetype(o));
    };
    size_t done = 0;
    for (; done + 8 <= outputs; done += 8)
        filterSums.template operator()<8>(done);
    for (; done < outputs; ++done)
        filterSums.template operator()<1>(done);
    for (size_t o = 0; o < outputs; ++o) {
        const double y = sums[o];
        agcEnvelope = std::max(std::abs(y), 0.99996 * agcEnvelope);
        const double target = std::clamp(0.45 / std::max(0.02, agcEnvelope), 1.0, 6.0);
        agcGain += (target - agcGain) * 0.0005;
        pcm.push_back(qint16(std::clamp(agcGain * y, -1.0, 1.0) * 32767));
    }
    if (pcm.size() >= 2400)
        sendChunk(now);
}

void LiveEngine::sendChunk(qint64 now)
{
    double squares = 0;
    for (const qint16 v : pcm)
        squares += double(v) * double(v);
    const bool speech = std::sqrt(squares / double(pcm.size())) > 600;
    activity.emplace_back(now, speech);
    while (!activity.empty() && now - activity.front().first > 6000)
        activity.pop_front();
    const int ms = int(qint64(pcm.size()) * 2 * 500 / 24000);
    silenceMs = speech ? 0 : silenceMs + ms;
    sinceCommitMs += ms;
    if (sessionReady) {
        // 16-bit little-endian, as the service expects.
        QByteArray bytes(qsizetype(pcm.size() * 2), Qt::Uninitialized);
        for (size_t i = 0; i < pcm.size(); ++i) {
            const auto v = quint16(pcm[i]);
            bytes[qsizetype(2 * i)] = char(v & 0xFF);
            bytes[qsizetype(2 * i + 1)] = char(v >> 8);
        }
        sendJson({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                  {QStringLiteral("audio"), QString::fromLatin1(bytes.toBase64())}});
        if (!turnMode && sinceCommitMs > 29999 && silenceMs > 499) {
            sendJson({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.commit")}});
            sinceCommitMs = 0;
        }
    }
    pcm.clear();
}

void LiveEngine::levelWindow(double m, qint64 t)
{
    if (windowStartMs == 0)
        windowStartMs = t;
    ++sampleCount;
    sumSquares += m * m;
    windowPeak = std::max(windowPeak, std::abs(m));
    if (std::abs(m) >= 0.985)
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
