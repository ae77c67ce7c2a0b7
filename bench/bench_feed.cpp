// The audio feed per second of 48 kHz stereo, beside libsoxr halving the same audio to 24 kHz.
// Before timing, the engine's PCM is checked sample for sample against a plain transcription of the design.
#include "engine/LiveEngine.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <random>
#include <soxr.h>

namespace {

// One second of a voice-like signal: two tones, a slow swell and some noise.
std::vector<float> second()
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> samples(96000);
    for (int i = 0; i < 48000; ++i) {
        const double t = i / 48000.0;
        const float v = float(0.3 * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) *
                              (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 1330 * t))) +
                        noise(random);
        samples[size_t(2 * i)] = v;
        samples[size_t(2 * i + 1)] = 0.9f * v;
    }
    return samples;
}

// The filter, decimation and gain exactly as written in the design, without any shortcut.
std::vector<qint16> plainFeed(const std::vector<float>& s, const std::array<double, 31>& taps)
{
    std::array<double, 64> ring{};
    int ringPos = 0;
    int phase = 0;
    double gain = 1.0;
    double envelope = 0.05;
    std::vector<qint16> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const double m = std::clamp(double(s[i] + s[i + 1]) * 0.5, -1.0, 1.0);
        ring[size_t(ringPos)] = m;
        ringPos = (ringPos + 1) % 64;
        if (++phase == 1)
            continue;
        phase = 0;
        double y = 0;
        for (int k = 0; k < 31; ++k)
            y += taps[size_t(k)] * ring[size_t(((ringPos - 1 - k) % 64 + 64) % 64)];
        envelope = std::max(std::abs(y), 0.99996 * envelope);
        const double target = std::clamp(0.45 / std::max(0.02, envelope), 1.0, 6.0);
        gain = gain + (target - gain) * 0.0005;
        out.push_back(qint16(std::clamp(gain * y, -1.0, 1.0) * 32767));
    }
    return out;
}

// Runs the engine over the audio in 20 ms blocks, collecting its PCM before it would be sent.
std::vector<qint16> engineFeed(const std::vector<float>& s)
{
    LiveEngine engine;
    engine.running = true;
    engine.startedMs = norva::Clock::nowMs();
    std::vector<qint16> out;
    for (size_t at = 0; at < s.size(); at += 1920) {
        norva::AudioBlock block{std::vector<float>(s.begin() + qsizetype(at), s.begin() + qsizetype(at + 1920)), 0};
        engine.feed(block);
        out.insert(out.end(), engine.pcm.begin(), engine.pcm.end());
        engine.pcm.clear();
    }
    return out;
}

void feedSecond(benchmark::State& state)
{
    const std::vector<float> audio = second();
    std::vector<norva::AudioBlock> blocks;
    for (size_t at = 0; at < audio.size(); at += 1920)
        blocks.push_back({std::vector<float>(audio.begin() + qsizetype(at), audio.begin() + qsizetype(at + 1920)), 0});
    LiveEngine engine;
    engine.running = true;
    engine.sessionReady = true; // chunks are encoded as for sending; the socket is not open, so none leaves
    for (auto _ : state) {
        engine.startedMs = norva::Clock::nowMs();
        for (const auto& block : blocks)
            engine.feed(block);
    }
    state.SetLabel("per second of audio, 20 ms blocks");
}
BENCHMARK(feedSecond)->Unit(benchmark::kMicrosecond);

void soxrHalving(benchmark::State& state)
{
    const std::vector<float> audio = second();
    std::vector<float> mono(48000);
    for (int i = 0; i < 48000; ++i)
        mono[size_t(i)] = (audio[size_t(2 * i)] + audio[size_t(2 * i + 1)]) * 0.5f;
    std::vector<float> out(24100);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    for (auto _ : state) {
        size_t done = 0;
        soxr_oneshot(48000, 24000, 1, mono.data(), mono.size(), nullptr, out.data(), out.size(), &done, &io,
                     &quality, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("libsoxr HQ, mono 48 -> 24 kHz, per second");
}
BENCHMARK(soxrHalving)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<float> audio = second();
    const std::vector<qint16> expected = plainFeed(audio, LiveEngine().taps);
    const std::vector<qint16> got = engineFeed(audio);
    if (got != expected) {
        std::fprintf(stderr, "PCM differs from the plain computation (%zu vs %zu samples)\n", got.size(),
                     expected.size());
        return 1;
    }
    long long checksum = 0;
    for (const qint16 v : got)
        checksum = checksum * 31 + v;
    std::printf("PCM identical to the plain computation: %zu samples, checksum %lld\n", got.size(), checksum);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
