#include "tests/support/WindowRig.h"

#include "app/Startup.h"
#include "i18n/Texts.h"
#include "log/Log.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "tests/support/Service.h"
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "ui/CaptionWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QTableWidget>
#include <QTest>
#include <gst/gst.h>

namespace lumora::test {

QSettings appSettings()
{
    return QSettings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
}

void settingsFor(const QString& apiHost)
{
    QSettings settings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite"));
    settings.clear();
    // Never the real service: a closed local port unless a test starts the local one.
    settings.setValue(QStringLiteral("api_host"), apiHost);
    settings.setValue(QStringLiteral("api_ca"), fixture("tls/ca.pem"));
}

bool frenchAlwaysFails(Service& service)
{
    if (!service.start(u("server")) ||
        !service.run(cmd("set", {{u("languages"), QJsonObject{{u("French"), QJsonObject{{u("fail"), 1.0}}}}}})))
        return false;
    settingsFor(u("127.0.0.1:%1").arg(service.port));
    return true;
}

QStringList logLines()
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.isEmpty())
            lines.append(line.mid(25));
    return lines;
}

void hallCaption(CaptionWindow& w, const QString& text, double delay)
{
    static int sentence = 0;
    WindowProbe::engine(w)->caption(
        {LiveEngine::languagesOf(WindowProbe::engine(w)->options()).front(), sentence++, text, delay});
}

void runOnScreen(CaptionWindow& w, std::initializer_list<const char*> said)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowProbe::controls(w).keyEdit->setText(u("sk-prueba"));
    QTest::mouseClick(WindowProbe::controls(w).startBtn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(WindowProbe::engine(w)->sessionReady(), 10000);
    for (const char* sentence : said)
        WindowProbe::engine(w)->onSegment(u(sentence));
    QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::hub(w).page().lines().size(), qsizetype(said.size()), 5000);
}

void clickCell(QTableWidget& list, int row, int column)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row, column)).center());
}

void WindowRig::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("VeloraArvel"));
    QCoreApplication::setApplicationName(QStringLiteral("NorvaSuite"));
    gst_init(nullptr, nullptr);
    lumora::Clock::setForTesting([this] { return manualClock ? nowMs : QDateTime::currentMSecsSinceEpoch(); });
    QCOMPARE(QGuiApplication::screens().size(), 2);
    applyLook(); // the program's own look, as the operator sees it
}

void WindowRig::init()
{
    // Another test (the whole program's) may have left a key in the harness' keyring.
    if (qEnvironmentVariableIsSet("LUMORA_TEST_KEYRING"))
        lumora::platform::writeCredential(u("NorvaSuite/openai"), QByteArray());
    settingsFor(QStringLiteral("127.0.0.1:9"));
    QFile::remove(logPath());
    lumora::i18n::setLanguage(QStringLiteral("es"));
    manualClock = false;
}

} // namespace lumora::test
