#include "app/Startup.h"

#include "app/SelfTest.h"
#include "audio/GstLog.h"
#include "i18n/Texts.h"
#include "log/Log.h"
#include "platform/Names.h"
#include "platform/Platform.h"
#include "platform/Settings.h"
#include "ui/CaptionWindow.h"
#include "ui/FirstFrame.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>
#include <exception>
#include <gst/gst.h>

namespace lumora {

QString chooseLanguage(const QVariant& stored, const QLocale& system)
{
    // The one stored, when the program has it; else the system's; else English, read more widely than Spanish.
    const QStringList offered = lumora::i18n::languages();
    QString value = stored.toString();
    if (offered.contains(value))
        return value;
    QString own = QLocale::languageToCode(system.language());
    if (offered.contains(own))
        return own;
    return offered.contains(QStringLiteral("en")) ? QStringLiteral("en") : offered.first();
}

void prepareMediaEnvironment(const QString& appDir)
{
    const QByteArray path = qgetenv("PATH");
    QByteArray entry = QDir::toNativeSeparators(appDir).toLocal8Bit();
    if (!path.isEmpty())
        entry += QString(lumora::platform::pathListSeparator()).toLocal8Bit() + path;
    qputenv("PATH", entry);

    const QString media = appDir + QStringLiteral("/gstreamer");
    const QString plugins = media + QStringLiteral("/lib/gstreamer-1.0");
    if (!QDir(plugins).exists())
        return;
    qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.toUtf8());
    qputenv("GST_PLUGIN_PATH_1_0", QByteArray());
    qputenv("GIO_MODULE_DIR", (media + QStringLiteral("/lib/gio/modules")).toUtf8());
    qputenv("GST_PLUGIN_SCANNER",
            (media + QStringLiteral("/libexec/gstreamer-1.0/gst-plugin-scanner") + lumora::platform::executableSuffix())
                .toUtf8());
}

QString styleSheet()
{
    return QStringLiteral(
        "QMainWindow,QWidget{background:#0e1724;color:#eaf2fa;}"
        "QGroupBox{border:1px solid #31465f;border-radius:10px;margin-top:18px;padding-top:8px;}"
        "QGroupBox::title{subcontrol-origin:margin;left:12px;padding:0 4px;color:#95abc5;}"
        "QLineEdit,QComboBox,QPlainTextEdit,QSpinBox,QFontComboBox{background:#1a2a3d;border:1px solid #476789;"
        "border-radius:6px;padding:6px;selection-background-color:#1e72b8;}"
        "QPushButton{background:#234363;border:1px solid #426c95;border-radius:7px;padding:7px 13px;font-weight:600;}"
        "QPushButton:hover{background:#30618b;}"
        // A button that opens a panel in the window shows while the panel is open.
        "QPushButton:checked{background:#1e72b8;border-color:#5aa0e0;}"
        "QPushButton:disabled{color:#708196;background:#192635;}"
        // Start is green, Stop red: the button says at a glance whether a run is on.
        "QPushButton#take{background:#1f7a45;border-color:#2f9d5f;color:white;font-weight:800;font-size:15px;}"
        "QPushButton#take:hover{background:#268f52;}"
        "QPushButton#take[running=\"true\"]{background:#bd304d;border-color:#d9506b;}"
        "QPushButton#take[running=\"true\"]:hover{background:#cf3b59;}"
        "QProgressBar{background:#1a2a3d;border:1px solid #476789;border-radius:6px;}"
        "QCheckBox::indicator{width:15px;height:15px;border:1px solid #95abc5;border-radius:3px;background:#1a2a3d;}"
        "QCheckBox::indicator:checked{background:#3fbf6e;border-color:#3fbf6e;}"
        "QProgressBar::chunk{background:#3fbf6e;border-radius:5px;}"
        "QScrollArea{border:none;}"
        // A styled spin box loses the platform's arrows: its own buttons and arrows.
        "QSpinBox{padding-right:24px;}"
        "QSpinBox::up-button,QSpinBox::down-button{subcontrol-origin:border;width:22px;background:#234363;"
        "border-left:1px solid #476789;}"
        "QSpinBox::up-button{subcontrol-position:top right;border-top-right-radius:6px;}"
        "QSpinBox::down-button{subcontrol-position:bottom right;border-bottom-right-radius:6px;}"
        "QSpinBox::up-button:hover,QSpinBox::down-button:hover{background:#30618b;}"
        "QSpinBox::up-arrow{image:url(:/arrow-up.png);width:10px;height:6px;}"
        "QSpinBox::down-arrow{image:url(:/arrow-down.png);width:10px;height:6px;}"
        "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:center right;width:22px;border:none;}"
        "QComboBox::down-arrow{image:url(:/arrow-down.png);width:10px;height:6px;}");
}

void applyLook()
{
    // The font is the application's rather than the sheet's: under a sheet that sets a font every widget is told
    // its font changed as it is polished, and a combo box told so builds its list's popup there and then.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    qApp->setStyleSheet(styleSheet());
}

bool installQtTranslations(const QString& language, const QString& appDir)
{
    if (language == QLatin1String("en"))
        return true;
    QLocale::setDefault(QLocale(language));
    // A Windows installation carries Qt's files beside the program; elsewhere Qt's own folder has them.
    static QTranslator translator;
    const QStringList folders = {appDir + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders)
        if (translator.load(QStringLiteral("qtbase_") + language, folder))
            return QCoreApplication::installTranslator(&translator);
    return false;
}

namespace {

// GStreamer and its log; the operator's window first needs them once its first frame is on screen.
void startMedia()
{
    gst_init(nullptr, nullptr);
    sendGstLogToFile();
}

int runNormal()
{
    int code = 1;
    try {
        CaptionWindow window(CaptionWindow::Start::AfterFirstFrame);
        // The start-up bench's marks: the first frame on screen, and the rest of the start done.
        const bool stamps = qEnvironmentVariableIsSet("LUMORA_STARTUP_STAMP");
        window.firstFrameShown = [stamps] {
            if (stamps)
                FirstFrame::stamp("shown");
            startMedia();
        };
        window.started = [stamps] {
            if (stamps)
                FirstFrame::stamp("ready");
        };
        window.show();
        code = QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, Texts::tr("No se pudo iniciar Velora Lumora"),
                              Texts::of(QString::fromUtf8(e.what())), QMessageBox::Ok);
        code = 1;
    }
    gst_deinit();
    return code;
}

} // namespace

int run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(names::application);
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    QCoreApplication::setOrganizationName(names::organisation);
    QGuiApplication::setDesktopFileName(names::desktopEntry);

    {
        const QSettings settings(names::organisation, names::application);
        lumora::i18n::setLanguage(chooseLanguage(readSetting(settings, Setting::Language), QLocale::system()));
    }

    installQtTranslations(lumora::i18n::language(), QCoreApplication::applicationDirPath());
    prepareMediaEnvironment(QCoreApplication::applicationDirPath());
    logLine(QString::fromUtf8("=== Inicio Lumora " LUMORA_VERSION " (traducción en vivo, modelo Quillon) ==="));
    applyLook();

    if (qEnvironmentVariableIsSet("LUMORA_SMOKE")) {
        startMedia();
        return runSelfTest(qEnvironmentVariable("LUMORA_SMOKE"),
                           [] { return std::unique_ptr<QWidget>(std::make_unique<CaptionWindow>()); });
    }
    return runNormal();
}

} // namespace lumora
