#include "audio/AudioCapture.h"
#include "audio/FileAudio.h"
#include "tests/support/Support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace lumora;
using namespace lumora::test;

using lumora::AudioBlock;
using lumora::AudioState;
using Levels = AudioCapture::Levels;

namespace {

// Polls every 20 ms, as the operator window does, until done() or the time runs out.
bool pollUntil(const std::function<void()>& poll, const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        poll();
        QTest::qWait(20);
    }
    return true;
}

// Sign changes per second of the left channel: twice the frequency of a pure tone.
double frequency(const std::vector<float>& samples)
{
    int crossings = 0;
    for (size_t i = 2; i < samples.size(); i += 2)
        crossings += (samples[i - 2] < 0) != (samples[i] < 0);
    return crossings / 2.0 / (double(samples.size()) / 2.0 / 48000.0);
}

GstDevice* findSource(const QString& name)
{
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    gst_device_monitor_start(monitor);
    GstDevice* found = nullptr;
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* d = devices; d; d = d->next) {
        gchar* display = gst_device_get_display_name(GST_DEVICE(d->data));
        if (!found && QString::fromUtf8(display) == name)
            found = GST_DEVICE(gst_object_ref(d->data));
        g_free(display);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return found;
}

// GStreamer's leaks tracer, watching GstSample objects (installed before gst_init): how many were made
// and how many freed since the previous look.
struct SampleCensus {
    int made = 0;
    int freed = 0;

