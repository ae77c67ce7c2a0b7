#pragma once

#include <QString>
#include <gst/gst.h>

// The technical log: one append-only text file per user, the support channel after a service.

// Full path of "Lumora.log"; creates its folder first (a failure to create it is ignored).
QString logPath();

// Appends "yyyy-MM-dd HH:mm:ss.zzz  message"; safe from any thread. A file that cannot be opened loses the line.
void logLine(const QString& message);

// GStreamer log function: writes diagnostics with at most five lines per source location and minute.
void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                  gint line, GObject* object, GstDebugMessage* message, gpointer user_data);
