// Latency of the whole path, from the moment the local test service has written a delta that ends a
// sentence to the caption call, with every translation answered at once. Prints the median and p99 over
// 1000 sentences. Needs the fixtures of the test build (LUMORA_FIXTURES, default build/fixtures).
#include "engine/LiveEngine.h"
#include "tests/support/Service.h"

#include <QCoreApplication>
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
    LiveEngine engine;
    engine.setEndpoint(service.endpoint());
    QList<qint64> captionNs;
    engine.caption = [&](const Caption&) { captionNs.append(monotonicNs()); };
    LiveEngine::Options options;
    options.apiKey = QStringLiteral("bench");
    engine.start(options);
    if (!Service::waitFor([&] { return engine.sessionReady(); }, 10000)) {
        std::fputs("no session\n", stderr);
        return 1;
    }
    const int sentences = 1000;
    std::vector<double> ms;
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
            !Service::waitFor([&] { return captionNs.size() == i + 1; }, 5000)) {
            std::fprintf(stderr, "sentence %d got no caption\n", i);
            return 1;
        }
        const qint64 sent =
            qint64(service.of(QStringLiteral("done")).last().value(QStringLiteral("monotonic_ns")).toDouble());
        ms.push_back(double(captionNs.last() - sent) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("pipeline latency over %d sentences: median %.2f ms, p99 %.2f ms, max %.2f ms\n", sentences,
                ms[ms.size() / 2], ms[size_t(ms.size() * 0.99)], ms.back());
    return 0;
}
