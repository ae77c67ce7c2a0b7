#include "app/Startup.h"
#include "engine/ServiceEndpoint.h"
#include "platform/Platform.h"
#include "tests/support/Support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using lumora::test::u;

// Start-up: language choice, the media environment, the service endpoint and the self-test of the real program.
class TestStartup : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode;
        QStringList lines;
    };

    // Runs the program (or a copy of it) in self-test mode.
    static Run selfTest(const QString& program, const QString& smoke, const QProcessEnvironment& extra = {},
                        const QString& workingDirectory = {})
    {
        QProcess process;
        process.setWorkingDirectory(workingDirectory);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_SMOKE"), smoke);
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.start(program, {});
        if (!process.waitForFinished(60000))
            return {-1, {}};
        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return {process.exitCode(), lines};
    }

    static QString program() { return qEnvironmentVariable("LUMORA_BINARY"); }

private Q_SLOTS:
    void chooseLanguage_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent, spanish system") << QVariant() << "es_MX"
                                                << "es";
        QTest::newRow("absent, french system") << QVariant() << "fr_FR"
                                               << "en";
        QTest::newRow("absent, english system") << QVariant() << "en_US"
                                                << "en";
        QTest::newRow("stored en wins") << QVariant(QStringLiteral("en")) << "es_ES"
                                        << "en";
        QTest::newRow("stored es wins") << QVariant(QStringLiteral("es")) << "de_DE"
                                        << "es";
        QTest::newRow("upper-case EN is absent") << QVariant(QStringLiteral("EN")) << "es_ES"
                                                 << "es";
        QTest::newRow("other code is absent") << QVariant(QStringLiteral("fr")) << "es_AR"
                                              << "es";
        QTest::newRow("padded value is absent") << QVariant(QStringLiteral(" en")) << "es_ES"
                                                << "es";
        QTest::newRow("a number is absent") << QVariant(7) << "pt_BR"
                                            << "en";
    }
    void chooseLanguage()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(lumora::chooseLanguage(stored, QLocale(locale)), expected);
    }

    void mediaEnvironment()
    {
        // The variables are restored afterwards: later tests start the program with this environment.
        const QStringList names = {QStringLiteral("PATH"), QStringLiteral("GST_PLUGIN_PATH_1_0"),
                                   QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), QStringLiteral("GIO_MODULE_DIR"),
                                   QStringLiteral("GST_PLUGIN_SCANNER")};
        const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
        const auto restore = qScopeGuard([&] {
            for (const QString& name : names) {
                if (saved.contains(name))
                    qputenv(name.toUtf8().constData(), saved.value(name).toUtf8());
                else
                    qunsetenv(name.toUtf8().constData());
            }
        });
        QTemporaryDir app;
        const QString sep = lumora::platform::pathListSeparator();
        qputenv("PATH", "/usr/bin");
        qputenv("GST_PLUGIN_PATH_1_0", "/home/someone/plugins");
        qunsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");

        // Without plug-ins beside the program only PATH changes.
        lumora::prepareMediaEnvironment(app.path());
        QCOMPARE(qEnvironmentVariable("PATH"), app.path() + sep + QStringLiteral("/usr/bin"));
        QCOMPARE(qEnvironmentVariable("GST_PLUGIN_PATH_1_0"), QStringLiteral("/home/someone/plugins"));
        QVERIFY(!qEnvironmentVariableIsSet("GST_PLUGIN_SYSTEM_PATH_1_0"));

        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("gstreamer/lib/gstreamer-1.0")));
        lumora::prepareMediaEnvironment(app.path());
        const QString media = app.path() + QStringLiteral("/gstreamer");
        QCOMPARE(qEnvironmentVariable("GST_PLUGIN_SYSTEM_PATH_1_0"), media + QStringLiteral("/lib/gstreamer-1.0"));
        QVERIFY(qEnvironmentVariableIsSet("GST_PLUGIN_PATH_1_0"));
        QVERIFY(qEnvironmentVariableIsEmpty("GST_PLUGIN_PATH_1_0"));
        QCOMPARE(qEnvironmentVariable("GIO_MODULE_DIR"), media + QStringLiteral("/lib/gio/modules"));
        QCOMPARE(qEnvironmentVariable("GST_PLUGIN_SCANNER"),
                 media + QStringLiteral("/libexec/gstreamer-1.0/gst-plugin-scanner") +
                     lumora::platform::executableSuffix());
    }

    void serviceEndpoint_data()
    {
        QTest::addColumn<QString>("apiHost");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("problem");
        QTest::newRow("default") << QString() << "api.openai.com" << 443 << "https://api.openai.com/v1/models" << false;
        QTest::newRow("host only") << "llm.example.org"
                                   << "llm.example.org" << 443 << "https://llm.example.org/v1/models" << false;
        QTest::newRow("host and port") << "127.0.0.1:8443"
                                       << "127.0.0.1" << 8443 << "https://127.0.0.1:8443/v1/models" << false;
        QTest::newRow("bad port keeps default")
            << "127.0.0.1:http"
            << "api.openai.com" << 443 << "https://api.openai.com/v1/models" << true;
        QTest::newRow("port out of range") << "h:70000"
                                           << "api.openai.com" << 443 << "https://api.openai.com/v1/models" << true;
    }
    void serviceEndpoint()
    {
        QFETCH(QString, apiHost);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, url);
        QFETCH(bool, problem);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        if (!apiHost.isEmpty())
            settings.setValue(QStringLiteral("api_host"), apiHost);
        const ServiceEndpoint endpoint = ServiceEndpoint::fromSettings(settings);
        QCOMPARE(endpoint.host, host);
        QCOMPARE(int(endpoint.port), port);
        QCOMPARE(endpoint.httpsUrl(QStringLiteral("/v1/models")).toString(), url);
        QCOMPARE(!endpoint.problem.isEmpty(), problem);
        QCOMPARE(endpoint.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }

    void unreadableCaIsReported()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("api_ca"), dir.filePath(QStringLiteral("missing.pem")));
        QVERIFY(ServiceEndpoint::fromSettings(settings).problem.startsWith(QStringLiteral("api_ca")));
    }

    void selfTestPasses()
    {
        QTemporaryDir cwd;
        const Run run = selfTest(program(), QStringLiteral("1"), {}, cwd.path());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QDir(cwd.path()).isEmpty()); // "1" only prints
        QCOMPARE(run.lines.size(), 15);
        const QStringList factories = {QStringLiteral("appsink"),       QStringLiteral("audioconvert"),
                                       QStringLiteral("audioresample"), QStringLiteral("capsfilter"),
                                       QStringLiteral("uridecodebin"),  QStringLiteral("tee"),
                                       QStringLiteral("queue"),         QStringLiteral("autoaudiosink")};
        for (int i = 0; i < factories.size(); ++i)
            QCOMPARE(run.lines.at(i), QStringLiteral("OK    GStreamer ") + factories.at(i));
        QVERIFY2(run.lines.at(8).contains(QRegularExpression(QString::fromUtf8(
                     "^INFO  Monitor de micrófonos: (activo|sin servicio de audio), \\d+ encontrados$"))),
                 qPrintable(run.lines.at(8)));
        QVERIFY2(run.lines.at(9).startsWith(QStringLiteral("OK    Cifrado TLS (")), qPrintable(run.lines.at(9)));
        // The libraries opened on demand, after the first frame.
        QCOMPARE(run.lines.at(10), QString::fromUtf8("OK    Almacén de claves"));
        QCOMPARE(run.lines.at(11), QString::fromUtf8("OK    Código QR"));
        QCOMPARE(run.lines.at(12), QStringLiteral("OK    Cliente NATS"));
        QCOMPARE(run.lines.at(13), QStringLiteral("OK    Ventana principal"));
        QCOMPARE(run.lines.at(14), QStringLiteral("AUTOPRUEBA: TODO OK"));
    }

    // A library opened on demand that is not installed, or is another library: the self-test names the
    // package, the window is built all the same.
    void selfTestReportsMissingLibrary_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::newRow("key store") << u("LUMORA_LIBRARY_SECRET") << u("/nonexistent/libsecret-1.so.0")
                                   << QString::fromUtf8(
                                          "FALTA Almacén de claves: libsecret-1-0 (/nonexistent/libsecret-1.so.0: "
                                          "cannot open shared object file");
        QTest::newRow("qr code") << u("LUMORA_LIBRARY_QRENCODE") << u("libz.so.1")
                                 << QString::fromUtf8("FALTA Código QR: libqrencode4 (");
        QTest::newRow("cluster")
            << u("LUMORA_LIBRARY_NATS") << u("libnats-gone.so.3")
            << u("FALTA Cliente NATS: libnats3.4 (libnats-gone.so.3: cannot open shared object file");
    }

    void selfTestReportsMissingLibrary()
    {
        QFETCH(QString, variable);
        QFETCH(QString, file);
        QFETCH(QString, line);
        QProcessEnvironment env;
        env.insert(variable, file);
        const Run run = selfTest(program(), QStringLiteral("1"), env);
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.lines.filter(QRegularExpression(QStringLiteral("^FALTA"))).size(), 1);
        QVERIFY2(run.lines.filter(QStringLiteral("FALTA")).first().startsWith(line),
                 qPrintable(run.lines.join(QLatin1Char('\n'))));
        QVERIFY(run.lines.contains(QStringLiteral("OK    Ventana principal")));
        QCOMPARE(run.lines.last(), QStringLiteral("AUTOPRUEBA: 1 FALLAS"));
    }

    // A copy of the program with its own plug-in folder that lacks the playback plug-in (uridecodebin).
    void selfTestReportsMissingElement()
    {
        QTemporaryDir app;
        const QString copy = app.filePath(QStringLiteral("lumora"));
        QVERIFY(QFile::copy(program(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(program())));
        const QString plugins = app.filePath(QStringLiteral("gstreamer/lib/gstreamer-1.0"));
        QVERIFY(QDir().mkpath(plugins));
        const QDir system(QStringLiteral(GST_PLUGINS_DIR));
        for (const QString& name : system.entryList({QStringLiteral("*.so")}, QDir::Files))
            if (name != QLatin1String("libgstplayback.so"))
                QVERIFY(QFile::link(system.filePath(name), plugins + QLatin1Char('/') + name));
        const QString scanner = app.filePath(QStringLiteral("gstreamer/libexec/gstreamer-1.0"));
        QVERIFY(QDir().mkpath(scanner));
        QVERIFY(QFile::link(QStringLiteral(GST_SCANNER), scanner + QStringLiteral("/gst-plugin-scanner")));

        QProcessEnvironment env;
        env.insert(QStringLiteral("GST_REGISTRY"), app.filePath(QStringLiteral("registry.bin")));
        const QString report = app.filePath(QString::fromUtf8("informe de prueba ñ.txt"));
        const Run run = selfTest(copy, report, env);
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.lines.at(4), QStringLiteral("FALTA GStreamer uridecodebin"));
        QCOMPARE(run.lines.at(3), QStringLiteral("OK    GStreamer capsfilter"));
        QCOMPARE(run.lines.last(), QStringLiteral("AUTOPRUEBA: 1 FALLAS"));

        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), run.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void unwritableReportKeepsExitCode()
    {
        const Run run = selfTest(program(), QStringLiteral("/nonexistent-folder/report.txt"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines.last(), QStringLiteral("AUTOPRUEBA: TODO OK"));
        QVERIFY(!QFile::exists(QStringLiteral("/nonexistent-folder/report.txt")));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
