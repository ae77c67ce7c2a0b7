#include "app/SelfTest.h"

#include "audio/AudioInputs.h"
#include "listeners/JoinCode.h"
#include "platform/CredentialStore.h"
#include "publishing/NatsPublisher.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslSocket>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <gst/gst.h>

namespace lumora {

namespace {

const QString ok = QStringLiteral("OK    ");
const QString missing = QStringLiteral("FALTA ");
const QString info = QStringLiteral("INFO  ");

class Report {
public:
    void line(const QString& text)
    {
        const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        all += text + QLatin1Char('\n');
    }
    void check(bool passed, const QString& what)
    {
        line((passed ? ok : missing) + what);
        failures += passed ? 0 : 1;
    }
    QString all;
    int failures = 0;
};

void checkLibrary(Report& report, const QString& what, const QString& problem)
{
    report.check(problem.isEmpty(), problem.isEmpty() ? what : what + QStringLiteral(": ") + problem);
}

} // namespace

int runSelfTest(const QString& smoke, const std::function<std::unique_ptr<QWidget>()>& makeWindow)
{
    Report report;
    for (const char* factory : gst::neededElements)
        report.check(gst::hasElement(factory), QStringLiteral("GStreamer ") + QString::fromUtf8(factory));

    const AudioInputs inputs = listAudioInputs();
    report.line(info + QStringLiteral("Monitor de micrófonos: %1, %2 encontrados")
                           .arg(inputs.reachable ? QStringLiteral("activo") : QStringLiteral("sin servicio de audio"))
                           .arg(inputs.inputs.size()));

    report.check(QSslSocket::supportsSsl(),
                 QStringLiteral("Cifrado TLS (") + QSslSocket::activeBackend() + QLatin1Char(')'));

    // The libraries opened on demand, after the first frame: each must be installed all the same.
    checkLibrary(report, QString::fromUtf8("Almacén de claves"), platform::credentialLibraryProblem());
    checkLibrary(report, QString::fromUtf8("Código QR"), joinCodeProblem());
    if (NatsPublisher::available())
        checkLibrary(report, QString::fromUtf8("Cliente NATS"), NatsPublisher::clientProblem());

    // A window that cannot be built is reported as a failed check rather than ending the test.
    try {
        std::unique_ptr<QWidget> window = makeWindow();
        window->show();
        QTimer::singleShot(800, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        report.line(ok + QStringLiteral("Ventana principal"));
    } catch (const std::exception& e) {
        report.check(false, QStringLiteral("Ventana principal: ") + QString::fromUtf8(e.what()));
    }

    report.line(report.failures == 0 ? QStringLiteral("AUTOPRUEBA: TODO OK")
                                     : QStringLiteral("AUTOPRUEBA: %1 FALLAS").arg(report.failures));
    std::fflush(stdout);

    if (smoke != QLatin1String("1")) {
        QFile file(smoke);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            file.write(report.all.toUtf8());
    }
    gst_deinit();
    return report.failures == 0 ? 0 : 3;
}

} // namespace lumora
