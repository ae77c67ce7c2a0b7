#include "engine/LiveEngine.h"
#include "platform/Clock.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"

#include <QFile>
#include <QJsonArray>
#include <QNetworkReply>
#include <QRegularExpression>
#include <map>
#include <set>

using namespace lumora;
using namespace lumora::test;

namespace {

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One fault per simulated minute, in this order, round and round.
const QStringList faults = {u("none"),
                            u("close"),
                            u("drop"),
                            u("drop mid-frame"),
                            u("refused upgrade"),
                            u("wrong accept"),
                            u("stalled handshake"),
                            u("refused continuous session"),
                            u("refused turn session"),
                            u("ping storm"),
                            u("401"),
                            u("403"),
                            u("429 rate"),
                            u("429 quota"),
                            u("500"),
                            u("time-out"),
                            u("out of order"),
                            u("restart"),
                            u("trickling reply"),
                            u("oversized reply"),
                            u("endless head")};

} // namespace

// A simulated service of LUMORA_SOAK_MINUTES minutes (default 4 hours) against the local test service,
// with a fault every simulated minute. The back-off is kept, the engine rides through everything but the
// stopping errors, every translated sentence is released exactly once and in order, and memory stays flat.
class TestSoak : public QObject {
    Q_OBJECT

    qint64 nowMs = 2'100'000'000'000;

private Q_SLOTS:
    void initTestCase()
    {
        lumora::Clock::setForTesting([this] { return nowMs; });
    }

