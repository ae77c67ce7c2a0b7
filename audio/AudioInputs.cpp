#include "audio/AudioInputs.h"

namespace lumora {

AudioInputs listAudioInputs()
{
    AudioInputs found;
    const std::unique_ptr<GstDeviceMonitor, gst::ObjectUnref> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    found.reachable = gst_device_monitor_start(monitor.get());
    GList* list = gst_device_monitor_get_devices(monitor.get());
    for (GList* d = list; d; d = d->next) {
        // The list holds one reference of each device: it passes to the entry.
        gst::DevicePtr device(GST_DEVICE(d->data));
        gchar* name = gst_device_get_display_name(device.get());
        AudioInput input{std::move(device), QString::fromUtf8(name)};
        g_free(name);
        // The sound server's own words: PulseAudio (and PipeWire's PulseAudio side) mark both.
        if (GstStructure* properties = gst_device_get_properties(input.device.get())) {
            gboolean isDefault = FALSE;
            input.isDefault = gst_structure_get_boolean(properties, "is-default", &isDefault) && isDefault;
            input.isMonitor = g_strcmp0(gst_structure_get_string(properties, "device.class"), "monitor") == 0;
            gst_structure_free(properties);
        }
        found.inputs.push_back(std::move(input));
    }
    g_list_free(list);
    if (found.reachable)
        gst_device_monitor_stop(monitor.get());
    return found;
}

int preferredInput(const std::vector<AudioInput>& inputs)
{
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].isDefault && !inputs[i].isMonitor)
            return int(i);
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!inputs[i].isMonitor)
            return int(i);
    return -1;
}

} // namespace lumora
