// Captions beyond the room, through a three-server NATS cluster on the loopback (tests/support/NatsCluster.h):
// SUBSCRIBERS listeners of the read-only account spread over the three servers and five languages, and the
// program's publisher releasing a caption a second in each language for SECONDS. Reports, as JSON: whether
// every listener got every caption of its language, the delay from a caption's release to its last
// listener's receipt (median, p99), and the publisher's cost on the releasing thread per caption.
// Modes:
//  - each (the default): one TLS connection per listener, as phones and browsers on the internet have, held by
//    nats_listeners_client in a process of its own; the servers then write every caption to every socket.
//  - shared: the SUBSCRIBERS subscriptions share 20 libnats connections per server, 60 in all, so a server
//    writes a caption to at most 60 sockets: the cluster's routing of many subscriptions, not many listeners.
// Usage: bench_nats [each|shared] [SUBSCRIBERS] [SECONDS]
#include "publishing/NatsPublisher.h"
#include "tests/support/NatsCluster.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/resource.h>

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

// Subscribes the shared-connection listeners; fills connections and subscriptions, false if one cannot connect.
bool subscribeShared(const NatsCluster& cluster, int count, std::vector<Subscriber>& subscribers,
                     std::vector<natsConnection*>& connections, std::vector<natsSubscription*>& subscriptions)
{
    nats_SetMessageDeliveryPoolSize(4);
    // The subscribers share a few connections to each server.
    constexpr int connectionsPerServer = 20;
    for (int server = 0; server < NatsCluster::size; ++server)
        for (int c = 0; c < connectionsPerServer; ++c) {
            natsOptions* options = cluster.listenerOptions(server);
            natsOptions_UseGlobalMessageDelivery(options, true);
            natsConnection* connection = nullptr;
            const natsStatus status = natsConnection_Connect(&connection, options);
            natsOptions_Destroy(options);
            if (status != NATS_OK)
                return false;
            connections.push_back(connection);
        }
    for (int i = 0; i < count; ++i) {
        natsSubscription* subscription = nullptr;
        const QByteArray subject = QByteArray("lumora.captions.1.") + languages[i % 5];
        natsConnection_Subscribe(&subscription, connections[size_t(i) % connections.size()], subject.constData(),
                                 received, &subscribers[size_t(i)]);
        subscriptions.push_back(subscription);
    }
    for (natsConnection* connection : connections)
        natsConnection_Flush(connection);
    return true;
}

// The open-files limit the cluster's servers run with (the lowest of the three): each listener is one.
qint64 serversOpenFilesLimit()
{
    qint64 lowest = -1;
    for (const QString& task : QDir(u("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(u("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile comm(u("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (pid.trimmed().isEmpty() || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "nats-server")
                continue;
            QFile limits(u("/proc/%1/limits").arg(QString::fromLatin1(pid.trimmed())));
            limits.open(QIODevice::ReadOnly);
            for (const QByteArray& line : limits.readAll().split('\n'))
                if (line.startsWith("Max open files")) {
                    const qint64 soft = line.mid(26).simplified().split(' ').value(0).toLongLong();
                    lowest = lowest < 0 ? soft : std::min(lowest, soft);
                }
        }
    }
    return lowest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("LUMORA_FIXTURES"))
        qputenv("LUMORA_FIXTURES", LUMORA_DEFAULT_FIXTURES);
    QStringList arguments = app.arguments().mid(1);
    const bool shared = !arguments.isEmpty() && arguments.first() == u("shared");
    if (!arguments.isEmpty() && (arguments.first() == u("shared") || arguments.first() == u("each")))
        arguments.removeFirst();
    const int count = arguments.size() > 0 ? arguments.at(0).toInt() : 5000;
    const int seconds = arguments.size() > 1 ? arguments.at(1).toInt() : 60;

    // Every listener of its own is a descriptor in the servers, which inherit this limit: as high as allowed.
    // The generated configuration sets no max_connections, so a server's own cap is its default of 65536.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    NatsCluster cluster;
    if (!cluster.start())
        return 1;
    Receipts receipts;
    std::vector<Subscriber> subscribers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        subscribers[size_t(i)] = {&receipts, i % 5};
    std::vector<natsConnection*> connections;
    std::vector<natsSubscription*> subscriptions;
    QProcess listeners;
    int connected = count;
    if (shared) {
        if (!subscribeShared(cluster, count, subscribers, connections, subscriptions))
            return 1;
    } else {
        QStringList ports;
        for (int i = 0; i < NatsCluster::size; ++i)
            ports << cluster.url(i).section(QLatin1Char(':'), -1);
        QStringList subjects;
        for (const char* const language : languages)
            subjects << u("lumora.captions.1.") + QString::fromLatin1(language);
        listeners.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        listeners.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        listeners.start(QCoreApplication::applicationDirPath() + u("/nats_listeners_client"),
                        {cluster.caFile(), u("listener"), QString::fromLatin1(NatsCluster::listenerPassword),
                         QString::number(count), u("8"), ports.join(QLatin1Char(',')),
                         subjects.join(QLatin1Char(','))});
        while (!listeners.canReadLine() && listeners.waitForReadyRead(600'000)) {
        }
        const QList<QByteArray> ready = listeners.readLine().simplified().split(' ');
        if (ready.value(0) != "ready")
            return 1;
        connected = ready.value(1).toInt();
        std::fprintf(stderr, "%d listeners connected, %d not\n", connected, ready.value(2).toInt());
    }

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
    int lost = 0;
    if (shared) {
        const std::lock_guard locked(receipts.lock);
        for (const auto& [key, delay] : receipts.last)
            fanOut.push_back(double(delay) / 1e6);
        got = receipts.count;
    } else {
        // Its standard input closing tells the listeners' process to report what it heard.
        listeners.closeWriteChannel();
        listeners.waitForFinished(120'000);
        for (const QByteArray& line : listeners.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.value(0) == "caption")
                fanOut.push_back(fields.value(4).toDouble() / 1e6);
            else if (fields.value(0) == "receipts") {
                got = fields.value(1).toLongLong();
                lost = fields.value(2).toInt();
            }
        }
    }
    const QJsonObject figures{{QStringLiteral("mode"), shared ? u("shared") : u("each")},
                              {QStringLiteral("subscribers"), count},
                              {QStringLiteral("connections"), shared ? int(connections.size()) : connected},
                              {QStringLiteral("listeners_lost"), lost},
                              {QStringLiteral("servers_open_files_limit"), double(serversOpenFilesLimit())},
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
