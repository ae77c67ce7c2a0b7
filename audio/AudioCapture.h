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

    // Drains what was captured since the last poll (at most 8 buffers), never waiting.
    void poll(const lumora::AudioState& state);

    void poll() override { poll(AudioState{}); }
    double level() const override { return std::max(input.peak[0], input.peak[1]); }
    bool ended() const override { return !running; }
    QByteArray endReason() const override { return error; }
    void setPlaying(bool) override {}

    // Mute, gain and clamping of one block, with its levels before (input) and after (output).
    static lumora::AudioBlock processBlock(const std::vector<float>& samples, quint64 pts,
                                           const lumora::AudioState& state, Levels& input, Levels& output);

    lumora::gst::ElementPtr pipeline;
    GstElement* sink = nullptr; // owned by the pipeline
    lumora::gst::BusPtr bus;
    qint64 lastBufferUs = 0; // monotonic clock
    bool running = false;
    QByteArray error; // UTF-8
    Levels input;
    Levels output;

private:
    GstElement* source = nullptr; // owned by the pipeline
    QByteArray inputInUse;        // the server's name of the input first reported, where it reports one

    void stop(const QByteArray& reason);
    // True when the sound server moved the stream to an input other than the one opened.
    bool inputMoved();
    void tearDown();
};

} // namespace lumora
