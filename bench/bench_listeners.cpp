// The listeners' server under a hall's worth of phones, on the loopback: the server on its own thread as in
// the program, LISTENERS phones in one client process (listeners_client) across five languages, and one
// caption a second in each language for SECONDS, released from this main thread as the window releases
// them. Reports, as JSON: whether every phone got every caption of its language in order, the fan-out from
// a caption's release to its last phone's receipt, the main thread's cost per caption and its longest gaps
// between 5 ms polls, and resident memory per listener.
// Usage: bench_listeners [LISTENERS] [SECONDS]
#include "listeners/ListenerServer.h"
#include "tests/support/Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace lumora;

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double percentile(QList<qint64> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[qsizetype(share * double(values.size() - 1))]);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int expected = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const QStringList languages{QStringLiteral("English"), QStringLiteral("Portuguese"), QStringLiteral("French"),
                                QStringLiteral("Korean"), QStringLiteral("Chinese")};
    // Every phone comes from the loopback here: the limit from one address is a phone's, not a test client's.
    ListenerLimits limits;
    limits.listeners = expected + 100;
    limits.perAddress = expected + 100;
    const long before = lumora::test::residentKb();
    ListenerServer server(limits);
    if (!server.start(QHostAddress::LocalHost, 0))
        return 1;
    QList<ListenerLanguage> offered;
    for (const QString& language : languages)
        offered.append({language, {}, language, language});
    server.setLanguages(offered);

    QProcess phones;
    phones.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    phones.start(QCoreApplication::applicationDirPath() + QStringLiteral("/listeners_client"),
                 {QString::number(server.port()), QString::number(expected), QString::number(seconds)});

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QList<qint64> gaps;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last != 0)
            gaps.append(now - last);
        last = now;
    });

    long after = 0;
    int sentence = 0;
    QList<qint64> costs; // ns on this thread, per caption
    QTimer release;
    release.setInterval(1000);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (sentence == seconds) {
            release.stop();
            probe.stop();
            return;
        }
        for (const QString& language : languages) {
            const qint64 start = monotonicNs();
            // As long as a spoken sentence.
            server.publish({language, sentence,
                            QString::number(start) + QStringLiteral(" y esta es una frase de un sermón tal como se "
                                                                    "dice en la iglesia, de largo normal."),
                            1.0});
            costs.append(monotonicNs() - start);
        }
        ++sentence;
    });

    QTimer waiting;
    waiting.setInterval(100);
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        int all = 0;
        for (int count : server.listeners())
            all += count;
        if (all < expected)
            return;
        waiting.stop();
        after = lumora::test::residentKb();
        probe.start();
        release.start();
    });
    waiting.start();
    QObject::connect(&phones, &QProcess::finished, &app, [&] {
        const QByteArray output = phones.readAllStandardOutput();
        QJsonObject figures = QJsonDocument::fromJson(output.mid(output.indexOf('{'))).object();
        figures[QStringLiteral("listeners")] = expected;
        figures[QStringLiteral("seconds")] = seconds;
        figures[QStringLiteral("release_cost_median_us")] = percentile(costs, 0.5) / 1000;
        figures[QStringLiteral("release_cost_p99_us")] = percentile(costs, 0.99) / 1000;
        figures[QStringLiteral("poll_gap_p99_ms")] = percentile(gaps, 0.99) / 1e6;
        figures[QStringLiteral("poll_gap_max_ms")] = percentile(gaps, 1.0) / 1e6;
        figures[QStringLiteral("rss_per_listener_kb")] = double(after - before) / expected;
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
        QCoreApplication::exit(phones.exitCode());
    });
    return app.exec();
}
