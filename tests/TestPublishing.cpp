#include "log/Log.h"
#include "publishing/NatsPublisher.h"
#include "tests/support/NatsCluster.h"
#include "tests/support/Support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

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

// The lines the technical log has had since it was this long.
QStringList loggedSince(qint64 size)
{
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(size))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
        // A listener whose consumer lived on the crashed server makes it again once it has heard nothing for
        // some seconds, from the last caption it had, for as long as the cluster takes to choose new leaders.
        QList<int> heard = live.numbers(60000, 40);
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
        int sent = 0;
        while (away.elapsed() < awaySeconds * 1000) {
            ++sent;
            QElapsedTimer call;
            call.start();
            publisher.publish({u("English"), sent, u("EN %1").arg(sent), 1.0}, sent);
            longestCallNs = qMax(longestCallNs, call.nsecsElapsed());
            QTest::qWait(1000);
        }
        const NatsPublisher::State waiting = publisher.state();
        QVERIFY(!waiting.connected);
        QCOMPARE(waiting.waiting, sent);
        QCOMPARE(waiting.trouble, NatsTrouble::Unreachable);
        // A call that waited on the publishing thread would wait out a rest between its tries (200 ms) or a
        // connection attempt (up to 2 s); on a busy machine a call that never waits is still held for some ms.
        QVERIFY2(longestCallNs < 100'000'000, qPrintable(u("%1 ns").arg(longestCallNs)));
        QVERIFY(cluster.start());
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 60000);
        StreamReader reader(cluster, 2, u("lumora.captions.8.english"));
        QVERIFY2(reader.problem.isEmpty(), qPrintable(reader.problem));
        QCOMPARE(reader.numbers(), upTo(sent + 1));
    }

    // A cluster rebuilt from nothing, every server restarted with its store wiped: the stream is made again and
    // the run told again before what waited, in order; with nothing waiting, the run is told all the same.
    void wholeClusterWiped()
    {
        NatsCluster cluster;
        QVERIFY(cluster.start());
        NatsPublisher publisher(targetOf(cluster));
        publisher.startRun(12, QJsonArray{u("English")}, 0);
        for (int n = 0; n < 3; ++n)
            publisher.publish({u("English"), n, u("EN %1").arg(n), 1.0}, n);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 30000);
        const auto rebuild = [&] {
            for (int i = 0; i < NatsCluster::size; ++i) {
                cluster.stop(i);
                cluster.wipe(i);
            }
            return QTest::qWaitFor([&] { return !publisher.state().connected; }, 10000) && cluster.start();
        };
        QVERIFY(rebuild());
        for (int n = 3; n < 6; ++n)
            publisher.publish({u("English"), n, u("EN %1").arg(n), 1.0}, n);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().waiting, 0, 60000);
        StreamReader reader(cluster, 1, u("lumora.>"));
        QVERIFY2(reader.problem.isEmpty(), qPrintable(reader.problem));
        const QList<QJsonObject> stored = reader.messages();
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored[0].value(u("type")).toString(), u("run"));
        QCOMPARE(stored[0].value(u("run")).toInteger(), 12);
        QCOMPARE(stored[0].value(u("languages")).toArray(), QJsonArray{u("English")});
        QList<int> captions;
        for (const QJsonObject& caption : stored.mid(1))
            captions << caption.value(u("n")).toInt();
        QCOMPARE(captions, (QList<int>{3, 4, 5}));

        QVERIFY(rebuild());
        StreamReader runs(cluster, 2, u("lumora.runs"));
        QVERIFY2(runs.problem.isEmpty(), qPrintable(runs.problem));
        const QList<QJsonObject> told = runs.messages(15000, 1);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].value(u("run")).toInteger(), 12);
        QCOMPARE(publisher.state().dropped, 0);
    }

    // What the operator must mend is told as such, never as a cluster away that will come back; the log says it
    // once, without the password.
    void refusedConnection_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<bool>("otherName");
        QTest::addColumn<NatsTrouble>("trouble");
        const QString password = QString::fromLatin1(NatsCluster::publisherPassword);
        const QString ca = fixture("tls/ca.pem");
        QTest::newRow("wrong password") << u("not-the-password") << ca << false << NatsTrouble::WrongPassword;
        QTest::newRow("no CA named") << password << QString() << false << NatsTrouble::UnknownAuthority;
        QTest::newRow("another CA") << password << fixture("tls/other-ca.pem") << false
                                    << NatsTrouble::UnknownAuthority;
        QTest::newRow("certificate for another name") << password << ca << true << NatsTrouble::CertificateName;
        QTest::newRow("CA file missing") << password << fixture("tls/no-such-ca.pem") << false
                                         << NatsTrouble::CaUnreadable;
    }
    void refusedConnection()
    {
        QFETCH(QString, password);
        QFETCH(QString, ca);
        QFETCH(bool, otherName);
        QFETCH(NatsTrouble, trouble);
        NatsCluster cluster(otherName ? NatsCluster::Certificate::OtherName : NatsCluster::Certificate::Right);
        QVERIFY(cluster.start());
        const qint64 logged = QFileInfo(logPath()).size();
        NatsTarget target = targetOf(cluster);
        target.password = password;
        target.caFile = ca;
        NatsPublisher publisher(target);
        publisher.startRun(10, {}, 0);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().trouble, trouble, 20000);
        QTest::qWait(4000); // several tries more
        const NatsPublisher::State state = publisher.state();
        QCOMPARE(state.trouble, trouble);
        QVERIFY(!state.connected);
        QCOMPARE(state.waiting, 1);
        QVERIFY2(!state.detail.isEmpty(), "the library's own words go with it");
        const QStringList lines = loggedSince(logged);
        QCOMPARE(lines.filter(u("Internet: ")).size(), 1);
        QVERIFY2(!lines.join(QLatin1Char('\n')).contains(password), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // A stream made ahead that refuses: with room for three messages it refuses the fourth, told as full;
    // for other subjects it takes none of ours. Nothing is let go.
    void streamRefuses_data()
    {
        QTest::addColumn<qint64>("maxMessages");
        QTest::addColumn<QString>("subjects");
        QTest::addColumn<NatsTrouble>("trouble");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("published");
        QTest::newRow("full") << qint64(3) << u("lumora.>") << NatsTrouble::StreamFull << u("maximum messages") << 3;
        QTest::newRow("other subjects") << qint64(-1) << u("other.>") << NatsTrouble::StreamRefused
                                        << u("LUMORA no recibe lumora.runs") << 0;
    }
    void streamRefuses()
    {
        QFETCH(qint64, maxMessages);
        QFETCH(QString, subjects);
        QFETCH(NatsTrouble, trouble);
        QFETCH(QString, detail);
        QFETCH(int, published);
        NatsCluster cluster;
        QVERIFY(cluster.start());
        QCOMPARE(cluster.makeStream(maxMessages, subjects), QString());
        NatsPublisher publisher(targetOf(cluster));
        publisher.startRun(13, {}, 0);
        for (int n = 0; n < 4; ++n)
            publisher.publish({u("English"), n, u("EN %1").arg(n), 1.0}, n);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().trouble, trouble, 20000);
        const NatsPublisher::State state = publisher.state();
        QVERIFY(state.connected);
        QCOMPARE(state.published, published);
        QCOMPARE(state.waiting, 5 - published);
        QVERIFY2(state.detail.contains(detail), qPrintable(state.detail));
        if (published > 0) {
            StreamReader reader(cluster, 1, u("lumora.captions.13.english"));
            QCOMPARE(reader.numbers(), upTo(published - 1)); // the run's message took one place
        }
    }

    // The client library is opened when a publisher starts: without it the state says which package to
    // install, captions are let go at once (closing never waits for them), and nothing crashes.
    void clientLibraryMissing()
    {
        qputenv("LUMORA_LIBRARY_NATS", "/nonexistent/libnats.so.3.4");
        const auto restore = qScopeGuard([] { qunsetenv("LUMORA_LIBRARY_NATS"); });
        NatsTarget target;
        target.servers = {u("tls://127.0.0.1:%1").arg(freePort())};
        NatsPublisher publisher(target);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state().trouble, NatsTrouble::ClientMissing, 10000);
        QVERIFY2(publisher.state().detail.startsWith(u("libnats3.4 (/nonexistent/libnats.so.3.4: cannot open")),
                 qPrintable(publisher.state().detail));
        QVERIFY(!NatsPublisher::clientProblem().isEmpty());
        publisher.startRun(1, {}, 0);
        publisher.publish({u("English"), 0, u("EN 0"), 1.0}, 0);
        QVERIFY(publisher.finish(5000));
        QCOMPARE(publisher.state().waiting, 0);
        QCOMPARE(publisher.state().published, 0);
        QVERIFY(!publisher.state().connected);
        qunsetenv("LUMORA_LIBRARY_NATS");
        QVERIFY(NatsPublisher::clientProblem().isEmpty());
    }

    // The test cluster's own promise: a server stopped keeps its addresses while it is away, so that no other
    // test on this machine is handed them, and it counts as started again only once it serves there itself.
    void stoppedServerKeepsItsAddresses()
    {
        NatsCluster cluster;
        QVERIFY(cluster.start());
        const quint16 port = quint16(QUrl(cluster.url(1)).port());
        cluster.stop(1);
        QTcpSocket other;
        QVERIFY2(!other.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress),
                 "the address of a server away was free for anyone");
        QVERIFY(cluster.start(1));
        cluster.stop(1);
        // Another program listening there (one that took the address while it was free) is not the server.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, port));
        QVERIFY(!cluster.start(1));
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
        // Told once a publish was refused: a connection first, then a wait for the answer that never comes.
        QTRY_COMPARE_WITH_TIMEOUT(refused.state().trouble, NatsTrouble::NotPermitted, 30000);
        QCOMPARE(refused.state().published, 0);
        QCOMPARE(refused.state().waiting, 1);
        StreamReader reader(cluster, 1, u("lumora.captions.9.english"));
        QCOMPARE(reader.numbers(), QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(TestPublishing)
#include "TestPublishing.moc"
