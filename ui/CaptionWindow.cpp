#include "ui/CaptionWindow.h"

#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/Platform.h"
#include "platform/Settings.h"
#include "ui/Banner.h"
#include "ui/Checklist.h"
#include "ui/CorrectionsPanel.h"
#include "ui/DeskCover.h"
#include "ui/EngineWords.h"
#include "ui/FirstFrame.h"
#include "ui/Guarded.h"
#include "ui/HallScreens.h"
#include "ui/HealthPanel.h"
#include "ui/Highlight.h"
#include "ui/InternetLink.h"
#include "ui/ListenerPanel.h"
#include "ui/OwnBackground.h"
#include "ui/PreviewPanel.h"
#include "ui/RunPanel.h"
#include "ui/ServiceCheck.h"
#include "ui/SessionControls.h"
#include "ui/StyleEditor.h"
#include "ui/StyleWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Room a window manager's title bar and borders take, at most.
constexpr int frameAllowance = 60;

} // namespace

CaptionWindow::CaptionWindow(Start start)
    : run(std::make_unique<RunController>(ServiceEndpoint::fromSettings(settings), captionStyle)),
      internet(std::make_unique<InternetLink>(settings, *run))
{
    askWithDialogs();
    setWindowTitle(Texts::tr("Lumora · Traducción en vivo · Velora Arvel"));
    // 1280 x 860 where it fits; never larger than the screen's room (a laptop with a taskbar).
    const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 860);
    resize(qMin(1280, room.width()), qMin(860, room.height()));
    // Where that does not fit with a title bar and a taskbar, the window manager fits it to the free area.
    if (room.width() < 1280 + frameAllowance || room.height() < 860 + frameAllowance)
        setWindowState(windowState() | Qt::WindowMaximized);
    captionStyle.load(settings);

    // The frame is in the window before the panels are made in it: a finished panel moved into another widget
    // has every control in it restyled under the application's style sheet, once for each move.
    QWidget* central = buildFrame();
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(20, 8, 20, 6);
    root->setSpacing(panelSpacing);
    buildHeader(root);
    runPanel = new RunPanel(*run, settings, captionStyle, *internet, central);
    runPanel->notify = [this](const QString& message) { notify(message); };
    runPanel->session().askForFile = [this] { return askForFile(); };
    root->addWidget(runPanel);
    buildCentre(root);
    run->styleChanged();
    buildChecklist(root);
    hearRun();

    clock.setInterval(1000);
    QObject::connect(&clock, &QTimer::timeout, this, [this] { everySecond(); });
    // A log that cannot be written is told once; the run goes on. The handler may run on any thread.
    setLogTroubleHandler([window = QPointer<CaptionWindow>(this)](const QString& path) {
        QMetaObject::invokeMethod(qApp, [window, path] {
            if (window)
                window->statusLabel->setText(Texts::tr("No se puede escribir el registro técnico (¿disco lleno o "
                                                       "carpeta de solo lectura?); la traducción sigue. Registro: ") +
                                             path);
        });
    });
    preview->refreshDisplays();
    if (qEnvironmentVariableIsSet("LUMORA_TEST_FILE"))
        QTimer::singleShot(1500, this, [this] { guarded(runPanel->notify, [this] { runPanel->automaticTest(); }); });
    if (start == Start::AtOnce) {
        finishStart();
        return;
    }
    // The sound server and the credential store each take a round trip, the style editor its fonts: the window
    // is on screen first. The first frame's expose is handled before any input, so nothing can be asked of them
    // in between.
    runPanel->microphones()->setEnabled(false);
    FirstFrame::after(this, [this] {
        if (firstFrameShown)
            firstFrameShown();
        guarded(runPanel->notify, [this] { finishStart(); });
        if (started)
            started();
    });
}

