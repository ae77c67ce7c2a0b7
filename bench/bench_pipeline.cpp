// Latency of the whole path, from the moment the local test service has written a delta that ends a
// sentence to the caption call (with ten languages, to the last of the ten), every translation answered at
// once; then ten languages for a simulated hour of sentences, with the memory and the longest stall of the
// thread meanwhile. Needs the fixtures of the test build (LUMORA_FIXTURES, default build/fixtures).
#include "engine/LiveEngine.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace lumora;

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now); // the clock Python's time.monotonic_ns() reads
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 nsOf(const QJsonObject& event)
{
    return qint64(event.value(QStringLiteral("monotonic_ns")).toDouble());
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

struct Figures {
    std::vector<double> total; // delta written to the last language's caption, ms
    std::vector<double> own;   // the same less the time the service spent between the first request and
                               // its last answer
};

// Sentences through a run in these languages; false when one got no caption.
bool measure(Service& service, const QStringList& also, int sentences, Figures& figures,
             const std::function<void(int)>& after = {})
{
    LiveEngine engine;
    engine.setEndpoint(service.endpoint());
    int captions = 0;
    qint64 lastCaptionNs = 0;
    engine.caption = [&](const Caption&) {
        ++captions;
        lastCaptionNs = monotonicNs();
    };
    LiveEngine::Options options;
    options.apiKey = QStringLiteral("bench");
    options.alsoTranslate = also;
    engine.start(options);
    if (!Service::waitFor([&] { return engine.sessionReady(); }, 10000)) {
        std::fputs("no session\n", stderr);
        return false;
    }
    const int languages = int(LiveEngine::languagesOf(options).size());
    for (int i = 0; i < sentences; ++i) {
        // The helper keeps every event it read and scans them all: only this sentence's are kept, so that
        // neither its memory nor its scans grow with the run and the figure stays the engine's.
        service.events.clear();
        const QString delta = QStringLiteral("Esta es la frase número %1 de la prueba de latencia. ").arg(i);
        const QJsonObject event{
            {QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
            {QStringLiteral("delta"), delta}};
        if (!service.run(
                {{QStringLiteral("cmd"), QStringLiteral("send")},
                 {QStringLiteral("text"), QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))}}) ||
            !Service::waitFor([&] { return captions == (i + 1) * languages; }, 5000)) {
            std::fprintf(stderr, "sentence %d got %d of %d captions\n", i, captions - i * languages, languages);
            return false;
        }
        const qint64 sent = nsOf(service.of(QStringLiteral("done")).last());
        qint64 firstAsked = std::numeric_limits<qint64>::max();
        for (const QJsonObject& request : service.of(QStringLiteral("http")))
            if (request.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
                firstAsked = std::min(firstAsked, nsOf(request));
        qint64 lastAnswered = 0;
        for (const QJsonObject& answer : service.of(QStringLiteral("answered")))
            lastAnswered = std::max(lastAnswered, nsOf(answer));
        figures.total.push_back(double(lastCaptionNs - sent) / 1e6);
        figures.own.push_back(double(lastCaptionNs - sent - std::max<qint64>(0, lastAnswered - firstAsked)) / 1e6);
        if (after)
            after(i);
    }
    return true;
}

void report(const char* what, const Figures& figures)
{
    std::printf("%s over %zu sentences: median %.2f ms, p99 %.2f ms; own (less the service's answering) median "
                "%.2f ms, p99 %.2f ms\n",
                what, figures.total.size(), percentile(figures.total, 0.5), percentile(figures.total, 0.99),
                percentile(figures.own, 0.5), percentile(figures.own, 0.99));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LUMORA_FIXTURES"))
        qputenv("LUMORA_FIXTURES", LUMORA_DEFAULT_FIXTURES);
    Service service;
    if (!service.start()) {
        std::fputs("the local test service did not start (are the fixtures made?)\n", stderr);
        return 1;
    }
    const QStringList nine = {QStringLiteral("Spanish"), QStringLiteral("Portuguese"), QStringLiteral("French"),
                              QStringLiteral("Korean"),  QStringLiteral("Chinese"),    QStringLiteral("Arabic"),
                              QStringLiteral("German"),  QStringLiteral("Italian"),    QStringLiteral("Russian")};
    Figures one;
    Figures ten;
    if (!measure(service, {}, 1000, one) || !measure(service, nine, 1000, ten))
        return 1;
    report("one language, delta to caption", one);
    report("ten languages, delta to the last caption", ten);

    // An hour of sentences, one every two seconds of speech, as fast as they go through: memory and the
    // longest the thread went without running a 5 ms probe timer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QList<QPair<qint64, qint64>> stalls; // (ms since the start, ms) of those over 20 ms, printed
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        if (now - last > 20'000'000)
            stalls.append({now / 1'000'000, (now - last) / 1'000'000});
        last = now;
    });
    long settledKb = 0;
    Figures hour;
    const int sentences = 1800;
    const bool done = measure(service, nine, sentences, hour, [&](int i) {
        if (i == 99) { // the run's buffers and the service's connections are made by now
            settledKb = lumora::test::residentKb();
            last = clock.nsecsElapsed();
            longest = 0;
            probe.start();
        }
    });
    probe.stop();
    if (!done)
        return 1;
    const long endKb = lumora::test::residentKb();
    for (const auto& [at, ms] : stalls)
        std::printf("stall at %lld ms: %lld ms\n", at, ms);
    std::printf("ten languages, %d sentences (an hour at one every 2 s): resident memory %.1f MB after 100, "
                "%.1f MB at the end (%+.1f MB); longest stall of a 5 ms timer %.1f ms\n",
                sentences, double(settledKb) / 1024, double(endKb) / 1024, double(endKb - settledKb) / 1024,
                double(longest) / 1e6);
    return 0;
}
