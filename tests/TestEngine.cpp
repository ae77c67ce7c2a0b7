#include "engine/AudioFeed.h"
#include "engine/FeedKernels.h"
#include "engine/LiveEngine.h"
#include "engine/TranscriptionSession.h"
#include "engine/TranslationQueue.h"
#include "engine/WebSocket.h"
#include "pipeline/Languages.h"
#include "platform/Clock.h"
#include "tests/support/PlainFeed.h"
#include "tests/support/Support.h"

#include <QAbstractEventDispatcher>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTest>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

using namespace lumora;
using namespace lumora::test;

using lumora::ws::ServerFrame;

namespace {

// Doubles compared bit for bit (QCOMPARE compares them with a tolerance).
quint64 bits(double value)
{
    return std::bit_cast<quint64>(value);
}

// What an engine reported through its callbacks.
struct Recorded {
    QList<StatusReport> status;
    QStringList heard, preview, level, log;
    QList<QPair<QString, double>> captions;
    QList<QPair<int, SkipReason>> skips;
    QStringList segments;
};

// A closed local port: a run there connects nowhere.
ServiceEndpoint nowhere()
{
    ServiceEndpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = 9;
    return endpoint;
}

// An engine that runs without a network: its endpoint is a closed local port, its callbacks are recorded.
struct Rig {
    LiveEngine engine{nowhere()};
    Recorded seen;
    Rig()
    {
        engine.status.subscribe([this](const StatusReport& s) { seen.status.append(s); });
        engine.heard.subscribe([this](const QString& s) { seen.heard.append(s); });
        engine.preview.subscribe([this](const QString& s) { seen.preview.append(s); });
        engine.level.subscribe([this](lumora::AudioLevel l) { seen.level.append(lumora::levelName(l)); });
        engine.logLine.subscribe([this](const QString& s) { seen.log.append(s); });
        engine.caption.subscribe([this](const lumora::Caption& c) { seen.captions.append({c.text, c.delay}); });
    }
    // A run started at the clock's present; what starting reported is forgotten. The events that would
    // connect it are never processed here.
    void run(LiveEngine::Options options = {})
    {
        options.apiKey = QStringLiteral("k");
        engine.start(options);
        seen = {};
    }
    // No translation request leaves: sentences wait in the queue.
    void requestsWait() { engine.requestSlots()->setCap(0); }
    // The service confirms the session; sends are still dropped, as the connection is not open.
    void sessionConfirmed()
    {
        engine.handle(R"({"type":"session.updated"})");
        seen = {};
    }
    // The service falls back to turn mode, as when it refuses the continuous model.
    void turnMode()
    {
        engine.handle(R"({"type":"error","error":{"message":"no"}})");
        seen = {};
    }
};

// A queue that sends nowhere: requests fail only when events are processed, which these tests never do.
struct QueueRig {
    lumora::ServiceRequests net;
    lumora::RequestSlots slots{100};
    Recorded seen;
    std::unique_ptr<lumora::TranslationQueue> queue;
    explicit QueueRig(lumora::TranslationQueue::Settings settings = {})
    {
        settings.endpoint = nowhere();
        settings.target = settings.target.isEmpty() ? u("English") : settings.target;
        queue = std::make_unique<lumora::TranslationQueue>(settings, net, slots);
        queue->caption = [this](const lumora::Caption& c) { seen.captions.append({c.text, c.delay}); };
        queue->status = [this](const StatusReport& s) { seen.status.append(s); };
        queue->skippedSentence = [this](int k, SkipReason why) { seen.skips.append({k, why}); };
        queue->logLine = [this](const QString& s) { seen.log.append(s); };
    }
};

lumora::AudioBlock tone(double hz, double amplitude, int frames, int offset = 0)
{
    lumora::AudioBlock block;
    block.samples.resize(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2 * M_PI * hz * (i + offset) / 48000.0));
        block.samples[2 * size_t(i)] = v;
        block.samples[2 * size_t(i) + 1] = v;
    }
    return block;
}

lumora::AudioBlock silence(int frames)
{
    lumora::AudioBlock block;
    block.samples.assign(size_t(frames) * 2, 0.0f);
    return block;
}

} // namespace

// The engine's parts that need no service: frames, session messages, turn order, audio feed, intake and release.
class TestEngine : public QObject {
    Q_OBJECT

    qint64 nowMs = 1'800'000'000'000;

private Q_SLOTS:
    void initTestCase()
    {
        lumora::Clock::setForTesting([this] { return nowMs; });
    }

