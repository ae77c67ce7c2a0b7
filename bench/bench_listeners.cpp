// The listeners' server under a hall's worth of phones, on the loopback, beside two baselines measured by the
// same phones at the same time: a minimal epoll + write() WebSocket fan-out written here (as many threads as
// our shards, no queue, no ping, no history: the floor of what a fan-out costs), and nats-server's own
// WebSocket fan-out (started here on 127.0.0.1, the phones speaking NATS inside their frames, the captions
// published over a plain NATS connection). LISTENERS phones for each server in one client process
// (listeners_client, several threads) across five languages; every second a caption in each language goes
// to our server (released from this main thread as the window releases them), a third of a second later to
// the minimal one, and a third after that to nats-server, so that the fan-outs never overlap.
// Reports, as JSON: for each server, whether every phone got every caption of its language in order, the
// fan-out from a caption's release to its last phone's receipt, its threads' CPU per caption and per phone
// reached (ours: the process's CPU less this main thread's and the minimal server's threads', so that shard
// threads that exit are counted too), and resident memory per phone after a browser's upgrade; the ratios;
// and our main thread's cost per caption and its longest gaps between 5 ms polls.
// With --one-thread the minimal server writes from one thread and nats-server is left out: ours against one
// thread writing the same frame to as many sockets of the same client, the fast path's baseline. --languages N
// puts every phone on the first N languages (so --languages 1 sends each caption to them all), --every MS
// releases that often, and --load runs a busy loop per core (this program again, with --burn, started and
// stopped here by its process id) for the whole run, as a church laptop running a livestream is loaded.
// Usage: bench_listeners [LISTENERS] [SECONDS] [--client-threads N (10)] [--only-ours] [--one-thread]
//                        [--languages N (5)] [--every MS (1000)] [--load]
#include "listeners/ListenerServer.h"
#include "listeners/ListenerShard.h"
#include "tests/support/Support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace lumora;

namespace {

constexpr int languageCount = 5;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 cpuNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double percentile(QList<qint64> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[qsizetype(share * double(values.size() - 1))]);
}

// A process's user and system CPU from /proc, in ns (at the clock tick's resolution).
qint64 processCpuNs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command, which may hold spaces: state is the 3rd, utime the 14th, stime the 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

long processRssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The floor: a WebSocket fan-out that does nothing but accept, upgrade, read a phone's language, and on a
// caption write one prebuilt frame to each of the language's sockets with write(). What the socket does
// not take is counted, not queued.
class MinimalServer {
public:
    explicit MinimalServer(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->listening = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const int one = 1;
            ::setsockopt(worker->listening, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            at.sin_port = htons(listeningPort);
            if (::bind(worker->listening, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
                ::listen(worker->listening, 4096) != 0) {
                std::perror("minimal server: listening");
                std::exit(1);
            }
            socklen_t size = sizeof at;
            ::getsockname(worker->listening, reinterpret_cast<sockaddr*>(&at), &size);
            listeningPort = ntohs(at.sin_port);
            worker->poll = epoll_create1(0);
            worker->wake = eventfd(0, EFD_NONBLOCK);
            for (const int fd : {worker->listening, worker->wake}) {
                epoll_event wanted{};
                wanted.events = EPOLLIN;
                wanted.data.fd = fd;
                epoll_ctl(worker->poll, EPOLL_CTL_ADD, fd, &wanted);
            }
            Worker* w = worker.get();
            worker->thread = std::thread([this, w] { run(*w); });
            workers.push_back(std::move(worker));
        }
    }
    ~MinimalServer()
    {
        stopping = true;
        for (auto& worker : workers) {
            const quint64 one = 1;
            (void)!::write(worker->wake, &one, sizeof one);
            worker->thread.join();
            for (auto& [fd, peer] : worker->peers)
                ::close(fd);
            ::close(worker->listening);
            ::close(worker->poll);
            ::close(worker->wake);
        }
    }
    quint16 port() const { return listeningPort; }
    int phones() const { return registered; }
    long shortWrites() const { return shortWritten; }
    qint64 cpuNs() const
    {
        qint64 all = 0;
        for (const auto& worker : workers) {
            clockid_t clock{};
            if (pthread_getcpuclockid(worker->thread.native_handle(), &clock) == 0)
                all += ::cpuNs(clock);
        }
        return all;
    }
    // One wake per thread, as our server has.
    void publish(int language, const QByteArray& frame)
    {
        const auto shared = std::make_shared<const QByteArray>(frame);
        for (auto& worker : workers) {
            {
                const std::lock_guard locked(worker->lock);
                worker->captions.emplace_back(language, shared);
            }
            const quint64 one = 1;
            (void)!::write(worker->wake, &one, sizeof one);
        }
    }

private:
    struct Peer {
        bool upgraded = false;
        int language = -1;
        QByteArray in;
    };
    struct Worker {
        std::thread thread;
        int listening = -1;
        int poll = -1;
        int wake = -1;
        std::mutex lock;
        std::vector<std::pair<int, std::shared_ptr<const QByteArray>>> captions; // guarded by lock
        std::unordered_map<int, Peer> peers;
        std::vector<int> phones[languageCount];
    };

    void run(Worker& worker)
    {
        epoll_event ready[256];
        while (!stopping) {
            const int n = epoll_wait(worker.poll, ready, 256, -1);
            for (int k = 0; k < n; ++k) {
                const int fd = ready[k].data.fd;
                if (fd == worker.listening)
                    accept(worker);
                else if (fd == worker.wake)
                    fanOut(worker);
                else
                    read(worker, fd);
            }
        }
    }
    void accept(Worker& worker)
    {
        for (;;) {
            const int fd = ::accept4(worker.listening, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd < 0)
                return;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            worker.peers[fd] = {};
            epoll_event wanted{};
            wanted.events = EPOLLIN;
            wanted.data.fd = fd;
            epoll_ctl(worker.poll, EPOLL_CTL_ADD, fd, &wanted);
        }
    }
    void fanOut(Worker& worker)
    {
        quint64 count = 0;
        (void)!::read(worker.wake, &count, sizeof count);
        std::vector<std::pair<int, std::shared_ptr<const QByteArray>>> now;
        {
            const std::lock_guard locked(worker.lock);
            now.swap(worker.captions);
        }
        for (const auto& [language, frame] : now)
            for (const int fd : worker.phones[language])
                if (::write(fd, frame->constData(), size_t(frame->size())) != frame->size())
                    ++shortWritten;
    }
    void read(Worker& worker, int fd)
    {
        char buffer[4096];
        Peer& peer = worker.peers[fd];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                if (peer.language >= 0) {
                    auto& phones = worker.phones[peer.language];
                    phones.erase(std::find(phones.begin(), phones.end(), fd));
                }
                worker.peers.erase(fd);
                ::close(fd);
                return;
            }
            if (got < 0)
                break;
            if (peer.language < 0)
                peer.in.append(buffer, got);
        }
        if (!peer.upgraded) {
            const qsizetype end = peer.in.indexOf("\r\n\r\n");
            const qsizetype key = peer.in.indexOf("Sec-WebSocket-Key: ");
            if (end < 0 || key < 0)
                return;
            const QByteArray accept =
                QCryptographicHash::hash(QByteArray(peer.in.mid(key + 19, peer.in.indexOf('\r', key) - key - 19) +
                                                    "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                         QCryptographicHash::Sha1)
                    .toBase64();
            const QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                      accept + "\r\n\r\n";
            (void)!::write(fd, answer.constData(), size_t(answer.size()));
            peer.upgraded = true;
            peer.in.remove(0, end + 4);
        }
        // The phone's first message names its language; a short one, in one frame, masked.
        if (peer.language >= 0 || peer.in.size() < 6 || peer.in.size() < 6 + (peer.in[1] & 0x7f))
            return;
        QByteArray text = peer.in.mid(6, peer.in[1] & 0x7f);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = char(text[i] ^ peer.in[2 + i % 4]);
        static const char* const names[] = {"English", "Portuguese", "French", "Korean", "Chinese"};
        for (int language = 0; language < languageCount; ++language)
            if (text.contains(QByteArray(QByteArray("\"") + names[language] + '"'))) {
                peer.language = language;
                worker.phones[language].push_back(fd);
                ++registered;
            }
        peer.in.clear();
    }

    std::vector<std::unique_ptr<Worker>> workers;
    quint16 listeningPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> registered{0};
    std::atomic<long> shortWritten{0};
};

// nats-server with a WebSocket port, and a plain NATS connection to publish on.
class NatsBaseline {
public:
    bool start(const QString& program)
    {
        if (!folder.isValid())
            return false;
        clientPort = test::freePort();
        webSocketPort = test::freePort();
        QFile config(folder.filePath(QStringLiteral("nats.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("listen: 127.0.0.1:%1\nwebsocket {\n  host: 127.0.0.1\n  port: %2\n"
                                    "  no_tls: true\n}\n")
                         .arg(clientPort)
                         .arg(webSocketPort)
                         .toUtf8());
        config.close();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(program, {QStringLiteral("-c"), config.fileName()});
        if (!server.waitForStarted())
            return false;
        for (int tries = 0; tries < 100; ++tries) {
            publisher = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(clientPort);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(publisher, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
                break;
            ::close(publisher);
            publisher = -1;
            QThread::msleep(50);
        }
        if (publisher < 0)
            return false;
        const int one = 1;
        ::setsockopt(publisher, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const QByteArray hello = "CONNECT {\"verbose\":false,\"pedantic\":false,\"protocol\":1}\r\nPING\r\n";
        (void)!::write(publisher, hello.constData(), size_t(hello.size()));
        QByteArray got;
        char buffer[4096];
        while (!got.contains("PONG\r\n")) {
            const ssize_t n = ::read(publisher, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            got.append(buffer, n);
        }
        return true;
    }
    ~NatsBaseline()
    {
        if (publisher >= 0)
            ::close(publisher);
        // Only the server started here, by its own process id.
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished();
        }
    }
    quint16 webSocket() const { return webSocketPort; }
    qint64 pid() const { return server.processId(); }
    void publish(const QByteArray& subject, const QByteArray& payload)
    {
        // The server's pings to this connection, answered before they count against it.
        char buffer[4096];
        if (::recv(publisher, buffer, sizeof buffer, MSG_DONTWAIT) > 0 &&
            QByteArray::fromRawData(buffer, sizeof buffer).contains("PING"))
            (void)!::write(publisher, "PONG\r\n", 6);
        const QByteArray message =
            "PUB " + subject + ' ' + QByteArray::number(payload.size()) + "\r\n" + payload + "\r\n";
        (void)!::write(publisher, message.constData(), size_t(message.size()));
    }

private:
    QTemporaryDir folder;
    QProcess server;
    quint16 clientPort = 0;
    quint16 webSocketPort = 0;
    int publisher = -1;
};

// A frame's payload: what nats-server is given to carry inside its own frames.
QByteArray framePayload(const QByteArray& frame)
{
    return frame.mid((frame[1] & 0x7f) == 126 ? 4 : 2);
}

double ratio(double ours, double theirs)
{
    return theirs > 0 ? ours / theirs : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--burn") == 0) {
        // The background load: spins until it is stopped.
        volatile quint64 spin = 0;
        for (;;)
            spin = spin + 1;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int expected = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const qsizetype threadsAt = arguments.indexOf(QStringLiteral("--client-threads"));
    const int clientThreads = threadsAt > 0 ? arguments.value(threadsAt + 1).toInt() : 10;
    const bool baselines = !arguments.contains(QStringLiteral("--only-ours"));
    const bool oneThread = arguments.contains(QStringLiteral("--one-thread"));
    const qsizetype languagesAt = arguments.indexOf(QStringLiteral("--languages"));
    const int followed =
        languagesAt > 0 ? std::clamp(arguments.value(languagesAt + 1).toInt(), 1, languageCount) : languageCount;
    const qsizetype everyAt = arguments.indexOf(QStringLiteral("--every"));
    const int everyMs = everyAt > 0 ? std::max(30, arguments.value(everyAt + 1).toInt()) : 1000;
    const int captionCount = int(qint64(seconds) * 1000 / everyMs);
    std::vector<std::unique_ptr<QProcess>> load;
    if (arguments.contains(QStringLiteral("--load")))
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            load.push_back(std::make_unique<QProcess>());
            load.back()->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--burn")});
            load.back()->waitForStarted();
        }
    // Only the busy loops started here, by their own process ids.
    const auto stopLoad = [&] {
        for (const auto& burner : load) {
            burner->kill();
            burner->waitForFinished();
        }
        load.clear();
    };
    const QStringList languages =
        QStringList{QStringLiteral("English"), QStringLiteral("Portuguese"), QStringLiteral("French"),
                    QStringLiteral("Korean"), QStringLiteral("Chinese")}
            .mid(0, followed);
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

    // As many threads as our shards (ListenerServer's own count).
    const int shardCount = std::clamp(QThread::idealThreadCount() / 2, 1, 8);
    std::unique_ptr<MinimalServer> minimal;
    NatsBaseline nats;
    QStringList targets{QStringLiteral("ws:%1").arg(server.port())};
    if (baselines) {
        minimal = std::make_unique<MinimalServer>(oneThread ? 1 : shardCount);
        targets << QStringLiteral("ws:%1").arg(minimal->port());
        if (!oneThread) {
            if (!nats.start(QStringLiteral("nats-server"))) {
                std::fprintf(stderr, "nats-server did not start\n");
                return 1;
            }
            targets << QStringLiteral("nats:%1").arg(nats.webSocket());
        }
    }

    QProcess phones;
    phones.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    phones.start(QCoreApplication::applicationDirPath() + QStringLiteral("/listeners_client"),
                 {targets.join(QLatin1Char(',')), QString::number(expected), QString::number(captionCount),
                  QStringLiteral("--threads"), QString::number(clientThreads), QStringLiteral("--languages"),
                  QString::number(followed)});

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

    long oursKb = 0;
    long minimalKb = 0;
    long natsKbBefore = 0;
    long natsKbAfter = 0;
    const bool withNats = baselines && !oneThread;
    if (withNats)
        natsKbBefore = processRssKb(nats.pid());
    struct Cpu {
        qint64 process = 0, main = 0, minimal = 0, nats = 0;
    };
    const auto cpuNow = [&] {
        return Cpu{cpuNs(CLOCK_PROCESS_CPUTIME_ID), cpuNs(CLOCK_THREAD_CPUTIME_ID), minimal ? minimal->cpuNs() : 0,
                   withNats ? processCpuNs(nats.pid()) : 0};
    };
    Cpu cpuStart;
    int sentence = 0;
    QList<qint64> costs; // ns on this thread, per caption
    QTimer release;
    release.setInterval(everyMs);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (sentence == captionCount) {
            release.stop();
            probe.stop();
            return;
        }
        const int n = sentence++;
        const QString words = QStringLiteral(" y esta es una frase de un sermón tal como se dice en la iglesia, de "
                                             "largo normal.");
        for (const QString& language : languages) {
            const qint64 start = monotonicNs();
            // As long as a spoken sentence.
            server.publish({language, n, QString::number(start) + words, 1.0});
            costs.append(monotonicNs() - start);
        }
        if (!baselines)
            return;
        // The baselines' frames are made on this thread too, from the release on, as ours are.
        QTimer::singleShot(everyMs / 3, [&, n, words] {
            for (int language = 0; language < followed; ++language) {
                const QString text = QString::number(monotonicNs()) + words;
                minimal->publish(language, captionFrames(languages[language], n, text).live);
            }
        });
        if (!withNats)
            return;
        QTimer::singleShot(2 * everyMs / 3, [&, n, words] {
            for (int language = 0; language < followed; ++language) {
                const QString text = QString::number(monotonicNs()) + words;
                nats.publish("lumora." + languages[language].toUtf8(),
                             framePayload(captionFrames(languages[language], n, text).live));
            }
        });
    });

    const auto startReleasing = [&] {
        cpuStart = cpuNow();
        probe.start();
        release.start();
    };
    // The phones join one server at a time, so that each one's memory is seen; ours counts its phones once
    // they have named their language, the minimal one too, and a NATS phone has joined once subscribed.
    int joinedServers = 0;
    QTimer waiting;
    waiting.setInterval(20);
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        if (joinedServers == 1) {
            int all = 0;
            for (int count : server.listeners())
                all += count;
            if (all < expected)
                return;
            oursKb = lumora::test::residentKb();
        } else if (joinedServers == 2) {
            if (minimal->phones() < expected)
                return;
            minimalKb = lumora::test::residentKb();
        } else if (joinedServers == 3) {
            natsKbAfter = processRssKb(nats.pid());
        } else {
            return;
        }
        waiting.stop();
        if (joinedServers == targets.size())
            startReleasing();
        if (baselines)
            phones.write("next\n");
    });
    QObject::connect(&phones, &QProcess::readyReadStandardOutput, [&] {
        while (phones.canReadLine() && joinedServers < targets.size()) {
            if (!phones.readLine().startsWith("joined"))
                continue;
            ++joinedServers;
            waiting.start();
        }
    });
    QObject::connect(&phones, &QProcess::finished, &app, [&] {
        const Cpu cpuEnd = cpuNow();
        const QByteArray output = phones.readAllStandardOutput();
        const QByteArray json = output.mid(output.indexOf(baselines ? '[' : '{'));
        const QJsonArray seen =
            baselines ? QJsonDocument::fromJson(json).array() : QJsonArray{QJsonDocument::fromJson(json).object()};
        const int busyLoops = int(load.size());
        stopLoad();
        const double captions = double(captionCount) * followed;
        const double reached = captions * expected / followed; // phone-captions delivered
        const qint64 oursCpu =
            (cpuEnd.process - cpuStart.process) - (cpuEnd.main - cpuStart.main) - (cpuEnd.minimal - cpuStart.minimal);
        // A server's CPU per caption and per phone reached.
        const auto cpuFigures = [&](QJsonObject& serverFigures, qint64 cpu) {
            serverFigures[QStringLiteral("cpu_per_caption_us")] = double(cpu) / captions / 1000;
            serverFigures[QStringLiteral("cpu_per_phone_us")] = double(cpu) / reached / 1000;
        };
        QJsonObject ours = seen.at(0).toObject();
        cpuFigures(ours, oursCpu);
        ours[QStringLiteral("rss_per_listener_kb")] = double(oursKb - before) / expected;
        ours[QStringLiteral("threads")] = shardCount;
        ours[QStringLiteral("release_cost_median_us")] = percentile(costs, 0.5) / 1000;
        ours[QStringLiteral("release_cost_p99_us")] = percentile(costs, 0.99) / 1000;
        ours[QStringLiteral("poll_gap_p99_ms")] = percentile(gaps, 0.99) / 1e6;
        ours[QStringLiteral("poll_gap_max_ms")] = percentile(gaps, 1.0) / 1e6;
        QJsonObject figures{{QStringLiteral("listeners"), expected},
                            {QStringLiteral("seconds"), seconds},
                            {QStringLiteral("languages"), followed},
                            {QStringLiteral("every_ms"), everyMs},
                            {QStringLiteral("busy_loops"), busyLoops},
                            {QStringLiteral("client_threads"), clientThreads},
                            {QStringLiteral("ours"), ours}};
        if (baselines) {
            QJsonObject least = seen.at(1).toObject();
            cpuFigures(least, cpuEnd.minimal - cpuStart.minimal);
            least[QStringLiteral("rss_per_listener_kb")] = double(minimalKb - oursKb) / expected;
            least[QStringLiteral("threads")] = oneThread ? 1 : shardCount;
            least[QStringLiteral("short_writes")] = double(minimal->shortWrites());
            figures[QStringLiteral("minimal")] = least;
            const auto of = [](const QJsonObject& o, const char* key) { return o[QLatin1String(key)].toDouble(); };
            QJsonObject ratios{
                {QStringLiteral("cpu_ours_over_minimal"),
                 ratio(of(ours, "cpu_per_caption_us"), of(least, "cpu_per_caption_us"))},
                {QStringLiteral("fan_out_median_ours_over_minimal"),
                 ratio(of(ours, "fan_out_median_ms"), of(least, "fan_out_median_ms"))},
                {QStringLiteral("fan_out_p99_ours_over_minimal"),
                 ratio(of(ours, "fan_out_p99_ms"), of(least, "fan_out_p99_ms"))},
            };
            if (withNats) {
                QJsonObject natsFigures = seen.at(2).toObject();
                cpuFigures(natsFigures, cpuEnd.nats - cpuStart.nats);
                natsFigures[QStringLiteral("rss_per_listener_kb")] = double(natsKbAfter - natsKbBefore) / expected;
                figures[QStringLiteral("nats")] = natsFigures;
                ratios[QStringLiteral("fan_out_median_ours_over_nats")] =
                    ratio(of(ours, "fan_out_median_ms"), of(natsFigures, "fan_out_median_ms"));
                ratios[QStringLiteral("fan_out_p99_ours_over_nats")] =
                    ratio(of(ours, "fan_out_p99_ms"), of(natsFigures, "fan_out_p99_ms"));
            }
            figures[QStringLiteral("ratios")] = ratios;
        }
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
        QCoreApplication::exit(phones.exitCode());
    });
    return app.exec();
}