void CaptionWindow::finishStart()
{
    // The icon and the logo are decoded from large images: a moment after the first frame is soon enough.
    setWindowIcon(QIcon(QStringLiteral(":/appicon.png")));
    findChild<QLabel*>(QStringLiteral("logo"))
        ->setPixmap(
            QPixmap(QStringLiteral(":/logo.png")).scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    buildStyleWindow();
    startFinished = true;
    const bool key = !readSecret(names::apiKeyName).isEmpty();
    runPanel->keyLookedUp(key);
    // Without a key nothing can start: the status line says what to do first, unless something said more.
    const QString storeProblem = key ? QString() : platform::credentialLibraryProblem();
    if (!storeProblem.isEmpty())
        notify(Texts::tr("Falta la biblioteca del almacén de claves: no se puede leer ni guardar la clave de OpenAI. "
                         "Instala el paquete %1.")
                   .arg(storeProblem));
    else if (statusLabel->text().isEmpty())
        statusLabel->setText(
            key ? Texts::tr("Listo. Elige el micrófono, el idioma y pulsa Iniciar traducción.")
                : Texts::tr("Falta la clave de OpenAI: escríbela arriba y pulsa «Guardar clave» antes de iniciar."));
    runPanel->refreshDevices();
    checklist->refresh(); // the list is filled without its signals
    // Records older than the church wants to keep leave at each start.
    if (const int gone = SessionRecorder::forget(
            recordsFolder(), readSetting(settings, Setting::ForgetRecordsDays).toInt(), Clock::nowMs()))
        logLine(QStringLiteral("Registros de servicios borrados por antigüedad: ") + QString::number(gone));
}

QWidget* CaptionWindow::buildFrame()
{
    auto* frame = new QWidget;
    setCentralWidget(frame);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    auto* content = new QScrollArea(frame);
    content->setWidgetResizable(true);
    content->setFrameShape(QFrame::NoFrame);
    auto* central = new QWidget;
    content->setWidget(central);
    frameLayout->addWidget(content, 1);
    statusLabel = plainLabel(); // says what to do first once the key is looked up
    statusLabel->setWordWrap(true);
    statusLabel->setContentsMargins(20, 4, 20, 6);
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    OwnBackground::give(statusLabel);
    frameLayout->addWidget(statusLabel);
    return central;
}

void CaptionWindow::buildChecklist(QBoxLayout* root)
{
    checklist = new Checklist(settings,
                              {[this] { return startFinished && !readSecret(names::apiKeyName).isEmpty(); },
                               [this] { runPanel->focusKey(); },
                               [this] {
                                   runPanel->microphones()->setFocus();
                                   runPanel->microphones()->showPopup();
                               },
                               [this] {
                                   preview->screens().toggleButton()->setFocus();
                                   Highlight::around(preview->monitorRow());
                               },
                               [this] {
                                   phones->onBox()->setFocus();
                                   Highlight::around({phones->onBox()});
                               }},
                              root->parentWidget());
    checklist->notify = [this](const QString& message) { notify(message); };
    root->insertWidget(1, checklist); // below the header
}

void CaptionWindow::buildHeader(QBoxLayout* root)
{
    auto* header = new QHBoxLayout;
    root->addLayout(header);
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(44, 44); // its room is kept until the picture comes
    header->addWidget(logo);
    header->addWidget(new QLabel(QStringLiteral("<span style='font-size:24px;font-weight:700'>Velora Lumora</span><br>"
                                                "<span style='color:#95abc5'>") +
                                 Texts::tr("Traducción en vivo para las pantallas de sala") +
                                 QStringLiteral("</span>")));
    header->addStretch();
    // A combo box made without its parent builds its list's popup when it is given one.
    auto* languageBox = new QComboBox(header->parentWidget());
    for (const QString& code : i18n::languages())
        languageBox->addItem(code.toUpper(), code);
    languageBox->setCurrentIndex(qMax(0, languageBox->findData(i18n::language())));
    QObject::connect(languageBox, &QComboBox::currentIndexChanged, this, [this](int i) { switchLanguage(i); });
    header->addWidget(languageBox);
    const auto button = [&](const char* name, const QString& text, const QString& tip, auto go) {
        QPushButton* b = newButton(text);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        onClick(
            b, this, [this](const QString& message) { notify(message); }, go);
        header->addWidget(b);
    };
    button("check", Texts::tr("Comprobar todo"),
           Texts::tr("Antes del servicio: la clave, el servicio, el micrófono y las pantallas de sala"),
           [this] { checkEverything(); });
    button("transcripts", Texts::tr("Transcripciones..."),
           Texts::tr("Cada servicio queda guardado: expórtalo como texto o como subtítulos."),
           [this] { transcriptsDialog(); });
    button("internet", Texts::tr("Internet..."),
           Texts::tr("Los subtítulos también por un clúster NATS, para seguirlos desde cualquier lugar."), [this] {
               internet->settingsDialog(this);
               phones->setInternetPage(internet->pageAddress());
           });
    button("credits", Texts::tr("Créditos"), QString(), [this] { showCredits(); });
}

void CaptionWindow::buildCentre(QBoxLayout* root)
{
    auto* row = new QHBoxLayout;
    root->addLayout(row, 1);
    QWidget* central = root->parentWidget();
    preview = new PreviewPanel(*run, captionStyle, settings, central);
    preview->notify = [this](const QString& message) { notify(message); };
    preview->correctionsWanted = [this] { toggleCorrections(); };
    preview->styleWanted = [this] { styleWindow->showOver(this); };
    // Until the style window is built (after the first frame), the size stays.
    preview->sizeWanted = [this](int step) {
        if (styleWindow)
            styleWindow->changeSize(step);
    };
    preview->hallTurned = [this](bool on) {
        if (on && preview->screens().view().screen() != screen()) // on the operator's own monitor it is no hall
            checklist->hallShown();
    };
    cover = new DeskCover(*this, preview->screens().view());
    banner = new Banner(*run, runPanel->session(), preview);
    preview->placeBanner(banner);
    row->addWidget(preview, 3);
    centre = row;
    side = new QWidget(central);
    auto* right = new QVBoxLayout(side);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(panelSpacing);
    row->addWidget(side, 2);
    health = new HealthPanel(*run, side);
    right->addWidget(health, 1);
    phones = new ListenerPanel(settings, *run, side);
    phones->notify = [this](const QString& message) { notify(message); };
    phones->trouble = [this](const QString& text) { banner->report(Banner::Kind::Phones, text); };
    phones->slideWanted = [this](const ListenerPanel::Slide& slide) { return preview->setSlide(slide); };
    phones->setInternetPage(internet->pageAddress());
    right->addWidget(phones);
    health->beyond = [this] {
        internet->watch();
        return QStringList{phones->healthLine(), internet->healthLine()};
    };
}

// What the window itself does of the run's events; each panel hears what it shows.
void CaptionWindow::hearRun()
{
    banner->appeared = [this] { keepTime(); };
    internet->notify = [this](const QString& message) { notify(message); };
    internet->trouble = [this](const QString& text) { banner->report(Banner::Kind::Internet, text); };
    run->status.subscribe([this](const StatusReport& report) { onStatus(report); });
    run->logLine.subscribe([](const QString& text) { logLine(QStringLiteral("IA: ") + text); });
    run->recordNotOpened.subscribe([this](const QString& problem) {
        notify(Texts::tr("No se pudo guardar el registro de la sesión: ") + problem);
    });
    run->captionShown.subscribe([this](const Caption&, bool onHall, bool second) {
        if (onHall || second)
            keepTime();
    });
    run->runStarted.subscribe([this](const RunOptions&) { keepTime(); });
    runPanel->hallLanguageChanged.subscribe([this](const QString& language) {
        if (styleWindow) // built once the first frame is on screen
            styleWindow->setHallLanguage(language);
    });
    runPanel->keySaved.subscribe([this] { checklist->refresh(); });
    QObject::connect(runPanel->microphones(), &QComboBox::currentIndexChanged, this, [this] { checklist->refresh(); });
    QObject::connect(phones->onBox(), &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            checklist->phonesWanted();
        checklist->refresh();
    });
    SessionControls& session = runPanel->session();
    session.deviceLost = [this] { banner->microphoneTrouble(true); };
    session.deviceBack = [this] {
        banner->say(Banner::Kind::Notice, Texts::tr("El micrófono volvió. La traducción sigue."));
    };
    session.sounding = [this] { banner->clear(Banner::Kind::Microphone), checklist->soundHeard(); };
    // Only the status line said so before, and an operator who pressed F5 "to stop" started a run instead.
    session.rehearsalEnded = [this] {
        banner->say(Banner::Kind::RehearsalEnded, Texts::tr("Ensayo terminado: la traducción se detuvo"));
    };
    session.sourceChanged = [this] { banner->clear(Banner::Kind::RehearsalEnded); };
}

