#include "audio/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <stdexcept>

namespace lumora {

using namespace lumora::gst;

namespace {

bool isBlockFormat(GstCaps* caps)
{
    GstAudioInfo info;
    return caps && gst_audio_info_from_caps(&info, caps) && GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE &&
           GST_AUDIO_INFO_CHANNELS(&info) == 2 && GST_AUDIO_INFO_RATE(&info) == 48000 &&
           GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_INTERLEAVED;
}

} // namespace

AudioCapture::AudioCapture(GstDevice* device)
{
    pipe = adopt(gst_pipeline_new("norva-audio"));
    ElementPtr capturer =
        device ? adopt(gst_device_create_element(device, "audio-input")) : makeElement("audiotestsrc", "audio-input");
    if (capturer && !device)
        g_object_set(capturer.get(), "is-live", TRUE, "volume", 0.25, "samplesperbuffer", 1024, nullptr);
    ElementPtr convert = makeElement("audioconvert");
    ElementPtr resample = makeElement("audioresample");
    ElementPtr filter = makeElement("capsfilter");
    ElementPtr appsink = makeElement("appsink", "audio-blocks");
    if (!pipe || !capturer || !convert || !resample || !filter || !appsink) {
        tearDown();
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Faltan componentes de captura de audio"));
    }
    appSink = appsink.get();
    source = capturer.get();
    for (const ElementPtr* element : {&capturer, &convert, &resample, &filter, &appsink})
        gst_bin_add(GST_BIN(pipe.get()), element->get());
    g_object_set(filter.get(), "caps", blockCaps().get(), nullptr);
    // Hand buffers over as soon as they are captured; a stalled GUI thread loses audio rather than adding delay.
    g_object_set(appSink, "max-buffers", maxBuffers, "drop", TRUE, "sync", FALSE, nullptr);
    if (!gst_element_link_many(capturer.get(), convert.get(), resample.get(), filter.get(), appSink, nullptr)) {
        tearDown();
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "No se pudo enlazar el dispositivo de audio"));
    }
    messages.reset(gst_element_get_bus(pipe.get()));
    if (gst_element_set_state(pipe.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        tearDown();
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "No se pudo iniciar audio"));
    }
    capturing = true;
    lastBufferAtUs = g_get_monotonic_time();
}

AudioCapture::~AudioCapture()
{
    tearDown();
}

void AudioCapture::tearDown()
{
    stopPipeline(pipe);
    appSink = nullptr;
    source = nullptr;
    messages.reset();
}

void AudioCapture::stop(const QByteArray& reason)
{
    failure = reason;
    capturing = false;
    inLevels = {};
    outLevels = {};
    tearDown();
}

void AudioCapture::poll(const lumora::AudioState& state)
{
    if (!capturing)
        return;
    // An ended or failed inLevels wins over audio still waiting in the appSink.
    if (MessagePtr message{gst_bus_pop_filtered(messages.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))}) {
        stop(GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR
                 ? errorText(message.get(), "La entrada de audio termino")
                 : QByteArray("La entrada de audio termino"));
        return;
    }
    for (int i = 0; i < maxBuffers; ++i) {
        const SamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(appSink), 0)};
        if (!sample)
            break;
        if (!isBlockFormat(gst_sample_get_caps(sample.get()))) {
            stop("Formato de audio inesperado");
            return;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        const MappedBuffer mapped(buffer);
        if (!mapped.ok()) {
            stop("No se pudo leer audio");
            return;
        }
        if (mapped.size() == 0 || mapped.size() % 8 != 0) {
            stop("Bloque de audio invalido");
            return;
        }
        std::vector<float> samples(mapped.size() / sizeof(float));
        std::memcpy(samples.data(), mapped.data(), mapped.size());
        const quint64 pts = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : 0;
        Levels in;
        Levels out;
        const lumora::AudioBlock block = processBlock(samples, pts, state, in, out);
        inLevels = in;
        outLevels = out;
        if (onBlock)
            onBlock(block);
        lastBufferAtUs = g_get_monotonic_time();
    }
    if (inputMoved()) {
        QByteArray reason("La entrada de audio cambió a otro dispositivo (");
        reason += inputInUse;
        reason += ')';
        stop(reason);
        return;
    }
    if (g_get_monotonic_time() - lastBufferAtUs > 2'000'000) {
        inLevels = {};
        outLevels = {};
    }
    if (g_get_monotonic_time() - lastBufferAtUs > 5'000'000)
        stop(QT_TRANSLATE_NOOP("Lumora", "Sin buffers de audio durante 5 segundos"));
}

bool AudioCapture::inputMoved()
{
    // PulseAudio (with its stream rescue) moves a stream whose source vanished to another source, and
    // the capture would go on from an inLevels nobody chose. Its source element reports where it really is.
    if (!source || !g_object_class_find_property(G_OBJECT_GET_CLASS(source), "current-device"))
        return false;
    gchar* current = nullptr;
    g_object_get(source, "current-device", &current, nullptr);
    const QByteArray now(current ? current : "");
    g_free(current);
    if (now.isEmpty())
        return false;
    if (inputInUse.isEmpty()) {
        inputInUse = now;
        return false;
    }
    if (now == inputInUse)
        return false;
    inputInUse = now;
    return true;
}

lumora::AudioBlock AudioCapture::processBlock(const std::vector<float>& samples, quint64 pts,
                                              const lumora::AudioState& state, Levels& input, Levels& output)
{
    if (samples.size() % 2 != 0)
        throw std::runtime_error("Bloque de audio incompleto");
    if (!std::isfinite(state.gain) || state.gain < 0.0 || state.gain > 2.0)
        throw std::runtime_error("Ganancia invalida");
    input = {};
    output = {};
    std::array<double, 2> inSquares{};
    std::array<double, 2> outSquares{};
    lumora::AudioBlock block{std::vector<float>(samples.size()), pts};
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t c = i % 2;
        const double x = std::isfinite(samples[i]) ? double(samples[i]) : 0.0;
        inSquares[c] += x * x;
        input.peak[c] = std::max(input.peak[c], std::abs(x));
        input.clipped = input.clipped || std::abs(x) >= 1.0;
        if (state.muted)
            continue; // the output sample stays 0.0
        double y = x * state.gain;
        output.clipped = output.clipped || std::abs(y) >= 1.0;
        y = std::clamp(y, -1.0, 1.0);
        block.samples[i] = float(y);
        outSquares[c] += y * y;
        output.peak[c] = std::max(output.peak[c], std::abs(y));
    }
    const size_t frames = samples.size() / 2;
    for (size_t c = 0; c < 2 && frames > 0; ++c) {
        input.rms[c] = std::sqrt(inSquares[c] / double(frames));
        output.rms[c] = std::sqrt(outSquares[c] / double(frames));
    }
    return block;
}

} // namespace lumora
