#include "i18n/Texts.h"

#include <QTest>

using namespace lumora;

// The Spanish-to-English lookup and its fixed-prefix rule.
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
        QTest::newRow("spanish keeps prefix")
            << s("es") << s("Fuente sin señal: Mic 1") << s("Fuente sin señal: Mic 1");
        QTest::newRow("english row") << s("en") << s("Sombra") << s("Shadow");
        QTest::newRow("lower case is another text") << s("en") << s("sombra") << s("sombra");
        QTest::newRow("trailing space is another text") << s("en") << s("Sombra ") << s("Sombra ");
        QTest::newRow("key with leading space")
            << s("en") << s(" (clic para volver al micrófono)") << s(" (click to go back to the microphone)");
        QTest::newRow("key with line breaks")
            << s("en") << s("Ejemplo:\nVelora\nPastor Benildo\nantes: Usías = Uzías\ndespués: Hosea = Hosanna")
            << s("Example:\nVelora\nPastor Benildo\nbefore: Usías = Uzías\nafter: Hosea = Hosanna");
        QTest::newRow("lost signal prefix")
            << s("en") << s("Fuente sin señal: Micrófono USB") << s("Source lost signal: Micrófono USB");
        QTest::newRow("lost signal prefix alone") << s("en") << s("Fuente sin señal: ") << s("Source lost signal: ");
        QTest::newRow("composite text, foreign detail")
            << s("en") << s("Conexión en vivo falló: timeout") << s("Live connection failed: timeout");
        QTest::newRow("composite text, our detail")
            << s("en") << s("Traducción: el servicio no respondió a tiempo; se sigue con la siguiente frase.")
            << s("Translation: the service did not answer in time; going on with the next sentence.");
        QTest::newRow("composite text with a number")
            << s("en") << s("Traducción: error de red (HTTP 500); se sigue con la siguiente frase.")
            << s("Translation: network error (HTTP 500); going on with the next sentence.");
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
        lumora::i18n::language() = language;
        QCOMPARE(lumora::i18n::translate(text), expected);
        QCOMPARE(T(text.toUtf8().constData()), expected);
    }

    void nullAndEmptyLiterals()
    {
        lumora::i18n::language() = QStringLiteral("en");
        QVERIFY(T(nullptr).isEmpty());
        QVERIFY(T("").isEmpty());
    }

    void tableHoldsEveryRow()
    {
        const auto& table = lumora::i18n::english();
        QCOMPARE(table.size(), 360);
        QCOMPARE(table.value(QString::fromUtf8("No se pudo iniciar audio")), QStringLiteral("Audio could not start"));
        QCOMPARE(table.value(QString::fromUtf8("Abrir carpeta del registro")), QStringLiteral("Open log folder"));
    }

    void cleanup() { lumora::i18n::language() = QStringLiteral("es"); }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "TestTexts.moc"