    static GstTracer* tracer()
    {
        for (GList* t = gst_tracing_get_active_tracers(); t; t = t->next)
            if (g_strcmp0(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer") == 0)
                return GST_TRACER(t->data);
        return nullptr;
    }
    static void start() { g_signal_emit_by_name(tracer(), "activity-start-tracking"); }
    static SampleCensus take()
    {
        GstStructure* checkpoint = nullptr;
        g_signal_emit_by_name(tracer(), "activity-get-checkpoint", &checkpoint);
        const auto samples = [&](const char* field) {
            const GValue* list = gst_structure_get_value(checkpoint, field);
            int n = 0;
            for (guint i = 0; i < gst_value_list_get_size(list); ++i) {
                const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
                n += g_strcmp0(gst_structure_get_string(entry, "type-name"), "GstSample") == 0;
            }
            return n;
        };
        const SampleCensus census{samples("objects-created-list"), samples("objects-removed-list")};
        gst_structure_free(checkpoint);
        return census;
    }
};

} // namespace

// A device that cannot make an element, as a driver that vanished would.
struct BrokenDevice {
    GstDevice parent;
};
struct BrokenDeviceClass {
    GstDeviceClass parent;
};
G_DEFINE_TYPE(BrokenDevice, broken_device, GST_TYPE_DEVICE)
static void broken_device_class_init(BrokenDeviceClass*) {}
static void broken_device_init(BrokenDevice*) {}

// Device capture and the rehearsal file source on real GStreamer pipelines.
class TestAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("GST_TRACERS", "leaks(GstSample)");
        gst_init(nullptr, nullptr);
        QVERIFY(SampleCensus::tracer());
    }

    // Every sample pulled from a pipeline is released inside the poll that pulled it: the sink then
    // reuses one sample object, so however long it runs, only that one stays alive, and none once the
    // source is gone.
    void samplesAreReleased()
    {
        SampleCensus::start();
        size_t blocks = 0;
        {
            AudioCapture capture(nullptr);
            capture.onBlock = [&](const AudioBlock&) { ++blocks; };
            QVERIFY(pollUntil([&] { capture.poll(AudioState{}); }, [&] { return blocks >= 100; }, 10000));
            const SampleCensus running = SampleCensus::take();
            QVERIFY2(running.made - running.freed <= 1, qPrintable(QString::number(running.made)));
        }
        size_t fileBlocks = 0;
        {
            FileAudio source(fixture("tone-2s.wav"));
            source.onBlock = [&](const AudioBlock&) { ++fileBlocks; };
            gst_element_set_state(source.pipeline(), GST_STATE_PLAYING);
            QVERIFY(pollUntil([&] { source.poll(); }, [&] { return source.ended(); }, 10000));
        }
        QVERIFY(fileBlocks > 40);
        const SampleCensus after = SampleCensus::take();
        QVERIFY2(after.freed >= after.made,
                 qPrintable(QStringLiteral("%1 made, %2 freed").arg(after.made).arg(after.freed)));
    }

    void processBlock_data()
    {
        QTest::addColumn<std::vector<float>>("in");
        QTest::addColumn<double>("gain");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("error");
        QTest::addColumn<std::vector<float>>("out");
        QTest::addColumn<bool>("inClipped");
        QTest::addColumn<bool>("outClipped");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        using V = std::vector<float>;
        QTest::newRow("gain 2.0 accepted")
            << V{0.25f, -0.25f} << 2.0 << false << QString() << V{0.5f, -0.5f} << false << false;
        QTest::newRow("gain above 2.0") << V{0.1f, 0.1f} << std::nextafter(2.0, 3.0) << false << "Ganancia invalida"
                                        << V{} << false << false;
        QTest::newRow("negative gain") << V{0.1f, 0.1f} << -0.5 << false << "Ganancia invalida" << V{} << false
                                       << false;
        QTest::newRow("NaN gain") << V{0.1f, 0.1f} << double(nan) << false << "Ganancia invalida" << V{} << false
                                  << false;
        QTest::newRow("infinite gain") << V{0.1f, 0.1f} << double(inf) << false << "Ganancia invalida" << V{} << false
                                       << false;
        QTest::newRow("odd count") << V{0.1f, 0.1f, 0.1f} << 1.0 << false << "Bloque de audio incompleto" << V{}
                                   << false << false;
        QTest::newRow("full scale clips")
            << V{1.0f, -1.0f} << 1.0 << false << QString() << V{1.0f, -1.0f} << true << true;
        QTest::newRow("gain 1.5 on 0.8") << V{0.8f, 0.0f} << 1.5 << false << QString() << V{1.0f, 0.0f} << false
                                         << true;
        QTest::newRow("NaN and inf become silence")
            << V{nan, inf, -inf, 0.5f} << 1.0 << false << QString() << V{0.0f, 0.0f, 0.0f, 0.5f} << false << false;
        QTest::newRow("muted") << V{0.5f, -1.0f} << 1.0 << true << QString() << V{0.0f, 0.0f} << true << false;
    }
    void processBlock()
    {
        QFETCH(std::vector<float>, in);
        QFETCH(double, gain);
        QFETCH(bool, muted);
        QFETCH(QString, error);
        Levels input;
        Levels output;
        try {
            const AudioBlock block = AudioCapture::processBlock(in, 77, AudioState{muted, gain}, input, output);
            QVERIFY2(error.isEmpty(), "expected an error");
            QTEST(block.samples, "out");
            QCOMPARE(block.pts, quint64(77));
            QTEST(input.clipped, "inClipped");
            QTEST(output.clipped, "outClipped");
            for (int c = 0; c < 2; ++c) {
                QVERIFY(std::isfinite(input.rms[c]) && std::isfinite(output.rms[c]));
                if (muted)
                    QCOMPARE(output.peak[c] + output.rms[c], 0.0);
            }
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void levelsPerChannel()
    {
        Levels input;
        Levels output;
        // Left: 0.6 and 0.8; right: -0.3 and 0.4; gain 2 clamps the left.
        AudioCapture::processBlock({0.6f, -0.3f, 0.8f, 0.4f}, 0, AudioState{false, 2.0}, input, output);
        QCOMPARE(float(input.peak[0]), 0.8f);
        QCOMPARE(float(input.peak[1]), 0.4f);
        QCOMPARE(float(input.rms[0]), float(std::sqrt((0.36 + 0.64) / 2)));
        QCOMPARE(float(input.rms[1]), float(std::sqrt((0.09 + 0.16) / 2)));
        QVERIFY(!input.clipped);
        QCOMPARE(output.peak[0], 1.0);
        QCOMPARE(float(output.rms[0]), 1.0f);
        QCOMPARE(float(output.peak[1]), 0.8f);
        QVERIFY(output.clipped);
    }

    void testToneDeliversBlocks()
    {
        AudioCapture capture(nullptr);
        QVERIFY(capture.isRunning());
        size_t samples = 0;
        double peak = 0;
        capture.onBlock = [&](const AudioBlock& block) {
            samples += block.samples.size();
            for (float x : block.samples)
                peak = std::max(peak, double(std::abs(x)));
        };
        QVERIFY(pollUntil([&] { capture.poll(AudioState{}); }, [&] { return samples >= 48000; }, 5000));
        QVERIFY(capture.endReason().isEmpty());
        QVERIFY(peak > 0.2 && peak < 0.3); // the tone plays at volume 0.25
        QVERIFY(capture.input().peak[0] > 0.2);
    }

    // Time is simulated by moving the last delivery back; the paused source delivers nothing meanwhile.
    void silenceStopsTheCapture()
    {
        AudioCapture capture(nullptr);
        int blocks = 0;
        capture.onBlock = [&](const AudioBlock&) { ++blocks; };
        QVERIFY(pollUntil([&] { capture.poll(AudioState{}); }, [&] { return blocks > 0; }, 5000));
        gst_element_set_state(capture.pipeline(), GST_STATE_PAUSED);
        QTest::qWait(100);
        for (int i = 0; i < 3; ++i)
            capture.poll(AudioState{}); // drain what was queued
        QVERIFY(capture.input().peak[0] > 0);

        capture.pretendLastBufferAt(g_get_monotonic_time() - 2'100'000);
        capture.poll(AudioState{});
        QVERIFY(capture.isRunning());
        QCOMPARE(capture.input().peak[0], 0.0);

        capture.pretendLastBufferAt(g_get_monotonic_time() - 5'100'000);
        capture.poll(AudioState{});
        QVERIFY(!capture.isRunning());
        QCOMPARE(capture.endReason(), QByteArray("Sin buffers de audio durante 5 segundos"));
        QVERIFY(!capture.holdsPipeline());
        capture.poll(AudioState{}); // a stopped capture stays as it is
        QCOMPARE(capture.endReason(), QByteArray("Sin buffers de audio durante 5 segundos"));
    }

    void endOfStreamWinsOverWaitingAudio()
    {
        AudioCapture capture(nullptr);
        int blocks = 0;
        capture.onBlock = [&](const AudioBlock&) { ++blocks; };
        QTest::qWait(200); // let buffers wait in the sink
        gst_element_post_message(capture.pipeline(), gst_message_new_eos(GST_OBJECT(capture.pipeline())));
        capture.poll(AudioState{});
        QCOMPARE(blocks, 0);
        QCOMPARE(capture.endReason(), QByteArray("La entrada de audio termino"));

        AudioCapture failing(nullptr);
        GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "Dispositivo desconectado");
        gst_element_post_message(failing.pipeline(),
                                 gst_message_new_error(GST_OBJECT(failing.pipeline()), error, "debug"));
        g_error_free(error);
        failing.poll(AudioState{});
        QCOMPARE(failing.endReason(), QByteArray("Dispositivo desconectado"));
        QVERIFY(!failing.isRunning());
    }

    void missingElementFails()
    {
        // A device whose element cannot be created: the base device type makes none.
        GstDevice* device = GST_DEVICE(
            g_object_new(broken_device_get_type(), "display-name", "roto", "device-class", "Audio/Source", nullptr));
        try {
            AudioCapture capture(device);
            QFAIL("a device without an element was accepted");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8("Faltan componentes de captura de audio"));
        }
        gst_object_unref(device);
    }

    // A real PulseAudio source, started by the test harness, fed with speech through its pipe.
    void realDeviceCapturesSpeech()
    {
        const QString fifo = qEnvironmentVariable("LUMORA_TEST_MIC_FIFO");
        if (fifo.isEmpty())
            QSKIP("needs the PulseAudio server of tests/harness");
        GstDevice* device = findSource(qEnvironmentVariable("LUMORA_TEST_MIC_NAME"));
        QVERIFY2(device, "the device monitor did not list the test microphone");
        AudioCapture capture(device);
        gst_object_unref(device);
        QVERIFY(capture.isRunning());

        QFile speech(fixture("speech-48k.raw"));
        QVERIFY(speech.open(QIODevice::ReadOnly));
        const QByteArray pcm = speech.readAll();
        std::atomic<bool> stop = false;
        std::thread player([&] { playIntoMicrophone(fifo, pcm, stop); });
        double loudest = 0;
        int blocks = 0;
        capture.onBlock = [&](const AudioBlock&) { ++blocks; };
        const bool heard = pollUntil(
            [&] {
                capture.poll(AudioState{});
                loudest = std::max(loudest, std::max(capture.input().peak[0], capture.input().peak[1]));
            },
            [&] { return loudest > 0.05 && blocks > 20; }, 8000);
        stop = true;
        player.join();
        QVERIFY2(heard, qPrintable(QStringLiteral("blocks %1, loudest %2, error %3")
                                       .arg(blocks)
                                       .arg(loudest)
                                       .arg(QString::fromUtf8(capture.endReason()))));
        QVERIFY(capture.isRunning());
    }

    // Only the sound of a video reaches the blocks; with two tracks, the first.
    void fileStreams_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("hz");
        QTest::newRow("video with a sound track") << fixture("video.webm") << 440.0;
        QTest::newRow("two sound tracks") << fixture("two-tracks.mkv") << 440.0;
        QTest::newRow("tone") << fixture("tone-2s.wav") << 1000.0;
    }
    void fileStreams()
    {
        QFETCH(QString, file);
        QFETCH(double, hz);
        FileAudio source(file);
        std::vector<float> all;
        source.onBlock = [&](const AudioBlock& block) {
            QCOMPARE(block.pts, quint64(0));
            all.insert(all.end(), block.samples.begin(), block.samples.end());
        };
        gst_element_set_state(source.pipeline(), GST_STATE_PLAYING);
        QVERIFY(pollUntil([&] { source.poll(); }, [&] { return source.ended(); }, 10000));
        QVERIFY2(source.endReason().isEmpty(), source.endReason().constData());
        QVERIFY(all.size() > 48000 * 2);
        QVERIFY2(qAbs(frequency(all) - hz) < hz * 0.05, qPrintable(QString::number(frequency(all))));
        QVERIFY(source.level() > 0.1);
    }

    void fileWithSpacesAndAccents()
    {
        const QString path = fixture("prueba de voz ñandú.wav");
        QVERIFY(QFile::exists(path));
        FileAudio source(path);
        int blocks = 0;
        source.onBlock = [&](const AudioBlock&) { ++blocks; };
        gst_element_set_state(source.pipeline(), GST_STATE_PLAYING);
        QVERIFY(pollUntil([&] { source.poll(); }, [&] { return blocks > 10 || source.ended(); }, 5000));
        QVERIFY2(source.endReason().isEmpty(), source.endReason().constData());
        QVERIFY(blocks > 10);
    }

    void undecodableFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("random bytes") << fixture("broken.mp3");
        QTest::newRow("missing file") << fixture("no-such-file.wav");
    }
    void undecodableFile()
    {
        QFETCH(QString, file);
        try {
            FileAudio source(file);
            source.poll(); // the poll runs whether or not translation is running
            QTRY_VERIFY_WITH_TIMEOUT((source.poll(), source.ended()), 5000);
            QVERIFY(!source.endReason().isEmpty());
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No se pudo abrir el archivo"));
        }
    }

    // Pausing holds the stream position: every frame of the file arrives once, whatever the pause.
    void pauseKeepsThePosition()
    {
        FileAudio source(fixture("tone-2s.wav"));
        size_t frames = 0;
        source.onBlock = [&](const AudioBlock& block) { frames += block.samples.size() / 2; };
        const auto poll = [&] { source.poll(); };
        gst_element_set_state(source.pipeline(), GST_STATE_PLAYING);
        QVERIFY(pollUntil(
            poll, [&] { return frames > 24000; }, 5000));
        gst_element_set_state(source.pipeline(), GST_STATE_PAUSED);
        gint64 paused = 0;
        QTest::qWait(100);
        QVERIFY(gst_element_query_position(source.pipeline(), GST_FORMAT_TIME, &paused));
        pollUntil(
            poll, [] { return false; }, 1000); // a second of wall time passes, paused
        gint64 resumed = 0;
        QVERIFY(gst_element_query_position(source.pipeline(), GST_FORMAT_TIME, &resumed));
        QVERIFY(qAbs(resumed - paused) < 50 * GST_MSECOND);
        gst_element_set_state(source.pipeline(), GST_STATE_PLAYING);
        QVERIFY(pollUntil(
            poll, [&] { return source.ended(); }, 6000));
        QCOMPARE(frames, size_t(96000));
    }

    void pollWithNothingWaitingChangesNothing()
    {
        FileAudio source(fixture("tone-2s.wav"));
        source.poll(); // paused: prerolled at most, nothing flows
        QTest::qWait(50);
        for (int i = 0; i < 20; ++i)
            source.poll();
        QVERIFY(!source.ended());
        // At most the preroll buffers could have arrived; after them nothing more does while paused.
        const double after = source.level();
        for (int i = 0; i < 5; ++i)
            source.poll();
        QCOMPARE(source.level(), after);
    }

    // Without any audio output the fallback sink still runs the file in real time.
    void noAudioOutputStillFeedsTheFile()
    {
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse.sock");
        {
            FileAudio source(fixture("tone-2s.wav"));
            size_t frames = 0;
            source.onBlock = [&](const AudioBlock& block) { frames += block.samples.size() / 2; };
            gst_element_set_state(source.pipeline(), GST_STATE_PLAYING);
            QElapsedTimer timer;
            timer.start();
            QVERIFY(pollUntil([&] { source.poll(); }, [&] { return source.ended(); }, 6000));
            QVERIFY2(source.endReason().isEmpty(), source.endReason().constData());
            QCOMPARE(frames, size_t(96000));
            QVERIFY(timer.elapsed() > 1500); // real time, not as fast as it decodes
        }
        qputenv("PULSE_SERVER", saved);
    }
};

QTEST_GUILESS_MAIN(TestAudio)
#include "TestAudio.moc"
