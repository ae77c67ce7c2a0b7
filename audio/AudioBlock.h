#pragma once

#include <QtGlobal>
#include <vector>

namespace lumora {

// One block of audio: interleaved stereo 32-bit float samples at 48000 Hz, left then right.
struct AudioBlock {
    std::vector<float> samples;
    quint64 pts = 0; // nanoseconds, as the media framework stamped the buffer; 0 when unknown
};

// Mute and gain applied while capturing; gain is valid from 0.0 to 2.0.
struct AudioState {
    bool muted = false;
    double gain = 1.0;
};

} // namespace lumora
