#include "tests/support/Support.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <chrono>
#include <iterator>
#include <thread>

namespace lumora::test {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString fixture(const char* name)
{
    return qEnvironmentVariable("LUMORA_FIXTURES") + QLatin1Char('/') + QString::fromUtf8(name);
}

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(statm.readAll()).split(QLatin1Char(' ')).value(1).toLong() * 4;
}

void playIntoMicrophone(const QString& fifo, const QByteArray& pcm, const std::atomic<bool>& stop)
{
    QFile pipe(fifo);
    if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    // 20 ms of 48 kHz mono 16-bit is 1920 bytes.
    for (qsizetype at = 0; at < pcm.size() && !stop; at += 1920) {
        pipe.write(pcm.mid(at, 1920));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

MicrophoneVoice::MicrophoneVoice(const QString& fifo, QByteArray pcm)
    : player([this, fifo, pcm = std::move(pcm)] { playIntoMicrophone(fifo, pcm, stop); })
{
}

MicrophoneVoice::~MicrophoneVoice()
{
    stop = true;
    player.join();
}

QString describe(const StatusReport& report)
{
    static const char* const kinds[] = {"Connecting",
                                        "Live",
                                        "LiveTurns",
                                        "FallingBackToTurns",
                                        "SessionRefused",
                                        "ConnectionRefused",
                                        "UpgradeTooLong",
                                        "ConnectionLost",
                                        "ClosedByService",
                                        "ConnectionFailed",
                                        "ConnectionUnanswered",
                                        "KeyRefused",
                                        "NoBalance",
                                        "LongestRunReached",
                                        "TranslationFailed",
                                        "TranslationUnanswered",
                                        "TranslationBehind"};
    const auto kind = size_t(report.kind);
    return QStringLiteral("%1 [%2] \"%3\" HTTP %4 network %5")
        .arg(kind < std::size(kinds) ? QString::fromLatin1(kinds[kind]) : QString::number(kind), report.language,
             report.detail)
        .arg(report.httpStatus)
        .arg(int(report.network));
}

QString describe(const QList<StatusReport>& reports)
{
    QStringList lines;
    for (const StatusReport& report : reports)
        lines << describe(report);
    return lines.join(QStringLiteral(" | "));
}

QString qrCodeIn(const QString& picture)
{
    QProcess zbar;
    zbar.start(u("zbarimg"), {u("--raw"), u("-q"), picture});
    if (!zbar.waitForFinished(10000))
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace lumora::test

namespace lumora {

char* toString(const StatusReport& report)
{
    return qstrdup(test::describe(report).toUtf8().constData());
}

} // namespace lumora
