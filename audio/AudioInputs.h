#pragma once

#include "audio/Gst.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QObject;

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

// Keeps watching the sound server's audio inputs. changed runs on the thread of context, through its event
// queue, whenever an input comes or goes; a burst of changes runs it once. Nothing polls: the sound server's
// own thread reports.
class AudioInputWatch {
public:
    AudioInputWatch(QObject* context, std::function<void()> changed);
    ~AudioInputWatch();
    AudioInputWatch(const AudioInputWatch&) = delete;
    AudioInputWatch& operator=(const AudioInputWatch&) = delete;

    // The inputs there are now.
    AudioInputs inputs() const;

private:
    struct Relay;
    std::shared_ptr<Relay> relay;
    std::unique_ptr<GstDeviceMonitor, gst::ObjectUnref> monitor;
    bool watching = false;
};

} // namespace lumora
