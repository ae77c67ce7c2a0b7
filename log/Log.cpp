#include "log/Log.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QStandardPaths>

namespace lumora {

namespace {

// Set while this thread writes a line: a line logged meanwhile on the same thread (from inside the file
// calls) would wait on the lock that thread holds.
thread_local bool writing = false;

// The file's state between lines; guarded by its mutex.
struct LogFile {
    QMutex mutex;
    qint64 endOfLastLine = -1; // the file's size after our last whole line; -1 before the first
    bool told = false;         // the trouble callback has been called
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
    if (writing)
        return; // a line written while this thread writes a line would interleave with it
    writing = true;
    const auto done = qScopeGuard([] { writing = false; });
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(lumora::Clock::nowMs()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QByteArray entry = (stamp + QStringLiteral("  ") + escapedForLog(message) + platform::textLineEnd()).toUtf8();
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
                entry.prepend(platform::textLineEnd().data(), platform::textLineEnd().size());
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

} // namespace lumora
