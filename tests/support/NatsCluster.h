#pragma once

#include "publishing/NatsPublisher.h"
#include "tests/support/Support.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <csignal>
#include <memory>
#include <nats/nats.h>
#include <sys/prctl.h>

namespace lumora::test {

// A three-server NATS cluster on 127.0.0.1 with JetStream, TLS with the test CA for clients, a
// WebSocket listener each for browsers, and one account with two users: "publisher" (the program) and
// "listener" (read-only: it may read the stream, never publish to it). Servers can be stopped and started
// again one by one, keeping what they stored (or have it wiped) and their addresses, which no other process
// on the machine is given meanwhile.
class NatsCluster {
public:
    static constexpr int size = 3;
    static constexpr const char* publisherPassword = "publisher-test-secret";
    static constexpr const char* listenerPassword = "listener-test-secret";
    // The servers' certificate: signed by the test CA for 127.0.0.1, or signed by it for another name.
    enum class Certificate { Right, OtherName };

    explicit NatsCluster(Certificate kind = Certificate::Right)
    {
        if (kind == Certificate::OtherName)
            makeOtherNameCertificate();
        choosePorts();
    }
    ~NatsCluster()
    {
        for (int i = 0; i < size; ++i)
            stop(i);
    }

    // Starts every server and waits until each takes connections.
    bool start()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            bool all = true;
            for (int i = 0; i < size && all; ++i)
                all = start(i);
            if (all)
                return true;
            // One that did not come up: all again, on new ports.
            for (int i = 0; i < size; ++i) {
                stop(i);
                wipe(i);
            }
            choosePorts();
        }
        return false;
    }
    bool start(int i)
    {
        Node& node = nodes[size_t(i)];
        const QString log = dir.filePath(u("n%1.log").arg(i));
        const qint64 logged = QFileInfo(log).size();
        node.process = std::make_unique<QProcess>();
        node.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.process->setStandardOutputFile(QProcess::nullDevice());
        // A server outlives nothing of ours: it ends with the process that started it, even a killed one.
        node.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        node.process->start(u("nats-server"), {u("-c"), configPath(i), u("-l"), log});
        // Up once it says it listens for routes, the last of its ports it takes, and is still running: another
        // process that listens on its client port would answer there too.
        const QByteArray listening = "Listening for route connections on 127.0.0.1:" + QByteArray::number(node.route);
        const auto running = [&] { return node.process->state() == QProcess::Running; };
        return node.process->waitForStarted(5000) &&
               QTest::qWaitFor([&] { return !running() || loggedSince(log, logged).contains(listening); }, 20000) &&
               running();
    }
    // Ends a server at once, as a crash would.
    void stop(int i)
    {
        Node& node = nodes[size_t(i)];
        if (node.process && node.process->state() != QProcess::NotRunning) {
            node.process->kill();
            node.process->waitForFinished(5000);
        }
        node.process.reset();
    }
    // Forgets everything a stopped server stored, as a server rebuilt from nothing would.
    void wipe(int i) { QDir(dir.filePath(u("store%1").arg(i))).removeRecursively(); }
    QString url(int i) const { return u("tls://127.0.0.1:%1").arg(nodes[size_t(i)].client); }
    QStringList urls() const
    {
        QStringList all;
        for (int i = 0; i < size; ++i)
            all << url(i);
        return all;
    }
    QString websocketUrl(int i) const { return u("wss://127.0.0.1:%1").arg(nodes[size_t(i)].websocket); }
    // Which server a client URL names; -1 for none of these.
    int indexOf(const QString& connected) const
    {
        for (int i = 0; i < size; ++i)
            if (connected.endsWith(u(":%1").arg(nodes[size_t(i)].client)))
                return i;
        return -1;
    }
    QString caFile() const { return fixture("tls/ca.pem"); }
    // Options of a client of server i with the read-only account that stays on that server; the caller
    // destroys them.
    natsOptions* listenerOptions(int i) const
    {
        natsOptions* options = nullptr;
        natsOptions_Create(&options);
        natsOptions_SetURL(options, url(i).toUtf8().constData());
        natsOptions_SetSecure(options, true);
        natsOptions_LoadCATrustedCertificates(options, caFile().toLocal8Bit().constData());
        natsOptions_SetUserInfo(options, "listener", listenerPassword);
        natsOptions_SetIgnoreDiscoveredServers(options, true);
        return options;
    }
    // The publishing account on the first server, as the program and the cluster's operator use it.
    natsOptions* publisherOptions() const
    {
        natsOptions* options = nullptr;
        natsOptions_Create(&options);
        natsOptions_SetURL(options, url(0).toUtf8().constData());
        natsOptions_SetSecure(options, true);
        natsOptions_LoadCATrustedCertificates(options, caFile().toLocal8Bit().constData());
        natsOptions_SetUserInfo(options, "publisher", publisherPassword);
        return options;
    }
    // Which server leads the stream, asked of server i; -1 while none does or it cannot be asked.
    int leader(int i, const QString& stream = u("LUMORA")) const
    {
        natsOptions* options = listenerOptions(i);
        natsConnection* connection = nullptr;
        jsCtx* js = nullptr;
        jsStreamInfo* info = nullptr;
        int found = -1;
        if (natsConnection_Connect(&connection, options) == NATS_OK &&
            natsConnection_JetStream(&js, connection, nullptr) == NATS_OK &&
            js_GetStreamInfo(&info, js, stream.toUtf8().constData(), nullptr, nullptr) == NATS_OK && info->Cluster &&
            info->Cluster->Leader)
            found = indexOfName(QString::fromUtf8(info->Cluster->Leader));
        jsStreamInfo_Destroy(info);
        jsCtx_Destroy(js);
        natsConnection_Destroy(connection);
        natsOptions_Destroy(options);
        return found;
    }
    // A caption published by someone allowed to publish (not the program) into the run announced last, as
    // a forged one would be: false when it could not be.
    bool forgeCaption(const QString& language, qint64 n, const QString& text) const
    {
        natsOptions* options = publisherOptions();
        natsConnection* connection = nullptr;
        jsCtx* js = nullptr;
        natsMsg* announced = nullptr;
        jsPubAck* ack = nullptr;
        bool published = natsConnection_Connect(&connection, options) == NATS_OK &&
                         natsConnection_JetStream(&js, connection, nullptr) == NATS_OK &&
                         js_GetLastMsg(&announced, js, "LUMORA", "lumora.runs", nullptr, nullptr) == NATS_OK;
        if (published) {
            const QJsonObject run =
                QJsonDocument::fromJson(QByteArray(natsMsg_GetData(announced), natsMsg_GetDataLength(announced)))
                    .object();
            const qint64 number = qint64(run.value(u("run")).toDouble());
            const QByteArray caption =
                QJsonDocument(QJsonObject{{u("type"), u("caption")},
                                          {u("run"), double(number)},
                                          {u("language"), language},
                                          {u("n"), double(n)},
                                          {u("time"), double(QDateTime::currentMSecsSinceEpoch())},
                                          {u("text"), text}})
                    .toJson(QJsonDocument::Compact);
            const QByteArray subject =
                "lumora.captions." + QByteArray::number(number) + '.' + language.toLower().toUtf8();
            published = js_Publish(&ack, js, subject.constData(), caption.constData(), int(caption.size()), nullptr,
                                   nullptr) == NATS_OK;
        }
        jsPubAck_Destroy(ack);
        natsMsg_Destroy(announced);
        jsCtx_Destroy(js);
        natsConnection_Destroy(connection);
        natsOptions_Destroy(options);
        return published;
    }
    // The stream made ahead by the cluster's operator, as a publisher would find it: taking these subjects,
    // keeping at most maxMessages (-1: no limit) and refusing any more. Empty when made, else what went wrong.
    QString makeStream(qint64 maxMessages, const QString& subjects = u("lumora.>"),
                       const QString& stream = u("LUMORA")) const
    {
        natsOptions* options = publisherOptions();
        natsConnection* connection = nullptr;
        jsCtx* js = nullptr;
        natsStatus status = natsConnection_Connect(&connection, options);
        if (status == NATS_OK)
            status = natsConnection_JetStream(&js, connection, nullptr);
        const QByteArray name = stream.toUtf8();
        const QByteArray taken = subjects.toUtf8();
        const char* subject = taken.constData();
        jsStreamConfig config;
        jsStreamConfig_Init(&config);
        config.Name = name.constData();
        config.Subjects = &subject;
        config.SubjectsLen = 1;
        config.Replicas = size;
        config.MaxMsgs = maxMessages;
        config.Discard = js_DiscardNew;
        jsStreamInfo* info = nullptr;
        // The cluster may still be choosing who leads its streams: ask again for a while.
        for (int tries = 0; status == NATS_OK && tries < 50; ++tries) {
            const natsStatus made = js_AddStream(&info, js, &config, nullptr, nullptr);
            if (made == NATS_OK)
                break;
            QTest::qWait(200);
            if (tries == 49)
                status = made;
        }
        QString problem = status == NATS_OK ? QString() : QString::fromUtf8(natsStatus_GetText(status));
        jsStreamInfo_Destroy(info);
        jsCtx_Destroy(js);
        natsConnection_Destroy(connection);
        natsOptions_Destroy(options);
        return problem;
    }

