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
        found.inputs.push_back({std::move(device), QString::fromUtf8(name)});
        g_free(name);
    }
    g_list_free(list);
    if (found.reachable)
        gst_device_monitor_stop(monitor.get());
    return found;
}

} // namespace lumora
