// Latency of the whole path, from the moment the local test service has written a delta that ends a
// sentence to the caption call (with ten languages, to the last of the ten), every translation answered at
// once; then ten languages for a simulated hour of sentences, with the memory and the longest stall of the
// thread meanwhile; then what a sentence in ten languages costs the GUI thread (its CPU time) with the engine
// alone, with the run's outlets (hall page, phones' server) and with the session record on too. Needs the
// fixtures of the test build (LUMORA_FIXTURES, default build/fixtures); "bench_pipeline gui" runs the last alone.
#include "engine/LiveEngine.h"
#include "hub/RunHub.h"
#include "platform/Clock.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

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

// CPU time of the calling thread: what the GUI thread spent, whatever other threads did meanwhile.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The GUI thread's CPU spent on the bench's own talk with the test service: its reports read (they reach the
// service's process and its notifiers as events) and its commands written. Left out of the figures, as no
// run of the program has it.
qint64 benchOwnNs = 0;
const QObject* reportsFrom = nullptr;

class BenchApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!reportsFrom || (receiver != reportsFrom && receiver->parent() != reportsFrom))
            return QGuiApplication::notify(receiver, event);
        const qint64 start = threadCpuNs();
        const bool done = QGuiApplication::notify(receiver, event);
        benchOwnNs += threadCpuNs() - start;
        return done;
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

struct Figures {
    std::vector<double> total; // delta written to the last language's caption, ms
    std::vector<double> own;   // the same less the time the service spent between the first request and
                               // its last answer
    std::vector<double> gui;   // the GUI thread's CPU time from the delta asked for to the last caption, ms,
                               // less the bench's own (benchOwnNs)
    std::vector<double> gross; // the same with the bench's own, ms
    std::vector<double> hub;   // the wall time of the hub's calls in that while, a disk's waits with it, ms
    std::vector<double> first; // delta written to the first language's caption, ms
};

// Who hears the engine: nobody but the bench, or the run's hub as the window has it, with or without a record.
enum class Outlets { None, Hub, HubAndRecord };

