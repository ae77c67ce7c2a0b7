#include "Service.h"
#include "engine/LiveEngine.h"
#include "platform/Clock.h"

#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <map>
#include <set>

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QJsonObject cmd(const char* name, QJsonObject rest = {})
{
    rest.insert(QStringLiteral("cmd"), QString::fromUtf8(name));
    return rest;
}

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(statm.readAll()).split(QLatin1Char(' ')).value(1).toLong() * 4;
}

} // namespace

// A simulated four-hour service against the local test service with a fault every simulated minute:
// the back-off is kept, the engine rides through everything but the stopping errors, every translated
// sentence is released exactly once and in order, and memory stays flat.
class TestSoak : public QObject {
    Q_OBJECT

    qint64 nowMs = 2'100'000'000'000;

private Q_SLOTS:
    void initTestCase() { norva::Clock::setForTesting([this] { return nowMs; }); }

    void fourHours()
    {
        Service service;
        QVERIFY(service.start());
        LiveEngine engine;
        engine.endpoint.host = QStringLiteral("127.0.0.1");
        engine.endpoint.port = service.port;
        engine.endpoint.extraCas =
            QSslCertificate::fromPath(qEnvironmentVariable("LUMORA_FIXTURES") + QStringLiteral("/tls/ca.pem"));
        QStringList status;
        std::map<int, QList<int>> captions; // run -> sentence numbers in release order
        engine.status = [&](QString s) { status.append(s); };
        const QRegularExpression numbered(u("^EN: Frase (\\d+)\\.(\\d+) "));
        engine.caption = [&](QString text, double delay) {
            const QRegularExpressionMatch m = numbered.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            captions[m.captured(1).toInt()].append(m.captured(2).toInt());
            QVERIFY(delay >= 0);
        };
        int run = 0;
        LiveEngine::Options options;
        options.apiKey = QStringLiteral("soak");
        const qint64 startMs = nowMs;
        engine.start(options);

        // Connection attempts as the engine made them: (start time, attempts counted before it).
        qint64 lastAttempt = engine.lastConnectMs;
        int reconnections = 0;
        const auto tick = [&] {
            engine.onTick();
            if (engine.lastConnectMs != lastAttempt) {
                const int before = engine.attempts - 1;
                const qint64 required = std::min<qint64>(20000, 1000LL << std::min(before, 5));
                QVERIFY2(engine.lastConnectMs - lastAttempt > required,
                         qPrintable(u("attempt after %1 ms, %2 needed").arg(engine.lastConnectMs - lastAttempt).arg(required)));
                lastAttempt = engine.lastConnectMs;
                ++reconnections;
            }
        };
        // Simulated time passes in 20 ms audio blocks; the tick runs every 250 ms of it.
        int blockCount = 0;
        norva::AudioBlock block{std::vector<float>(1920, 0.0f), 0};
        const auto pass = [&](int ms) {
            for (int t = 0; t < ms; t += 20) {
                for (size_t i = 0; i < block.samples.size(); i += 2)
                    block.samples[i] = block.samples[i + 1] = float(0.2 * std::sin((blockCount * 960 + int(i / 2)) * 0.05));
                engine.feed(block);
                ++blockCount;
                nowMs += 20;
                QCoreApplication::processEvents(); // the socket writes the audio as it goes
                if (nowMs % 250 < 20) {
                    tick();
                    // Simulated time runs far ahead of the network: let a connection attempt settle first.
                    if (engine.running && !engine.sessionReady &&
                        engine.socket.state() != QAbstractSocket::UnconnectedState)
                        Service::waitFor(
                            [&] {
                                return engine.sessionReady || engine.socket.state() == QAbstractSocket::UnconnectedState;
                            },
                            3000);
                }
            }
        };
        const auto live = [&] {
            for (int i = 0; i < 400 && !engine.sessionReady; ++i) {
                pass(250);
                Service::waitFor([&] { return engine.sessionReady; }, 20);
            }
            return engine.sessionReady;
        };

        std::map<int, std::set<int>> translated; // what the service answered with a translation, per run
        std::map<int, int> sent;
        long rssAfterWarmUp = 0;
        long rssPeak = 0;
        for (int minute = 0; minute < 239; ++minute) {
            QVERIFY2(live(), qPrintable(u("minute %1: no session; %2").arg(minute).arg(status.mid(status.size() - 3).join(u(" | ")))));
            switch (minute % 10) {
            case 1:
                QVERIFY(service.run(cmd("close")));
                QVERIFY(Service::waitFor([&] { return !engine.sessionReady; }, 5000));
                break;
            case 2:
                QVERIFY(service.run(cmd("drop")));
                QVERIFY(Service::waitFor([&] { return !engine.sessionReady; }, 5000));
                break;
            case 3:
                QVERIFY(service.run(cmd("reply", {{u("status"), 500}})));
                break;
            case 4:
                QVERIFY(service.run(cmd("reply", {{u("status"), 429}, {u("body"), u("{\"error\":{\"code\":\"rate_limit_exceeded\"}}")}})));
                break;
            case 5:
                for (int i = 0; i < 50; ++i)
                    service.command(cmd("ping", {{u("data"), u("p%1").arg(i)}}));
                break;
            case 6:
                QVERIFY(service.run(cmd("set", {{u("upgrade"), minute % 20 == 6 ? u("refuse") : u("bad-accept")}})));
                QVERIFY(service.run(cmd("drop")));
                QVERIFY(Service::waitFor([&] { return !engine.sessionReady; }, 5000));
                pass(8000); // a few refused attempts, spaced by the back-off
                QVERIFY(service.run(cmd("set", {{u("upgrade"), u("accept")}})));
                break;
            case 7:
                QVERIFY(service.run(cmd("reply", {{u("text"), QJsonValue::Null}, {u("delay_ms"), 300}})));
                break;
            case 8:
                if (minute % 100 == 98) { // a rejected key stops the run; the operator starts a new one
                    QVERIFY(service.run(cmd("reply", {{u("status"), 401}})));
                }
                break;
            default:
                break;
            }
            QVERIFY2(live(), qPrintable(u("minute %1 after the fault: no session").arg(minute)));
            for (int n = 0; n < 3; ++n) {
                const int number = sent[run]++;
                const bool failing = n == 0 && (minute % 10 == 3 || minute % 10 == 4 || (minute % 100 == 98));
                if (!failing)
                    translated[run].insert(number);
                const QString text = u("Frase %1.%2 del sermón de esta mañana en la iglesia. ").arg(run).arg(number);
                const QJsonObject delta{{u("type"), u("conversation.item.input_audio_transcription.delta")},
                                        {u("delta"), text}};
                QVERIFY(service.run(cmd("send", {{u("text"), QString::fromUtf8(QJsonDocument(delta).toJson(QJsonDocument::Compact))}})));
                QVERIFY(Service::waitFor([&] { return engine.inFlight == 0 || !engine.running; }, 5000));
                if (!engine.running)
                    break;
                pass(1000);
            }
            if (!engine.running) {
                QCOMPARE(status.last(), u("API key o permisos no válidos."));
                ++run;
                engine.start(options);
                lastAttempt = engine.lastConnectMs;
                continue;
            }
            pass(60'000 - 3'000 - (nowMs - startMs) % 1000);
            // Replies of this minute are all released: nothing left waiting.
            QVERIFY(Service::waitFor([&] { return engine.results.empty() && engine.inFlight == 0; }, 5000));
            QCoreApplication::processEvents(); // deferred deletions of finished replies
            service.events.clear(); // the test's own record of what the service received
            const long rss = residentKb();
            if (minute == 30)
                rssAfterWarmUp = rss;
            rssPeak = std::max(rssPeak, rss);
        }
        QVERIFY(engine.running);
        // Four hours after the last start, the run pauses itself at the next block.
        nowMs = engine.startedMs + 14'400'000;
        pass(20);
        QVERIFY(engine.running);
        pass(20);
        QVERIFY(!engine.running);
        QCOMPARE(status.last(), u("Traducción pausada tras 4 horas; inicia otra sesión si corresponde."));
        QCoreApplication::processEvents();
        QVERIFY(engine.net.findChildren<QNetworkReply*>().isEmpty());

        // Exactly once and in order, per run.
        for (const auto& [r, numbers] : captions) {
            for (qsizetype i = 1; i < numbers.size(); ++i)
                QVERIFY2(numbers.at(i) > numbers.at(i - 1), qPrintable(u("run %1 released %2 after %3").arg(r).arg(numbers.at(i)).arg(numbers.at(i - 1))));
            const std::set<int> released(numbers.begin(), numbers.end());
            QStringList missing;
            QStringList extra;
            for (const int n : translated[r])
                if (!released.count(n))
                    missing << QString::number(n);
            for (const int n : released)
                if (!translated[r].count(n))
                    extra << QString::number(n);
            QVERIFY2(missing.isEmpty() && extra.isEmpty(),
                     qPrintable(u("run %1: not released %2; released unexpectedly %3")
                                    .arg(r)
                                    .arg(missing.join(u(",")), extra.join(u(",")))));
        }
        QVERIFY(reconnections > 40);
        const long growth = rssPeak - rssAfterWarmUp;
        qInfo("resident memory after warm-up %ld KB, peak %ld KB (growth %ld KB); %d reconnections; %d runs",
              rssAfterWarmUp, rssPeak, growth, reconnections, run + 1);
        QVERIFY2(growth < 4096, qPrintable(QString::number(growth)));
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "TestSoak.moc"
