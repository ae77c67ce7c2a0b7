#include "audio/AudioInputs.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <mutex>

namespace lumora {

namespace {

std::unique_ptr<GstDeviceMonitor, gst::ObjectUnref> newInputMonitor()
{
    std::unique_ptr<GstDeviceMonitor, gst::ObjectUnref> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    return monitor;
}

AudioInputs inputsOf(GstDeviceMonitor* monitor, bool reachable)
{
    AudioInputs found;
    found.reachable = reachable;
    GList* list = gst_device_monitor_get_devices(monitor);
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
    return found;
}

} // namespace

AudioInputs listAudioInputs()
{
    const auto monitor = newInputMonitor();
    const bool reachable = gst_device_monitor_start(monitor.get());
    AudioInputs found = inputsOf(monitor.get(), reachable);
    if (reachable)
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

// Between the sound server's thread and the owner's: the owner may go while a report is on its way.
struct AudioInputWatch::Relay {
    std::mutex lock;
    QPointer<QObject> context; // null once the watch is gone
    std::function<void()> changed;
    std::atomic<bool> queued{false};

    void report(const std::shared_ptr<Relay>& self)
    {
        if (queued.exchange(true))
            return; // one report is already on its way: it reads the list as it is then
        const std::lock_guard<std::mutex> guard(lock);
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context.data(),
            [weak = std::weak_ptr<Relay>(self)] {
                if (const std::shared_ptr<Relay> held = weak.lock()) {
                    held->queued = false;
                    if (held->changed)
                        held->changed();
                }
            },
            Qt::QueuedConnection);
    }
};

AudioInputWatch::AudioInputWatch(QObject* context, std::function<void()> changed)
    : relay(std::make_shared<Relay>()), monitor(newInputMonitor())
{
    relay->context = context;
    relay->changed = std::move(changed);
    const gst::BusPtr bus(gst_device_monitor_get_bus(monitor.get()));
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus*, GstMessage* message, gpointer data) {
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
                type == GST_MESSAGE_DEVICE_CHANGED) {
                auto* self = static_cast<std::shared_ptr<Relay>*>(data);
                (*self)->report(*self);
            }
            return GST_BUS_DROP;
        },
        new std::shared_ptr<Relay>(relay), [](gpointer data) { delete static_cast<std::shared_ptr<Relay>*>(data); });
    watching = gst_device_monitor_start(monitor.get());
}

AudioInputWatch::~AudioInputWatch()
{
    {
        const std::lock_guard<std::mutex> guard(relay->lock);
        relay->context = nullptr;
        relay->changed = nullptr;
    }
    if (watching)
        gst_device_monitor_stop(monitor.get());
    const gst::BusPtr bus(gst_device_monitor_get_bus(monitor.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

AudioInputs AudioInputWatch::inputs() const
{
    if (!watching)
        return listAudioInputs(); // perhaps the sound server answers now
    return inputsOf(monitor.get(), true);
}

} // namespace lumora
