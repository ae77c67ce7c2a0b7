// The audio feed per second of 48 kHz stereo, beside libsoxr halving the same audio to 24 kHz.
// Before timing, the engine's PCM is checked sample for sample against the plain computation.
#include "engine/AudioFeed.h"
#include "engine/FeedKernels.h"
#include "platform/Clock.h"
#include "tests/support/PlainFeed.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <soxr.h>

using namespace lumora;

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
        samples[2 * size_t(i)] = v;
        samples[2 * size_t(i) + 1] = 0.9f * v;
    }
    return samples;
}

// Runs the engine over the audio in 20 ms blocks, collecting its PCM before it would be sent.
std::vector<qint16> engineFeed(const std::vector<float>& s)
{
    lumora::AudioFeed feed;
    const qint64 now = lumora::Clock::nowMs();
    std::vector<qint16> out;
    for (size_t at = 0; at < s.size(); at += 1920) {
        lumora::AudioBlock block{std::vector<float>(s.begin() + qsizetype(at), s.begin() + qsizetype(at + 1920)), 0};
        feed.push(block, now);
        const std::vector<qint16> pcm = feed.takePending();
        out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
}

// The feed given one second in 20 ms blocks; every chunk is encoded as the Append message, as the engine
// does while its session is ready.
struct FeedSecond {
    std::vector<lumora::AudioBlock> blocks;
    lumora::AudioFeed feed;
    size_t encoded = 0;

    FeedSecond()
    {
        const std::vector<float> audio = second();
        for (size_t at = 0; at < audio.size(); at += 1920)
            blocks.push_back(
                {std::vector<float>(audio.begin() + qsizetype(at), audio.begin() + qsizetype(at + 1920)), 0});
    }
    void run()
    {
        for (const auto& block : blocks) {
            const qint64 now = lumora::Clock::nowMs();
            feed.push(block, now);
            if (feed.chunkReady())
                encoded += size_t(lumora::appendMessage(feed.takeChunk(now, true, true).pcm).size());
        }
    }
};

// The peer as a live feed would use it: one resampler halving 20 ms blocks of the same mono mix.
struct SoxrSecond {
    std::vector<float> mono = std::vector<float>(48000);
    std::vector<float> out = std::vector<float>(1000);
    soxr_t resampler = nullptr;

    SoxrSecond()
    {
        const std::vector<float> audio = second();
        for (int i = 0; i < 48000; ++i)
            mono[size_t(i)] = (audio[2 * size_t(i)] + audio[2 * size_t(i) + 1]) * 0.5f;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler = soxr_create(48000, 24000, 1, &error, &io, &quality, nullptr);
    }
    ~SoxrSecond() { soxr_delete(resampler); }
    void run()
    {
        for (size_t at = 0; at < mono.size(); at += 960) {
            size_t used = 0;
            size_t made = 0;
            soxr_process(resampler, mono.data() + at, 960, &used, out.data(), out.size(), &made);
            benchmark::DoNotOptimize(out.data());
        }
    }
};

// Argument 1: only the instructions every 64-bit x86 processor has, as on a machine without AVX.
void feedSecond(benchmark::State& state)
{
    lumora::feed::useBaseInstructionsOnly(state.range(0) == 1);
    FeedSecond feed;
    for (auto _ : state)
        feed.run();
    lumora::feed::useBaseInstructionsOnly(false);
    state.SetLabel(state.range(0) == 1 ? "per second of audio, 20 ms blocks, SSE2 only"
                                       : "per second of audio, 20 ms blocks");
}
BENCHMARK(feedSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void soxrHalving(benchmark::State& state)
{
    SoxrSecond soxr;
    for (auto _ : state)
        soxr.run();
    state.SetLabel("libsoxr HQ, mono 48 -> 24 kHz, 20 ms blocks, per second");
}
BENCHMARK(soxrHalving)->Unit(benchmark::kMicrosecond);

// Both in turn, second by second, so that both meet the same load on a shared machine: the ratio.
// Argument 1 as for feedSecond.
void feedOverSoxr(benchmark::State& state)
{
    lumora::feed::useBaseInstructionsOnly(state.range(0) == 1);
    FeedSecond feed;
    SoxrSecond soxr;
    using Clock = std::chrono::steady_clock;
    Clock::duration feedTime{};
    Clock::duration soxrTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        soxr.run();
        const auto middle = Clock::now();
        feed.run();
        soxrTime += middle - start;
        feedTime += Clock::now() - middle;
    }
    lumora::feed::useBaseInstructionsOnly(false);
    state.counters["ratio"] = double(feedTime.count()) / double(soxrTime.count());
    state.SetLabel(state.range(0) == 1 ? "feed time over libsoxr time, SSE2 only" : "feed time over libsoxr time");
}
BENCHMARK(feedOverSoxr)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<float> audio = second();
    PlainFeed plain(lumora::AudioFeed().taps());
    plain.feed(audio, lumora::Clock::nowMs());
    const std::vector<qint16>& expected = plain.pcm;
    std::vector<qint16> got = engineFeed(audio);
    lumora::feed::useBaseInstructionsOnly(true);
    const bool baseSame = engineFeed(audio) == expected;
    lumora::feed::useBaseInstructionsOnly(false);
    if (got != expected || !baseSame) {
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