    void clientFrameLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("125") << 125 << QByteArray::fromHex("81fd");
        QTest::newRow("126") << 126 << QByteArray::fromHex("81fe007e");
        QTest::newRow("65535") << 65535 << QByteArray::fromHex("81feffff");
        QTest::newRow("65536") << 65536 << QByteArray::fromHex("81ff0000000000010000");
    }
    void clientFrameLengths()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, header);
        const QByteArray payload(length, 'a');
        const QByteArray frame = LiveEngine::frame(0x1, payload);
        QCOMPARE(frame.left(header.size()), header);
        QCOMPARE(frame.size(), header.size() + 4 + length);
        const QByteArray key = frame.mid(header.size(), 4);
        QByteArray unmasked = frame.mid(header.size() + 4);
        for (qsizetype i = 0; i < unmasked.size(); ++i)
            unmasked[i] = char(unmasked[i] ^ key[i % 4]);
        QCOMPARE(unmasked, payload);
    }

    void masksAreFresh()
    {
        QSet<QByteArray> keys;
        for (int i = 0; i < 20; ++i)
            keys.insert(LiveEngine::frame(0xA, "x").mid(2, 4));
        QVERIFY(keys.size() > 15);
        QCOMPARE(quint8(LiveEngine::frame(0xA, "x").at(0)), quint8(0x8A));
    }

    void serverFrames()
    {
        // A masked server frame, fed one byte at a time, then an unmasked one in the same buffer.
        const char key[4] = {1, 2, 3, 4};
        QByteArray stream = lumora::ws::clientFrame(0x1, "hola", key);
        stream += QByteArray::fromHex("8003") + "abc";
        QByteArray rx;
        ServerFrame frame;
        for (qsizetype i = 0; i < stream.size() && frame.result != ServerFrame::Frame; ++i) {
            rx += stream.at(i);
            frame = lumora::ws::takeFrame(rx);
        }
        QCOMPARE(frame.result, ServerFrame::Frame);
        QCOMPARE(frame.payload, QByteArray("hola"));
        QVERIFY(frame.fin);
        QVERIFY(rx.isEmpty());

        rx = QByteArray::fromHex("017e00"); // a 126-length frame with only three bytes present waits
        QCOMPARE(lumora::ws::takeFrame(rx).result, ServerFrame::NeedMore);
        QCOMPARE(rx.size(), 3);

        rx = QByteArray::fromHex("817f0000000001000001"); // 16 MiB + 1 declared
        QCOMPARE(lumora::ws::takeFrame(rx).result, ServerFrame::TooLarge);
        rx = QByteArray::fromHex("817fffffffffffffffff");
        QCOMPARE(lumora::ws::takeFrame(rx).result, ServerFrame::TooLarge);
    }

    void acceptValue()
    {
        // The example of RFC 6455, section 1.3.
        QCOMPARE(lumora::ws::acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        const QByteArray head = "HTTP/1.1 101 Switching\r\nupgrade: websocket\r\nSEC-WEBSOCKET-ACCEPT:  abc= \r\n";
        QCOMPARE(lumora::ws::headerValue(head, "Sec-WebSocket-Accept"), QByteArray("abc="));
    }

    void sessionUpdate_data()
    {
        QTest::addColumn<bool>("turn");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("far");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("continuous, spanish, near")
            << false << "es" << false
            << QByteArray("{\"session\":{\"audio\":{\"input\":{\"format\":{\"rate\":24000,\"type\":\"audio/pcm\"},"
                          "\"noise_reduction\":{\"type\":\"near_field\"},\"transcription\":{\"delay\":\"low\","
                          "\"languages\":[\"es\"],\"model\":\"gpt-live-transcribe\"},\"turn_detection\":null}},"
                          "\"type\":\"transcription\"},\"type\":\"session.update\"}");
        QTest::newRow("continuous, automatic, far")
            << false << "" << true
            << QByteArray("{\"session\":{\"audio\":{\"input\":{\"format\":{\"rate\":24000,\"type\":\"audio/pcm\"},"
                          "\"noise_reduction\":{\"type\":\"far_field\"},\"transcription\":{\"delay\":\"low\","
                          "\"model\":\"gpt-live-transcribe\"},\"turn_detection\":null}},"
                          "\"type\":\"transcription\"},\"type\":\"session.update\"}");
        QTest::newRow("turn, spanish, far")
            << true << "es" << true
            << QByteArray("{\"session\":{\"audio\":{\"input\":{\"format\":{\"rate\":24000,\"type\":\"audio/pcm\"},"
                          "\"noise_reduction\":{\"type\":\"far_field\"},\"transcription\":{\"language\":\"es\","
                          "\"model\":\"gpt-4o-transcribe\"},\"turn_detection\":{\"prefix_padding_ms\":300,"
                          "\"silence_duration_ms\":500,\"threshold\":0.5,\"type\":\"server_vad\"}}},"
                          "\"type\":\"transcription\"},\"type\":\"session.update\"}");
        QTest::newRow("turn, automatic, near")
            << true << "" << false
            << QByteArray("{\"session\":{\"audio\":{\"input\":{\"format\":{\"rate\":24000,\"type\":\"audio/pcm\"},"
                          "\"noise_reduction\":{\"type\":\"near_field\"},\"transcription\":{"
                          "\"model\":\"gpt-4o-transcribe\"},\"turn_detection\":{\"prefix_padding_ms\":300,"
                          "\"silence_duration_ms\":500,\"threshold\":0.5,\"type\":\"server_vad\"}}},"
                          "\"type\":\"transcription\"},\"type\":\"session.update\"}");
    }
    void sessionUpdate()
    {
        QFETCH(bool, turn);
        QFETCH(QString, language);
        QFETCH(bool, far);
        lumora::TranscriptionSession session({language, far, u("gpt-live-transcribe"), u("gpt-4o-transcribe"), {}});
        if (turn)
            session.handle(R"({"type":"error","error":{"message":"continuous refused"}})");
        QCOMPARE(session.mode(), turn ? lumora::TurnMode::Turns : lumora::TurnMode::Continuous);
        QTEST(compact(session.update()), "json");
    }

    // Commits A, B, C; completions C, A, B: nothing at C, A at A, then B and C together.
    void turnOrder()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        LiveEngine::Options fast;
        fast.mode = SegmentMode::Fast;
        rig.run(fast);
        rig.requestsWait();
        rig.turnMode();
        const auto send = [&](const char* type, const char* id, const char* transcript = nullptr) {
            QJsonObject event{{QStringLiteral("type"), QString::fromUtf8(type)},
                              {QStringLiteral("item_id"), QString::fromUtf8(id)}};
            if (transcript)
                event.insert(QStringLiteral("transcript"), QString::fromUtf8(transcript));
            e.handle(compact(event));
        };
        const char* done = "conversation.item.input_audio_transcription.completed";
        for (const char* id : {"A", "B", "C"})
            send("input_audio_buffer.committed", id);
        send(done, "C", " tercera ");
        QCOMPARE(rig.seen.heard, QStringList());
        send(done, "A", "primera");
        QCOMPARE(rig.seen.heard, QStringList{u("primera")});
        send(done, "B", "segunda");
        QCOMPARE(rig.seen.heard, (QStringList{u("primera"), u("segunda"), u("tercera")}));

        // A failure is skipped; a completion before its commit waits for the earlier items and is added once.
        send("input_audio_buffer.committed", "D");
        send(done, "F", "sexta");
        send("conversation.item.input_audio_transcription.failed", "D");
        QCOMPARE(rig.seen.heard.size(), 4);
        QCOMPARE(rig.seen.heard.last(), u("sexta"));
        send("input_audio_buffer.committed", "F");
        QCOMPARE(e.session()->turnOrder().count(u("F")), 1);
        send("input_audio_buffer.committed", "G");
        send(done, "G", "séptima");
        QCOMPARE(rig.seen.heard.last(), u("séptima"));
        // Continuous-mode deltas are ignored in turn mode.
        const qsizetype previews = rig.seen.preview.size();
        e.handle(R"({"type":"conversation.item.input_audio_transcription.delta","delta":"x"})");
        QCOMPARE(rig.seen.preview.size(), previews);
    }

    void deltas()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run();
        const auto delta = [&](const char* d) {
            e.handle(compact({{QStringLiteral("type"), u("conversation.item.input_audio_transcription.delta")},
                              {QStringLiteral("delta"), QString::fromUtf8(d)}}));
        };
        delta("   ");
        QCOMPARE(rig.seen.preview, QStringList{QString()}); // whitespace only: nothing appended, preview still
        delta("");
        QCOMPARE(rig.seen.preview.size(), 1); // an empty delta: not even a preview
        nowMs += 250;
        delta("Hoy  vamos");
        QCOMPARE(rig.seen.preview.last(), u("Hoy vamos"));
        // The delta's time counts for the pause: 3999 ms later the text still waits.
        nowMs += 3999;
        e.onTick();
        QVERIFY(rig.seen.heard.isEmpty());
        nowMs -= 3999;
        // Completed transcripts are for turn mode only; junk and arrays are ignored.
        e.handle(R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"no"})");
        e.handle("[1,2]");
        e.handle("no es json");
        e.handle(R"({"type":42})");
        QCOMPARE(rig.seen.preview.last(), u("Hoy vamos"));
        nowMs += 4000;
        e.onTick();
        QCOMPARE(rig.seen.heard, QStringList{u("Hoy vamos")});
    }

    // A punctuated delta samples the delay from the end of speech; an unpunctuated one does not.
    void latencySamples()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        // One chunk of speech, then four of silence, 100 ms each: 400 ms of pause before now.
        nowMs -= 1500;
        rig.run();
        rig.sessionConfirmed();
        e.feed(tone(440, 0.5, 4800));
        for (int i = 0; i < 4; ++i) {
            nowMs += 100;
            e.feed(silence(4800));
        }
        nowMs += 1100;
        e.handle(R"({"type":"conversation.item.input_audio_transcription.delta","delta":"sin punto"})");
        QVERIFY(e.audio()->activity().delays().empty());
        e.handle(R"({"type":"conversation.item.input_audio_transcription.delta","delta":" y fin."})");
        QCOMPARE(e.audio()->activity().delays(), std::vector<double>{1.4});
    }

    // The voice's pauses as the feed heard them: 100 ms chunks (1 speech, 0 silence), the last taken now;
    // which pause text arriving some ms ago closed.
    void pauseAfter_data()
    {
        QTest::addColumn<QString>("chunks");
        QTest::addColumn<int>("textAgo");
        QTest::addColumn<int>("startAgo"); // -1: none
        QTest::addColumn<int>("endAgo");
        QTest::addColumn<bool>("ongoing");
        QTest::newRow("text in a pause that lasts") << u("1111000") << 100 << 300 << 0 << true;
        QTest::newRow("silence too short") << u("11110") << 50 << -1 << 0 << false;
        QTest::newRow("text before the silence") << u("1111000") << 400 << -1 << 0 << false;
        QTest::newRow("text in a pause that ended") << u("1110001111") << 500 << 700 << 400 << false;
        QTest::newRow("text just after the voice came back") << u("1110001111") << 150 << 700 << 400 << false;
        QTest::newRow("text of the speech after the pause") << u("1110001111") << 50 << -1 << 0 << false;
    }
    void pauseAfter()
    {
        QFETCH(QString, chunks);
        QFETCH(int, textAgo);
        QFETCH(int, startAgo);
        QFETCH(int, endAgo);
        QFETCH(bool, ongoing);
        lumora::SpeechActivity activity;
        for (qsizetype i = 0; i < chunks.size(); ++i)
            activity.add(nowMs - 100 * (chunks.size() - 1 - i), chunks.at(i) == u'1');
        const std::optional<lumora::VoicePause> pause = activity.pauseAfter(nowMs - textAgo, nowMs, 300);
        QCOMPARE(pause.has_value(), startAgo >= 0);
        if (!pause)
            return;
        QCOMPARE(pause->startMs, nowMs - startAgo);
        QCOMPARE(pause->endMs, nowMs - endAgo);
        QCOMPARE(pause->ongoing, ongoing);
    }

    // Through the engine: the words said before a pause of the voice go out as soon as the service has given
    // them (at the next tick, or before the first word said after it), never before a piece of a word, never
    // while the voice goes on, and not when the run does not follow the voice.
    void cutAtThePause_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<QString>("after"); // empty: a tick in the pause
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("pending");
        const QString said = u("Y abriendo su boca, les enseñaba diciendo:");
        QTest::newRow("a tick in the pause") << true << true << QString() << QStringList{said} << QString();
        QTest::newRow("a word after the pause")
            << true << true << u(" Bienaventurados") << QStringList{said} << u("Bienaventurados");
        QTest::newRow("a piece of a word after the pause")
            << true << true << u("s") << QStringList() << QString(said + u("s"));
        QTest::newRow("the voice goes on") << true << false << QString() << QStringList() << said;
        QTest::newRow("not following the voice") << false << true << QString() << QStringList() << said;
    }
    void cutAtThePause()
    {
        QFETCH(bool, follow);
        QFETCH(bool, pause);
        QFETCH(QString, after);
        Rig rig;
        LiveEngine& e = rig.engine;
        LiveEngine::Options options;
        options.target = lumora::originalLanguage();
        options.followVoice = follow;
        rig.run(options);
        rig.sessionConfirmed();
        const auto voice = [&](bool speech, int ms) {
            for (int t = 0; t < ms; t += 100) {
                nowMs += 100;
                e.feed(speech ? tone(440, 0.5, 4800) : silence(4800));
            }
        };
        const auto say = [&](const QString& delta) {
            e.handle(compact({{QStringLiteral("type"), u("conversation.item.input_audio_transcription.delta")},
                              {QStringLiteral("delta"), delta}}));
        };
        voice(true, 500);
        say(u("Y abriendo su boca, les enseñaba"));
        voice(true, 500);
        voice(!pause, 300);
        say(u(" diciendo:"));
        if (after.isEmpty()) {
            voice(!pause, 200);
            e.onTick();
        } else {
            voice(true, 400);
            say(after);
        }
        QTEST(rig.seen.heard, "heard");
        // What the operator sees still being heard.
        QVERIFY(!rig.seen.preview.isEmpty());
        QTEST(rig.seen.preview.last(), "pending");
    }

    void speechEnd()
    {
        const auto withDelays = [](std::initializer_list<double> delays) {
            lumora::SpeechActivity a;
            for (const double d : delays)
                a.addDelay(d);
            return a;
        };
        QCOMPARE(lumora::SpeechActivity().speechEndMs(nowMs), nowMs - 1000);
        QCOMPARE(withDelays({0.8, 1.2, 2.0}).speechEndMs(nowMs), nowMs - 1200);
        lumora::SpeechActivity e = withDelays({2.0, 0.8, 1.2, 1.0});
        QCOMPARE(e.speechEndMs(nowMs), nowMs - 1200); // the upper median
        // Speech followed by three silent chunks: the speech ended 100 ms after its chunk.
        lumora::SpeechActivity paused = e;
        for (const auto& [ago, speech] : {std::pair{900, true}, {800, false}, {700, false}, {600, false}})
            paused.add(nowMs - ago, speech);
        QCOMPARE(paused.speechEndMs(nowMs), nowMs - 800);
        // Only two silent chunks after it: no pause yet, the estimate falls back to the delays.
        lumora::SpeechActivity talking = e;
        for (const auto& [ago, speech] : {std::pair{900, true}, {800, false}, {700, false}})
            talking.add(nowMs - ago, speech);
        QCOMPARE(talking.speechEndMs(nowMs), nowMs - 1200);
    }

    void filterTaps()
    {
        const lumora::AudioFeed e;
        double sum = 0;
        for (double tap : e.taps())
            sum += tap;
        QVERIFY(std::abs(sum - 1.0) < 1e-12);
        for (int n = 0; n < 15; ++n)
            QCOMPARE(e.taps()[size_t(n)], e.taps()[size_t(30 - n)]); // symmetric
    }

    void monoSamplesAndDecimation()
    {
        lumora::AudioFeed e;
        e.push({{0.5f, 0.5f}, 0}, nowMs);
        QCOMPARE(e.state().ringPos, 1);
        QVERIFY(e.pending().empty());           // the first output comes with the second mono sample
        e.push({{0.5f, 0.5f, 0.9f}, 0}, nowMs); // the trailing unpaired float is ignored
        QCOMPARE(e.state().ringPos, 2);
        QCOMPARE(e.pending().size(), size_t(1));
        // The newest sample meets tap 0; the gain has taken its first small step toward its target.
        const double y = e.taps()[0] * 0.5 + e.taps()[1] * 0.5;
        const double envelope = std::max(std::abs(y), 0.99996 * 0.05);
        const double gain = 1.0 + (std::clamp(0.45 / std::max(0.02, envelope), 1.0, 6.0) - 1.0) * 0.0005;
        QCOMPARE(e.state().gain, gain);
        QCOMPARE(e.pending()[0], qint16(std::clamp(gain * y, -1.0, 1.0) * 32767));
    }

    // The vectorised feed gives bit for bit what the plain per-sample computation gives: blocks of every
    // length (odd ones, single frames, a trailing unpaired float), signals from silence to beyond full
    // scale, non-finite samples, and level windows closing on the way; with the wider registers of this
    // processor and with the base instructions only.
    void feedMatchesPlainComputation_data()
    {
        QTest::addColumn<bool>("baseOnly");
        QTest::newRow("this processor") << false;
        QTest::newRow("base instructions") << true;
    }
    void feedMatchesPlainComputation()
    {
        QFETCH(bool, baseOnly);
        lumora::feed::useBaseInstructionsOnly(baseOnly);
        const auto restore = qScopeGuard([] { lumora::feed::useBaseInstructionsOnly(false); });
        lumora::AudioFeed e;
        PlainFeed plain(e.taps());
        std::mt19937 random(11);
        std::vector<qint16> got;
        for (int round = 0; round < 400; ++round) {
            const std::array<size_t, 8> lengths = {0, 1, 2, 3, 31, 64, 960, 4797};
            const size_t floats = round % 3 == 0 ? lengths[size_t(round / 3) % lengths.size()] * 2 + size_t(round % 2)
                                                 : std::uniform_int_distribution<size_t>(0, 5000)(random);
            const float scale = std::array<float, 5>{0.0f, 0.002f, 0.1f, 0.6f, 1.6f}[size_t(round) % 5];
            std::normal_distribution<float> noise(0.0f, scale);
            lumora::AudioBlock block;
            block.samples.resize(floats);
            for (float& v : block.samples)
                v = noise(random);
            if (round % 7 == 0 && floats > 4) {
                block.samples[1] = std::numeric_limits<float>::quiet_NaN();
                block.samples[floats - 2] = std::numeric_limits<float>::infinity();
                block.samples[floats / 2] = -0.0f;
            }
            nowMs += std::uniform_int_distribution<int>(0, 400)(random);
            e.push(block, nowMs);
            plain.feed(block.samples, nowMs);
            const std::vector<qint16> pcm = e.takePending(); // never a chunk: the PCM is compared whole below
            got.insert(got.end(), pcm.begin(), pcm.end());
            const lumora::AudioFeed::State& state = e.state();
            QCOMPARE(state.ringPos, plain.ringPos);
            QCOMPARE(state.phase, plain.phase);
            QCOMPARE(bits(state.gain), bits(plain.gain));
            QCOMPARE(bits(state.envelope), bits(plain.envelope));
            QCOMPARE(bits(state.sumSquares), bits(plain.sumSquares));
            QCOMPARE(bits(state.windowPeak), bits(plain.windowPeak));
            QCOMPARE(state.sampleCount, plain.sampleCount);
            QCOMPARE(state.clipCount, plain.clipCount);
            QCOMPARE(state.windowStartMs, plain.windowStartMs);
        }
        for (size_t i = 0; i < 64; ++i)
            QCOMPARE(bits(e.state().ring[i]), bits(plain.ring[i]));
        QVERIFY(plain.windowsClosed > 20);
        QCOMPARE(got.size(), plain.pcm.size());
        QVERIFY(got == plain.pcm);
    }

    // The Append message is written directly; it must be what the JSON writer makes of the object, for
    // every remainder of the Base64 groups and for the extreme sample values.
    void appendMessage_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("baseOnly");
        for (const bool baseOnly : {false, true})
            for (const int n : {0, 1, 2, 3, 2400, 2401, 2402})
                QTest::addRow("%d%s", n, baseOnly ? " base" : "") << n << baseOnly;
    }
    void appendMessage()
    {
        QFETCH(int, samples);
        QFETCH(bool, baseOnly);
        lumora::feed::useBaseInstructionsOnly(baseOnly);
        const auto restore = qScopeGuard([] { lumora::feed::useBaseInstructionsOnly(false); });
        std::mt19937 random{quint32(samples)};
        std::vector<qint16> pcm(static_cast<size_t>(samples));
        for (qint16& v : pcm)
            v = qint16(std::uniform_int_distribution<int>(-32768, 32767)(random));
        if (samples >= 2) {
            pcm[0] = -32768;
            pcm[1] = 32767;
        }
        QByteArray bytes;
        for (const qint16 v : pcm) {
            bytes.append(char(quint16(v) & 0xFF));
            bytes.append(char(quint16(v) >> 8));
        }
        QCOMPARE(LiveEngine::appendMessage(pcm),
                 compact({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                          {QStringLiteral("audio"), QString::fromLatin1(bytes.toBase64())}}));
    }

    void chunking()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run();
        e.feed(silence(4798)); // 2399 output samples stay
        QCOMPARE(e.audio()->pending().size(), size_t(2399));
        QVERIFY(e.audio()->activity().chunks().empty());
        e.feed(silence(2)); // the 2400th: all leave as one chunk of 100 ms
        QVERIFY(e.audio()->pending().empty());
        QCOMPARE(e.audio()->activity().chunks().size(), size_t(1));
        QCOMPARE(e.audio()->millisecondsSinceCommit(), 100);
        QCOMPARE(e.audio()->millisecondsOfSilence(), 100);
    }

    void automaticGainStaysInRange()
    {
        lumora::AudioFeed e;
        for (int i = 0; i < 600; ++i) { // a minute of silence in 100 ms blocks
            e.push(silence(4800), nowMs);
            e.takePending();
            QVERIFY(e.state().gain >= 1.0 && e.state().gain <= 6.0);
        }
        QVERIFY(e.state().gain > 1.5);
        for (int i = 0; i < 50; ++i) {
            e.push(tone(440, 1.0, 4800, i * 4800), nowMs);
            e.takePending();
            QVERIFY(e.state().gain >= 1.0 && e.state().gain <= 6.0);
        }
    }

    // One-second windows: silent, clipping and low signals, and the return to normal.
    void levelLabels()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run();
        const auto second = [&](const lumora::AudioBlock& block) {
            e.feed(block);
            nowMs += 1000;
        };
        // The first block opens the window; each later block closes the previous second.
        second(silence(4800));
        second(silence(4800));
        second(silence(4800));
        QCOMPARE(rig.seen.level, QStringList());
        second(silence(4800)); // closes the third silent window
        QCOMPARE(rig.seen.level, QStringList{u("sin señal")});
        QCOMPARE(rig.seen.log, QStringList{u("Nivel de audio: sin señal")});
        second(tone(440, 0.3, 4800));
        second(tone(440, 0.3, 4800));
        QCOMPARE(rig.seen.level.last(), QString()); // back to normal: one empty label, no log line
        QCOMPARE(rig.seen.log.size(), 1);
        second(tone(440, 1.0, 4800));
        second(tone(440, 1.0, 4800));
        second(tone(440, 1.0, 4800));
        QCOMPARE(rig.seen.level.last(), u("saturado"));
        rig.seen.level.clear();
        for (int i = 0; i < 9; ++i)
            second(tone(440, 0.003, 4800));
        QVERIFY(rig.seen.level.contains(u("bajo")));
    }

    // A party may end or restart the run from its subscription: it is told once the engine's work is done,
    // so a sentence of the run before never goes into the new one, and every party still hears the event.
    void partiesMayRestartTheRun_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("heard") << u("heard");
        QTest::newRow("accepted") << u("accepted");
        QTest::newRow("level") << u("level");
    }
    void partiesMayRestartTheRun()
    {
        QFETCH(QString, event);
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run();
        rig.requestsWait();
        int restarts = 0;
        const auto restart = [&] {
            LiveEngine::Options fresh;
            fresh.apiKey = QStringLiteral("k");
            if (restarts++ == 0)
                e.start(fresh);
        };
        QStringList after; // a party that subscribed after the one restarting
        e.heard.subscribe([&](const QString& text) {
            if (event == u("heard"))
                restart();
            after << text;
        });
        e.accepted.subscribe([&](const lumora::HeardSentence& sentence) {
            if (event == u("accepted"))
                restart();
            after << QString::number(sentence.sentence);
        });
        e.level.subscribe([&](lumora::AudioLevel) {
            if (event == u("level"))
                restart();
            after << u("level");
        });
        if (event == u("level"))
            for (int i = 0; i < 4; ++i, nowMs += 1000)
                e.feed(silence(4800));
        else
            e.onSegment(u("Dios es bueno con todos nosotros."));
        QCOMPARE(restarts, 1);
        QVERIFY(e.isRunning());
        QCOMPARE(e.sentencesAccepted(), 0); // the new run starts clean
        const QStringList told =
            event == u("level") ? QStringList{u("level")} : QStringList{u("Dios es bueno con todos nosotros."), u("0")};
        QCOMPARE(after, told);
    }

    // Commits only in continuous mode, after 30 s of audio and a pause over 499 ms.
    void commits_data()
    {
        QTest::addColumn<bool>("turn");
        QTest::newRow("continuous") << false;
        QTest::newRow("turn") << true;
    }
    void commits()
    {
        QFETCH(bool, turn);
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run();
        if (turn)
            rig.turnMode();
        rig.sessionConfirmed(); // sends are dropped (not open) but the commit bookkeeping runs
        for (int i = 0; i < 350; ++i)
            e.feed(tone(440, 0.5, 4800, i * 4800));
        QCOMPARE(e.audio()->millisecondsSinceCommit(), 35000);
        for (int i = 0; i < 6; ++i)
            e.feed(silence(4800));
        // Continuous: the fifth silent chunk brings the pause to 500 ms and commits; the sixth counts anew.
        QCOMPARE(e.audio()->millisecondsSinceCommit(), turn ? 35600 : 100);
    }

    void fourHourLimit()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        nowMs -= 14'400'000;
        rig.run();
        nowMs += 14'400'000;
        e.feed(silence(480));
        QVERIFY(e.isRunning());
        nowMs += 1;
        e.feed(silence(480));
        QVERIFY(!e.isRunning());
        QCOMPARE(rig.seen.status, QList<StatusReport>{{Status::LongestRunReached}});
    }

    // A reply's deadline goes with the reply: ten languages' requests, a sentence every moment, must not
    // leave a timer each running on for its whole deadline.
    void deadlineGoesWithTheReply()
    {
        QNetworkAccessManager net;
        const qsizetype before = QAbstractEventDispatcher::instance()->children().size();
        QNetworkReply* reply = net.get(QNetworkRequest(QUrl(u("data:,amen"))));
        lumora::limitReply(reply, 12000);
        QTRY_VERIFY(reply->isFinished());
        delete reply;
        QCOMPARE(QAbstractEventDispatcher::instance()->children().size(), before);
    }

    void startNeedsAKey()
    {
        Rig rig;
        rig.run();
        QVERIFY(rig.engine.isRunning());
        try {
            LiveEngine::Options options;
            options.apiKey = QStringLiteral("   ");
            rig.engine.start(options);
            QFAIL("no error");
        } catch (const LiveEngine::StartError& error) {
            QCOMPARE(error.kind, LiveEngine::StartError::Kind::NoKey);
        }
        QVERIFY(!rig.engine.isRunning()); // the run before was ended
        QVERIFY(rig.engine.translation() == nullptr);
        QVERIFY(rig.seen.status.isEmpty());
        rig.engine.stop(); // stopping a stopped engine reports nothing
        QVERIFY(rig.seen.status.isEmpty() && rig.seen.log.isEmpty());
    }

    void noiseAndRepeats()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        LiveEngine::Options options;
        options.glossary = u("antes: Usías = Uzías");
        rig.run(options);
        rig.requestsWait();
        e.onSegment(u("¡Gracias por ver!"));
        QCOMPARE(rig.seen.log.last(), u("Descartado (ruido): ¡Gracias por ver!"));
        e.onSegment(u("¡Gloria a Dios!"));
        nowMs += 2000;
        e.onSegment(u("gloria a dios"));
        QCOMPARE(rig.seen.log.last(), u("Descartado (repetido): gloria a dios"));
        nowMs += 3500;
        e.onSegment(u("Gloria a Dios."));
        QCOMPARE(rig.seen.heard, (QStringList{u("¡Gloria a Dios!"), u("Gloria a Dios.")}));
        e.onSegment(u("Usías dijo"));
        QCOMPARE(rig.seen.heard.last(), u("Uzías dijo"));
        QCOMPARE(e.translation()->sourceOf(2), u("Uzías dijo"));
        QVERIFY(e.translation()->inputFor(2).endsWith(u("NEW sentence: Uzías dijo")));
        QCOMPARE(e.sentencesAccepted(), 3);
        QCOMPARE(e.translation()->waiting(), (std::vector<int>{0, 1, 2}));
    }

    void shedding()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run();
        rig.requestsWait();
        for (int i = 0; i < 7; ++i) {
            e.onSegment(u("Frase número %1 de la prueba.").arg(i));
            nowMs += 3001;
        }
        QCOMPARE(rig.seen.status, (QList<StatusReport>{{Status::TranslationBehind, u("English")}}));
        QCOMPARE(e.translation()->waiting(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
        QVERIFY(!e.translation()->isUnreleased(0));
    }

    void translationTexts()
    {
        const auto queue = [](const QString& instructions, const QString& glossary) {
            lumora::TranslationQueue::Settings settings;
            settings.instructions = instructions;
            settings.terms = lumora::Glossary::parse(glossary).terms;
            return settings;
        };
        QueueRig plain(queue({}, {}));
        lumora::TranslationQueue& e = *plain.queue;
        e.add(0, u("Dios es fiel."), 0);
        QCOMPARE(e.inputFor(0), u("NEW sentence: Dios es fiel."));
        QCOMPARE(e.instructionsFor(0),
                 u("You are the live interpreter of a Christian church service, writing subtitles for the screens in "
                   "the hall. Translate the NEW sentence into natural, fluent English as a skilled human interpreter "
                   "would: meaning over literal words; keep Bible book names, references and personal names; "
                   "'hermanos' means 'brothers and sisters'. Use the previous sentences only to understand the "
                   "context; do not translate them again. Translate only what is said: never add, complete or guess. "
                   "Output ONLY the translation."));
        QVERIFY(!QueueRig(queue(u("   "), {})).queue->instructionsFor(0).contains(u("Additional")));
        QVERIFY(QueueRig(queue(u("  usa «tú» "), u("Velora\nPastor Benildo")))
                    .queue->instructionsFor(0)
                    .contains(u("'brothers and sisters'. Glossary (keep these names and terms exactly as written): "
                                "Velora; Pastor Benildo. Additional instructions from the church: usa «tú» Use the "
                                "previous")));

        // The example of a seventh sentence: two shown, one still being translated.
        QueueRig seventh;
        lumora::TranslationQueue& q = *seventh.queue;
        q.add(0, u("Dios es fiel."), 0);
        q.add(1, u("Abran sus Biblias en Juan 3."), 0);
        q.received(0, u("God is faithful."));
        q.received(1, u("Open your Bibles to John 3."));
        q.add(2, u("Porque de tal manera amó Dios al mundo,"), 0);
        q.add(3, u("que ha dado a su Hijo unigénito."), 0);
        QCOMPARE(q.inputFor(3), u("Previous sentences (already shown):\n"
                                  "- Dios es fiel. => God is faithful.\n"
                                  "- Abran sus Biblias en Juan 3. => Open your Bibles to John 3.\n"
                                  "Earlier sentences still being translated: Porque de tal manera amó Dios al mundo,\n"
                                  "NEW sentence: que ha dado a su Hijo unigénito."));

        // Only the last three shown and the last two in progress.
        QueueRig later;
        lumora::TranslationQueue& r = *later.queue;
        const QList<QPair<QString, QString>> pairs = {
            {u("Uno."), u("One.")},
            {u("Dios es fiel."), u("God is faithful.")},
            {u("Abran sus Biblias en Juan 3."), u("Open your Bibles to John 3.")},
            {u("Amén."), u("Amen.")}};
        for (int k = 0; k < pairs.size(); ++k) {
            r.add(k, pairs.at(k).first, 0);
            r.received(k, pairs.at(k).second);
        }
        r.add(4, u("Ya."), 0);
        r.add(5, u("Porque de tal manera amó Dios al mundo,"), 0);
        r.add(6, u("que ha dado a su Hijo unigénito."), 0);
        r.add(7, u("después"), 0);
        QCOMPARE(r.inputFor(6), u("Previous sentences (already shown):\n"
                                  "- Dios es fiel. => God is faithful.\n"
                                  "- Abran sus Biblias en Juan 3. => Open your Bibles to John 3.\n"
                                  "- Amén. => Amen.\n"
                                  "Earlier sentences still being translated: Ya. Porque de tal manera amó Dios al "
                                  "mundo,\n"
                                  "NEW sentence: que ha dado a su Hijo unigénito."));
    }

    // A second language's requests have the first's form: the instructions name it, and its context is its
    // own translations.
    void secondLanguageTexts()
    {
        lumora::ServiceRequests net;
        lumora::RequestSlots slots{100};
        lumora::TranslationQueue::Settings settings;
        settings.endpoint = nowhere();
        settings.target = u("English");
        settings.terms = {u("Velora")};
        lumora::TranslationQueue english(settings, net, slots);
        settings.target = u("Portuguese");
        lumora::TranslationQueue portuguese(settings, net, slots);
        for (lumora::TranslationQueue* q : {&english, &portuguese}) {
            q->add(0, u("Dios es fiel."), 0);
            q->add(1, u("Amén."), 0);
        }
        english.received(0, u("God is faithful."));
        portuguese.received(0, u("Deus é fiel."));
        QCOMPARE(portuguese.instructionsFor(1),
                 english.instructionsFor(1).replace(u("fluent English as"), u("fluent Portuguese as")));
        QCOMPARE(portuguese.inputFor(1), u("Previous sentences (already shown):\n"
                                           "- Dios es fiel. => Deus é fiel.\n"
                                           "NEW sentence: Amén."));
        QVERIFY(english.inputFor(1).contains(u("=> God is faithful.")));
    }

    // The original language: every sentence released as heard, in order, with no request.
    void originalLanguage()
    {
        lumora::ServiceRequests net;
        lumora::RequestSlots slots{0}; // no request could leave
        lumora::TranslationQueue::Settings settings;
        settings.target = lumora::originalLanguage();
        settings.original = true;
        settings.after = {{u("Uzías"), u("Uzías (rey)")}};
        lumora::TranslationQueue original(settings, net, slots);
        QList<lumora::Caption> released;
        original.caption = [&](const lumora::Caption& c) { released.append(c); };
        original.add(0, u("Uzías dijo."), nowMs - 2000);
        original.add(1, u("Amén."), 0);
        QCOMPARE(released.size(), 2);
        QCOMPARE(released.at(0).text, u("Uzías (rey) dijo."));
        QCOMPARE(released.at(0).language, u("Original"));
        QCOMPARE(released.at(0).delay, 2.0);
        QCOMPARE(released.at(1).sentence, 1);
        QVERIFY(original.idle());
        QCOMPARE(original.inFlight(), 0);
    }

    void orderedRelease()
    {
        QueueRig rig;
        lumora::TranslationQueue& e = *rig.queue;
        for (int k = 0; k < 3; ++k)
            e.add(k, u("fuente %1").arg(k), nowMs - 1500);
        e.received(1, u("one"));
        QVERIFY(rig.seen.captions.isEmpty());
        e.received(0, u(" zero "));
        QCOMPARE(rig.seen.captions.size(), 2);
        QCOMPARE(rig.seen.captions.at(0).first, u("zero"));
        QCOMPARE(rig.seen.captions.at(0).second, 1.5);
        QCOMPARE(rig.seen.captions.at(1).first, u("one"));
        e.received(2, QString()); // an error: passed over silently
        QCOMPARE(rig.seen.skips, (QList<QPair<int, SkipReason>>{{2, SkipReason::Failed}}));
        e.add(3, u("fuente 3"), nowMs + 5000); // a speech end in the future never gives a negative delay
        e.received(3, u("three"));
        QCOMPARE(rig.seen.captions.size(), 3);
        QCOMPARE(rig.seen.captions.at(2).second, 0.0);
        QCOMPARE(e.nextToRelease(), 4);
        QCOMPARE(e.context().size(), 3);
    }

    // The operator corrects the original of a sentence this language has not released yet: it is asked once,
    // from the corrected text, in its place in the order.
    void correctedBeforeRelease()
    {
        QueueRig rig;
        rig.slots.setCap(0); // nothing leaves: everything waits
        lumora::TranslationQueue& e = *rig.queue;
        e.add(0, u("Cantamos Hosea."), nowMs);
        e.add(1, u("Amén."), nowMs);
        e.translateAgain(0, u("Cantamos Hosanna."));
        QCOMPARE(e.waiting(), (std::vector<int>{0, 1}));
        QCOMPARE(e.sourceOf(0), u("Cantamos Hosanna."));
        QVERIFY(e.inputFor(0).endsWith(u("NEW sentence: Cantamos Hosanna.")));
        QVERIFY(!e.inputFor(1).contains(u("Hosea")));
        e.received(0, u("We sing Hosanna."));
        QCOMPARE(rig.seen.captions.at(0).first, u("We sing Hosanna."));
    }

    void slowSkip()
    {
        QueueRig rig;
        lumora::TranslationQueue& e = *rig.queue;
        e.add(0, u("lenta"), nowMs - 9500);
        e.release(); // nothing later is ready: nothing is skipped
        QCOMPARE(e.nextToRelease(), 0);
        e.add(1, u("rápida"), nowMs - 1000);
        e.received(1, u("fast"));
        QCOMPARE(rig.seen.log, QStringList{u("Frase lenta omitida: lenta")});
        QCOMPARE(rig.seen.skips, (QList<QPair<int, SkipReason>>{{0, SkipReason::Slow}}));
        QCOMPARE(rig.seen.captions.size(), 1);
        QCOMPARE(rig.seen.captions.at(0).first, u("fast"));
        QCOMPARE(e.nextToRelease(), 2);
    }

    // A sentence passed over while it still waited is neither sent nor shed later, and leaves nothing that
    // would pass over the next one.
    void passedOverWhileWaiting()
    {
        QueueRig rig;
        rig.slots.setCap(0); // nothing leaves: everything waits
        lumora::TranslationQueue& e = *rig.queue;
        e.add(0, u("lenta"), nowMs - 9500);
        e.add(1, u("rápida"), nowMs - 1000);
        e.received(1, u("fast")); // 0 is too slow: passed over, 1 shown
        QCOMPARE(e.nextToRelease(), 2);
        QCOMPARE(e.skipped(), 1);
        for (int k = 2; k < 9; ++k)
            e.add(k, u("s%1").arg(k), nowMs);
        QCOMPARE(e.waiting(), (std::vector<int>{3, 4, 5, 6, 7, 8})); // 2 shed from the backlog
        QCOMPARE(rig.seen.status, (QList<StatusReport>{{Status::TranslationBehind, u("English")}}));
        QCOMPARE(rig.seen.skips, (QList<QPair<int, SkipReason>>{{0, SkipReason::Slow}, {2, SkipReason::Shed}}));
        nowMs += 9500;
        e.release(); // nothing later is ready: 3 waits, however long
        QCOMPARE(e.nextToRelease(), 3);
        QCOMPARE(e.skipped(), 2);
    }

    void contextKeepsSix()
    {
        QueueRig rig;
        lumora::TranslationQueue& e = *rig.queue;
        for (int k = 0; k < 10; ++k) {
            e.add(k, u("s%1").arg(k), 0);
            e.received(k, u("t%1").arg(k));
        }
        QCOMPARE(e.context().size(), 6);
        QCOMPARE(e.context().first().first, u("s4"));
        QCOMPARE(e.context().last().second, u("t9"));
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "TestEngine.moc"