void CaptionWindow::buildStyleWindow()
{
    styleWindow = new StyleWindow(*run, captionStyle, settings, this);
    styleWindow->notify = [this](const QString& message) { notify(message); };
    styleWindow->repaint = [this] { preview->repaint(); };
    styleWindow->sampled = [this] { keepTime(); };
    styleWindow->setHallLanguage(runPanel->hallLanguage());
}

CaptionWindow::~CaptionWindow()
{
    // An edit still open in the corrections panel ends while the run's outlets are there to take or refuse it.
    delete correctionsPanel;
    correctionsPanel = nullptr;
    // The run's events reach the widgets: it stops before anything goes away.
    setLogTroubleHandler({});
    run->stop();
    delete runPanel;
    runPanel = nullptr;
}

QLabel* CaptionWindow::plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void CaptionWindow::notify(const QString& text)
{
    statusLabel->setText(text);
    logLine(QStringLiteral("UI: ") + text);
}

void CaptionWindow::onStatus(const StatusReport& report)
{
    const QString shown = statusText(report, languagesOf(run->options()).value(0));
    statusLabel->setText(shown);
    logLine(QStringLiteral("UI: ") + shown);
}

void CaptionWindow::closeEvent(QCloseEvent* event)
{
    run->stop();
    runPanel->session().release();
    preview->screens().view().hide();
    event->accept();
}

