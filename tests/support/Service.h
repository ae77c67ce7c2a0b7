#pragma once

#include "engine/ServiceEndpoint.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>

// A command for the service: {"cmd": name} plus its arguments.
inline QJsonObject cmd(const char* name, QJsonObject rest = {})
{
    rest.insert(QStringLiteral("cmd"), QString::fromUtf8(name));
    return rest;
}

// Drives the local test service (tests/service/lumora_service.py): commands go to its standard input,
// what it received comes back as JSON events on its standard output.
class Service {
public:
    QProcess process;
    QList<QJsonObject> events;
    quint16 port = 0;

    // certificate names a pair in the fixtures' tls folder ("server" or "untrusted").
    bool start(const QString& certificate = QStringLiteral("server"), const QString& pcmOut = {})
    {
        const QString tls = qEnvironmentVariable("LUMORA_FIXTURES") + QStringLiteral("/tls/");
        QStringList args = {QStringLiteral(LUMORA_SERVICE), QStringLiteral("--cert"),
                            tls + certificate + QStringLiteral(".pem"), QStringLiteral("--key"),
                            tls + certificate + QStringLiteral(".key")};
        if (!pcmOut.isEmpty())
            args << QStringLiteral("--pcm-out") << pcmOut;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] {
            while (process.canReadLine())
                events.append(QJsonDocument::fromJson(process.readLine()).object());
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"), args);
        if (!waitFor([this] { return !of(QStringLiteral("listening")).isEmpty(); }, 10000))
            return false;
        port = quint16(of(QStringLiteral("listening")).first().value(QStringLiteral("port")).toInt());
        return true;
    }

    ~Service()
    {
        // Closing its input makes the service stop by itself; the kill is for a service that hangs.
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }

    // The service as the engine reaches it: 127.0.0.1 on its port, trusting the fixtures' test CA.
    lumora::ServiceEndpoint endpoint() const
    {
        lumora::ServiceEndpoint local;
        local.host = QStringLiteral("127.0.0.1");
        local.port = port;
        local.extraCas =
            QSslCertificate::fromPath(qEnvironmentVariable("LUMORA_FIXTURES") + QStringLiteral("/tls/ca.pem"));
        return local;
    }

    void command(const QJsonObject& command)
    {
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        process.waitForBytesWritten(1000);
    }

    // Sends a command and waits until the service has carried it out.
    bool run(const QJsonObject& cmd, int timeoutMs = 5000)
    {
        const qsizetype before = of(QStringLiteral("done")).size();
        command(cmd);
        return waitFor([&] { return of(QStringLiteral("done")).size() > before; }, timeoutMs);
    }

    QList<QJsonObject> of(const QString& event) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("event")).toString() == event)
                found.append(e);
        return found;
    }

    // Runs the event loop until done() holds, handling every event as it arrives (a timer wakes the loop
    // to look at done() and the deadline even when nothing happens).
    static bool waitFor(const std::function<bool()>& done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QTimer wake;
        wake.start(5);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
};
