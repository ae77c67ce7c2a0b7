#include "engine/FeedKernels.h"
#include "engine/LiveEngine.h"
#include "engine/WebSocket.h"
#include "platform/Clock.h"
#include "tests/PlainFeed.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

using lumora::ws::ServerFrame;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Doubles compared bit for bit (QCOMPARE compares them with a tolerance).
quint64 bits(double value)
{
    return std::bit_cast<quint64>(value);
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// What an engine reported through its callbacks.
struct Recorded {
    QStringList status, heard, preview, level, log;
    QList<QPair<QString, double>> captions;
    QStringList segments;
};

// An engine that runs without a network: its endpoint is a closed local port, its callbacks are recorded.
struct Rig {
    LiveEngine engine;
    Recorded seen;
    explicit Rig(bool captureSegments = false)
    {
        engine.endpoint.host = QStringLiteral("127.0.0.1");
        engine.endpoint.port = 9;
        engine.status = [this](QString s) { seen.status.append(s); };
        engine.heard = [this](QString s) { seen.heard.append(s); };
        engine.preview = [this](QString s) { seen.preview.append(s); };
        engine.level = [this](QString s) { seen.level.append(s); };
        engine.logLine = [this](QString s) { seen.log.append(s); };
        engine.caption = [this](QString s, double d) { seen.captions.append({s, d}); };
        if (captureSegments)
            engine.segmenter.onEmit = [this](const QString& s) { seen.segments.append(s); };
    }
    // Running as if started, without connecting anywhere.
    void run(qint64 now)
    {
        engine.running = true;
        engine.startedMs = now;
    }
};

norva::AudioBlock tone(double hz, double amplitude, int frames, int offset = 0)
{
    norva::AudioBlock block;
    block.samples.resize(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2 * M_PI * hz * (i + offset) / 48000.0));
        block.samples[size_t(2 * i)] = v;
        block.samples[size_t(2 * i + 1)] = v;
    }
    return block;
}

norva::AudioBlock silence(int frames)
{
    norva::AudioBlock block;
    block.samples.assign(size_t(frames) * 2, 0.0f);
    return block;
}

} // namespace

// The engine's parts that need no service: frames, session messages, turn order, audio feed, intake and release.
class TestEngine : public QObject {
    Q_OBJECT