void CaptionWindow::everySecond()
{
    preview->clearIfSilent();
    health->refresh();
    banner->tick();
    if (!run->isRunning() && run->page().lines().isEmpty() && banner->kind() == Banner::Kind::None)
        clock.stop();
}

void CaptionWindow::keepTime()
{
    if (!clock.isActive())
        clock.start();
}

void CaptionWindow::switchLanguage(int index)
{
    const QString code = i18n::languages().value(index, QStringLiteral("es"));
    if (code == i18n::language())
        return;
    settings.setValue(keys::language, code);
    settings.sync();
    if (askRestart()) {
        platform::restartDetached(QCoreApplication::applicationFilePath(), {});
        close();
    }
}

void CaptionWindow::showCredits()
{
    if (askOpenLogFolder())
        platform::openFolder(QFileInfo(logPath()).absolutePath());
}

void CaptionWindow::toggleCorrections()
{
    if (!correctionsPanel) {
        // Made in the widget of the preview's row, so that it is never moved into another one.
        correctionsPanel = new CorrectionsPanel(*run, settings, side->parentWidget());
        correctionsPanel->hide();
        correctionsPanel->notify = [this](const QString& message) { notify(message); };
        correctionsPanel->closeWanted = [this] { showCorrections(false); };
        centre->addWidget(correctionsPanel, 2);
    }
    showCorrections(correctionsPanel->isHidden());
}

void CaptionWindow::showCorrections(bool open)
{
    // During a run the health lines and the phones give their place; the banner still tells their troubles.
    side->setVisible(!open);
    correctionsPanel->setVisible(open);
    preview->correctionsShown(open);
}

void CaptionWindow::checkEverything()
{
    if (!check) {
        check = new ServiceCheck(
            *run, runPanel->session(), preview->screens(), [this] { return runPanel->apiKey(); }, this);
        // Sound from the microphone answers what the banner said of it.
        check->microphoneHeard = [this] {
            banner->clear(Banner::Kind::Microphone);
            checklist->soundHeard();
        };
    }
    check->show();
    check->raise();
    check->run();
}

} // namespace lumora
