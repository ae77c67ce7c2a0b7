#pragma once

#include <gst/gst.h>

namespace lumora {

// GStreamer log function: writes GStreamer's diagnostics to the technical log, with at most five lines per
// source location and minute. Safe from any thread, and when formatting a message logs again.
void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function, gint line,
                  GObject* object, GstDebugMessage* message, gpointer user_data);

// Sends GStreamer's warnings and errors to gstLogToFile instead of its default function (stderr).
void sendGstLogToFile();

} // namespace lumora
