#pragma once

#include "audio/AudioBlock.h"
#include "audio/AudioSource.h"
#include "audio/Gst.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace lumora {

// Plays an audio or video file on the default output and offers a copy of its sound as blocks, for rehearsals.
// Built paused; the owner sets the pipeline playing and pulls the blocks with pullFileBlocks.
class FileAudio : public AudioSource {
public:
    explicit FileAudio(const QString& path);
    ~FileAudio() override;
    FileAudio(const FileAudio&) = delete;
    FileAudio& operator=(const FileAudio&) = delete;

    void poll() override;
    double level() const override { return peak; }
    bool ended() const override { return finished; }
    QByteArray endReason() const override { return error; }
    void setPlaying(bool playing) override;

    // Links the decoder's first audio stream; runs on a streaming thread and touches only the pipeline.
    static void padAdded(GstElement* decoder, GstPad* pad, gpointer self);

    lumora::gst::ElementPtr pipeline;
    GstElement* sink = nullptr; // owned by the pipeline
    lumora::gst::BusPtr bus;
    bool finished = false;
    double peak = 0.0;
    QByteArray error; // UTF-8; empty after a plain end of stream

private:
    void tearDown();
};

// One 20 ms poll of the file: an end or error on the bus sets finished, else up to 16 buffers become blocks.
void pullFileBlocks(FileAudio& file);

} // namespace lumora
