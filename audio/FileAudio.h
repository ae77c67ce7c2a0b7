#pragma once

#include "audio/AudioBlock.h"
#include "audio/AudioSource.h"
#include "audio/Gst.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace lumora {

// Plays an audio or video file on the default output and offers a copy of its sound as blocks, for rehearsals.
// Built paused; the owner sets it playing and polls it for the blocks.
class FileAudio : public AudioSource {
public:
    explicit FileAudio(const QString& path);
    ~FileAudio() override;
    FileAudio(const FileAudio&) = delete;
    FileAudio& operator=(const FileAudio&) = delete;

    // One 20 ms poll: an end or error on the bus ends the source, else up to 16 buffers become blocks.
    void poll() override;
    double level() const override { return peakLevel; }
    bool ended() const override { return done; }
    QByteArray endReason() const override { return failure; }
    void setPlaying(bool playing) override;

    // Links the decoder's first audio stream; runs on a streaming thread and touches only the pipeline.
    static void padAdded(GstElement* decoder, GstPad* pad, gpointer self);

    GstElement* pipeline() const { return pipe.get(); }

private:
    lumora::gst::ElementPtr pipe;
    GstElement* appSink = nullptr; // owned by the pipeline
    lumora::gst::BusPtr messages;
    bool done = false;
    double peakLevel = 0.0;
    QByteArray failure; // UTF-8; empty after a plain end of stream

    void tearDown();
};

} // namespace lumora