private:
    void choosePorts()
    {
        for (Node& node : nodes) {
            for (std::unique_ptr<QTcpSocket>& port : node.reserved)
                port = reservePort();
            node.client = node.reserved[0]->localPort();
            node.route = node.reserved[1]->localPort();
            node.websocket = node.reserved[2]->localPort();
        }
        for (int i = 0; i < size; ++i)
            writeConfig(i);
    }
    struct Node {
        quint16 client = 0, route = 0, websocket = 0;
        std::array<std::unique_ptr<QTcpSocket>, 3> reserved; // the three ports, the cluster's while it lives
        std::unique_ptr<QProcess> process;
    };
    // A port of the loopback kept bound, never listening, for as long as the cluster lives: while its server is
    // away a client finds nothing there (as after a crash) and the system hands it to no other process, which
    // another test's server on this machine would otherwise be. The server itself may listen on it: both
    // sockets let the address be reused.
    static std::unique_ptr<QTcpSocket> reservePort()
    {
        auto port = std::make_unique<QTcpSocket>();
        port->bind(QHostAddress::LocalHost, 0, QAbstractSocket::ReuseAddressHint);
        return port;
    }
    static QByteArray loggedSince(const QString& path, qint64 offset)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.seek(offset) ? file.readAll() : QByteArray();
    }
    static int indexOfName(const QString& name)
    {
        for (int i = 0; i < size; ++i)
            if (name == u("n%1").arg(i))
                return i;
        return -1;
    }
    QString configPath(int i) const { return dir.filePath(u("n%1.conf").arg(i)); }
    // A certificate the test CA signed for a name no address of the cluster has.
    void makeOtherNameCertificate()
    {
        certificate = dir.filePath(u("other-name.pem"));
        key = dir.filePath(u("other-name.key"));
        const QString request = dir.filePath(u("other-name.csr"));
        const QString names = dir.filePath(u("other-name.ext"));
        QFile ext(names);
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:captions.example.org\n");
        ext.close();
        const auto openssl = [](const QStringList& arguments) {
            QProcess tool;
            tool.setProcessChannelMode(QProcess::MergedChannels);
            tool.start(u("openssl"), arguments);
            tool.waitForFinished(30000);
        };
        openssl({u("req"), u("-newkey"), u("rsa:2048"), u("-nodes"), u("-subj"), u("/CN=captions.example.org"),
                 u("-keyout"), key, u("-out"), request});
        openssl({u("x509"), u("-req"), u("-in"), request, u("-CA"), fixture("tls/ca.pem"), u("-CAkey"),
                 fixture("tls/ca.key"), u("-set_serial"), u("7"), u("-days"), u("2"), u("-extfile"), names, u("-out"),
                 certificate});
    }
    void writeConfig(int i)
    {
        const Node& node = nodes[size_t(i)];
        QStringList others;
        for (int j = 0; j < size; ++j)
            if (j != i)
                others << u("\"nats-route://127.0.0.1:%1\"").arg(nodes[size_t(j)].route);
        const QString routes = others.join(u(", "));
        const QString tls =
            u("{ cert_file: \"%1\", key_file: \"%2\", ca_file: \"%3\" }").arg(certificate, key, fixture("tls/ca.pem"));
        QFile file(configPath(i));
        file.open(QIODevice::WriteOnly);
        file.write(u("server_name: n%1\n"
                     "listen: 127.0.0.1:%2\n"
                     "tls: %3\n"
                     "jetstream { store_dir: \"%4\", max_memory_store: 64MB, max_file_store: 256MB }\n"
                     "cluster { name: lumora, listen: 127.0.0.1:%5, routes: [ %6 ] }\n"
                     "websocket { listen: \"127.0.0.1:%7\", tls: %3 }\n"
                     "accounts {\n"
                     "  CAPTIONS: { jetstream: enabled, users: [\n"
                     "    { user: publisher, password: \"%8\", permissions: {\n"
                     "        publish: [\"lumora.>\", \"$JS.API.>\"], subscribe: [\"_INBOX.>\"] } }\n"
                     "    { user: listener, password: \"%9\", permissions: {\n"
                     "        publish: [\"$JS.API.CONSUMER.CREATE.LUMORA\", \"$JS.API.CONSUMER.CREATE.LUMORA.>\",\n"
                     "                  \"$JS.API.CONSUMER.INFO.LUMORA.>\", \"$JS.API.CONSUMER.DELETE.LUMORA.>\",\n"
                     "                  \"$JS.API.STREAM.INFO.LUMORA\", \"$JS.API.DIRECT.GET.LUMORA.>\",\n"
                     "                  \"$JS.API.STREAM.MSG.GET.LUMORA\", \"$JS.API.INFO\", \"$JS.FC.>\"],\n"
                     "        subscribe: [\"_INBOX.>\", \"lumora.>\"] } }\n"
                     "  ] }\n"
                     "  SYS: { users: [ { user: system, password: \"system-test-secret\" } ] }\n"
                     "}\n"
                     "system_account: SYS\n")
                       .arg(i)
                       .arg(node.client)
                       .arg(tls, dir.filePath(u("store%1").arg(i)))
                       .arg(node.route)
                       .arg(routes)
                       .arg(node.websocket)
                       .arg(QString::fromLatin1(publisherPassword), QString::fromLatin1(listenerPassword))
                       .toUtf8());
    }

    QTemporaryDir dir;
    QString certificate = fixture("tls/server.pem");
    QString key = fixture("tls/server.key");
    std::array<Node, size> nodes;
};