    qint64 nowMs = 1'800'000'000'000;

private Q_SLOTS:
    void initTestCase() { norva::Clock::setForTesting([this] { return nowMs; }); }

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
        LiveEngine engine;
        engine.turnMode = turn;
        engine.options.language = language;
        engine.options.farField = far;
        QTEST(compact(engine.sessionUpdate()), "json");
    }

    // Commits A, B, C; completions C, A, B: nothing at C, A at A, then B and C together.
    void turnOrder()
    {
        Rig rig(true);
        LiveEngine& e = rig.engine;
        e.turnMode = true;
        e.segmenter.setMode(0, QString());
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
        QCOMPARE(rig.seen.segments, QStringList());
        send(done, "A", "primera");
        QCOMPARE(rig.seen.segments, QStringList{u("primera")});
        send(done, "B", "segunda");
        QCOMPARE(rig.seen.segments, (QStringList{u("primera"), u("segunda"), u("tercera")}));

        // A failure is skipped; a completion before its commit waits for the earlier items and is added once.
        send("input_audio_buffer.committed", "D");
        send(done, "F", "sexta");
        send("conversation.item.input_audio_transcription.failed", "D");
        QCOMPARE(rig.seen.segments.size(), 4);
        QCOMPARE(rig.seen.segments.last(), u("sexta"));
        send("input_audio_buffer.committed", "F");
        QCOMPARE(e.itemOrder.count(u("F")), 1);
        send("input_audio_buffer.committed", "G");
        send(done, "G", "séptima");
        QCOMPARE(rig.seen.segments.last(), u("séptima"));
        // Continuous-mode deltas are ignored in turn mode.
        e.handle(R"({"type":"conversation.item.input_audio_transcription.delta","delta":"x"})");
        QCOMPARE(e.segmenter.pending, QString());
    }

    void deltas()
    {
        Rig rig(true);
        LiveEngine& e = rig.engine;
        const auto delta = [&](const char* d) {
            e.handle(compact({{QStringLiteral("type"), u("conversation.item.input_audio_transcription.delta")},
                              {QStringLiteral("delta"), QString::fromUtf8(d)}}));
        };
        delta("   ");
        QCOMPARE(rig.seen.preview, QStringList{QString()}); // whitespace only: nothing appended, preview still
        delta("");
        QCOMPARE(rig.seen.preview.size(), 1); // an empty delta: not even a preview
        delta("Hoy  vamos");
        QCOMPARE(e.segmenter.pending, u("Hoy vamos"));
        QCOMPARE(e.segmenter.lastMs, nowMs);
        QCOMPARE(e.lastPreview, u("Hoy vamos"));
        // Completed transcripts are for turn mode only; junk and arrays are ignored.
        e.handle(R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"no"})");
        e.handle("[1,2]");
        e.handle("no es json");
        e.handle(R"({"type":42})");
        QCOMPARE(e.segmenter.pending, u("Hoy vamos"));
    }

    // A punctuated delta samples the delay from the end of speech; an unpunctuated one does not.
    void latencySamples()
    {
        Rig rig(true);
        LiveEngine& e = rig.engine;
        e.activity = {{nowMs - 1500, true}, {nowMs - 1400, false}, {nowMs - 1300, false}, {nowMs - 1200, false},
                      {nowMs - 1100, false}};
        e.handle(R"({"type":"conversation.item.input_audio_transcription.delta","delta":"sin punto"})");
        QVERIFY(e.latencies.empty());
        e.handle(R"({"type":"conversation.item.input_audio_transcription.delta","delta":" y fin."})");
        QCOMPARE(e.latencies, std::vector<double>{1.4});
    }

    void speechEnd()
    {
        LiveEngine e;
        QCOMPARE(e.speechEndMs(), nowMs - 1000);
        e.latencies = {0.8, 1.2, 2.0};
        QCOMPARE(e.speechEndMs(), nowMs - 1200);
        e.latencies = {2.0, 0.8, 1.2, 1.0};
        QCOMPARE(e.speechEndMs(), nowMs - 1200); // the upper median
        // Speech followed by three silent chunks: the speech ended 100 ms after its chunk.
        e.activity = {{nowMs - 900, true}, {nowMs - 800, false}, {nowMs - 700, false}, {nowMs - 600, false}};
        QCOMPARE(e.speechEndMs(), nowMs - 800);
        // Only two silent chunks after it: no pause yet, the estimate falls back to the delays.
        e.activity = {{nowMs - 900, true}, {nowMs - 800, false}, {nowMs - 700, false}};
        QCOMPARE(e.speechEndMs(), nowMs - 1200);
    }

    void filterTaps()
    {
        LiveEngine e;
        double sum = 0;
        for (double tap : e.taps)
            sum += tap;
        QVERIFY(std::abs(sum - 1.0) < 1e-12);
        for (int n = 0; n < 15; ++n)
            QCOMPARE(e.taps[size_t(n)], e.taps[size_t(30 - n)]); // symmetric
    }

    void monoSamplesAndDecimation()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        e.feed({{0.5f, 0.5f}, 0});
        QCOMPARE(e.ringPos, 1);
        QVERIFY(e.pcm.empty()); // the first output comes with the second mono sample
        e.feed({{0.5f, 0.5f, 0.9f}, 0}); // the trailing unpaired float is ignored
        QCOMPARE(e.ringPos, 2);
        QCOMPARE(e.pcm.size(), size_t(1));
        // The newest sample meets tap 0; the gain has taken its first small step toward its target.
        const double y = e.taps[0] * 0.5 + e.taps[1] * 0.5;
        const double envelope = std::max(std::abs(y), 0.99996 * 0.05);
        const double gain = 1.0 + (std::clamp(0.45 / std::max(0.02, envelope), 1.0, 6.0) - 1.0) * 0.0005;
        QCOMPARE(e.agcGain, gain);
        QCOMPARE(e.pcm[0], qint16(std::clamp(gain * y, -1.0, 1.0) * 32767));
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
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        PlainFeed plain(e.taps);
        std::mt19937 random(11);
        std::vector<qint16> got;
        for (int round = 0; round < 400; ++round) {
            const std::array<size_t, 8> lengths = {0, 1, 2, 3, 31, 64, 960, 4797};
            const size_t floats = round % 3 == 0 ? lengths[size_t(round / 3) % lengths.size()] * 2 + size_t(round % 2)
                                                 : std::uniform_int_distribution<size_t>(0, 5000)(random);
            const float scale = std::array<float, 5>{0.0f, 0.002f, 0.1f, 0.6f, 1.6f}[size_t(round) % 5];
            std::normal_distribution<float> noise(0.0f, scale);
            norva::AudioBlock block;
            block.samples.resize(floats);
            for (float& v : block.samples)
                v = noise(random);
            if (round % 7 == 0 && floats > 4) {
                block.samples[1] = std::numeric_limits<float>::quiet_NaN();
                block.samples[floats - 2] = std::numeric_limits<float>::infinity();
                block.samples[floats / 2] = -0.0f;
            }
            nowMs += std::uniform_int_distribution<int>(0, 400)(random);
            e.feed(block);
            plain.feed(block.samples, nowMs);
            got.insert(got.end(), e.pcm.begin(), e.pcm.end());
            e.pcm.clear(); // never a chunk: the PCM is compared whole below
            QCOMPARE(e.ringPos, plain.ringPos);
            QCOMPARE(e.phase, plain.phase);
            QCOMPARE(bits(e.agcGain), bits(plain.gain));
            QCOMPARE(bits(e.agcEnvelope), bits(plain.envelope));
            QCOMPARE(bits(e.sumSquares), bits(plain.sumSquares));
            QCOMPARE(bits(e.windowPeak), bits(plain.windowPeak));
            QCOMPARE(e.sampleCount, plain.sampleCount);
            QCOMPARE(e.clipCount, plain.clipCount);
            QCOMPARE(e.windowStartMs, plain.windowStartMs);
        }
        for (size_t i = 0; i < 64; ++i)
            QCOMPARE(bits(e.ring[i]), bits(plain.ring[i]));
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
        rig.run(nowMs);
        e.feed(silence(4798)); // 2399 output samples stay
        QCOMPARE(e.pcm.size(), size_t(2399));
        QVERIFY(e.activity.empty());
        e.feed(silence(2)); // the 2400th: all leave as one chunk of 100 ms
        QVERIFY(e.pcm.empty());
        QCOMPARE(e.activity.size(), size_t(1));
        QCOMPARE(e.sinceCommitMs, 100);
        QCOMPARE(e.silenceMs, 100);
    }

    void automaticGainStaysInRange()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        for (int i = 0; i < 600; ++i) { // a minute of silence in 100 ms blocks
            e.feed(silence(4800));
            QVERIFY(e.agcGain >= 1.0 && e.agcGain <= 6.0);
        }
        QVERIFY(e.agcGain > 1.5);
        for (int i = 0; i < 50; ++i) {
            e.feed(tone(440, 1.0, 4800, i * 4800));
            QVERIFY(e.agcGain >= 1.0 && e.agcGain <= 6.0);
        }
    }

    // One-second windows: silent, clipping and low signals, and the return to normal.
    void levelLabels()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        const auto second = [&](const norva::AudioBlock& block) {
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
        rig.run(nowMs);
        e.sessionReady = true; // sends are dropped (not open) but the commit bookkeeping runs
        e.turnMode = turn;
        for (int i = 0; i < 350; ++i)
            e.feed(tone(440, 0.5, 4800, i * 4800));
        QCOMPARE(e.sinceCommitMs, 35000);
        for (int i = 0; i < 6; ++i)
            e.feed(silence(4800));
        // Continuous: the fifth silent chunk brings the pause to 500 ms and commits; the sixth counts anew.
        QCOMPARE(e.sinceCommitMs, turn ? 35600 : 100);
    }

    void fourHourLimit()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs - 14'400'000);
        e.feed(silence(480));
        QVERIFY(e.running);
        e.startedMs -= 1;
        e.feed(silence(480));
        QVERIFY(!e.running);
        QCOMPARE(rig.seen.status, QStringList{u("Traducción pausada tras 4 horas; inicia otra sesión si corresponde.")});
    }

    void startNeedsAKey()
    {
        Rig rig;
        rig.run(nowMs);
        const int generation = rig.engine.generation;
        try {
            LiveEngine::Options options;
            options.apiKey = QStringLiteral("   ");
            rig.engine.start(options);
            QFAIL("no error");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), u("Ingresa tu API key"));
        }
        QVERIFY(!rig.engine.running);
        QCOMPARE(rig.engine.generation, generation + 1);
        QVERIFY(rig.seen.status.isEmpty());
        rig.engine.stop(); // stopping a stopped engine reports nothing
        QVERIFY(rig.seen.status.isEmpty() && rig.seen.log.isEmpty());
    }

    void noiseAndRepeats()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        e.inFlight = 3; // keep requests from being sent
        e.glossary = lumora::Glossary::parse(u("antes: Usías = Uzías"));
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
        QCOMPARE(e.sources.at(2).first, u("Uzías dijo"));
        QVERIFY(e.inputFor(2).endsWith(u("NEW sentence: Uzías dijo")));
        QCOMPARE(e.nextNumber, 3);
        QCOMPARE(std::vector<int>(e.waiting.begin(), e.waiting.end()), (std::vector<int>{0, 1, 2}));
    }

    void shedding()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        e.inFlight = 3;
        for (int i = 0; i < 7; ++i) {
            e.onSegment(u("Frase número %1 de la prueba.").arg(i));
            nowMs += 3001;
        }
        QCOMPARE(rig.seen.status, QStringList{u("Traducción atrasada; se omitió una frase.")});
        QCOMPARE(std::vector<int>(e.waiting.begin(), e.waiting.end()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
        QVERIFY(!e.unreleased.count(0));
    }

    void translationTexts()
    {
        LiveEngine e;
        e.options.target = u("English");
        e.sources[0] = {u("Dios es fiel."), 0};
        QCOMPARE(e.inputFor(0), u("NEW sentence: Dios es fiel."));
        QCOMPARE(e.instructionsFor(0),
                 u("You are the live interpreter of a Christian church service, writing subtitles for the screens in "
                   "the hall. Translate the NEW sentence into natural, fluent English as a skilled human interpreter "
                   "would: meaning over literal words; keep Bible book names, references and personal names; "
                   "'hermanos' means 'brothers and sisters'. Use the previous sentences only to understand the "
                   "context; do not translate them again. Translate only what is said: never add, complete or guess. "
                   "Output ONLY the translation."));
        e.options.instructions = u("   ");
        QVERIFY(!e.instructionsFor(0).contains(u("Additional")));
        e.options.instructions = u("  usa «tú» ");
        e.glossary = lumora::Glossary::parse(u("Velora\nPastor Benildo"));
        QVERIFY(e.instructionsFor(0).contains(
            u("'brothers and sisters'. Glossary (keep these names and terms exactly as written): Velora; Pastor "
              "Benildo. Additional instructions from the church: usa «tú» Use the previous")));

        // The example of a seventh sentence: two shown, one still being translated.
        e.context = {{u("Dios es fiel."), u("God is faithful.")},
                     {u("Abran sus Biblias en Juan 3."), u("Open your Bibles to John 3.")}};
        e.unreleased = {{6, u("Porque de tal manera amó Dios al mundo,")}};
        e.sources[7] = {u("que ha dado a su Hijo unigénito."), 0};
        QCOMPARE(e.inputFor(7), u("Previous sentences (already shown):\n"
                                  "- Dios es fiel. => God is faithful.\n"
                                  "- Abran sus Biblias en Juan 3. => Open your Bibles to John 3.\n"
                                  "Earlier sentences still being translated: Porque de tal manera amó Dios al mundo,\n"
                                  "NEW sentence: que ha dado a su Hijo unigénito."));

        // Only the last three shown and the last two in progress.
        e.context = {{u("Uno."), u("One.")}, {u("Dios es fiel."), u("God is faithful.")},
                     {u("Abran sus Biblias en Juan 3."), u("Open your Bibles to John 3.")},
                     {u("Amén."), u("Amen.")}};
        e.unreleased = {{4, u("Ya.")}, {5, u("Porque de tal manera amó Dios al mundo,")}, {8, u("después")}};
        e.sources[7] = {u("que ha dado a su Hijo unigénito."), 0};
        QCOMPARE(e.inputFor(7), u("Previous sentences (already shown):\n"
                                  "- Dios es fiel. => God is faithful.\n"
                                  "- Abran sus Biblias en Juan 3. => Open your Bibles to John 3.\n"
                                  "- Amén. => Amen.\n"
                                  "Earlier sentences still being translated: Ya. Porque de tal manera amó Dios al "
                                  "mundo,\n"
                                  "NEW sentence: que ha dado a su Hijo unigénito."));
    }

    void orderedRelease()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        for (int k = 0; k < 3; ++k) {
            e.sources[k] = {u("fuente %1").arg(k), nowMs - 1500};
            e.unreleased[k] = e.sources[k].first;
        }
        e.results[1] = u("one");
        e.flushOrder();
        QVERIFY(rig.seen.captions.isEmpty());
        e.results[0] = u(" zero ");
        e.flushOrder();
        QCOMPARE(rig.seen.captions.size(), 2);
        QCOMPARE(rig.seen.captions.at(0).first, u("zero"));
        QCOMPARE(rig.seen.captions.at(0).second, 1.5);
        QCOMPARE(rig.seen.captions.at(1).first, u("one"));
        e.results[2] = QString(); // an error: passed over silently
        e.sources[3] = {u("fuente 3"), nowMs + 5000}; // a speech end in the future never gives a negative delay
        e.results[3] = u("three");
        e.flushOrder();
        QCOMPARE(rig.seen.captions.size(), 3);
        QCOMPARE(rig.seen.captions.at(2).second, 0.0);
        QCOMPARE(e.nextRelease, 4);
        QCOMPARE(e.context.size(), 3);
    }

    void slowSkip()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        e.nextRelease = 3;
        e.sources[3] = {u("lenta"), nowMs - 9500};
        e.unreleased[3] = u("lenta");
        e.flushOrder(); // nothing later is ready: nothing is skipped
        QCOMPARE(e.nextRelease, 3);
        e.sources[4] = {u("rápida"), nowMs - 1000};
        e.results[4] = u("fast");
        e.flushOrder();
        QCOMPARE(rig.seen.log, QStringList{u("Frase lenta omitida: lenta")});
        QCOMPARE(rig.seen.captions.size(), 1);
        QCOMPARE(rig.seen.captions.at(0).first, u("fast"));
        QCOMPARE(e.nextRelease, 5);
    }

    void contextKeepsSix()
    {
        Rig rig;
        LiveEngine& e = rig.engine;
        rig.run(nowMs);
        for (int k = 0; k < 10; ++k) {
            e.sources[k] = {u("s%1").arg(k), 0};
            e.results[k] = u("t%1").arg(k);
        }
        e.flushOrder();
        QCOMPARE(e.context.size(), 6);
        QCOMPARE(e.context.first().first, u("s4"));
        QCOMPARE(e.context.last().second, u("t9"));
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "TestEngine.moc"
