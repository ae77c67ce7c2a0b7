#include "publishing/NatsPublisher.h"
#include "tests/support/NatsCluster.h"
#include "tests/support/Support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <nats/nats.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// A listener of the cluster on one server, with the read-only account: what the stream holds of a subject,
// in the order it gives it, read from the first message.
struct StreamReader {
    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    natsSubscription* subscription = nullptr;
    QString problem;

    StreamReader(const NatsCluster& cluster, int server, const QString& subject)
    {
        natsOptions* options = nullptr;
        natsOptions_Create(&options);
        natsOptions_SetURL(options, cluster.url(server).toUtf8().constData());
        natsOptions_SetSecure(options, true);
        natsOptions_LoadCATrustedCertificates(options, cluster.caFile().toLocal8Bit().constData());
        natsOptions_SetUserInfo(options, "listener", NatsCluster::listenerPassword);
        natsOptions_SetIgnoreDiscoveredServers(options, true);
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
    // The sentence numbers of the captions read until nothing comes for quietMs.
    QList<int> numbers(int quietMs = 1500)
    {
        QList<int> got;
        natsMsg* message = nullptr;
        while (subscription && natsSubscription_NextMsg(&message, subscription, quietMs) == NATS_OK) {
            const QJsonObject caption =
                QJsonDocument::fromJson(QByteArray(natsMsg_GetData(message), natsMsg_GetDataLength(message))).object();
            got << caption.value(u("n")).toInt();
            natsMsg_Destroy(message);
        }
        return got;
    }
};

QList<int> upTo(int count)
{
    QList<int> all;
    for (int n = 0; n < count; ++n)
        all << n;
    return all;
}

NatsTarget targetOf(const NatsCluster& cluster)
{
    NatsTarget target;
    target.servers = cluster.urls();
    target.caFile = cluster.caFile();
    target.user = u("publisher");
    target.password = QString::fromLatin1(NatsCluster::publisherPassword);
    return target;
}

} // namespace

// Publishing through a real three-server NATS cluster on the loopback: in order, across a server's crash,
// across the whole cluster's absence, and never by the read-only account.
class TestPublishing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void subjectTokens_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << u("English") << u("english");
        QTest::newRow("two words") << u("Haitian Creole") << u("haitian_creole");
        QTest::newRow("wildcards and dots") << u("a.b*c>") << u("a_b_c_");
        QTest::newRow("accents") << u("Español") << u("espa_ol");
        QTest::newRow("nothing") << u("  ") << u("_");
    }
    void subjectTokens()
    {
        QFETCH(QString, language);
        QTEST(subjectToken(language), "token");
    }

    // Captions of two languages reach listeners on the other servers, each language in order; a server
    // crash mid-run loses and repeats nothing.
    void inOrderAcrossACrash()
    {
        NatsCluster cluster;
        QVERIFY(cluster.start());
        NatsPublisher publisher(targetOf(cluster));
        publisher.startRun(7, {}, 0);
        for (int n = 0; n < 20; ++n) {
            publisher.publish({u("English"), n, u("EN %1").arg(n), 1.0}, n);
            publisher.publish({u("Portuguese"), n, u("PO %1").arg(n), 1.0}, n);
        }
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 30000);
        QVERIFY(publisher.state().connected);
        const int crashed = cluster.indexOf(publisher.state().server);
        QVERIFY2(crashed >= 0, qPrintable(publisher.state().server));
        const int other = (crashed + 1) % NatsCluster::size;
        StreamReader live(cluster, other, u("lumora.captions.7.english"));
        QVERIFY2(live.problem.isEmpty(), qPrintable(live.problem));
        cluster.stop(crashed);
        for (int n = 20; n < 40; ++n) {
            publisher.publish({u("English"), n, u("EN %1").arg(n), 1.0}, n);
            publisher.publish({u("Portuguese"), n, u("PO %1").arg(n), 1.0}, n);
            QTest::qWait(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 30000);
        QVERIFY(cluster.indexOf(publisher.state().server) != crashed);
        // A listener whose consumer lived on the crashed server finds its place again after a heartbeat.
        QCOMPARE(live.numbers(8000), upTo(40));
        StreamReader portuguese(cluster, other, u("lumora.captions.7.portuguese"));
        QCOMPARE(portuguese.numbers(), upTo(40));
        QCOMPARE(publisher.state().dropped, 0);
    }

    // With the whole cluster away, publishing never waits; what waited goes out in order once it is back.
    void wholeClusterAway()
    {
        NatsCluster cluster;
        QVERIFY(cluster.start());
        NatsPublisher publisher(targetOf(cluster));
        publisher.startRun(8, {}, 0);
        publisher.publish({u("English"), 0, u("EN 0"), 1.0}, 0);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 30000);
        for (int i = 0; i < NatsCluster::size; ++i)
            cluster.stop(i);
        const int awaySeconds = qEnvironmentVariableIntValue("LUMORA_CLUSTER_AWAY_S") > 0
                                    ? qEnvironmentVariableIntValue("LUMORA_CLUSTER_AWAY_S")
                                    : 60;
        QElapsedTimer away;
        away.start();
        qint64 longestCallNs = 0;
        for (int n = 1; away.elapsed() < awaySeconds * 1000; ++n) {
            QElapsedTimer call;
            call.start();
            publisher.publish({u("English"), n, u("EN %1").arg(n), 1.0}, n);
            longestCallNs = qMax(longestCallNs, call.nsecsElapsed());
            QTest::qWait(1000);
        }
        const NatsPublisher::State waiting = publisher.state();
        QVERIFY(!waiting.connected);
        QVERIFY(waiting.waiting >= awaySeconds - 2);
        QVERIFY2(!waiting.problem.isEmpty(), "the trouble is told");
        QVERIFY2(longestCallNs < 5'000'000, qPrintable(u("%1 ns").arg(longestCallNs)));
        QVERIFY(cluster.start());
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 60000);
        StreamReader reader(cluster, 2, u("lumora.captions.8.english"));
        QVERIFY2(reader.problem.isEmpty(), qPrintable(reader.problem));
        QCOMPARE(reader.numbers(), upTo(int(waiting.waiting) + 1));
    }

    // The read-only account cannot put anything into the stream.
    void readOnlyRefused()
    {
        NatsCluster cluster;
        QVERIFY(cluster.start());
        {
            NatsPublisher publisher(targetOf(cluster));
            publisher.startRun(9, {}, 0);
            publisher.publish({u("English"), 0, u("EN 0"), 1.0}, 0);
            QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 30000);
        }
        NatsTarget intruder = targetOf(cluster);
        intruder.user = u("listener");
        intruder.password = QString::fromLatin1(NatsCluster::listenerPassword);
        NatsPublisher refused(intruder);
        refused.publish({u("English"), 1, u("not ours"), 1.0}, 1);
        QTest::qWait(3000);
        QCOMPARE(refused.state().published, 0);
        QCOMPARE(refused.state().waiting, 1);
        QVERIFY(!refused.state().problem.isEmpty());
        StreamReader reader(cluster, 1, u("lumora.captions.9.english"));
        QCOMPARE(reader.numbers(), QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(TestPublishing)
#include "TestPublishing.moc"
