// The listeners' server under a hostile mix on the loopback, for SECONDS (two minutes by default): GOOD phones
// (listeners_client, each from an address of its own) follow five languages while hostile_client keeps
// 1000 idle and trickling connections open, resets 10 000 phones that ask for the whole run, sends five
// endless heads and floods the server with language switches. The server runs in a process of its own
// (this program, as "--host"), a ListenerServer as the program has it, with a history of captions first and
// then one caption a second in each language released from its main thread; it reports its own memory
// every second. This process watches it, so that a crash is reported rather than being the end of the
// bench. Reports, as JSON: the good phones' release-to-receipt median, p99 and longest during the attack,
// captions they lost or got out of order, the resetting phones done, the server's peak resident memory and
// its memory a minute after the attack, and whether it survived.
// With LUMORA_BENCH_DESCRIPTORS=N the server's process may hold N descriptors (as a laptop's default 1024);
// it reports the most it held.
// With --calm S the good phones are timed alone for S seconds before the attackers come, and their figures
// then are given beside those under the attack, as ratios of the same run.
// Usage: bench_hostile [SECONDS] [GOOD] [--calm S] [hostile_client's options: --idle N, --resetting N, ...]
#include "listeners/ListenerServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace lumora;

namespace {

const QStringList languages{QStringLiteral("English"), QStringLiteral("Portuguese"), QStringLiteral("French"),
                            QStringLiteral("Korean"), QStringLiteral("Chinese")};
// Captions per language before the phones come: what a resetting phone or a switch has replayed to it.
constexpr int history = 250;
// The minute after the attack, and a little more, so that the good phones are still there when it is measured.
constexpr int afterSeconds = 70;
constexpr int minuteMs = 60'000;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (const int wanted = qEnvironmentVariableIntValue("LUMORA_BENCH_DESCRIPTORS"); wanted > 0) {
        limit.rlim_cur = limit.rlim_max = rlim_t(wanted);
        setrlimit(RLIMIT_NOFILE, &limit);
        return;
    }
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

qsizetype descriptorsHeld()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// "memory RSS PEAK", in KiB, from this process's own status.
QByteArray memoryLine()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "memory 0 0 0\n";
    QByteArray rss = "0", peak = "0";
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0);
        else if (line.startsWith("VmHWM:"))
            peak = line.mid(6).trimmed().split(' ').value(0);
    }
    return "memory " + rss + ' ' + peak + ' ' + QByteArray::number(descriptorsHeld()) + '\n';
}

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

Caption caption(const QString& language, int sentence)
{
    // As long as a spoken sentence, after its release time.
    return {language, sentence,
            QString::number(monotonicNs()) +
                QStringLiteral(" y esta es una frase de un sermón tal como se dice en la iglesia, de largo normal."),
            1.0};
}

