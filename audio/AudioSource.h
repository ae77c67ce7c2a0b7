#pragma once

#include "audio/AudioBlock.h"

#include <QByteArray>
#include <functional>

namespace lumora {

// What the window needs of any audio source, a device or a rehearsal file: polled from the GUI thread every
// 80 ms, blocks out through onBlock, a peak for the meter, and an end with its reason.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    std::function<void(const AudioBlock&)> onBlock;

    // Hands out what arrived since the last poll, never waiting.
    virtual void poll() = 0;
    // The largest sample magnitude of the latest blocks, 0 to 1.
    virtual double level() const = 0;
    // The source will give no more audio: a file at its end, or a device that failed.
    virtual bool ended() const = 0;
    // Why it ended (UTF-8); empty after a plain end of a file.
    virtual QByteArray endReason() const = 0;
    // Plays or pauses; a paused file keeps its position, a device keeps listening.
    virtual void setPlaying(bool playing) = 0;
};

} // namespace lumora
