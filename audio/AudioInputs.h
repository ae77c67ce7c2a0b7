#pragma once

#include "audio/Gst.h"

#include <QString>
#include <vector>

namespace lumora {

// One audio input as the sound server lists it, holding its own reference to the device.
struct AudioInput {
    gst::DevicePtr device;
    QString name;           // as the sound server shows it
    bool isDefault = false; // the system's default input
    bool isMonitor = false; // a loopback of an output (what the speakers play), not a microphone
};

// The input to select when the operator has chosen none: the system's default input unless it is a monitor,
// else the first input that is not a monitor; -1 when there is only monitors or nothing.
int preferredInput(const std::vector<AudioInput>& inputs);

// The audio inputs the device monitor sees now; reachable is false when no sound server answered.
struct AudioInputs {
    bool reachable = false;
    std::vector<AudioInput> inputs;
};
AudioInputs listAudioInputs();

} // namespace lumora