// The server's process: says its port, its memory each second and "ready" once the good phones are in,
// then releases LIVE captions a language; ends when its input does.
int host(int good, int live)
{
    raiseDescriptorLimit();
    // A hall that lets in more phones and connections than come, so that the attackers are let in and it is
    // the server's handling of them, not its turning them away, that is measured; every other limit is the
    // program's default.
    ListenerLimits limits;
    limits.listeners = good + 3000;
    limits.connections = good + 5000;
    ListenerServer server(limits);
    QString problem;
    if (!server.start(QHostAddress::LocalHost, 0, &problem)) {
        std::fprintf(stderr, "the server does not start: %s\n", qPrintable(problem));
        return 1;
    }
    QList<ListenerLanguage> offered;
    for (const QString& language : languages)
        offered.append({language, {}, language, language});
    server.setLanguages(offered);
    for (int sentence = 0; sentence < history; ++sentence)
        for (const QString& language : languages)
            server.publish(caption(language, sentence));
    say("port " + QByteArray::number(server.port()) + '\n');

    QTimer memory;
    memory.setInterval(1000);
    QObject::connect(&memory, &QTimer::timeout, [] { say(memoryLine()); });
    memory.start();

    int sentence = history;
    QTimer release;
    release.setInterval(1000);
    QObject::connect(&release, &QTimer::timeout, [&] {
        for (const QString& language : languages)
            server.publish(caption(language, sentence));
        if (++sentence == history + live)
            release.stop();
    });
    QTimer waiting;
    waiting.setInterval(100);
    QObject::connect(&waiting, &QTimer::timeout, [&] {
        int all = 0;
        for (int count : server.listeners())
            all += count;
        if (all < good)
            return;
        waiting.stop();
        say(memoryLine());
        say("ready\n");
        release.start();
    });
    waiting.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0 || byte == 'q') {
            input.setEnabled(false);
            server.stop();
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

QJsonObject lastJson(const QByteArray& output)
{
    return QJsonDocument::fromJson(output.mid(output.lastIndexOf('{'))).object();
}

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

// Runs the server, the good phones and the attackers, and reports.
int supervise(int seconds, int good, int calm, const QStringList& attack)
{
    const QString here = QCoreApplication::applicationDirPath();
    QProcess server, phones, attackers;
    for (QProcess* process : {&server, &phones, &attackers})
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    qint64 rss = 0, peak = 0, rssBefore = 0, rssAfter = -1, peakAfter = 0, descriptorsPeak = 0;
    quint16 port = 0;
    bool quitting = false;
    qint64 attackStart = 0;
    qint64 crashAt = -1;
    QJsonObject goodFigures, attackFigures;
    QTimer minuteAfter;
    minuteAfter.setSingleShot(true);
    minuteAfter.setInterval(minuteMs);

    auto finish = [&] {
        if (server.state() != QProcess::NotRunning || phones.state() != QProcess::NotRunning ||
            attackers.state() != QProcess::NotRunning)
            return;
        const bool survived = quitting && server.exitStatus() == QProcess::NormalExit && server.exitCode() == 0;
        QJsonObject figures;
        figures[QStringLiteral("seconds")] = seconds;
        figures[QStringLiteral("good_phones")] = good;
        figures[QStringLiteral("history_per_language")] = history;
        if (!attack.isEmpty())
            figures[QStringLiteral("attack_options")] = attack.join(QLatin1Char(' '));
        for (const char* key : {"receipt_median_ms", "receipt_p99_ms", "receipt_max_ms", "captions_lost",
                                "captions_out_of_order", "listeners_dropped", "complete_and_in_order"})
            figures[QStringLiteral("good_") + QLatin1String(key)] = goodFigures.value(QLatin1String(key));
        if (calm > 0) {
            figures[QStringLiteral("calm_seconds")] = calm;
            for (const char* key : {"receipt_median_ms", "receipt_p99_ms", "receipt_max_ms"}) {
                const double alone = goodFigures.value(QStringLiteral("calm_") + QLatin1String(key)).toDouble();
                const double attacked = goodFigures.value(QLatin1String(key)).toDouble();
                figures[QStringLiteral("good_calm_") + QLatin1String(key)] = alone;
                figures[QStringLiteral("good_") + QLatin1String(key).chopped(3) + QStringLiteral("_over_calm")] =
                    alone > 0 ? attacked / alone : 0;
            }
        }
        figures[QStringLiteral("resets_done")] = attackFigures.value(QLatin1String("resets_done"));
        figures[QStringLiteral("rss_before_attack_mb")] = mb(rssBefore);
        figures[QStringLiteral("peak_rss_mb")] = mb(rssAfter >= 0 ? peakAfter : peak);
        figures[QStringLiteral("rss_minute_after_mb")] = rssAfter >= 0 ? QJsonValue(mb(rssAfter)) : QJsonValue();
        figures[QStringLiteral("server_survived")] = survived;
        figures[QStringLiteral("peak_descriptors_during_attack")] = descriptorsPeak;
        if (const int limit = qEnvironmentVariableIntValue("LUMORA_BENCH_DESCRIPTORS"); limit > 0)
            figures[QStringLiteral("descriptor_limit")] = limit;
        if (!survived) {
            figures[QStringLiteral("server_end")] = server.exitStatus() == QProcess::CrashExit
                                                        ? QStringLiteral("signal %1").arg(server.exitCode())
                                                        : QStringLiteral("exit %1").arg(server.exitCode());
            if (crashAt >= 0)
                figures[QStringLiteral("server_end_s_into_attack")] = double(crashAt) / 1000;
        }
        figures[QStringLiteral("good")] = goodFigures;
        figures[QStringLiteral("attack")] = attackFigures;
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Indented).constData());
        QCoreApplication::exit(survived ? 0 : 1);
    };
    auto letServerGo = [&] {
        if (!quitting && server.state() != QProcess::NotRunning) {
            quitting = true;
            server.write("q");
            server.closeWriteChannel();
        }
    };
    // The good phones have had every caption, and the minute after is measured (or the attack never began).
    auto maybeEnd = [&] {
        if (phones.state() == QProcess::NotRunning && (rssAfter >= 0 || attackStart == 0))
            letServerGo();
        finish();
    };

    QObject::connect(&server, &QProcess::readyReadStandardOutput, [&] {
        while (server.canReadLine()) {
            const QList<QByteArray> words = server.readLine().trimmed().split(' ');
            if (words.value(0) == "memory") {
                rss = words.value(1).toLongLong();
                peak = words.value(2).toLongLong();
                if (attackStart != 0)
                    descriptorsPeak = qMax(descriptorsPeak, words.value(3).toLongLong());
            } else if (words.value(0) == "port") {
                port = quint16(words.value(1).toUInt());
                phones.start(here + QStringLiteral("/listeners_client"),
                             {QString::number(port), QString::number(good),
                              QString::number(history + calm + seconds + afterSeconds), QStringLiteral("--history"),
                              QString::number(history), QStringLiteral("--timed"), QString::number(calm + seconds),
                              QStringLiteral("--split"), QString::number(calm), QStringLiteral("--spread")});
            } else if (words.value(0) == "ready") {
                // The good phones alone first, for the calm seconds: the same run's baseline.
                QTimer::singleShot(calm * 1000, [&, port] {
                    rssBefore = rss;
                    attackStart = monotonicNs() / 1'000'000;
                    attackers.start(here + QStringLiteral("/hostile_client"),
                                    QStringList{QString::number(port), QString::number(seconds)} + attack);
                });
            }
        }
    });
    QObject::connect(&server, &QProcess::finished, [&] {
        if (!quitting && attackStart != 0)
            crashAt = monotonicNs() / 1'000'000 - attackStart;
        // The phones and the attackers see their connections go and end by themselves.
        minuteAfter.stop();
        finish();
    });
    QObject::connect(&phones, &QProcess::finished, [&] {
        goodFigures = lastJson(phones.readAllStandardOutput());
        maybeEnd();
    });
    QObject::connect(&attackers, &QProcess::finished, [&] {
        attackFigures = lastJson(attackers.readAllStandardOutput());
        if (server.state() != QProcess::NotRunning)
            minuteAfter.start();
        finish();
    });
    QObject::connect(&minuteAfter, &QTimer::timeout, [&] {
        rssAfter = rss;
        peakAfter = peak;
        maybeEnd();
    });
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--host"), QString::number(good), QString::number(calm + seconds + afterSeconds)});
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--host"))
        return host(arguments.value(2).toInt(), arguments.value(3).toInt());
    const int seconds = arguments.size() > 1 ? arguments.value(1).toInt() : 120;
    const int good = arguments.size() > 2 ? arguments.value(2).toInt() : 2000;
    QStringList attack = arguments.mid(3);
    int calm = 0;
    if (const qsizetype at = attack.indexOf(QStringLiteral("--calm")); at >= 0) {
        calm = std::max(0, attack.value(at + 1).toInt());
        attack.remove(at, qMin<qsizetype>(2, attack.size() - at));
    }
    return supervise(seconds, good, calm, attack);
}
