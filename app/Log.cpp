#include "app/Log.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

QString logPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/Lumora.log");
}

void logLine(const QString& message)
{
    const QString stamp = QDateTime::fromMSecsSinceEpoch(norva::Clock::nowMs())
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QByteArray entry = (stamp + QStringLiteral("  ") + message + QLatin1Char('\n')).toUtf8();
    const QString path = logPath();

    // GUI-thread lines and GStreamer streaming-thread lines must never interleave within the file.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        file.write(entry);
}

namespace {
struct Window {
    qint64 start = 0;
    qint32 count = 0;
};
} // namespace

void gstLogToFile(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                  gint line, GObject* /*object*/, GstDebugMessage* message, gpointer /*user_data*/)
{
    // Called from GStreamer's streaming threads as well as the GUI thread.
    static QMutex mutex;
    static QHash<QString, Window> seen;
    QMutexLocker lock(&mutex);

    const QString source = QString::fromUtf8(file ? file : "");
    const QString key = source + QLatin1Char(':') + QString::number(line);
    const qint64 now = norva::Clock::nowMs() / 1000;
    Window& window = seen[key];
    if (now - window.start > 59) {
        if (window.count > 5)
            logLine(QStringLiteral("GST (") + QString::number(window.count - 5) + QStringLiteral(" repeticiones omitidas de ") +
                    key + QLatin1Char(')'));
        window.start = now;
        window.count = 1;
    } else if (++window.count > 5) {
        return;
    }

    // Concatenated rather than arg()-chained: file names and messages may themselves contain "%1".
    const char* text = message ? gst_debug_message_get(message) : nullptr;
    logLine(QStringLiteral("GST ") + QString::number(int(level)) + QLatin1Char(' ') +
            QString::fromUtf8(category ? gst_debug_category_get_name(category) : "") + QLatin1Char(' ') + key +
            QLatin1Char(' ') + QString::fromUtf8(function ? function : "") + QStringLiteral(" : ") +
            QString::fromUtf8(text ? text : ""));
}