    void faultsEveryMinute()
    {
        const int minutes = qEnvironmentVariableIsSet("LUMORA_SOAK_MINUTES")
                                ? qEnvironmentVariableIntValue("LUMORA_SOAK_MINUTES")
                                : 240;
        Service service;
        QVERIFY(service.start());
        LiveEngine engine;
        engine.setEndpoint(service.endpoint());
        QList<StatusReport> status;
        std::map<int, QList<int>> captions; // run -> sentence numbers in release order
        const bool verbose = qEnvironmentVariableIsSet("LUMORA_SOAK_VERBOSE");
        engine.status.subscribe([&](const StatusReport& report) {
            status.append(report);
            if (verbose)
                qInfo("status: %s", qPrintable(describe(report)));
        });
        engine.logLine.subscribe([&](const QString& s) {
            if (verbose)
                qInfo("log: %s", qPrintable(s));
        });
        const QRegularExpression numbered(u("^EN: Frase (\\d+)\\.(\\d+) "));
        engine.caption.subscribe([&](const Caption& released) {
            const QString& text = released.text;
            const double delay = released.delay;
            const QRegularExpressionMatch m = numbered.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            captions[m.captured(1).toInt()].append(m.captured(2).toInt());
            if (verbose)
                qInfo("caption: %s", qPrintable(text.left(20)));
            QVERIFY(delay >= 0);
        });
        int run = 0;
        LiveEngine::Options options;
        options.apiKey = QStringLiteral("soak");
        options.translationTimeoutMs = 1000;
        engine.start(options);

        // Every connection attempt after the first keeps the back-off of its attempt count.
        qint64 lastAttempt = engine.connection()->lastConnectMs();
        int reconnections = 0;
        const auto tick = [&] {
            engine.onTick();
            if (engine.connection()->lastConnectMs() != lastAttempt) {
                const int before = engine.connection()->attempts() - 1;
                const qint64 required = std::min<qint64>(20000, 1000LL << std::min(before, 5));
                QVERIFY2(engine.connection()->lastConnectMs() - lastAttempt > required,
                         qPrintable(u("attempt after %1 ms, %2 needed")
                                        .arg(engine.connection()->lastConnectMs() - lastAttempt)
                                        .arg(required)));
                lastAttempt = engine.connection()->lastConnectMs();
                ++reconnections;
            }
        };
        const auto restart = [&] {
            ++run;
            engine.start(options);
            lastAttempt = engine.connection()->lastConnectMs();
        };
        // Simulated time passes in 20 ms audio blocks; the tick runs every 250 ms of it.
        int blocks = 0;
        lumora::AudioBlock block{std::vector<float>(1920, 0.0f), 0};
        const auto pass = [&](int ms) {
            for (int t = 0; t < ms && engine.isRunning(); t += 20) {
                for (size_t i = 0; i < block.samples.size(); i += 2)
                    block.samples[i] = block.samples[i + 1] = float(0.2 * std::sin((blocks * 960 + int(i / 2)) * 0.05));
                engine.feed(block);
                ++blocks;
                nowMs += 20;
                QCoreApplication::processEvents(); // the socket writes the audio as it goes
                if (nowMs % 250 < 20) {
                    tick();
                    // Simulated time runs far ahead of the network: let a connection attempt reach TLS first,
                    // and give the upgrade and the session a moment (a stalled service then times out).
                    const auto connecting = [&] {
                        const auto state = engine.connection()->state();
                        return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState ||
                               (state == QAbstractSocket::ConnectedState && !engine.connection()->isEncrypted());
                    };
                    if (engine.isRunning() && connecting())
                        Service::waitFor([&] { return !connecting(); }, 3000);
                    if (engine.isRunning() && !engine.sessionReady() &&
                        engine.connection()->state() == QAbstractSocket::ConnectedState)
                        Service::waitFor([&] { return engine.sessionReady(); }, 50);
                }
            }
        };
        const auto live = [&] {
            for (int i = 0; i < 400 && engine.isRunning() && !engine.sessionReady(); ++i) {
                pass(250);
                Service::waitFor([&] { return engine.sessionReady(); }, 20);
            }
            return engine.sessionReady();
        };
        const auto lost = [&] { return Service::waitFor([&] { return !engine.sessionReady(); }, 5000); };

        std::map<int, std::set<int>> translated; // sentences the service translated, per run
        std::map<int, int> sent;
        std::map<QString, int> injected;
        int item = 0;
        long rssAfterWarmUp = 0;
        long rssPeak = 0;
        for (int minute = 0; minute < minutes; ++minute) {
            if (!engine.isRunning()) // four hours after its start a run pauses itself; the operator starts anew
                restart();
            QVERIFY2(
                live(),
                qPrintable(u("minute %1: no session; %2").arg(minute).arg(describe(status.mid(status.size() - 3)))));
            QString fault = faults.at(minute % faults.size());
            if (fault == u("refused continuous session") && engine.turnMode())
                fault = u("refused turn session");
            if (fault == u("refused turn session") && !engine.turnMode())
                fault = u("refused continuous session");
            ++injected[fault];
            if (verbose)
                qInfo("minute %d: %s (run %d)", minute, qPrintable(fault), run);
            bool firstFails = false;
            bool stops = false;
            if (fault == u("close")) {
                QVERIFY(service.run(cmd("close")));
                QVERIFY(lost());
            } else if (fault == u("drop")) {
                QVERIFY(service.run(cmd("drop")));
                QVERIFY(lost());
            } else if (fault == u("drop mid-frame")) {
                QVERIFY(service.run(cmd("raw", {{u("hex"), QJsonArray{u("817e01")}}})));
                QVERIFY(service.run(cmd("drop")));
                QVERIFY(lost());
            } else if (fault == u("refused upgrade") || fault == u("wrong accept") || fault == u("stalled handshake")) {
                const char* mode = fault == u("refused upgrade") ? "refuse"
                                   : fault == u("wrong accept")  ? "bad-accept"
                                                                 : "stall";
                QVERIFY(service.run(cmd("set", {{u("upgrade"), u(mode)}})));
                QVERIFY(service.run(cmd("drop")));
                QVERIFY(lost());
                pass(fault == u("stalled handshake") ? 20000 : 8000);
                QVERIFY(service.run(cmd("set", {{u("upgrade"), u("accept")}})));
            } else if (fault == u("refused continuous session") || fault == u("refused turn session")) {
                const char* which = engine.turnMode() ? "turn" : "continuous";
                QVERIFY(service.run(cmd("set", {{u(which), u("refuse")}})));
                QVERIFY(service.run(cmd("drop")));
                QVERIFY(lost());
                pass(engine.turnMode() ? 5000 : 1500);
                QVERIFY(service.run(cmd("set", {{u(which), u("accept")}})));
            } else if (fault == u("ping storm")) {
                for (int i = 0; i < 50; ++i)
                    service.command(cmd("ping", {{u("data"), u("p%1").arg(i)}}));
            } else if (fault == u("401") || fault == u("403")) {
                QVERIFY(service.run(cmd("reply", {{u("status"), fault.toInt()}})));
                firstFails = stops = true;
            } else if (fault == u("429 quota")) {
                QVERIFY(service.run(cmd(
                    "reply", {{u("status"), 429}, {u("body"), u("{\"error\":{\"code\":\"insufficient_quota\"}}")}})));
                firstFails = stops = true;
            } else if (fault == u("429 rate")) {
                QVERIFY(service.run(cmd(
                    "reply", {{u("status"), 429}, {u("body"), u("{\"error\":{\"code\":\"rate_limit_exceeded\"}}")}})));
                firstFails = true;
            } else if (fault == u("500")) {
                QVERIFY(service.run(cmd("reply", {{u("status"), 500}})));
                firstFails = true;
            } else if (fault == u("time-out")) {
                QVERIFY(service.run(cmd("reply", {{u("never"), true}})));
                firstFails = true;
            } else if (fault == u("trickling reply")) {
                // A byte every 300 ms never trips the transfer time-out; the deadline from its start does.
                QVERIFY(service.run(cmd("reply", {{u("trickle_ms"), 300}})));
                firstFails = true;
            } else if (fault == u("oversized reply")) {
                QVERIFY(service.run(cmd("reply", {{u("fill_text"), 1'000'000}})));
                firstFails = true;
            } else if (fault == u("endless head")) {
                // Header lines for ever after a 101: given up at once, not at the handshake time-out.
                QVERIFY(service.run(cmd("set", {{u("upgrade"), u("endless-head")}})));
                status.clear();
                QVERIFY(service.run(cmd("drop")));
                QVERIFY(lost());
                pass(2000);
                QVERIFY(Service::waitFor([&] { return status.contains(StatusReport{Status::UpgradeTooLong}); }, 5000));
                QVERIFY(service.run(cmd("set", {{u("upgrade"), u("accept")}})));
            } else if (fault == u("out of order")) {
                QVERIFY(service.run(cmd("reply", {{u("text"), QJsonValue::Null}, {u("delay_ms"), 200}})));
            } else if (fault == u("restart")) {
                // A reply still under way when the operator restarts is never shown.
                QVERIFY(service.run(cmd("reply", {{u("text"), QJsonValue::Null}, {u("delay_ms"), 200}})));
                firstFails = true;
            }
            QVERIFY2(live(), qPrintable(u("minute %1 after %2: no session").arg(minute).arg(fault)));
            for (int n = 0; n < 3 && engine.isRunning(); ++n) {
                const int number = sent[run]++;
                if (!(n == 0 && firstFails))
                    translated[run].insert(number);
                const QString text = u("Frase %1.%2 del sermón de esta mañana en la iglesia.").arg(run).arg(number);
                if (engine.turnMode()) {
                    const QString id = u("item%1").arg(++item);
                    QVERIFY(
                        service.run(cmd("send", {{u("text"), jsonText({{u("type"), u("input_audio_buffer.committed")},
                                                                       {u("item_id"), id}})}})));
                    QVERIFY(service.run(cmd(
                        "send",
                        {{u("text"), jsonText({{u("type"), u("conversation.item.input_audio_transcription.completed")},
                                               {u("item_id"), id},
                                               {u("transcript"), text}})}})));
                } else {
                    QVERIFY(service.run(
                        cmd("send",
                            {{u("text"), jsonText({{u("type"), u("conversation.item.input_audio_transcription.delta")},
                                                   {u("delta"), QString(text + u(" "))}})}})));
                }
                QVERIFY(Service::waitFor(
                    [&] {
                        return engine.requestsInFlight() > 0 || engine.sentencesAccepted() > number - 0 ||
                               !engine.isRunning();
                    },
                    5000));
                if (n == 0 && fault == u("restart")) {
                    restart();
                    QVERIFY(live());
                    continue;
                }
                QVERIFY(Service::waitFor([&] { return engine.requestsInFlight() == 0 || !engine.isRunning(); }, 5000));
                pass(1000);
            }
            if (stops) {
                QVERIFY(!engine.isRunning());
                restart();
                continue;
            }
            pass(60'000 - 4'000);
            QVERIFY(Service::waitFor([&] { return !engine.translation() || engine.translation()->idle(); }, 5000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // finished replies
            service.events.clear(); // the test's own record of what the service received
            const long rss = residentKb();
            if (minute == 30)
                rssAfterWarmUp = rss;
            rssPeak = std::max(rssPeak, rss);
        }
        // Every reply is released once it finished (deferred deletions run outside a running event loop here).
        QVERIFY(Service::waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return engine.repliesUnderWay() == 0;
            },
            5000));

        for (const auto& [r, numbers] : captions) {
            for (qsizetype i = 1; i < numbers.size(); ++i)
                QVERIFY2(numbers.at(i) > numbers.at(i - 1),
                         qPrintable(u("run %1 released %2 after %3").arg(r).arg(numbers.at(i)).arg(numbers.at(i - 1))));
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
        QStringList counts;
        for (const auto& [fault, count] : injected)
            counts << u("%1 ×%2").arg(fault).arg(count);
        const long growth = rssPeak - rssAfterWarmUp;
        qInfo("%d simulated minutes, %d reconnections, %d runs; faults: %s", minutes, reconnections, run + 1,
              qPrintable(counts.join(u(", "))));
        qInfo("resident memory after warm-up %ld KB, peak %ld KB (growth %ld KB)", rssAfterWarmUp, rssPeak, growth);
        if (minutes > 60) // the warm-up ends at minute 30
            QVERIFY2(growth < 4096, qPrintable(QString::number(growth)));
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "TestSoak.moc"
