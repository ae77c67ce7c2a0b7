#include "audio/GstLog.h"

#include "log/Log.h"
#include "platform/Clock.h"

#include <QHash>
#include <QMutex>

namespace lumora {

namespace {

// How deep this thread is inside gstLogToFile: formatting a message may call into GStreamer, which may log
// again on the same thread; such a message must neither wait on a lock that thread holds nor recurse without end.
thread_local int formatting = 0;

struct Nesting {
    Nesting() { ++formatting; }
    ~Nesting() { --formatting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

struct Window {
    qint64 start = 0;
    qint32 count = 0;
};

} // namespace
void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function, gint line,
                  GObject* /*object*/, GstDebugMessage* message, gpointer /*user_data*/)
{
    // Formatting the message may call into GStreamer, which may log again on this thread: one nested
    // message is still written, deeper ones are dropped.
    if (formatting > 1)
        return;
    const Nesting nesting;

    const QString source = QString::fromUtf8(file ? file : "");
    const QString key = source + QLatin1Char(':') + QString::number(line);
    const qint64 now = lumora::Clock::nowMs() / 1000;
    qint32 skipped = 0;
    {
        // Called from GStreamer's streaming threads as well as the GUI thread; held for the count only.
        static QMutex mutex;
        static QHash<QString, Window> seen;
        QMutexLocker lock(&mutex);
        Window& window = seen[key];
        if (now - window.start > 59) {
            skipped = window.count > 5 ? window.count - 5 : 0;
            window.start = now;
            window.count = 1;
        } else if (++window.count > 5) {
            return;
        }
    }

    const char* text = message ? gst_debug_message_get(message) : nullptr;
    // Concatenated rather than arg()-chained: file names and messages may themselves contain "%1".
    const QString entry = QStringLiteral("GST ") + QString::number(int(level)) + QLatin1Char(' ') +
                          QString::fromUtf8(category ? gst_debug_category_get_name(category) : "") + QLatin1Char(' ') +
                          key + QLatin1Char(' ') + QString::fromUtf8(function ? function : "") + QStringLiteral(" : ") +
                          QString::fromUtf8(text ? text : "");
    if (skipped > 0)
        logLine(QStringLiteral("GST (") + QString::number(skipped) + QStringLiteral(" repeticiones omitidas de ") +
                key + QLatin1Char(')'));
    logLine(entry);
}

void sendGstLogToFile()
{
    gst_debug_set_default_threshold(GST_LEVEL_WARNING);
    // The parenthesised name calls the function, not gstinfo.h's macro of the same name, which compares a
    // function pointer with a void pointer (not standard C++). Null names the default function.
    (gst_debug_remove_log_function)(nullptr);
    (gst_debug_add_log_function)(gstLogToFile, nullptr, nullptr);
}

} // namespace lumora
