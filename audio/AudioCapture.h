#pragma once

#include "audio/AudioBlock.h"
#include "audio/AudioSource.h"
#include "audio/Gst.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <functional>

namespace lumora {

// Captures one audio input device (or a test tone) and hands it out as blocks with level readings.
// The owner polls it from the GUI thread; a capture that fails stops itself and keeps the reason in error.
class AudioCapture : public AudioSource {
public:
    struct Levels {
        std::array<double, 2> rms{};
        std::array<double, 2> peak{};
        bool clipped = false;
    };

    // Borrows device for the constructor only; a null device captures a live test tone.
    explicit AudioCapture(GstDevice* device);
    ~AudioCapture() override;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Buffers held for the poll (the sound server's are 10 ms): twice the poll's interval, and the oldest
    // leave when the poll falls further behind.
    static constexpr int maxBuffers = 16;
    // Drains what was captured since the last poll (at most maxBuffers), never waiting.
    void poll(const lumora::AudioState& state);

    void poll() override { poll(AudioState{}); }
    double level() const override { return std::max(inLevels.peak[0], inLevels.peak[1]); }
    bool ended() const override { return !capturing; }
    QByteArray endReason() const override { return failure; }
    void setPlaying(bool) override {}

    // Mute, gain and clamping of one block, with its levels before (input) and after (output).
    static lumora::AudioBlock processBlock(const std::vector<float>& samples, quint64 pts,
                                           const lumora::AudioState& state, Levels& input, Levels& output);

    GstElement* pipeline() const { return pipe.get(); }
    // Whether anything of the pipeline is left (a stopped capture tears it all down).
    bool holdsPipeline() const { return pipe || messages || appSink; }
    bool isRunning() const { return capturing; }
    const Levels& input() const { return inLevels; }
    const Levels& output() const { return outLevels; }
    // As if the last buffer had come at this monotonic time (microseconds), to test the stall rules.
    void pretendLastBufferAt(qint64 monotonicUs) { lastBufferAtUs = monotonicUs; }

private:
    lumora::gst::ElementPtr pipe;
    GstElement* appSink = nullptr; // owned by the pipeline
    lumora::gst::BusPtr messages;
    qint64 lastBufferAtUs = 0; // monotonic clock
    bool capturing = false;
    QByteArray failure; // UTF-8
    Levels inLevels;
    Levels outLevels;
    GstElement* source = nullptr; // owned by the pipeline
    QByteArray inputInUse;        // the server's name of the input first reported, where it reports one

    void stop(const QByteArray& reason);
    // True when the sound server moved the stream to an input other than the one opened.
    bool inputMoved();
    void tearDown();
};

} // namespace lumora
