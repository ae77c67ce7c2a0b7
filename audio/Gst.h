#pragma once

#include <QByteArray>
#include <gst/gst.h>
#include <memory>

// Small owners for GStreamer references, so that every path out of a function releases what it made.
namespace lumora::gst {

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct SampleUnref {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};

using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, ObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, ObjectUnref>;
using DevicePtr = std::unique_ptr<GstDevice, ObjectUnref>;
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

// A new element that we own outright (its floating reference is sunk); null when the factory is missing.
ElementPtr makeElement(const char* factory, const char* name = nullptr);
// Adopts a newly created, possibly floating element.
ElementPtr adopt(GstElement* element);

// A buffer mapped for reading for as long as this object lives.
class MappedBuffer {
public:
    explicit MappedBuffer(GstBuffer* buffer);
    ~MappedBuffer();
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;

    bool ok() const { return mapped; }
    const guint8* data() const { return info.data; }
    gsize size() const { return info.size; }

private:
    GstBuffer* buffer;
    GstMapInfo info{};
    bool mapped = false;
};

// The error's message as UTF-8, or fallback when the message carries none; frees both parts of the error.
QByteArray errorText(GstMessage* message, const char* fallback);

// The format of every audio block: 32-bit float, interleaved stereo, 48000 Hz.
CapsPtr blockCaps();

// Tears a pipeline down: NULL state, then released.
void stopPipeline(ElementPtr& pipeline);

// The GStreamer elements that capture, decode and play need, by factory name.
inline constexpr const char* neededElements[] = {"appsink",      "audioconvert", "audioresample", "capsfilter",
                                                 "uridecodebin", "tee",          "queue",         "autoaudiosink"};
// Whether GStreamer has the factory.
bool hasElement(const char* factory);

} // namespace lumora::gst
