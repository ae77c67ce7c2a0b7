#include "engine/LiveEngine.h"
#include "platform/Clock.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <cmath>

using namespace lumora;
using namespace lumora::test;

namespace {

// The service records a client message as a string under "data", so the JSON inside has to be
// parsed a second time. Text that does not parse gives an empty object, and lookups in it then
// fail the test's comparison instead of crashing.
QJsonObject received(const QJsonObject& e)
{
    return QJsonDocument::fromJson(e.value(QStringLiteral("data")).toString().toUtf8()).object();
}

// Builds the transcript event the service sends on to the engine. Going through QJsonDocument
// escapes quotes and accents correctly, and the compact form keeps short events under 126 bytes,
// which the frame tests rely on for their length form.
QString delta(const char* text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("type"), u("conversation.item.input_audio_transcription.delta")},
                                  {QStringLiteral("delta"), u(text)}})
            .toJson(QJsonDocument::Compact));
}

// A server frame as hex, unmasked unless a key is given.
QString serverFrame(quint8 first, const QByteArray& payload)
{
    // The caller picks the whole first byte, final bit and opcode together: 0x81 is a complete
    // text message, 0x01 opens a fragmented one, 0x80 ends it, and 0x82 is binary.
    QByteArray out(1, char(first));
    if (payload.size() < 126) {
        out.append(char(payload.size()));
    } else {
        // A second byte of 126 announces a 16-bit length, high byte first: 300 bytes are written
        // as 126, 1, 44. Payloads must stay within 65535 bytes, since the eight-byte length form
        // is not built here.
        out.append(char(126));
        out.append(char(payload.size() >> 8));
        out.append(char(payload.size() & 0xFF));
    }
    out += payload;
    return QString::fromLatin1(out.toHex());
}

} // namespace

// The engine against the local test service: the upgrade, the session, audio, deltas, translations and faults.
class TestEngineLive : public QObject {
    Q_OBJECT

    qint64 nowMs = 0;
    // Chooses what the engine's clock reads: nowMs when true, the system time when false. Set it
    // before startEngine, so that the first attempt is already stamped with manual time.
    bool manualClock = false;

    struct Run {
        Service service;
        LiveEngine engine;
        QList<StatusReport> status;
        QStringList heard, preview, log;
        // Text and delay only, for the tests with a single language. Every caption is also kept
        // whole in released, where the language and sentence number can be checked.
        QList<QPair<QString, double>> captions;
        QList<Caption> released; // every language's
        // The second value is the wait before the next attempt in milliseconds: positive while one
        // is pending, 0 when it is due at the next tick, and -1 when nothing will retry.
        QList<QPair<Trouble, qint64>> troubles;

        // Starts the service and points a recording engine at it, without starting the engine.
        bool prepare(const QString& certificate = QStringLiteral("server"), const QString& pcm = {})
        {
            if (!service.start(certificate, pcm))
                return false;
            engine.setEndpoint(service.endpoint());
            engine.status.subscribe([this](const StatusReport& s) { status.append(s); });
            engine.heard.subscribe([this](const QString& s) { heard.append(s); });
            engine.preview.subscribe([this](const QString& s) { preview.append(s); });
            engine.logLine.subscribe([this](const QString& s) { log.append(s); });
            engine.caption.subscribe([this](const Caption& c) {
                captions.append({c.text, c.delay});
                released.append(c);
            });
            engine.trouble.subscribe([this](Trouble t, qint64 retry) { troubles.append({t, retry}); });
            return true;
        }
        int translationTimeoutMs = 12000;
        QStringList alsoTranslate;
        void startEngine(const char* key = "  sk-prueba  ")
        {
            LiveEngine::Options options;
            options.alsoTranslate = alsoTranslate;
            options.translationTimeoutMs = translationTimeoutMs;
            options.apiKey = QString::fromUtf8(key);
            options.language = QStringLiteral("es");
            engine.start(options);
        }
        bool begin(const QString& certificate = QStringLiteral("server"), const QString& pcm = {})
        {
            if (!prepare(certificate, pcm))
                return false;
            startEngine();
            return true;
        }
        bool live()
        {
            return Service::waitFor([this] { return engine.sessionReady(); }, 10000);
        }
        bool send(const QString& text) { return service.run(cmd("send", {{QStringLiteral("text"), text}})); }
        // A report of this kind has come, its detail starting with these words.
        bool statusSeen(Status kind, const QString& detail = {}, int timeoutMs = 10000)
        {
            return Service::waitFor(
                [&] {
                    return std::any_of(status.begin(), status.end(), [&](const StatusReport& s) {
                        return s.kind == kind && s.detail.startsWith(detail);
                    });
                },
                timeoutMs);
        }
        // Everything reported, for a failure message.
        QString reports() const { return describe(status) + u(" | ") + log.join(u(" | ")); }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // Installed once for the whole class. The flag is read on each call, so a test can switch
        // to manual time without installing anything again.
        lumora::Clock::setForTesting([this] { return manualClock ? nowMs : QDateTime::currentMSecsSinceEpoch(); });
    }
    // Runs after each test, also after a failed one that returned early, so a frozen clock does
    // not leak into the next test and stop its retries.
    void cleanup() { manualClock = false; }