// A listener of the cluster on one server, with the read-only account: what the stream holds of a subject,
// in the order it gives it, read from the first message. As the internet page does, it makes its consumer
// again when it has heard nothing for a while: the consumer may have been on a server that went away, and the
// client library alone may take long to find out or fail to make one while the cluster chooses new leaders.
// It goes on from the message after the last one read, so it never hears one twice.
struct StreamReader {
    // A live consumer sends a heartbeat every 5 s when it has nothing else to say: a reader still waiting
    // after this long without a message makes its consumer again.
    static constexpr int renewMs = 6000;
    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    natsSubscription* subscription = nullptr;
    QByteArray subject;
    uint64_t lastSequence = 0; // the stream's sequence of the last message read
    QString problem;

    StreamReader(const NatsCluster& cluster, int server, const QString& subjectRead) : subject(subjectRead.toUtf8())
    {
        natsOptions* options = cluster.listenerOptions(server);
        natsStatus status = natsConnection_Connect(&connection, options);
        natsOptions_Destroy(options);
        if (status == NATS_OK)
            status = natsConnection_JetStream(&js, connection, nullptr);
        // The stream may still be electing its leader: ask again for a while.
        for (int tries = 0; status == NATS_OK && tries < 50 && !subscription; ++tries)
            if (!subscribe())
                QTest::qWait(200);
        if (!subscription)
            problem = status == NATS_OK ? problem : QString::fromUtf8(natsStatus_GetText(status));
    }
    ~StreamReader()
    {
        natsSubscription_Destroy(subscription);
        jsCtx_Destroy(js);
        natsConnection_Destroy(connection);
    }
    // An ordered consumer from the message after the last one read; false (and why in problem) when none
    // could be made.
    bool subscribe()
    {
        natsSubscription_Destroy(subscription);
        subscription = nullptr;
        jsSubOptions ordered;
        jsSubOptions_Init(&ordered);
        ordered.Stream = "LUMORA";
        ordered.Ordered = true;
        ordered.Config.DeliverPolicy = lastSequence > 0 ? js_DeliverByStartSequence : js_DeliverAll;
        ordered.Config.OptStartSeq = lastSequence > 0 ? lastSequence + 1 : 0;
        jsErrCode code = jsErrCode(0);
        const natsStatus status = js_SubscribeSync(&subscription, js, subject.constData(), nullptr, &ordered, &code);
        if (status == NATS_OK) {
            problem.clear();
            return true;
        }
        subscription = nullptr;
        problem = QString::fromUtf8(natsStatus_GetText(status)) + u(" %1").arg(int(code));
        return false;
    }
    // The messages read until nothing comes for quietMs, or until there are enough.
    QList<QJsonObject> messages(int quietMs = 1500, qsizetype enough = -1)
    {
        QList<QJsonObject> got;
        QElapsedTimer quiet;
        quiet.start();
        while ((enough < 0 || got.size() < enough) && quiet.elapsed() < quietMs) {
            if (!subscription && !subscribe()) {
                QTest::qWait(200);
                continue;
            }
            natsMsg* message = nullptr;
            const int wait = int(qMin<qint64>(quietMs - quiet.elapsed(), renewMs));
            if (natsSubscription_NextMsg(&message, subscription, qMax(wait, 1)) != NATS_OK) {
                if (quiet.elapsed() < quietMs)
                    subscribe();
                continue;
            }
            got << QJsonDocument::fromJson(QByteArray(natsMsg_GetData(message), natsMsg_GetDataLength(message)))
                       .object();
            jsMsgMetaData* meta = nullptr;
            if (natsMsg_GetMetaData(&meta, message) == NATS_OK)
                lastSequence = meta->Sequence.Stream;
            jsMsgMetaData_Destroy(meta);
            natsMsg_Destroy(message);
            quiet.restart();
        }
        return got;
    }
    // The sentence numbers of the captions read so.
    QList<int> numbers(int quietMs = 1500, qsizetype enough = -1)
    {
        QList<int> got;
        for (const QJsonObject& caption : messages(quietMs, enough))
            got << caption.value(u("n")).toInt();
        return got;
    }
};

// The program's target on the cluster: every server, the test CA, the publishing account.
inline NatsTarget targetOf(const NatsCluster& cluster)
{
    NatsTarget target;
    target.servers = cluster.urls();
    target.caFile = cluster.caFile();
    target.user = u("publisher");
    target.password = QString::fromLatin1(NatsCluster::publisherPassword);
    return target;
}

} // namespace lumora::test
