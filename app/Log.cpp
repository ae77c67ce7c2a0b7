#include "app/Log.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

namespace {

// How deep this thread is inside logLine and inside gstLogToFile: a GStreamer call made while a message is
// formatted may log again on the same thread, and must neither wait on a lock that thread holds nor recurse
// without end.
thread_local int writing = 0;
thread_local int formatting = 0;

struct Nesting {
    explicit Nesting(int& level) : depth(level) { ++depth; }
    ~Nesting() { --depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    int& depth;
};

// The file's state between lines; guarded by its mutex.
struct LogFile {
    QMutex mutex;
    qint64 endOfLastLine = -1; // the file's size after our last whole line; -1 before the first
    bool told = false;      // the trouble callback has been called
    std::function<void(const QString&)> onTrouble;
};

LogFile& logFile()
{
    static LogFile file;
    return file;
}

void appendHex(QString& out, char16_t c)
{
    out += QStringLiteral("\\x{") + QString::number(c, 16).toUpper() + QLatin1Char('}');
}

} // namespace

QString logPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/Lumora.log");
}

QString escapedForLog(const QString& message)
{
    QString out;
    out.reserve(qMin<qsizetype>(message.size(), maxLogMessageChars) + 32);
    qsizetype used = 0;
    for (; used < message.size() && out.size() < maxLogMessageChars; ++used) {
        const char16_t c = message.at(used).unicode();
        switch (c) {
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // C0 and C1 controls, DEL and the Unicode line and paragraph separators.
            if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029)
                appendHex(out, c);
            else
                out += QChar(c);
        }
    }
    if (used < message.size())
        out += QStringLiteral(" [… ") + QString::number(message.size() - used) + QStringLiteral(" caracteres más]");
    return out;
}

void setLogTroubleHandler(std::function<void(const QString&)> handler)
{
    LogFile& log = logFile();
    QMutexLocker lock(&log.mutex);
    log.onTrouble = std::move(handler);
    log.told = false;
}

void logLine(const QString& message)
{
    if (writing > 0)
        return; // a line written while this thread writes a line would interleave with it
    const Nesting nesting(writing);
    const QString stamp = QDateTime::fromMSecsSinceEpoch(norva::Clock::nowMs())
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QByteArray entry = (stamp + QStringLiteral("  ") + escapedForLog(message) + QLatin1Char('\n')).toUtf8();
    const QString path = logPath();

    // GUI-thread lines and GStreamer streaming-thread lines must never interleave within the file.
    LogFile& log = logFile();
    QMutexLocker lock(&log.mutex);
    QFile file(path);
    bool written = false;
    // Unbuffered, so that one write call carries the whole line and a short write can be undone.
    if (file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        const qint64 before = file.size();
        if (before > 0 && before != log.endOfLastLine) {
            // Perhaps a line torn by a crash or a full disk: this one starts on a fresh line.
            char last = '\n';
            if (file.seek(before - 1) && file.read(&last, 1) == 1 && last != '\n')
                entry.prepend('\n');
        }
        written = file.write(entry) == entry.size();
        if (!written)
            file.resize(before); // whole lines or none
        log.endOfLastLine = written ? before + entry.size() : -1;
    }
    if (written || log.told || !log.onTrouble)
        return;
    log.told = true;
    const auto tell = log.onTrouble;
    lock.unlock();
    tell(path);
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
    // Formatting the message may call into GStreamer, which may log again on this thread: one nested
    // message is still written, deeper ones are dropped.
    if (formatting > 1)
        return;
    const Nesting nesting(formatting);

    const QString source = QString::fromUtf8(file ? file : "");
    const QString key = source + QLatin1Char(':') + QString::number(line);
    const qint64 now = norva::Clock::nowMs() / 1000;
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
                          key + QLatin1Char(' ') + QString::fromUtf8(function ? function : "") +
                          QStringLiteral(" : ") + QString::fromUtf8(text ? text : "");
    if (skipped > 0)
        logLine(QStringLiteral("GST (") + QString::number(skipped) + QStringLiteral(" repeticiones omitidas de ") +
                key + QLatin1Char(')'));
    logLine(entry);
}
