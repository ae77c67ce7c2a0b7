#pragma once

#include "audio/Gst.h"

#include <QString>
#include <vector>

namespace lumora {

// One audio input as the sound server lists it, holding its own reference to the device.
struct AudioInput {
    gst::DevicePtr device;
    QString name; // as the sound server shows it
};

// The audio inputs the device monitor sees now; reachable is false when no sound server answered.
struct AudioInputs {
    bool reachable = false;
    std::vector<AudioInput> inputs;
};
AudioInputs listAudioInputs();

} // namespace lumora
