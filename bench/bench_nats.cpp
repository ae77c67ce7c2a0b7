// Captions beyond the room, through a three-server NATS cluster on the loopback (tests/support/NatsCluster.h):
// SUBSCRIBERS subscriptions of the read-only account spread over the three servers and five languages, and
// the program's publisher releasing a caption a second in each language for SECONDS. Reports, as JSON:
// whether every subscriber got every caption of its language, the delay from a caption's release to its
// last subscriber's receipt (median, p99), and the publisher's cost on the releasing thread per caption.
// Usage: bench_nats [SUBSCRIBERS] [SECONDS]
#include "publishing/NatsPublisher.h"
#include "tests/support/NatsCluster.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

using namespace lumora;
using namespace lumora::test;

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(share * double(values.size() - 1))];
}

const char* const languages[] = {"english", "portuguese", "french", "korean", "chinese"};
const char* const names[] = {"English", "Portuguese", "French", "Korean", "Chinese"};

struct Receipts {
    std::mutex lock;
    std::map<std::pair<int, int>, qint64> last; // (language, sentence): the latest receipt delay
    qint64 count = 0;
};

struct Subscriber {
    Receipts* receipts;
    int language;
};

void received(natsConnection*, natsSubscription*, natsMsg* message, void* closure)
{
    const qint64 now = monotonicNs();
    const auto* subscriber = static_cast<const Subscriber*>(closure);
    const QJsonObject caption =
        QJsonDocument::fromJson(QByteArray(natsMsg_GetData(message), natsMsg_GetDataLength(message))).object();
    const qint64 released = caption.value(QStringLiteral("text")).toString().section(u' ', 0, 0).toLongLong();
    const int sentence = caption.value(QStringLiteral("n")).toInt();
    natsMsg_Destroy(message);
    const std::lock_guard locked(subscriber->receipts->lock);
    qint64& latest = subscriber->receipts->last[{subscriber->language, sentence}];
    latest = std::max(latest, now - released);
    ++subscriber->receipts->count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("LUMORA_FIXTURES"))
        qputenv("LUMORA_FIXTURES", LUMORA_DEFAULT_FIXTURES);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    NatsCluster cluster;
    if (!cluster.start())
        return 1;
    nats_SetMessageDeliveryPoolSize(4);
    // The subscribers share a few connections to each server, as many phones share a server.
    constexpr int connectionsPerServer = 20;
    std::vector<natsConnection*> connections;
    for (int server = 0; server < NatsCluster::size; ++server)
        for (int c = 0; c < connectionsPerServer; ++c) {
            natsOptions* options = cluster.listenerOptions(server);
            natsOptions_UseGlobalMessageDelivery(options, true);
            natsConnection* connection = nullptr;
            if (natsConnection_Connect(&connection, options) != NATS_OK)
                return 1;
            natsOptions_Destroy(options);
            connections.push_back(connection);
        }
    Receipts receipts;
    std::vector<Subscriber> subscribers(static_cast<size_t>(count));
    std::vector<natsSubscription*> subscriptions;
    for (int i = 0; i < count; ++i) {
        subscribers[size_t(i)] = {&receipts, i % 5};
        natsSubscription* subscription = nullptr;
        const QByteArray subject = QByteArray("lumora.captions.1.") + languages[i % 5];
        natsConnection_Subscribe(&subscription, connections[size_t(i) % connections.size()], subject.constData(),
                                 received, &subscribers[size_t(i)]);
        subscriptions.push_back(subscription);
    }
    for (natsConnection* connection : connections)
        natsConnection_Flush(connection);

    NatsTarget target;
    target.servers = cluster.urls();
    target.caFile = cluster.caFile();
    target.user = QStringLiteral("publisher");
    target.password = QString::fromLatin1(NatsCluster::publisherPassword);
    NatsPublisher publisher(target);
    publisher.startRun(1, {}, 0);
    // Once the stream is there and the first message through, the clock starts.
    while (publisher.state().published == 0)
        QThread::msleep(100);
    std::vector<double> costs;
    for (int n = 0; n < seconds; ++n) {
        for (const char* const name : names) {
            const qint64 start = monotonicNs();
            publisher.publish({QString::fromLatin1(name), n,
                               QString::number(start) + QStringLiteral(" y esta es una frase de un sermón tal como "
                                                                       "se dice en la iglesia, de largo normal."),
                               1.0},
                              QDateTime::currentMSecsSinceEpoch());
            costs.push_back(double(monotonicNs() - start) / 1000);
        }
        QThread::msleep(1000);
    }
    QThread::msleep(3000);
    std::vector<double> fanOut;
    qint64 got = 0;
    {
        const std::lock_guard locked(receipts.lock);
        for (const auto& [key, delay] : receipts.last)
            fanOut.push_back(double(delay) / 1e6);
        got = receipts.count;
    }
    const QJsonObject figures{{QStringLiteral("subscribers"), count},
                              {QStringLiteral("seconds"), seconds},
                              {QStringLiteral("receipts"), double(got)},
                              {QStringLiteral("receipts_expected"), double(qint64(count) * seconds)},
                              {QStringLiteral("to_last_median_ms"), percentile(fanOut, 0.5)},
                              {QStringLiteral("to_last_p99_ms"), percentile(fanOut, 0.99)},
                              {QStringLiteral("to_last_max_ms"), percentile(fanOut, 1.0)},
                              {QStringLiteral("publish_call_median_us"), percentile(costs, 0.5)},
                              {QStringLiteral("publish_call_p99_us"), percentile(costs, 0.99)}};
    std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
    for (natsSubscription* subscription : subscriptions)
        natsSubscription_Destroy(subscription);
    for (natsConnection* connection : connections)
        natsConnection_Destroy(connection);
    return got == qint64(count) * seconds ? 0 : 1;
}