// Sentences through a run in these languages; false when one got no caption.
bool measure(Service& service, const QStringList& also, int sentences, Figures& figures,
             const std::function<void(int)>& after = {}, Outlets outlets = Outlets::None)
{
    LiveEngine engine;
    engine.setEndpoint(service.endpoint());
    int captions = 0;
    int languages = 0;
    qint64 firstCaptionNs = 0;
    qint64 lastCaptionNs = 0;
    const auto counted = [&] {
        lastCaptionNs = monotonicNs();
        if (languages > 0 && captions % languages == 0)
            firstCaptionNs = lastCaptionNs;
        ++captions;
    };
    LiveEngine::Options options;
    options.apiKey = QStringLiteral("bench");
    options.alsoTranslate = also;
    // The hall's page, the phones' server (no phones) and the record in a folder on the build's disk.
    const CaptionStyle style;
    QTemporaryDir records;
    std::optional<RunHub> hub;
    qint64 hubNs = 0;
    qint64 startNs = 0; // when the engine began to tell the hub an event
    if (outlets == Outlets::None) {
        engine.caption.subscribe([&](const Caption&) { counted(); });
    } else {
        hub.emplace(style);
        hub->phones().start(QHostAddress::LocalHost, 0);
        // The hub's calls timed by the wall clock (a thread's CPU time leaves out its waits for the disk): a
        // party told before the hub and one told after it.
        engine.caption.subscribe([&](const Caption&) { startNs = monotonicNs(); });
        engine.accepted.subscribe([&](const HeardSentence&) { startNs = monotonicNs(); });
        hub->hear(engine);
        engine.caption.subscribe([&](const Caption&) { hubNs += monotonicNs() - startNs; });
        engine.accepted.subscribe([&](const HeardSentence&) { hubNs += monotonicNs() - startNs; });
        hub->captionReleased.subscribe([&](const Caption&, bool, bool) { counted(); });
        hub->startRun(options, outlets == Outlets::HubAndRecord ? records.path() : QString(), {}, std::nullopt,
                      Clock::nowMs());
        if (outlets == Outlets::HubAndRecord && !hub->record().isOpen()) {
            std::fputs("the record did not open\n", stderr);
            return false;
        }
    }
    engine.start(options);
    if (!Service::waitFor([&] { return engine.sessionReady(); }, 10000)) {
        std::fputs("no session\n", stderr);
        return false;
    }
    languages = int(LiveEngine::languagesOf(options).size());
    for (int i = 0; i < sentences; ++i) {
        // The helper keeps every event it read and scans them all: only this sentence's are kept, so that
        // neither its memory nor its scans grow with the run and the figure stays the engine's.
        service.events.clear();
        const QString delta = QStringLiteral("Esta es la frase número %1 de la prueba de latencia. ").arg(i);
        const QJsonObject event{
            {QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
            {QStringLiteral("delta"), delta}};
        const qint64 cpuBefore = threadCpuNs();
        hubNs = 0;
        benchOwnNs = 0;
        const qint64 commandStart = threadCpuNs();
        service.command(
            {{QStringLiteral("cmd"), QStringLiteral("send")},
             {QStringLiteral("text"), QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))}});
        benchOwnNs += threadCpuNs() - commandStart;
        if (!Service::waitFor(
                [&] { return captions == (i + 1) * languages && !service.of(QStringLiteral("done")).isEmpty(); },
                5000)) {
            std::fprintf(stderr, "sentence %d got %d of %d captions\n", i, captions - i * languages, languages);
            return false;
        }
        const qint64 cpu = threadCpuNs() - cpuBefore;
        figures.gross.push_back(double(cpu) / 1e6);
        figures.gui.push_back(double(cpu - benchOwnNs) / 1e6);
        figures.hub.push_back(double(hubNs) / 1e6);
        const qint64 sent = nsOf(service.of(QStringLiteral("done")).last());
        qint64 firstAsked = std::numeric_limits<qint64>::max();
        for (const QJsonObject& request : service.of(QStringLiteral("http")))
            if (request.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
                firstAsked = std::min(firstAsked, nsOf(request));
        qint64 lastAnswered = 0;
        for (const QJsonObject& answer : service.of(QStringLiteral("answered")))
            lastAnswered = std::max(lastAnswered, nsOf(answer));
        figures.total.push_back(double(lastCaptionNs - sent) / 1e6);
        figures.first.push_back(double(firstCaptionNs - sent) / 1e6);
        figures.own.push_back(double(lastCaptionNs - sent - std::max<qint64>(0, lastAnswered - firstAsked)) / 1e6);
        if (after)
            after(i);
    }
    if (hub)
        hub->endRun(Clock::nowMs());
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
    // The hall's page lays out text: a GUI application, on no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LUMORA_FIXTURES"))
        qputenv("LUMORA_FIXTURES", LUMORA_DEFAULT_FIXTURES);
    Service service;
    if (!service.start()) {
        std::fputs("the local test service did not start (are the fixtures made?)\n", stderr);
        return 1;
    }
    reportsFrom = &service.process;
    const QStringList nine = {QStringLiteral("Spanish"), QStringLiteral("Portuguese"), QStringLiteral("French"),
                              QStringLiteral("Korean"),  QStringLiteral("Chinese"),    QStringLiteral("Arabic"),
                              QStringLiteral("German"),  QStringLiteral("Italian"),    QStringLiteral("Russian")};
    // "wide": ten languages against a service that takes 300 ms to answer each, over HTTP/1.1 (the test
    // service speaks nothing else), where Qt opens at most six connections to a host for one manager.
    if (argc > 1 && qstrcmp(argv[1], "wide") == 0) {
        QJsonObject slow;
        for (const QString& language : QStringList{QStringLiteral("English")} + nine)
            slow.insert(language, QJsonObject{{QStringLiteral("delay_ms"), QJsonArray{300, 300}}});
        service.command({{QStringLiteral("cmd"), QStringLiteral("set")}, {QStringLiteral("languages"), slow}});
        Figures wide;
        if (!measure(service, nine, 100, wide))
            return 1;
        std::vector<double> ratios;
        for (size_t i = 0; i < wide.total.size(); ++i)
            ratios.push_back(wide.total[i] / wide.first[i]);
        std::printf("ten languages, 300 ms HTTP/1.1 service, %zu sentences: delta to the first caption median "
                    "%.1f ms, to the tenth median %.1f ms (p95 %.1f ms); tenth over first, per sentence: median "
                    "%.2fx, p95 %.2fx, max %.2fx\n",
                    wide.total.size(), percentile(wide.first, 0.5), percentile(wide.total, 0.5),
                    percentile(wide.total, 0.95), percentile(ratios, 0.5), percentile(ratios, 0.95),
                    *std::max_element(ratios.begin(), ratios.end()));
        return 0;
    }
    // "gui" measures the GUI thread's cost alone.
    const bool guiOnly = argc > 1 && qstrcmp(argv[1], "gui") == 0;
    if (!guiOnly) {
        Figures one;
        Figures ten;
        if (!measure(service, {}, 1000, one) || !measure(service, nine, 1000, ten))
            return 1;
        report("one language, delta to caption", one);
        report("ten languages, delta to the last caption", ten);
    }

    // The GUI thread's cost of a sentence in ten languages: the engine alone, with the hub's outlets, with
    // the record on too; in turns, twice, so that the machine's drift shows as the spread of the rounds.
    // It holds everything the thread runs meanwhile but the bench's talk with the test service (benchOwnNs).
    const int each = 300;
    const char* names[] = {"engine alone", "engine + hub, no record", "engine + hub + record"};
    std::vector<double> medians[3];
    std::vector<double> hubMedians[3];
    for (int round = 0; round < 2; ++round) {
        for (int kind = 0; kind < 3; ++kind) {
            Figures cost;
            if (!measure(service, nine, each, cost, {}, Outlets(kind)))
                return 1;
            medians[kind].push_back(percentile(cost.gui, 0.5));
            hubMedians[kind].push_back(percentile(cost.hub, 0.5));
            std::printf("round %d, ten languages, GUI thread CPU a sentence, %s: median %.3f ms, p90 %.3f ms, "
                        "p99 %.3f ms (with the bench's reading of the service's reports: median %.3f ms)\n",
                        round + 1, names[kind], percentile(cost.gui, 0.5), percentile(cost.gui, 0.9),
                        percentile(cost.gui, 0.99), percentile(cost.gross, 0.5));
            if (kind > 0)
                std::printf("round %d, %s: the hub's calls, wall time a sentence: median %.3f ms, p99 %.3f ms\n",
                            round + 1, names[kind], percentile(cost.hub, 0.5), percentile(cost.hub, 0.99));
        }
    }
    for (int kind = 1; kind < 3; ++kind)
        std::printf("%s over engine alone, median a sentence: +%.3f ms and +%.3f ms (%.2fx and %.2fx)\n", names[kind],
                    medians[kind][0] - medians[0][0], medians[kind][1] - medians[0][1],
                    medians[kind][0] / medians[0][0], medians[kind][1] / medians[0][1]);
    std::printf("the record's own part (with it over without), median a sentence: +%.3f ms and +%.3f ms\n",
                medians[2][0] - medians[1][0], medians[2][1] - medians[1][1]);
    if (guiOnly)
        return 0;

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
