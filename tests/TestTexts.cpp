#include "i18n/Texts.h"
#include "platform/Settings.h"
#include "ui/EngineWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace lumora;

Q_DECLARE_METATYPE(lumora::StatusReport)

// The Spanish-to-English lookup of whole texts, details put in their place, and the engine's reports in words.
class TestTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const auto s = [](const char* t) { return QString::fromUtf8(t); };
        QTest::newRow("spanish keeps keys") << s("es") << s("Sombra") << s("Sombra");
        QTest::newRow("english row") << s("en") << s("Sombra") << s("Shadow");
        QTest::newRow("lower case is another text") << s("en") << s("sombra") << s("sombra");
        QTest::newRow("trailing space is another text") << s("en") << s("Sombra ") << s("Sombra ");
        QTest::newRow("key with leading space")
            << s("en") << s(" (clic para volver al micrófono)") << s(" (click to go back to the microphone)");
        QTest::newRow("key with line breaks")
            << s("en") << s("Ejemplo:\nVelora\nPastor Benildo\nantes: Usías = Uzías\ndespués: Hosea = Hosanna")
            << s("Example:\nVelora\nPastor Benildo\nbefore: Usías = Uzías\nafter: Hosea = Hosanna");
        // A text with a detail is looked up whole, with its place marker; its beginning alone is no row.
        QTest::newRow("a beginning is another text")
            << s("en") << s("Conexión en vivo falló: timeout") << s("Conexión en vivo falló: timeout");
        QTest::newRow("place marker kept")
            << s("en") << s("Entrada de audio detenida: %1") << s("Audio input stopped: %1");
        QTest::newRow("unknown text") << s("en") << s("No se pudo abrir el archivo")
                                      << s("No se pudo abrir el archivo");
        QTest::newRow("upper-case EN is spanish") << s("EN") << s("Sombra") << s("Sombra");
        QTest::newRow("same both sides hindi") << s("en") << s("Hindi") << s("Hindi");
        QTest::newRow("same both sides monitor") << s("en") << s("Monitor") << s("Monitor");
        QTest::newRow("same both sides color") << s("en") << s("Color") << s("Color");
        QTest::newRow("empty") << s("en") << QString() << QString();
    }

    void translate()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        lumora::i18n::setLanguage(language);
        QCOMPARE(Texts::of(text), expected);
        QCOMPARE(Texts::tr(text.toUtf8().constData()), expected);
    }

    // Details go in place of the markers, each looked up as a whole text of its own.
    void detailsPutIn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("expected");

        const auto s = [](const char* t) { return QString::fromUtf8(t); };
        QTest::newRow("spanish keeps a text with a detail")
            << s("es") << s("Entrada de audio detenida: %1") << QStringList{s("Mic 1")}
            << s("Entrada de audio detenida: Mic 1");
        QTest::newRow("a detail put in") << s("en") << s("Entrada de audio detenida: %1")
                                         << QStringList{s("Micrófono USB")} << s("Audio input stopped: Micrófono USB");
        QTest::newRow("an empty detail") << s("en") << s("Entrada de audio detenida: %1") << QStringList{QString()}
                                         << s("Audio input stopped: ");
        QTest::newRow("a foreign detail") << s("en") << s("Conexión en vivo falló: %1") << QStringList{s("timeout")}
                                          << s("Live connection failed: timeout");
        QTest::newRow("a detail of ours")
            << s("en") << s("Traducción: %1; se sigue con la siguiente frase.")
            << QStringList{s("el servicio no respondió a tiempo")}
            << s("Translation: the service did not answer in time; going on with the next sentence.");
        QTest::newRow("a number") << s("en")
                                  << s("Traducción: error de red (HTTP %1); se sigue con la siguiente frase.")
                                  << QStringList{s("500")}
                                  << s("Translation: network error (HTTP 500); going on with the next sentence.");
        QTest::newRow("a detail that looks like a marker")
            << s("en") << s("OpenAI rechazó la sesión: %1") << QStringList{s("%2 unknown")}
            << s("OpenAI refused the session: %2 unknown");
    }

    void detailsPutIn()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QStringList, details);
        QFETCH(QString, expected);
        lumora::i18n::setLanguage(language);
        QString shown = Texts::tr(text.toUtf8().constData());
        for (const QString& detail : std::as_const(details))
            shown = shown.arg(Texts::of(detail));
        QCOMPARE(shown, expected);
    }

    // The engine's reports as the status line shows them, in both interface languages: the same texts the
    // engine's own sentences were shown as.
    void engineReports_data()
    {
        QTest::addColumn<StatusReport>("report");
        QTest::addColumn<QString>("spanish");
        QTest::addColumn<QString>("english");

        const auto s = [](const char* t) { return QString::fromUtf8(t); };
        QTest::newRow("connecting") << StatusReport{Status::Connecting} << s("Conectando con OpenAI...")
                                    << s("Connecting to OpenAI...");
        QTest::newRow("connecting, a service of the church's own")
            << StatusReport{Status::Connecting, {}, s("ia.iglesia.example:8443")}
            << s("Conectando con ia.iglesia.example:8443...") << s("Connecting to ia.iglesia.example:8443...");
        QTest::newRow("live") << StatusReport{Status::Live} << s("En vivo. Escuchando.") << s("Live. Listening.");
        QTest::newRow("live in turns") << StatusReport{Status::LiveTurns}
                                       << s("En vivo (modo por turnos de respaldo). Escuchando.")
                                       << s("Live (backup turn mode). Listening.");
        QTest::newRow("falling back") << StatusReport{Status::FallingBackToTurns}
                                      << s("Modo continuo no disponible; uso el modo por turnos.")
                                      << s("Continuous mode unavailable; using turn mode.");
        QTest::newRow("session refused") << StatusReport{Status::SessionRefused, {}, s("model not found")}
                                         << s("OpenAI rechazó la sesión: model not found")
                                         << s("OpenAI refused the session: model not found");
        QTest::newRow("connection refused") << StatusReport{Status::ConnectionRefused, {}, s("HTTP/1.1 403 Forbidden")}
                                            << s("OpenAI rechazó la conexión: HTTP/1.1 403 Forbidden")
                                            << s("OpenAI refused the connection: HTTP/1.1 403 Forbidden");
        QTest::newRow("upgrade too long") << StatusReport{Status::UpgradeTooLong}
                                          << s("OpenAI rechazó la conexión: respuesta de conexión demasiado larga")
                                          << s("OpenAI refused the connection: connection reply too long");
        QTest::newRow("connection lost") << StatusReport{Status::ConnectionLost}
                                         << s("Conexión en vivo perdida; reconectando...")
                                         << s("Live connection lost; reconnecting...");
        QTest::newRow("closed by the service")
            << StatusReport{Status::ClosedByService} << s("Conexión cerrada por OpenAI; reconectando...")
            << s("Connection closed by OpenAI; reconnecting...");
        QTest::newRow("connection failed")
            << StatusReport{Status::ConnectionFailed, {}, {}, 0, NetworkTrouble::CertificateInvalid}
            << s("Conexión en vivo falló: el certificado del servicio no es válido (nombre, fecha o emisor)")
            << s("Live connection failed: the service's certificate is not valid (name, date or issuer)");
        QTest::newRow("connection failed, no network")
            << StatusReport{Status::ConnectionFailed, {}, {}, 0, NetworkTrouble::Other}
            << s("Conexión en vivo falló: error de red") << s("Live connection failed: network error");
        QTest::newRow("no answer") << StatusReport{Status::ConnectionUnanswered}
                                   << s("Conexión en vivo falló: OpenAI no respondió a tiempo")
                                   << s("Live connection failed: OpenAI did not answer in time");
        QTest::newRow("key refused") << StatusReport{Status::KeyRefused} << s("Clave o permisos no válidos.")
                                     << s("Invalid API key or permissions.");
        QTest::newRow("no balance") << StatusReport{Status::NoBalance}
                                    << s("Sin saldo en el proyecto de OpenAI. Revisa Facturación.")
                                    << s("No credit left in the OpenAI project. Check Billing.");
        QTest::newRow("longest run") << StatusReport{Status::LongestRunReached}
                                     << s("Traducción pausada tras 4 horas; inicia otra sesión si corresponde.")
                                     << s("Translation paused after 4 hours; start another session if needed.");
        QTest::newRow("translation failed, the hall's language")
            << StatusReport{Status::TranslationFailed, s("English"), {}, 429}
            << s("Traducción: error de red (HTTP 429); se sigue con la siguiente frase.")
            << s("Translation: network error (HTTP 429); going on with the next sentence.");
        QTest::newRow("translation unanswered")
            << StatusReport{Status::TranslationUnanswered, s("English"), {}, 0, NetworkTrouble::TooLarge}
            << s("Traducción: el servicio envió una respuesta demasiado grande; se sigue con la siguiente frase.")
            << s("Translation: the service sent a reply that is too large; going on with the next sentence.");
        QTest::newRow("behind, a further language") << StatusReport{Status::TranslationBehind, s("French")}
                                                    << s("Francés: Traducción atrasada; se omitió una frase.")
                                                    << s("French: Translation is behind; one sentence was skipped.");
        QTest::newRow("failed, a language typed by hand")
            << StatusReport{Status::TranslationFailed, s("Klingon"), {}, 500}
            << s("Klingon: Traducción: error de red (HTTP 500); se sigue con la siguiente frase.")
            << s("Klingon: Translation: network error (HTTP 500); going on with the next sentence.");
        QTest::newRow("the original") << StatusReport{Status::TranslationBehind, s("Original")}
                                      << s("Original: Traducción atrasada; se omitió una frase.")
                                      << s("Original: Translation is behind; one sentence was skipped.");
    }

    void engineReports()
    {
        QFETCH(StatusReport, report);
        lumora::i18n::setLanguage(QStringLiteral("es"));
        QTEST(statusText(report, QStringLiteral("English")), "spanish");
        lumora::i18n::setLanguage(QStringLiteral("en"));
        QTEST(statusText(report, QStringLiteral("English")), "english");
    }

    void nullAndEmptyLiterals()
    {
        lumora::i18n::setLanguage(QStringLiteral("en"));
        QVERIFY(Texts::tr(nullptr).isEmpty());
        QVERIFY(Texts::tr("").isEmpty());
    }

    // Every text the code shows has a finished translation in every language's Qt Linguist file, and the
    // files are as lupdate makes them from the code now: a text added, changed or gone fails here. No Spanish
    // text calls the key by its English name.
    void everyTextTranslated()
    {
        const QDir folder(QStringLiteral(LUMORA_SOURCE_DIR "/i18n"));
        const QStringList files = folder.entryList({QStringLiteral("lumora_*.ts")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QXmlStreamReader ts(&file);
            QString source;
            int messages = 0;
            while (!ts.atEnd()) {
                if (ts.readNext() != QXmlStreamReader::StartElement)
                    continue;
                if (ts.name() == QLatin1String("source")) {
                    source = ts.readElementText();
                    // The Spanish texts say "clave", as the key's own row does.
                    QVERIFY2(!source.contains(QStringLiteral("API key")), qPrintable(source));
                } else if (ts.name() == QLatin1String("translation")) {
                    const QString type = ts.attributes().value(QStringLiteral("type")).toString();
                    const QString text = ts.readElementText();
                    ++messages;
                    QVERIFY2(type.isEmpty() && !text.isEmpty(),
                             qPrintable(name + QStringLiteral(": «") + source + QStringLiteral("» ") +
                                        (type.isEmpty() ? QStringLiteral("has no translation") : type)));
                }
            }
            QVERIFY2(!ts.hasError(), qPrintable(ts.errorString()));
            QVERIFY(messages > 300);

            // lupdate over the code into a copy: nothing may come in new or go obsolete.
            const QString lupdate = QStringLiteral("/usr/lib/qt6/bin/lupdate");
            if (!QFileInfo::exists(lupdate))
                QSKIP("lupdate is not installed (qt6-l10n-tools)");
            QTemporaryDir dir;
            const QString copy = dir.filePath(name);
            QVERIFY(QFile::copy(file.fileName(), copy));
            QProcess run;
            run.setWorkingDirectory(QStringLiteral(LUMORA_SOURCE_DIR));
            run.start(lupdate, QStringList{QStringLiteral("-I"), QStringLiteral("."), QStringLiteral("-extensions"),
                                           QStringLiteral("cpp,h"), QStringLiteral("-locations"),
                                           QStringLiteral("none"), QStringLiteral("-no-obsolete")} +
                                   QStringLiteral(LUMORA_TEXT_FOLDERS).split(QLatin1Char(',')) +
                                   QStringList{QStringLiteral("-ts"), copy});
            QVERIFY(run.waitForFinished(60'000));
            QCOMPARE(run.exitCode(), 0);
            QFile updated(copy);
            QVERIFY(updated.open(QIODevice::ReadOnly));
            file.seek(0);
            QVERIFY2(updated.readAll() == file.readAll(),
                     qPrintable(name + QStringLiteral(" is not as lupdate makes it from the code: run "
                                                      "cmake --build build --target lumora_lupdate and translate "
                                                      "what is new")));
        }
        // And the program carries them.
        QVERIFY(lumora::i18n::setLanguage(QStringLiteral("en")));
        QCOMPARE(Texts::tr("No se pudo iniciar audio"), QStringLiteral("Audio could not start"));
        QCOMPARE(lumora::i18n::languages(), (QStringList{QStringLiteral("es"), QStringLiteral("en")}));
    }

    // Both operator's guides list every setting with its default, as the settings table has them.
    void everySettingInTheGuides()
    {
        for (const char* guide : {"/docs/operator-guide.md", "/docs/guia-del-operador.md"}) {
            QFile file(QStringLiteral(LUMORA_SOURCE_DIR) + QLatin1String(guide));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const SettingInfo& setting : settingsTable()) {
                const QVariant fallback = setting.fallback;
                const QString shown = fallback.typeId() == QMetaType::QStringList ? QString() : fallback.toString();
                const QString row =
                    QStringLiteral("| `") + setting.key + QStringLiteral("` | ") +
                    (shown.isEmpty() ? QStringLiteral("(") : QStringLiteral("`") + shown + QStringLiteral("` |"));
                QVERIFY2(text.contains(row), qPrintable(QLatin1String(guide) + QStringLiteral(": no row ") + row));
            }
        }
    }

    void cleanup() { lumora::i18n::setLanguage(QStringLiteral("es")); }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "TestTexts.moc"
