#include "publishing/NatsPublisher.h"
#include "tests/support/NatsCluster.h"
#include "tests/support/Support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

namespace {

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
        // A listener whose consumer lived on the crashed server finds its place again once it misses the
        // consumer's heartbeats (some seconds), from the last caption it had.
        QList<int> heard = live.numbers(30000, 40);
        heard += live.numbers(1500); // and nothing more, twice or otherwise
        QCOMPARE(heard, upTo(40));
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
