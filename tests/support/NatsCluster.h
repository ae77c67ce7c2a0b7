#pragma once

#include "tests/support/Support.h"

#include <QDir>
#include <QFile>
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
// again one by one, keeping what they stored.
class NatsCluster {
public:
    static constexpr int size = 3;
    static constexpr const char* publisherPassword = "publisher-test-secret";
    static constexpr const char* listenerPassword = "listener-test-secret";

    NatsCluster()
    {
        for (Node& node : nodes) {
            node.client = freePort();
            node.route = freePort();
            node.websocket = freePort();
        }
        for (int i = 0; i < size; ++i)
            writeConfig(i);
    }
    ~NatsCluster()
    {
        for (int i = 0; i < size; ++i)
            stop(i);
    }

    // Starts every server and waits until each takes connections.
    bool start()
    {
        for (int i = 0; i < size; ++i)
            if (!start(i))
                return false;
        return true;
    }
    bool start(int i)
    {
        Node& node = nodes[size_t(i)];
        node.process = std::make_unique<QProcess>();
        node.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.process->setStandardOutputFile(QProcess::nullDevice());
        // A server outlives nothing of ours: it ends with the process that started it, even a killed one.
        node.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        node.process->start(u("nats-server"), {u("-c"), configPath(i), u("-l"), dir.filePath(u("n%1.log").arg(i))});
        return node.process->waitForStarted(5000) && QTest::qWaitFor([&] { return answers(node.client); }, 10000);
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

private:
    struct Node {
        quint16 client = 0, route = 0, websocket = 0;
        std::unique_ptr<QProcess> process;
    };
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    static bool answers(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    }
    QString configPath(int i) const { return dir.filePath(u("n%1.conf").arg(i)); }
    void writeConfig(int i)
    {
        const Node& node = nodes[size_t(i)];
        QStringList others;
        for (int j = 0; j < size; ++j)
            if (j != i)
                others << u("\"nats-route://127.0.0.1:%1\"").arg(nodes[size_t(j)].route);
        const QString routes = others.join(u(", "));
        const QString tls = u("{ cert_file: \"%1\", key_file: \"%2\", ca_file: \"%3\" }")
                                .arg(fixture("tls/server.pem"), fixture("tls/server.key"), fixture("tls/ca.pem"));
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
    std::array<Node, size> nodes;
};

// A listener of the cluster on one server, with the read-only account: what the stream holds of a subject,
// in the order it gives it, read from the first message.
struct StreamReader {
    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    natsSubscription* subscription = nullptr;
    QString problem;

    StreamReader(const NatsCluster& cluster, int server, const QString& subject)
    {
        natsOptions* options = cluster.listenerOptions(server);
        natsStatus status = natsConnection_Connect(&connection, options);
        natsOptions_Destroy(options);
        if (status == NATS_OK)
            status = natsConnection_JetStream(&js, connection, nullptr);
        jsSubOptions ordered;
        jsSubOptions_Init(&ordered);
        ordered.Stream = "LUMORA";
        ordered.Ordered = true;
        ordered.Config.DeliverPolicy = js_DeliverAll;
        jsErrCode code = jsErrCode(0);
        // The stream may still be electing its leader: ask again for a while.
        for (int tries = 0; status == NATS_OK && tries < 50; ++tries) {
            status = js_SubscribeSync(&subscription, js, subject.toUtf8().constData(), nullptr, &ordered, &code);
            if (status == NATS_OK)
                break;
            subscription = nullptr;
            QTest::qWait(200);
            status = NATS_OK;
        }
        if (!subscription)
            problem = QString::fromUtf8(natsStatus_GetText(status)) + u(" %1").arg(int(code));
    }
    ~StreamReader()
    {
        natsSubscription_Destroy(subscription);
        jsCtx_Destroy(js);
        natsConnection_Destroy(connection);
    }
    // The sentence numbers of the captions read until nothing comes for quietMs, or until there are enough.
    QList<int> numbers(int quietMs = 1500, qsizetype enough = -1)
    {
        QList<int> got;
        natsMsg* message = nullptr;
        while (subscription && (enough < 0 || got.size() < enough) &&
               natsSubscription_NextMsg(&message, subscription, quietMs) == NATS_OK) {
            const QJsonObject caption =
                QJsonDocument::fromJson(QByteArray(natsMsg_GetData(message), natsMsg_GetDataLength(message))).object();
            got << caption.value(u("n")).toInt();
            natsMsg_Destroy(message);
        }
        return got;
    }
};

} // namespace lumora::test