    // From the upgrade to a caption: what the service receives, and what the engine reports.
    void fullRun()
    {
        Run run;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        // The local service is not the default one: it is named by its address.
        QCOMPARE(run.status, (QList<StatusReport>{{Status::Connecting, {}, u("127.0.0.1:%1").arg(run.service.port)},
                                                  {Status::Live}}));
        QVERIFY(run.log.contains(u("Sesión lista: gpt-live-transcribe")));

        const QJsonObject upgrade = run.service.of(QStringLiteral("upgrade")).first();
        QCOMPARE(upgrade.value(QStringLiteral("path")).toString(), u("/v1/realtime?intent=transcription"));
        const QJsonObject headers = upgrade.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("Authorization")).toString(), u("Bearer sk-prueba"));
        QCOMPARE(headers.value(QStringLiteral("Host")).toString(), u("127.0.0.1:%1").arg(run.service.port));
        QCOMPARE(headers.value(QStringLiteral("Sec-WebSocket-Version")).toString(), u("13"));
        // The key is random, so only its size can be checked: the WebSocket handshake asks for 16
        // bytes in base64.
        QCOMPARE(
            QByteArray::fromBase64(headers.value(QStringLiteral("Sec-WebSocket-Key")).toString().toLatin1()).size(),
            16);

        // The model check is a separate HTTP request and may arrive after the session is ready, so
        // it is waited for. No sentence has been sent yet, which is why the first HTTP event must
        // be this check.
        QVERIFY(Service::waitFor([&] { return !run.service.of(QStringLiteral("http")).isEmpty(); }, 5000));
        const QJsonObject models = run.service.of(QStringLiteral("http")).first();
        QCOMPARE(models.value(QStringLiteral("path")).toString(), u("/v1/models/gpt-4.1-mini"));
        QCOMPARE(models.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
                 u("Bearer sk-prueba"));

        // The first message on the socket must be the session update, byte for byte as the session
        // object builds it. Both sides use the compact form, so a plain comparison is enough.
        const QJsonObject update = run.service.of(QStringLiteral("ws_text")).first();
        QCOMPARE(update.value(QStringLiteral("data")).toString().toUtf8(),
                 QJsonDocument(run.engine.session()->update()).toJson(QJsonDocument::Compact));

        // The sentence is cut across two deltas, and the second one also carries the start of the
        // next. Exactly one sentence must be heard, at the full stop, while the leftover "Y" stays
        // in the preview.
        QVERIFY(run.send(delta("Hoy vamos a hablar del amor de Dios ")));
        QVERIFY(run.send(delta("por nosotros. Y")));
        QVERIFY2(Service::waitFor([&] { return !run.captions.isEmpty(); }, 5000), qPrintable(run.reports()));
        QCOMPARE(run.heard, QStringList{u("Hoy vamos a hablar del amor de Dios por nosotros.")});
        // Without a scripted reply the service answers with a language prefix and the sentence
        // itself, so a caption shows which sentence it belongs to.
        QCOMPARE(run.captions.first().first, u("EN: Hoy vamos a hablar del amor de Dios por nosotros."));
        QVERIFY(run.captions.first().second >= 0);
        QCOMPARE(run.preview.last(), u("Y"));

        QList<QJsonObject> posts = run.service.of(QStringLiteral("http"));
        // The model check and the translation run side by side: either may reach the service first.
        posts.removeIf([](const QJsonObject& e) { return e.value(QStringLiteral("method")).toString() != u("POST"); });
        QVERIFY(!posts.isEmpty());
        const QJsonObject post = posts.last();
        QCOMPARE(post.value(QStringLiteral("path")).toString(), u("/v1/responses"));
        QCOMPARE(post.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(),
                 u("Bearer sk-prueba"));
        const QJsonObject body =
            QJsonDocument::fromJson(post.value(QStringLiteral("body")).toString().toUtf8()).object();
        // With no earlier sentences the input holds only the new one. The context sections that
        // can precede it are checked in outOfOrderReplies and speechToCaptions.
        QCOMPARE(body.value(QStringLiteral("input")).toString(),
                 u("NEW sentence: Hoy vamos a hablar del amor de Dios por nosotros."));
        QCOMPARE(body.value(QStringLiteral("model")).toString(), u("gpt-4.1-mini"));
        QCOMPARE(body.value(QStringLiteral("max_output_tokens")).toInt(), 300);
        QCOMPARE(body.value(QStringLiteral("store")), QJsonValue(false));
        // Checked last, when the upgrade, the model check and a translation have all used the key
        // and could have logged it.
        for (const QString& line : std::as_const(run.log))
            QVERIFY2(!line.contains(u("sk-prueba")), qPrintable(line));
    }

    // A 1 kHz tone fed at 48 kHz arrives at the service as 1 kHz in 24 kHz PCM, about every 100 ms.
    // While paused no audio frame reaches the service; after resuming they flow again, on the same connection.
    void pauseStopsTheAudio()
    {
        Run run;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        // Feeds one second of audio: 50 blocks of 1920 floats, each 960 stereo frames or 20 ms at
        // 48 kHz. The level is constant because only the number of messages matters here.
        const auto second = [&] {
            for (int block = 0; block < 50; ++block) {
                lumora::AudioBlock b;
                b.samples.assign(1920, 0.2f);
                run.engine.feed(b);
            }
        };
        const auto appends = [&] { return run.service.of(QStringLiteral("append")).size(); };
        second();
        // One second should give about ten messages of 100 ms. Nine are asked for, as the last
        // part may still be waiting in the engine to fill a message.
        QVERIFY(Service::waitFor([&] { return appends() >= 9; }, 5000));
        run.engine.setPaused(true);
        QVERIFY(run.engine.isPaused());
        QVERIFY(run.service.run(cmd("set", {}))); // everything sent before the pause has arrived
        const qsizetype before = appends();
        second();
        // The command makes a round trip, so audio sent before it has been recorded. The 300 ms
        // that follow cover three sending intervals, enough for a message that slipped through the
        // pause to show up in the count.
        QVERIFY(run.service.run(cmd("set", {})));
        QTest::qWait(300);
        QCOMPARE(appends(), before);
        run.engine.setPaused(false);
        second();
        QVERIFY(Service::waitFor([&] { return appends() >= before + 9; }, 5000));
        QCOMPARE(run.service.of(QStringLiteral("upgrade")).size(), 1); // the connection stayed
        // Paused again just before the restart, so the next check shows that starting clears the
        // pause and not that it was already clear.
        run.engine.setPaused(true);
        run.startEngine();
        QVERIFY(!run.engine.isPaused()); // a new run starts unpaused
    }

    void audioReachesTheService()
    {
        // Declared before the Run, so the directory outlives the service that writes into it.
        QTemporaryDir dir;
        const QString pcmPath = dir.filePath(QStringLiteral("received.pcm"));
        Run run;
        QVERIFY(run.begin(QStringLiteral("server"), pcmPath));
        QVERIFY(run.live());
        for (int block = 0; block < 50; ++block) { // one second in 20 ms blocks
            lumora::AudioBlock b;
            for (int i = 0; i < 960; ++i) {
                // The sample index runs on across blocks, so the sine has no jump at a block's
                // edge that would add false crossings. Both channels get the same value, and
                // mixing them down keeps the tone.
                const float v = float(0.3 * std::sin(2 * M_PI * 1000.0 * (block * 960 + i) / 48000.0));
                b.samples.push_back(v);
                b.samples.push_back(v);
            }
            run.engine.feed(b);
        }
        QVERIFY(Service::waitFor([&] { return run.service.of(QStringLiteral("append")).size() >= 9; }, 5000));
        // 100 ms at 24 kHz is 2400 samples of two bytes, 4800 bytes; a shorter message would mean
        // the engine sends before its buffer is full.
        for (const QJsonObject& append : run.service.of(QStringLiteral("append")))
            QVERIFY(append.value(QStringLiteral("bytes")).toInt() >= 4800);
        QFile file(pcmPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
        const qsizetype count = bytes.size() / 2;
        QVERIFY(count >= 9 * 2400);
        // Each sign change between neighbouring samples is one crossing, and a sine has two per
        // cycle. With 21600 samples, 0.9 s, a 1 kHz tone gives about 1800 crossings: 900 cycles in
        // 0.9 s, so 1000 Hz. Audio passed on without resampling would last twice as long at 24 kHz
        // and read 500 Hz.
        int crossings = 0;
        for (qsizetype i = 1; i < count; ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        const double hz = crossings / 2.0 / (double(count) / 24000.0);
        // The margin absorbs a crossing gained or lost at either end and small resampling effects,
        // but not a wrong sample rate.
        QVERIFY2(std::abs(hz - 1000.0) < 20.0, qPrintable(QString::number(hz)));
    }

    void refusedUpgradeAndBackOff()
    {
        Run run;
        QVERIFY(run.prepare());
        QVERIFY(run.service.run(cmd("set", {{QStringLiteral("upgrade"), u("refuse")}})));
        run.service.events.clear();
        manualClock = true;
        nowMs = 1'900'000'000'000;
        run.startEngine();
        QVERIFY(run.statusSeen(Status::ConnectionRefused, u("HTTP/1.1 403 Forbidden")));
        QCOMPARE(run.troubles.last().first, Trouble::KeyRefused);
        QVERIFY(run.troubles.last().second > 0); // retried on its own
        const StatusReport refused = run.status.last();
        QCOMPARE(refused.kind, Status::ConnectionRefused);
        QCOMPARE(refused.detail, u("HTTP/1.1 403 Forbidden")); // the head's first line: the rest is for the log
        QVERIFY(run.log.last().startsWith(u("WS: HTTP/1.1 403")));
        QVERIFY(run.log.last().toUtf8().size() <= 4 + 400);

        // Attempts wait more than 1, 2, 4, 8, 16, 20 and 20 s after the previous one started.
        for (const qint64 wait : {1000, 2000, 4000, 8000, 16000, 20000, 20000}) {
            QVERIFY(Service::waitFor(
                [&] { return run.engine.connection()->state() == QAbstractSocket::UnconnectedState; }, 5000));
            const qsizetype upgrades = run.service.of(QStringLiteral("upgrade")).size();
            nowMs = run.engine.connection()->lastConnectMs() + wait;
            run.engine.onTick();
            QCOMPARE(run.engine.connection()->state(), QAbstractSocket::UnconnectedState);
            nowMs += 1;
            run.engine.onTick();
            QVERIFY(Service::waitFor([&] { return run.service.of(QStringLiteral("upgrade")).size() == upgrades + 1; },
                                     5000));
        }
        QCOMPARE(run.engine.connection()->attempts(), 7);
    }

    void upgradeSplitOverReads()
    {
        Run run;
        QVERIFY(run.prepare());
        // The engine must keep an unfinished response head and go on reading, not judge the
        // upgrade by the first piece.
        QVERIFY(run.service.run(cmd("set", {{QStringLiteral("upgrade"), u("split")}})));
        run.startEngine();
        QVERIFY(run.live());
        QCOMPARE(run.status.last(), StatusReport{Status::Live});
    }

    void wrongAcceptIsRefused()
    {
        Run run;
        QVERIFY(run.prepare());
        QVERIFY(run.service.run(cmd("set", {{QStringLiteral("upgrade"), u("bad-accept")}})));
        run.startEngine();
        // The answer does carry status 101, but its accept value does not match the key that was
        // sent. The status code alone must not open the connection.
        QVERIFY(run.statusSeen(Status::ConnectionRefused, u("HTTP/1.1 101")));
        QVERIFY(!run.engine.connection()->isOpen());
    }

    void untrustedCertificateNeverConnects()
    {
        Run run;
        QVERIFY(run.begin(QStringLiteral("untrusted")));
        QVERIFY(run.statusSeen(Status::ConnectionFailed));
        QCOMPARE(run.troubles.last().first, Trouble::Certificate);
        // The certificate is rejected during the TLS handshake, before any HTTP is written, so the
        // service must have seen no upgrade request and therefore no key.
        QVERIFY(run.service.of(QStringLiteral("upgrade")).isEmpty());
        QVERIFY(!run.engine.connection()->isOpen() && !run.engine.sessionReady());
        // Unlike a refused key in a translation, a bad certificate does not end the run: the
        // engine stays running although nothing is open.
        QVERIFY(run.engine.isRunning());
    }

    // Response heads that never end, on the live connection and on the model check: both are given up
    // without the memory or the GUI thread going with them.
    void endlessHeads()
    {
        Run run;
        QVERIFY(run.prepare());
        QVERIFY(run.service.run(
            cmd("set", {{QStringLiteral("upgrade"), u("endless-head")}, {QStringLiteral("models_status"), -1}})));
        // Measured once the service is up and scripted, so the cost of starting it is not counted
        // as growth.
        const long before = residentKb();
        QElapsedTimer clock;
        clock.start();
        run.startEngine();
        QVERIFY(run.statusSeen(Status::UpgradeTooLong, {}, 5000));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(run.log.last().toUtf8().size() < 400);
        // The model check ends separately and later than the upgrade, so it has a longer limit of
        // its own. Memory is compared only after it is gone, to include what its reply held.
        QVERIFY(Service::waitFor([&] { return run.engine.repliesUnderWay() == 0; }, 15000));
        // Printed before the check, so the figure is in the output of passing runs as well.
        qInfo("resident memory grew by %ld KB", residentKb() - before);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer keeps freed memory in quarantine
        // Qt 6.4 keeps a reply's head whole until it ends: only the deadline bounds it.
        QVERIFY(residentKb() - before < 64 * 1024);
#endif
    }

    // Nothing listening: the service is unreachable, and the engine says when it tries again; a session
    // that comes up clears the trouble.
    void unreachableThenLive()
    {
        Run run;
        QVERIFY(run.prepare());
        // A copy of the real endpoint with only the port changed, so the failure comes from the
        // closed port and nothing else. The test relies on port 9 having no listener.
        ServiceEndpoint closed = run.service.endpoint();
        closed.port = 9;
        run.engine.setEndpoint(closed);
        run.startEngine();
        QVERIFY(Service::waitFor([&] { return !run.troubles.isEmpty(); }, 5000));
        QCOMPARE(run.troubles.last().first, Trouble::Unreachable);
        // The first back-off step is over at 1001 ms after the attempt began. Some of that may
        // have passed by the time the failure is reported, so the value can be lower but not
        // higher.
        QVERIFY(run.troubles.last().second > 0 && run.troubles.last().second <= 1001);
        run.engine.setEndpoint(run.service.endpoint());
        run.startEngine();
        QVERIFY(run.live());
        QCOMPARE(run.troubles.last().first, Trouble::None);
    }

    void stalledHandshakeIsRetried()
    {
        Run run;
        QVERIFY(run.prepare());
        QVERIFY(run.service.run(cmd("set", {{QStringLiteral("upgrade"), u("stall")}})));
        manualClock = true;
        nowMs = 1'950'000'000'000;
        run.startEngine();
        // The request must have reached the service before time is moved on, so that what runs out
        // is the wait for the answer to the upgrade.
        QVERIFY(Service::waitFor([&] { return !run.service.of(QStringLiteral("upgrade")).isEmpty(); }, 5000));
        // One millisecond past the limit, crossed by changing the clock, so the test does not sit
        // through the real time-out.
        nowMs += lumora::RealtimeConnection::handshakeTimeoutMs + 1;
        run.engine.onTick();
        QCOMPARE(run.status.last(), StatusReport{Status::ConnectionUnanswered});
        // The back-off counts from the start of the attempt, and the handshake time-out has
        // already used up its first step, which leaves 0.
        QCOMPARE(run.troubles.last(), (QPair<Trouble, qint64>{Trouble::NotAnswering, 0})); // at the next tick
        nowMs += 1001;
        run.engine.onTick();
        // The service still stalls, so a second upgrade is the only sign that the engine tried
        // again.
        QVERIFY(Service::waitFor([&] { return run.service.of(QStringLiteral("upgrade")).size() == 2; }, 5000));
    }

    void closePingAndFrames()
    {
        Run run;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        // A ping is answered with its payload.
        QVERIFY(run.service.run(cmd("ping", {{QStringLiteral("data"), u("latido")}})));
        QVERIFY(Service::waitFor([&] { return !run.service.of(QStringLiteral("pong")).isEmpty(); }, 5000));
        QCOMPARE(run.service.of(QStringLiteral("pong")).first().value(QStringLiteral("data")).toString(), u("latido"));

        // A text frame split over writes, a fragmented message, a masked frame and a binary frame.
        const QByteArray first = delta("Uno ").toUtf8();
        const QString whole = serverFrame(0x81, first);
        // The text is hex, two characters a byte, so the cuts must fall on even positions. The
        // first write has only the two header bytes, the second four bytes of payload, and the
        // last the rest: the engine has to wait for more in the middle of a frame.
        QVERIFY(run.service.run(
            cmd("raw", {{QStringLiteral("hex"), QJsonArray{whole.left(4), whole.mid(4, 8), whole.mid(12)}}})));
        const QByteArray second = delta("dos ").toUtf8();
        const qsizetype half = second.size() / 2;
        // Both fragments travel in a single write, so one read can hold two frames. Neither half
        // is valid JSON alone; the event can be parsed only after the engine joins them.
        QVERIFY(run.service.run(
            cmd("raw", {{QStringLiteral("hex"), QJsonArray{QString(serverFrame(0x01, second.left(half)) +
                                                                   serverFrame(0x80, second.mid(half)))}}})));
        QByteArray masked = delta("tres").toUtf8();
        // Masking XORs each byte with the key, repeating every four bytes. Applying it again
        // restores the text, which is how the engine must read this frame.
        const char key[4] = {9, 8, 7, 6};
        for (qsizetype i = 0; i < masked.size(); ++i)
            masked[i] = char(masked[i] ^ key[i % 4]);
        QByteArray maskedFrame = QByteArray(1, char(0x81)) + char(0x80 | 126) + char(masked.size() >> 8) +
                                 char(masked.size() & 0xFF) + QByteArray(key, 4) + masked;
        // The frame above has the 16-bit length form, which is wrong for short payloads. This
        // event is 75 bytes, so the short form replaces it, with a second byte of 0x80 | 75, or
        // 0xCB.
        if (masked.size() < 126)
            maskedFrame = QByteArray(1, char(0x81)) + char(0x80 | masked.size()) + QByteArray(key, 4) + masked;
        QVERIFY(run.service.run(cmd("raw", {{QStringLiteral("hex"), QJsonArray{QString::fromLatin1(maskedFrame.toHex()),
                                                                               serverFrame(0x82, "binario")}}})));
        // The words come from a split, a fragmented and a masked frame in that order, so this text
        // appears only if all three were decoded. The binary frame adds nothing to it.
        QVERIFY(
            Service::waitFor([&] { return !run.preview.isEmpty() && run.preview.last() == u("Uno dos tres"); }, 5000));

        // A close frame: reported, and the next attempt sends the upgrade again.
        run.status.clear();
        QVERIFY(run.service.run(cmd("close")));
        QVERIFY(run.statusSeen(Status::ClosedByService));
        // The real clock is in use here, so the engine's own timer makes the retry without a
        // manual tick.
        QVERIFY(Service::waitFor([&] { return run.service.of(QStringLiteral("upgrade")).size() == 2; }, 5000));
        QVERIFY(run.live());
    }

    void lostConnectionReportsOnce()
    {
        Run run;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        run.status.clear();
        QVERIFY(run.service.run(cmd("drop")));
        QVERIFY(Service::waitFor([&] { return !run.status.isEmpty(); }, 5000));
        // A broken socket can signal an error and a disconnection one after the other. The extra
        // 200 ms gives a second report time to arrive before the count is checked.
        QTest::qWait(200);
        QCOMPARE(run.status.size(), 1);
        // Lost, or failed as the socket saw it.
        const Status lost = run.status.first().kind;
        QVERIFY2(lost == Status::ConnectionLost || lost == Status::ConnectionFailed ||
                     lost == Status::ConnectionUnanswered,
                 qPrintable(run.reports()));

        // A frame that claims a length no event has is a broken stream.
        QVERIFY(Service::waitFor([&] { return run.engine.sessionReady(); }, 10000));
        run.status.clear();
        // The header 81 7f is a text frame with an eight-byte length, here 2 to the power of 40,
        // about a terabyte. No payload follows, so the engine has to give up on the header alone;
        // waiting for the rest would leave the connection hanging.
        QVERIFY(run.service.run(cmd("raw", {{QStringLiteral("hex"), QJsonArray{u("817f0000010000000000")}}})));
        QVERIFY(run.statusSeen(Status::ConnectionLost));
        QVERIFY(run.engine.isRunning());
    }

    void sessionRefusals()
    {
        Run run;
        QVERIFY(run.prepare());
        // Both kinds of session are refused, so the engine first falls back from continuous to
        // turns and then has nothing else to offer on this connection.
        QVERIFY(run.service.run(
            cmd("set", {{QStringLiteral("continuous"), u("refuse")}, {QStringLiteral("turn"), u("refuse")}})));
        run.startEngine();
        QVERIFY(run.statusSeen(Status::SessionRefused, u("session refused by the test service")));
        QVERIFY(run.status.contains(StatusReport{Status::FallingBackToTurns}));
        const QList<QJsonObject> updates = run.service.of(QStringLiteral("ws_text"));
        QCOMPARE(updates.size(), 2);
        // isNull is true only for a null that is written out. A missing key would be undefined and
        // fail, so the first update must switch turn detection off explicitly.
        QVERIFY(received(updates.at(0))[u("session")][u("audio")][u("input")][u("turn_detection")].isNull());
        QCOMPARE(
            received(updates.at(1))[u("session")][u("audio")][u("input")][u("turn_detection")][u("type")].toString(),
            u("server_vad"));
        QVERIFY(run.log.contains(u("Realtime error: session refused by the test service")));
        // Turn mode outlives the refused session, so the next connection asks for turns at once.
        // Only "turn" is changed to accepted below; a return to continuous would be refused again.
        QVERIFY(run.engine.turnMode() && run.engine.isRunning());

        // Accepted in turn mode on the next connection.
        QVERIFY(run.service.run(cmd("set", {{QStringLiteral("turn"), u("accept")}})));
        QVERIFY(Service::waitFor([&] { return run.engine.sessionReady(); }, 10000));
        QCOMPARE(run.status.last(), StatusReport{Status::LiveTurns});
        QCOMPARE(run.engine.connection()->attempts(), 0);
    }

    // Scripted replies: order restored, errors reported, stopping errors stop.
    void translationReplies_data()
    {
        // Each row scripts one reply and lists the exact reports it must cause, whether it ends
        // the run, and whether a caption comes out.
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QList<StatusReport>>("status");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<bool>("captioned");
        // The two 429 rows differ only in this code: insufficient_quota ends the run as having no
        // balance, while rate_limit_exceeded is reported as a plain failure and the run goes on.
        const auto body = [](const char* code) {
            return QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), u(code)}}}})
                    .toJson(QJsonDocument::Compact));
        };
        // What the hall's language reports of its sentence.
        const auto failed = [](int httpStatus) {
            return QList<StatusReport>{{Status::TranslationFailed, u("English"), {}, httpStatus}};
        };
        const auto unanswered = [](NetworkTrouble why) {
            return QList<StatusReport>{{Status::TranslationUnanswered, u("English"), {}, 0, why}};
        };
        const QList<StatusReport> none;
        QTest::newRow("401") << QJsonObject{{QStringLiteral("status"), 401}}
                             << QList<StatusReport>{{Status::KeyRefused}} << true << false;
        QTest::newRow("403") << QJsonObject{{QStringLiteral("status"), 403}}
                             << QList<StatusReport>{{Status::KeyRefused}} << true << false;
        QTest::newRow("429 quota") << QJsonObject{{QStringLiteral("status"), 429},
                                                  {QStringLiteral("body"), body("insufficient_quota")}}
                                   << QList<StatusReport>{{Status::NoBalance}} << true << false;
        QTest::newRow("429 rate") << QJsonObject{{QStringLiteral("status"), 429},
                                                 {QStringLiteral("body"), body("rate_limit_exceeded")}}
                                  << failed(429) << false << false;
        // The body is longer than what the log may keep, so this row exercises the 300-byte limit
        // checked in the test.
        QTest::newRow("500") << QJsonObject{{QStringLiteral("status"), 500},
                                            {QStringLiteral("body"), QString(1000, u'e')}}
                             << failed(500) << false << false;
        QTest::newRow("time-out") << QJsonObject{{QStringLiteral("never"), true}}
                                  << unanswered(NetworkTrouble::NoAnswerInTime) << false << false;
        // A byte every 300 ms never trips the transfer time-out; the deadline from the start still ends it.
        QTest::newRow("trickling reply") << QJsonObject{{QStringLiteral("trickle_ms"), 300}}
                                         << unanswered(NetworkTrouble::NoAnswerInTime) << false << false;
        QTest::newRow("huge translation") << QJsonObject{{QStringLiteral("fill_text"), 1'000'000}}
                                          << unanswered(NetworkTrouble::TooLarge) << false << false;
        // From here on, a reply that arrives whole but has no usable text is passed over in
        // silence, with neither a report nor a caption. The wrong JSON types in the next rows must
        // not be converted into text.
        QTest::newRow("not json") << QJsonObject{{QStringLiteral("raw"), u("<html>")}} << none << false << false;
        QTest::newRow("output not a list")
            << QJsonObject{{QStringLiteral("raw"), u("{\"output\":{\"a\":1}}")}} << none << false << false;
        QTest::newRow("text not a string")
            << QJsonObject{{QStringLiteral("raw"),
                            u("{\"output\":[{\"content\":[{\"type\":\"output_text\",\"text\":5}]},{\"content\":7}]}")}}
            << none << false << false;
        QTest::newRow("enormous body") << QJsonObject{{QStringLiteral("fill"), 5'000'000}}
                                       << unanswered(NetworkTrouble::TooLarge) << false << false;
        QTest::newRow("blank output") << QJsonObject{{QStringLiteral("text"), u("   ")}} << none << false << false;
        // The spaces around the text are part of the case: the caption is expected without them.
        QTest::newRow("text") << QJsonObject{{QStringLiteral("text"), u(" God is good. ")}} << none << false << true;
    }
    void translationReplies()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QList<StatusReport>, status);
        QFETCH(bool, stops);
        QFETCH(bool, captioned);
        Run run;
        // Short enough to see the unanswered rows end within the 15 s wait, yet far longer than
        // the 300 ms between the trickled bytes.
        run.translationTimeoutMs = 4000;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        // The scripted reply serves one request only; the second sentence below gets the ordinary
        // answer again.
        QVERIFY(run.service.run(cmd("reply", reply)));
        // Drops the connection reports, so the exact comparison below covers only what the
        // translation caused.
        run.status.clear();
        // Hands over a finished sentence directly, so the translation is tested without audio or
        // deltas.
        run.engine.onSegment(u("Dios es bueno todo el tiempo."));
        // A stopped run counts as finished too, since the rows that end the engine need not bring
        // the counter down first.
        QVERIFY(Service::waitFor([&] { return run.engine.requestsInFlight() == 0 || !run.engine.isRunning(); }, 15000));
        QCOMPARE(!run.engine.isRunning(), stops);
        if (stops) // the run stopped: the window is told why, and that nothing retries
            QCOMPARE(run.troubles.last(),
                     (QPair<Trouble, qint64>{
                         status.first().kind == Status::NoBalance ? Trouble::Quota : Trouble::KeyRefused, -1}));
        QCOMPARE(run.status, status);
        QCOMPARE(run.captions.size(), captioned ? 1 : 0);
        // Takes what follows the first ": " in the log line, the quoted body, and measures it in
        // UTF-8 bytes.
        for (const QString& line : std::as_const(run.log))
            if (line.startsWith(u("Traducción HTTP ")))
                QVERIFY(line.section(u(": "), 1).toUtf8().size() <= 300);
        if (captioned)
            QCOMPARE(run.captions.first().first, u("God is good."));
        if (!stops) // the next sentence still goes through
        {
            // Sentences are released in order, so this caption can appear only if the failed one
            // before it was given up and no longer blocks the queue.
            run.engine.onSegment(u("Y su misericordia es para siempre."));
            QVERIFY(Service::waitFor(
                [&] { return !run.captions.isEmpty() && run.captions.last().first.startsWith(u("EN: Y su")); }, 5000));
        }
    }

    // A service that echoes the key in its errors never gets it into the log or the status line.
    void echoedKeyIsHidden()
    {
        Run run;
        QVERIFY(run.prepare());
        QVERIFY(run.service.run(
            cmd("reply", {{QStringLiteral("status"), 500},
                          {QStringLiteral("body"), u("{\"error\":{\"message\":\"bad key sk-prueba\"}}")}})));
        run.startEngine();
        QVERIFY(run.live());
        run.engine.onSegment(u("Dios es bueno todo el tiempo."));
        QVERIFY(Service::waitFor([&] { return run.engine.requestsInFlight() == 0; }, 5000));
        // The translation error came over HTTP; this one comes over the WebSocket. Both paths
        // write the service's own words and have to hide the key.
        QVERIFY(run.send(u("{\"type\":\"error\",\"error\":{\"message\":\"key sk-prueba refused\"}}")));
        QVERIFY(Service::waitFor([&] { return run.log.last().startsWith(u("Realtime error")); }, 5000));
        // Only the key is replaced; the rest of the message stays readable for whoever looks into
        // the failure.
        QVERIFY(run.log.contains(u("Realtime error: key [clave oculta] refused")));
        QStringList lines = run.log;
        for (const StatusReport& report : std::as_const(run.status))
            lines << report.detail;
        for (const QString& line : std::as_const(lines))
            QVERIFY2(!line.contains(u("sk-prueba")), qPrintable(line));
    }

    // Replies finishing in the order 1, 0 are shown 0, 1.
    void outOfOrderReplies()
    {
        Run run;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        // The first request takes the model check's connection, the second opens one: they arrive in order.
        QVERIFY(Service::waitFor([&] { return run.engine.repliesUnderWay() == 0; }, 5000));
        QVERIFY(
            run.service.run(cmd("reply", {{QStringLiteral("text"), u("first")}, {QStringLiteral("delay_ms"), 600}})));
        QVERIFY(run.service.run(cmd("reply", {{QStringLiteral("text"), u("second")}})));
        run.engine.onSegment(u("Primera frase de la prueba."));
        run.engine.onSegment(u("Segunda frase de la prueba."));
        QVERIFY(Service::waitFor([&] { return run.captions.size() == 2; }, 5000));
        QCOMPARE(run.captions.at(0).first, u("first"));
        QCOMPARE(run.captions.at(1).first, u("second"));
        // The second request saw the first as still in progress.
        const QJsonObject body =
            QJsonDocument::fromJson(
                run.service.of(QStringLiteral("http")).last().value(QStringLiteral("body")).toString().toUtf8())
                .object();
        QCOMPARE(body.value(QStringLiteral("input")).toString(),
                 u("Earlier sentences still being translated: Primera frase de la prueba.\n"
                   "NEW sentence: Segunda frase de la prueba."));
    }

    // Speech made with espeak-ng goes in as audio; the service answers with the transcript as deltas.
    void speechToCaptions()
    {
        Run run;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        // The fixtures' directory comes from the environment; without it the path does not resolve
        // and the open below fails the test.
        QFile file(qEnvironmentVariable("LUMORA_FIXTURES") + QStringLiteral("/speech-48k.raw"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        const auto* mono = reinterpret_cast<const qint16*>(raw.constData());
        for (qsizetype at = 0; at + 960 <= raw.size() / 2; at += 960) { // 20 ms blocks, as the window polls
            lumora::AudioBlock block;
            for (qsizetype i = at; i < at + 960; ++i) {
                // Dividing by 32768 maps the 16-bit range to -1.0 up to just under 1.0. The
                // recording is mono, so each sample goes in twice to form a stereo frame.
                block.samples.push_back(mono[i] / 32768.0f);
                block.samples.push_back(mono[i] / 32768.0f);
            }
            run.engine.feed(block);
        }
        // More than 20 messages of 100 ms means over two seconds of speech got through. The
        // transcript does not depend on it: the test sends the words itself.
        QVERIFY(Service::waitFor([&] { return run.service.of(QStringLiteral("append")).size() > 20; }, 5000));

        const QStringList spoken = {u("Hoy vamos a hablar del amor de Dios por nosotros."),
                                    u("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo."), u("Amén.")};
        for (const QString& sentence : spoken) {
            // Each sentence waits for its caption before the next begins. The earlier translations
            // are then complete, which makes the context of the later requests predictable.
            const qsizetype before = run.captions.size();
            for (const QString& word : sentence.split(QLatin1Char(' ')))
                QVERIFY(run.send(delta((word + QLatin1Char(' ')).toUtf8().constData())));
            // The last sentence has nothing after it: the pause flush releases it about 2 s later.
            QVERIFY(Service::waitFor([&] { return run.captions.size() > before; }, 8000));
        }
        QCOMPARE(run.heard, spoken);
        QCOMPARE(run.captions.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(run.captions.at(i).first, u("EN: ") + spoken.at(i));
            QVERIFY(run.captions.at(i).second >= 0);
        }
        // Each later request carried what the hall had already read.
        const QList<QJsonObject> posts = run.service.of(QStringLiteral("http")).mid(1);
        QCOMPARE(posts.size(), 3);
        const QString third = QJsonDocument::fromJson(posts.at(2).value(QStringLiteral("body")).toString().toUtf8())
                                  .object()
                                  .value(QStringLiteral("input"))
                                  .toString();
        // Earlier sentences are given with the translation that was shown, oldest first, and the
        // new sentence comes last.
        QCOMPARE(third, u("Previous sentences (already shown):\n- ") + spoken.at(0) + u(" => EN: ") + spoken.at(0) +
                            u("\n- ") + spoken.at(1) + u(" => EN: ") + spoken.at(1) + u("\nNEW sentence: ") +
                            spoken.at(2));
    }

    // A reply of a stopped run is ignored even when a new run reuses its sentence number.
    void staleReplyIgnored()
    {
        Run run;
        QVERIFY(run.begin());
        QVERIFY(run.live());
        QVERIFY(
            run.service.run(cmd("reply", {{QStringLiteral("text"), u("old")}, {QStringLiteral("delay_ms"), 1500}})));
        // The service notes "answer" when it takes up a request and "answered" when that reply is
        // done. The first tells when to restart, the second when the late reply is over.
        const auto asked = [&] { return run.service.of(QStringLiteral("answer")).size(); };
        const auto answered = [&] { return run.service.of(QStringLiteral("answered")).size(); };
        const qsizetype before = asked();
        const qsizetype answeredBefore = answered();
        run.engine.onSegment(u("Frase de la primera sesión."));
        // The slow reply must go to the first session's request: restart only once the service has it.
        QVERIFY(Service::waitFor([&] { return asked() > before; }, 5000));
        LiveEngine::Options options;
        options.apiKey = QStringLiteral("k");
        // Starting over a running engine begins a new run without an explicit stop. Its sentences
        // are numbered from the beginning, so the late reply's number would fit the new one.
        run.engine.start(options);
        QVERIFY(run.live());
        run.engine.onSegment(u("Frase de la segunda sesión."));
        QVERIFY(Service::waitFor([&] { return !run.captions.isEmpty(); }, 5000));
        // Both replies must be finished before the count means anything; otherwise the test would
        // pass simply because the old reply had not come yet. The 200 ms after it let the engine
        // read the reply.
        QVERIFY(Service::waitFor([&] { return answered() >= answeredBefore + 2; }, 5000));
        QTest::qWait(200);
        QCOMPARE(run.captions.size(), 1);
        QCOMPARE(run.captions.first().first, u("EN: Frase de la segunda sesión."));
    }

    // Several languages at once, the service answering each at random (delays, errors, no answer at all):
    // in every language each sentence is released at most once and in spoken order, and passed over only
    // where that language failed or fell too far behind; the original language has every sentence; the
    // requests in flight never pass the shared cap, and a language that stalls holds up no other.
    void severalLanguages_data()
    {
        // A fixed seed makes the service's random choices repeatable, so a failing row can be run
        // again.
        QTest::addColumn<int>("seed");
        QTest::addColumn<QJsonObject>("faults");
        // The delay is drawn from 0 to 250 ms; fail and never are probabilities from 0 to 1, and
        // status is the code sent when a request fails.
        const auto fault = [](double fail, double never, int status = 500) {
            return QJsonObject{{QStringLiteral("delay_ms"), QJsonArray{0, 250}},
                               {QStringLiteral("fail"), fail},
                               {QStringLiteral("never"), never},
                               {QStringLiteral("status"), status}};
        };
        const QJsonObject mixed{{u("English"), fault(0.1, 0.0)},
                                {u("Portuguese"), fault(0.2, 0.1, 429)},
                                {u("Korean"), fault(0.0, 0.0)},
                                {u("French"), fault(0.3, 0.1)}};
        for (const int seed : {1, 2, 3})
            QTest::addRow("random %d", seed) << seed << mixed;
        QTest::newRow("one stalls") << 4
                                    << QJsonObject{{u("English"), fault(0.0, 0.0)},
                                                   {u("Portuguese"), fault(0.0, 0.0)},
                                                   {u("Korean"), fault(0.0, 1.0)},
                                                   {u("French"), fault(0.0, 0.0)}};
    }
    void severalLanguages()
    {
        QFETCH(int, seed);
        QFETCH(QJsonObject, faults);
        Run run;
        // An unanswered request holds one of the shared slots until it times out, so a short limit
        // keeps the stalled language moving.
        run.translationTimeoutMs = 1500;
        // "Original" passes the sentence on without a request, so only four languages compete for
        // slots, English included. That is why the cap is checked for 4.
        run.alsoTranslate = {u("Portuguese"), u("Original"), u("Korean"), u("French")};
        QVERIFY(run.prepare());
        QVERIFY(run.service.run(cmd("set", {{QStringLiteral("languages"), faults}, {QStringLiteral("seed"), seed}})));
        run.startEngine();
        QVERIFY(run.live());
        const int sentences = 24;
        for (int i = 0; i < sentences; ++i) {
            run.engine.onSegment(u("Frase número %1 de la prueba.").arg(i));
            // The 24 sentences are spread over six seconds, like speech. A language whose requests
            // each take the full 1.5 s cannot keep up and has to drop part of its backlog.
            QTest::qWait(250);
        }
        const auto idle = [&] {
            const auto queues = run.engine.translations();
            return std::all_of(queues.begin(), queues.end(), [](const TranslationQueue* q) { return q->idle(); });
        };
        QVERIFY(Service::waitFor(idle, 20000));

        // What the service answered, by language and sentence.
        QHash<QString, QHash<int, int>> fate;
        for (const QJsonObject& answer : run.service.of(QStringLiteral("answer"))) {
            const QString sentence = answer.value(QStringLiteral("sentence")).toString();
            // In "Frase número 7 de la prueba." the third word, index 2, is the sentence number.
            // It matches the engine's count because both start at 0.
            const int number = sentence.section(u' ', 2, 2).toInt();
            fate[answer.value(QStringLiteral("language")).toString()][number] =
                answer.value(QStringLiteral("status")).toInt();
        }
        // The service writes down with each request how many were open at that moment, so the cap
        // is judged from the receiving end and not from the engine's own counter.
        int mostInFlight = 0;
        for (const QJsonObject& request : run.service.of(QStringLiteral("http")))
            mostInFlight = std::max(mostInFlight, request.value(QStringLiteral("in_flight")).toInt());
        QVERIFY2(mostInFlight <= RequestSlots::capFor(4), qPrintable(QString::number(mostInFlight)));

        for (const QString& language : {u("English"), u("Portuguese"), u("Original"), u("Korean"), u("French")}) {
            QList<int> numbers;
            for (const Caption& c : std::as_const(run.released))
                if (c.language == language) {
                    numbers.append(c.sentence);
                    // The service's prefix is the first two letters in capitals, "PO: " for
                    // Portuguese, so a caption delivered under the wrong language fails here. The
                    // original text has none.
                    const QString prefix = language == u("Original") ? QString() : language.left(2).toUpper() + u(": ");
                    QCOMPARE(c.text, prefix + u("Frase número %1 de la prueba.").arg(c.sentence));
                }
            // Strictly rising numbers prove the spoken order and rule out a sentence released
            // twice.
            for (qsizetype i = 1; i < numbers.size(); ++i)
                QVERIFY2(numbers.at(i - 1) < numbers.at(i), qPrintable(language));
            // One report is expected for each sentence dropped from the backlog; the total is
            // compared below with the sentences the service was never asked for.
            const qsizetype shed = run.status.count(StatusReport{Status::TranslationBehind, language});
            qsizetype passedOver = 0;
            for (int k = 0; k < sentences; ++k) {
                if (numbers.contains(k))
                    continue;
                // -1 stands for a sentence the service never saw. A missing sentence answered with
                // 200 would mean that the engine lost a good translation. "Original" never appears
                // among the answers.
                const int answered = fate.value(language).value(k, -1);
                // Never asked (shed from the backlog) or not answered well.
                QVERIFY2(answered != 200 || language == u("Original"),
                         qPrintable(u("%1 passed over sentence %2, answered %3").arg(language).arg(k).arg(answered)));
                passedOver += answered == -1 ? 1 : 0;
            }
            QVERIFY2(passedOver == shed,
                     qPrintable(u("%1: %2 never asked, %3 shed").arg(language).arg(passedOver).arg(shed)));
            const QJsonObject odds = faults.value(language).toObject();
            // A language without faults must release all 24 sentences, even while another stalls.
            // "Original" has no entry in the faults, so its odds read as 0 and it is held to the
            // same rule.
            if (odds.value(u("never")).toDouble() + odds.value(u("fail")).toDouble() == 0)
                QVERIFY2(numbers.size() == sentences,
                         qPrintable(u("%1: %2 released").arg(language).arg(numbers.size())));
        }
    }

    // With every slot taken, the hall's language goes first.
    void hallLanguageGoesFirst()
    {
        Run run;
        run.alsoTranslate = {u("French")};
        QVERIFY(run.prepare());
        QVERIFY(run.service.run(cmd(
            "set", {{QStringLiteral("languages"),
                     QJsonObject{{u("English"), QJsonObject{{QStringLiteral("delay_ms"), QJsonArray{200, 200}}}},
                                 {u("French"), QJsonObject{{QStringLiteral("delay_ms"), QJsonArray{200, 200}}}}}}})));
        run.startEngine();
        QVERIFY(run.live());
        // With one slot and 200 ms per answer, requests pile up in both languages, and the order
        // they reach the service shows which queue is served first. The cap is lowered before the
        // first sentence.
        run.engine.requestSlots()->setCap(1);
        for (int i = 0; i < 3; ++i)
            run.engine.onSegment(u("Frase número %1 de la prueba.").arg(i));
        QVERIFY(Service::waitFor([&] { return run.released.size() == 6; }, 10000));
        QStringList order;
        for (const QJsonObject& request : run.service.of(QStringLiteral("http")))
            if (request.value(QStringLiteral("method")).toString() == u("POST"))
                order << request.value(QStringLiteral("language")).toString();
        // French's first sentence waits behind English's third: priority goes by language, not by
        // how long a sentence has waited.
        QCOMPARE(order, (QStringList{u("English"), u("English"), u("English"), u("French"), u("French"), u("French")}));
    }

    // Ten languages over HTTP/1.1 (all the test service speaks), each answer 150–300 ms late: a sentence's
    // ten requests are all under way at once, though Qt opens at most six connections to a host for one
    // manager, and every language still gets every caption once, in order.
    void tenLanguagesLeaveTogether()
    {
        Run run;
        run.alsoTranslate = {u("Spanish"), u("Portuguese"), u("French"),  u("Korean"), u("Chinese"),
                             u("Arabic"),  u("German"),     u("Italian"), u("Russian")};
        QVERIFY(run.prepare());
        QJsonObject late;
        for (const QString& language : QStringList{u("English")} + run.alsoTranslate)
            late.insert(language, QJsonObject{{QStringLiteral("delay_ms"), QJsonArray{150, 300}}});
        QVERIFY(run.service.run(cmd("set", {{QStringLiteral("languages"), late}, {QStringLiteral("seed"), 7}})));
        run.startEngine();
        QVERIFY(run.live());
        const int sentences = 6;
        for (int i = 0; i < sentences; ++i) {
            const qsizetype asked = run.service.of(QStringLiteral("http")).size();
            run.engine.onSegment(u("Frase número %1 de la prueba.").arg(i));
            QVERIFY(Service::waitFor([&] { return run.released.size() == 10 * (i + 1); }, 10000));
            // The last request of the sentence found the nine others still being answered (it counts itself).
            int mostInFlight = 0;
            const QList<QJsonObject> requests = run.service.of(QStringLiteral("http"));
            for (qsizetype r = asked; r < requests.size(); ++r)
                mostInFlight = std::max(mostInFlight, requests.at(r).value(QStringLiteral("in_flight")).toInt());
            QCOMPARE(mostInFlight, 10);
        }
        QHash<QString, QList<int>> numbers;
        for (const Caption& c : std::as_const(run.released)) {
            numbers[c.language].append(c.sentence);
            QCOMPARE(c.text, c.language.left(2).toUpper() + u(": Frase número %1 de la prueba.").arg(c.sentence));
        }
        QCOMPARE(numbers.size(), 10);
        for (const QList<int>& each : std::as_const(numbers))
            QCOMPARE(each, (QList<int>{0, 1, 2, 3, 4, 5}));
    }

    // Ten languages, one of them failing every time: the nine others complete in order; a refused key in
    // any language stops them all.
    void tenLanguages()
    {
        Run run;
        run.alsoTranslate = {u("Spanish"),        u("Portuguese"), u("French"), u("Korean"),  u("Chinese"),
                             u("Haitian Creole"), u("Arabic"),     u("German"), u("Italian"), u("Russian")};
        QVERIFY(run.prepare());
        QVERIFY(
            run.service.run(cmd("set", {{QStringLiteral("languages"),
                                         QJsonObject{{u("Korean"), QJsonObject{{QStringLiteral("fail"), 1.0}}}}}})));
        run.startEngine();
        QVERIFY(run.live());
        QCOMPARE(run.engine.translations().size(), size_t(LiveEngine::maxLanguages)); // Russian is the eleventh
        for (int i = 0; i < 5; ++i)
            run.engine.onSegment(u("Frase número %1 de la prueba.").arg(i));
        // Five sentences in each of nine languages make 45 captions; Korean fails each time and
        // releases none.
        QVERIFY(Service::waitFor([&] { return run.released.size() == 9 * 5; }, 15000));
        QHash<QString, QList<int>> numbers;
        for (const Caption& c : std::as_const(run.released))
            numbers[c.language].append(c.sentence);
        QCOMPARE(numbers.size(), 9);
        QVERIFY(!numbers.contains(u("Korean")));
        for (const QList<int>& each : std::as_const(numbers))
            QCOMPARE(each, (QList<int>{0, 1, 2, 3, 4}));
        // The script names no status for Korean, so the service's failures come with 500.
        QVERIFY(run.status.contains(StatusReport{Status::TranslationFailed, u("Korean"), {}, 500}));

        // This reply is tied to one language, so the other nine are still answered normally while
        // Arabic's refusal ends the whole run.
        QVERIFY(run.service.run(
            cmd("reply", {{QStringLiteral("language"), u("Arabic")}, {QStringLiteral("status"), 401}})));
        run.engine.onSegment(u("Frase número 5 de la prueba."));
        QVERIFY(Service::waitFor([&] { return !run.engine.isRunning(); }, 5000));
        QCOMPARE(run.troubles.last(), (QPair<Trouble, qint64>{Trouble::KeyRefused, -1}));
        QCOMPARE(run.status.last(), StatusReport{Status::KeyRefused});
        // How many captions of the last sentence got out before the stop depends on timing, so the
        // count is taken now and only has to stay the same.
        const qsizetype atStop = run.released.size();
        QTest::qWait(300);
        QCOMPARE(run.released.size(), atStop); // nothing more once stopped
    }
};

// Runs the tests under QCoreApplication: sockets and timers need an event loop, but no display is
// required. The moc file is included after it because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(TestEngineLive)
#include "TestEngineLive.moc"
