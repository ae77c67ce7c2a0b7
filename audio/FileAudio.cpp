#include "audio/FileAudio.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <stdexcept>

namespace lumora {

using namespace lumora::gst;

FileAudio::FileAudio(const QString& path)
{
    pipe = adopt(gst_pipeline_new("file-audio"));
    ElementPtr decoder = makeElement("uridecodebin", "file-source");
    ElementPtr convert = makeElement("audioconvert", "file-convert");
    ElementPtr resample = makeElement("audioresample");
    ElementPtr filter = makeElement("capsfilter");
    ElementPtr tee = makeElement("tee");
    ElementPtr toApp = makeElement("queue");
    ElementPtr appsink = makeElement("appsink");
    ElementPtr toSpeakers = makeElement("queue");
    // A device may take only its own format (WASAPI's shared mode takes its mix format, 44.1 kHz on many
    // cards): the speakers' branch converts for itself, or the file would not link at all.
    ElementPtr speakersConvert = makeElement("audioconvert");
    ElementPtr speakersResample = makeElement("audioresample");
    ElementPtr speakers = makeElement("autoaudiosink");
    const ElementPtr* all[] = {&decoder, &convert,    &resample,        &filter,           &tee,     &toApp,
                               &appsink, &toSpeakers, &speakersConvert, &speakersResample, &speakers};
    if (!pipe || std::any_of(std::begin(all), std::end(all), [](const ElementPtr* e) { return !*e; })) {
        tearDown();
        throw std::runtime_error("Falta un componente para reproducir archivos (GStreamer)");
    }
    for (const ElementPtr* element : all)
        gst_bin_add(GST_BIN(pipe.get()), element->get());
    appSink = appsink.get();
    g_object_set(filter.get(), "caps", blockCaps().get(), nullptr);
    // Real time and lossless: the decoder waits for the poll instead of dropping audio.
    g_object_set(appSink, "max-buffers", 32, "drop", FALSE, "sync", TRUE, nullptr);
    g_object_set(decoder.get(), "uri", QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toUtf8().constData(),
                 nullptr);
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(&FileAudio::padAdded), this);
    const bool linked = gst_element_link_many(convert.get(), resample.get(), filter.get(), tee.get(), nullptr) &&
                        gst_element_link_many(tee.get(), toApp.get(), appSink, nullptr) &&
                        gst_element_link_many(tee.get(), toSpeakers.get(), speakersConvert.get(),
                                              speakersResample.get(), speakers.get(), nullptr);
    if (!linked) {
        tearDown();
        throw std::runtime_error("No se pudo preparar el archivo de audio");
    }
    messages.reset(gst_element_get_bus(pipe.get()));
    if (gst_element_set_state(pipe.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        tearDown();
        throw std::runtime_error("No se pudo abrir el archivo");
    }
}

FileAudio::~FileAudio()
{
    tearDown();
}

void FileAudio::tearDown()
{
    stopPipeline(pipe);
    appSink = nullptr;
    messages.reset();
}

void FileAudio::padAdded(GstElement*, GstPad* pad, gpointer self)
{
    CapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return;
    if (!g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)), "audio/"))
        return; // video and other streams stay unlinked
    caps.reset();
    auto* file = static_cast<FileAudio*>(self);
    const ElementPtr convert(gst_bin_get_by_name(GST_BIN(file->pipe.get()), "file-convert"));
    if (!convert)
        return;
    const PadPtr input(gst_element_get_static_pad(convert.get(), "sink"));
    // Only the first audio stream is used; a second pad finds the input taken.
    if (input && !gst_pad_is_linked(input.get()))
        gst_pad_link(pad, input.get());
}

void FileAudio::setPlaying(bool playing)
{
    if (pipe)
        gst_element_set_state(pipe.get(), playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void FileAudio::poll()
{
    if (!pipe || done)
        return;
    if (MessagePtr message{gst_bus_pop_filtered(messages.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))}) {
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            failure = errorText(message.get(), "error");
        done = true;
        return;
    }
    for (int i = 0; i < 32; ++i) {
        const SamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(appSink), 0)};
        if (!sample)
            break;
        const MappedBuffer mapped(gst_sample_get_buffer(sample.get()));
        if (!mapped.ok() || mapped.size() % 8 != 0)
            continue;
        lumora::AudioBlock block{std::vector<float>(mapped.size() / sizeof(float)), 0};
        std::memcpy(block.samples.data(), mapped.data(), mapped.size());
        double largest = 0.0;
        for (const float x : block.samples)
            largest = std::max(largest, double(std::abs(x)));
        peakLevel = largest;
        if (onBlock)
            onBlock(block);
    }
}

} // namespace lumora
