#include "audio/Gst.h"

#include <QByteArray>

namespace lumora::gst {

ElementPtr adopt(GstElement* element)
{
    return ElementPtr(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

ElementPtr makeElement(const char* factory, const char* name)
{
    return adopt(gst_element_factory_make(factory, name));
}

MappedBuffer::MappedBuffer(GstBuffer* b) : buffer(b)
{
    mapped = buffer && gst_buffer_map(buffer, &info, GST_MAP_READ);
}

MappedBuffer::~MappedBuffer()
{
    if (mapped)
        gst_buffer_unmap(buffer, &info);
}

QByteArray errorText(GstMessage* message, const char* fallback)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QByteArray text = error && error->message ? QByteArray(error->message) : QByteArray(fallback);
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

CapsPtr blockCaps()
{
    return CapsPtr(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                       "interleaved", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, 2, nullptr));
}

void stopPipeline(ElementPtr& pipeline)
{
    if (pipeline)
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    pipeline.reset();
}

bool hasElement(const char* factory)
{
    GstElementFactory* found = gst_element_factory_find(factory);
    if (found)
        gst_object_unref(found);
    return found != nullptr;
}

} // namespace lumora::gst
