#include "ui/CaptionWindow.h"

#include "pipeline/Languages.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/CorrectionsPanel.h"
#include "ui/Elided.h"
#include "ui/FirstFrame.h"
#include "ui/HallScreens.h"
#include "ui/InternetLink.h"
#include "ui/LanguageChips.h"
#include "ui/ListenerPanel.h"
#include "ui/ServiceCheck.h"
#include "ui/SessionControls.h"
#include "ui/StyleEditor.h"

#include "log/Log.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Room a window manager's title bar and borders take, at most.
constexpr int frameAllowance = 60;

} // namespace

CaptionWindow::CaptionWindow(Start start)
{
    liveEngine = new LiveEngine(ServiceEndpoint::fromSettings(settings), this);
    runHub = std::make_unique<RunHub>(captionStyle);
    runHub->hear(*liveEngine);
    runHub->captionReleased.subscribe(
        [this](const Caption& released, bool onHall, bool onSecondHalf) { onCaption(released, onHall, onSecondHalf); });
    runHub->recordNotOpened.subscribe([this](const QString& problem) {
        notify(Texts::tr("No se pudo guardar el registro de la sesión: ") + problem);
    });
    // A correction or a retraction changes what the hall and the preview show.
    runHub->sentenceChanged.subscribe([this](int) { repaintCaptions(); });
    runHub->recordTrouble.subscribe(
        [this](bool failing, const QString& reason) { showRecordTrouble(failing, reason); });
    askForFile = [this] {
        return QFileDialog::getOpenFileName(
            this, Texts::tr("Audio o video para probar"), QString(),
            Texts::tr("Audio y video (*.m4a *.mp3 *.wav *.aac *.mp4 *.mov *.m4v *.webm *.mkv)"));
    };
    askRestart = [this] {
        return QMessageBox::question(this, Texts::tr("Idioma"),
                                     Texts::tr("El idioma cambiará al volver a abrir la app. ¿Reiniciar ahora?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes;
    };
    askOpenLogFolder = [this] {
        QMessageBox box(QMessageBox::Information, Texts::tr("Lumora · créditos"),
                        QStringLiteral("Velora Lumora " LUMORA_VERSION "\n") +
                            Texts::tr("Software libre bajo la licencia GNU GPL, versión 3 o posterior.") +
                            QLatin1Char('\n') +
                            Texts::tr("Traducción en vivo de la predicación para las pantallas de sala.") +
                            QStringLiteral("\n\n") + Texts::tr("Registro técnico: ") + logPath() + QLatin1Char('\n') +
                            Texts::tr("Registros de los servicios: ") + recordsFolder() + QLatin1Char('\n') +
                            Texts::tr("Funciona gracias a Qt y GStreamer."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton* folder = box.addButton(Texts::tr("Abrir carpeta del registro"), QMessageBox::ActionRole);
        box.setEscapeButton(QMessageBox::Ok); // with a second button Qt would give Escape to none
        box.exec();
        return box.clickedButton() == folder;
    };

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
    // Tight enough that a laptop of 1280 x 720 with a title bar and a taskbar shows every panel at once.
    root->setContentsMargins(20, 8, 20, 6);
    root->setSpacing(8);

    buildHeader(root);

    buildSessionPanel(root);

    buildPreviewPanel(root);

    ui.hall = &screens->view();
    runHub->styleChanged();
    buildChecklist(root);

    hearEngine();

    // Every second while there is something to keep current: the silence clock of a page, the health
    // line of a run, a banner's countdown. Idle, nothing ticks.
    clearTimer.setInterval(1000);
    QObject::connect(&clearTimer, &QTimer::timeout, this, [this] {
        clearIfSilent();
        updateHealth();
        updateBanner();
        if (!liveEngine->isRunning() && runHub->page().lines().isEmpty() && banner.kind == BannerKind::None)
            clearTimer.stop();
    });

    // A log that cannot be written is told once; the run goes on. The handler may run on any thread.
    setLogTroubleHandler([window = QPointer<CaptionWindow>(this)](const QString& path) {
        QMetaObject::invokeMethod(qApp, [window, path] {
            if (window)
                window->ui.statusLabel->setText(
                    Texts::tr("No se puede escribir el registro técnico (¿disco lleno o carpeta de "
                              "solo lectura?); la traducción sigue. Registro: ") +
                    path);
        });
    });

    refreshDisplays();
    if (qEnvironmentVariableIsSet("LUMORA_TEST_FILE"))
        QTimer::singleShot(1500, this, [this] {
            guarded([this](const QString& message) { notify(message); }, [this] { automaticTest(); });
        });
    if (start == Start::AtOnce) {
        finishStart();
        return;
    }
    // The sound server and the credential store each take a round trip, the style editor its fonts: the window
    // is on screen first. The first frame's expose is handled before any input, so nothing can be asked of them
    // in between.
    ui.deviceBox->setEnabled(false);
    FirstFrame::after(this, [this] {
        if (firstFrameShown)
            firstFrameShown();
        guarded([this](const QString& message) { notify(message); }, [this] { finishStart(); });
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
    ui.keyEdit->setPlaceholderText(key ? Texts::tr("Clave guardada en este equipo (escribe otra para cambiarla)")
                                       : Texts::tr("Clave de OpenAI · se guarda cifrada en este equipo"));
    // Without a key nothing can start: the status line says what to do first, unless something said more.
    if (ui.statusLabel->text().isEmpty())
        ui.statusLabel->setText(
            key ? Texts::tr("Listo. Elige el micrófono, el idioma y pulsa Iniciar traducción.")
                : Texts::tr("Falta la API key: escríbela arriba y pulsa «Guardar clave» antes de iniciar."));
    ui.deviceBox->setEnabled(true);
    refreshDevices();
    // Records older than the church wants to keep leave at each start.
    if (const int gone = SessionRecorder::forget(
            recordsFolder(), readSetting(settings, Setting::ForgetRecordsDays).toInt(), lumora::Clock::nowMs()))
        logLine(QStringLiteral("Registros de servicios borrados por antigüedad: ") + QString::number(gone));
}

void CaptionWindow::buildChecklist(QBoxLayout* root)
{
    // Below the header: the steps are made where they are shown.
    ui.checklist = new QWidget(root->parentWidget());
    root->insertWidget(1, ui.checklist);
    ui.checklist->setObjectName(QStringLiteral("checklist"));
    auto* row = new QHBoxLayout(ui.checklist);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(Texts::tr("Para empezar:")));
    const auto step = [&](const char* name, const char* text, auto go) {
        QPushButton* button = newButton(Texts::tr(text));
        button->setObjectName(QLatin1String(name));
        action(button, go);
        row->addWidget(button);
    };
    step("stepKey", QT_TRANSLATE_NOOP("Lumora", "1 · La clave de OpenAI"), [this] { ui.keyEdit->setFocus(); });
    step("stepMicrophone", QT_TRANSLATE_NOOP("Lumora", "2 · El micrófono"), [this] {
        ui.deviceBox->setFocus();
        ui.deviceBox->showPopup();
    });
    step("stepHall", QT_TRANSLATE_NOOP("Lumora", "3 · La pantalla de sala"), [this] { ui.screensBtn->setFocus(); });
    step("stepPhones", QT_TRANSLATE_NOOP("Lumora", "4 · Teléfonos (si se quieren)"),
         [this] { ui.phones->onBox()->setFocus(); });
    step("noPhones", QT_TRANSLATE_NOOP("Lumora", "Sin teléfonos"), [this] {
        settings.setValue(keys::checklistPhones, true);
        updateChecklist();
    });
    row->addStretch();
    QObject::connect(ui.deviceBox, &QComboBox::currentIndexChanged, this, [this] { updateChecklist(); });
    QObject::connect(ui.phones->onBox(), &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            settings.setValue(keys::checklistPhones, true);
        updateChecklist();
    });
    updateChecklist();
}

void CaptionWindow::updateChecklist()
{
    if (!ui.checklist)
        return;
    if (readSetting(settings, Setting::ChecklistDone).toBool()) {
        ui.checklist->hide();
        return;
    }
    // The key is looked up once the start has finished; until then its step shows as not done.
    const bool key = startFinished && !readSecret(names::apiKeyName).isEmpty();
    const bool microphone = ui.deviceBox->count() > 0 && ui.deviceBox->currentIndex() >= 0;
    const bool hall = readSetting(settings, Setting::ChecklistHall).toBool();
    const bool phones = readSetting(settings, Setting::ChecklistPhones).toBool();
    if (key && microphone && hall && phones) {
        settings.setValue(keys::checklistDone, true);
        ui.checklist->hide();
        return;
    }
    // A step done is marked and stays, so that the row does not jump about.
    for (const auto& [name, done] : {std::pair{"stepKey", key}, std::pair{"stepMicrophone", microphone},
                                     std::pair{"stepHall", hall}, std::pair{"stepPhones", phones}}) {
        auto* button = ui.checklist->findChild<QPushButton*>(QLatin1String(name));
        const QString text = button->text().remove(QStringLiteral("✓ "));
        button->setText(done ? QStringLiteral("✓ ") + text : text);
        button->setProperty("done", done);
        button->setStyleSheet(done ? QStringLiteral("color:#8fe3b0;") : QString());
    }
    ui.checklist->findChild<QPushButton*>(QStringLiteral("noPhones"))->setVisible(!phones);
    ui.checklist->show();
}

// The row at the top: the check, the records, the cluster's settings, the credits.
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
    for (const QString& code : lumora::i18n::languages())
        languageBox->addItem(code.toUpper(), code);
    languageBox->setCurrentIndex(qMax(0, languageBox->findData(lumora::i18n::language())));
    QObject::connect(languageBox, &QComboBox::currentIndexChanged, this, [this](int i) { switchLanguage(i); });
    header->addWidget(languageBox);
    ui.checkBtn = newButton(Texts::tr("Comprobar todo"));
    ui.checkBtn->setObjectName(QStringLiteral("check"));
    ui.checkBtn->setToolTip(
        Texts::tr("Antes del servicio: la clave, el servicio, el micrófono y las pantallas de sala"));
    action(ui.checkBtn, [this] { checkEverything(); });
    header->addWidget(ui.checkBtn);
    QPushButton* transcripts = newButton(Texts::tr("Transcripciones..."));
    transcripts->setObjectName(QStringLiteral("transcripts"));
    transcripts->setToolTip(Texts::tr("Cada servicio queda guardado: expórtalo como texto o como subtítulos."));
    action(transcripts, [this] { transcriptsDialog(); });
    header->addWidget(transcripts);
    internet = std::make_unique<InternetLink>(settings, *runHub);
    internet->notify = [this](const QString& message) { notify(message); };
    internet->trouble = [this](const QString& text) {
        if (text.isEmpty())
            clearBanner(BannerKind::Internet);
        else
            showBanner(BannerKind::Internet, text);
    };
    QPushButton* internetButton = newButton(Texts::tr("Internet..."));
    internetButton->setObjectName(QStringLiteral("internet"));
    internetButton->setToolTip(
        Texts::tr("Los subtítulos también por un clúster NATS, para seguirlos desde cualquier lugar."));
    action(internetButton, [this] {
        internet->settingsDialog(this);
        ui.phones->setInternetPage(internet->pageAddress());
    });
    header->addWidget(internetButton);
    QPushButton* credits = newButton(Texts::tr("Créditos"));
    action(credits, [this] { showCredits(); });
    header->addWidget(credits);
}

// The run's choices: microphone and level, languages, mode, key, the test file and Start.
void CaptionWindow::buildSessionPanel(QBoxLayout* root)
{
    auto* grid = new QGridLayout;
    root->addLayout(grid);
    QWidget* panel = grid->parentWidget();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    session = new SessionControls(*liveEngine, settings, this);
    session->notify = [this](const QString& message) { notify(message); };
    session->options = [this] { return runOptions(); };
    // Each run starts clean: nothing of the last one stays on screen as if it were the present.
    session->runEnded = [this] {
        ui.pauseBtn->setText(Texts::tr("Pausar traducción"));
        runHub->endRun(lumora::Clock::nowMs());
        markPreview();
    };
    // Every run is written down as it goes, unless the church chose not to keep records.
    session->runStarted = [this](const LiveEngine::Options& options) {
        const bool keep = readSetting(settings, Setting::KeepRecords).toBool();
        runHub->startRun(options, keep ? recordsFolder() : QString(), session->rehearsalFile(), internet->target(),
                         lumora::Clock::nowMs());
    };
    session->deviceLost = [this] { showMicrophoneTrouble(true); };
    session->deviceBack = [this] {
        showBanner(BannerKind::Notice, Texts::tr("El micrófono volvió. La traducción sigue."));
    };
    session->sounding = [this] { clearBanner(BannerKind::Microphone); };
    // Only the status line said so before, and an operator who pressed F5 "to stop" started a run instead.
    session->rehearsalEnded = [this] {
        showBanner(BannerKind::RehearsalEnded, Texts::tr("Ensayo terminado: la traducción se detuvo"));
    };
    session->runStarting = [this] {
        ui.heardLog->clear();
        runHub->page().clear();
        repaintCaptions();
        ui.partialLabel->clear();
        onLevel(AudioLevel::Normal);
        banner = {};
        ui.banner->hide();
        ui.delayLabel->setText(Texts::tr("Retraso: —"));
        lastDelay = -1;
        keepTime();
    };
    session->askForFile = [this] { return askForFile(); };
    ui.deviceBox = session->deviceList();
    grid->addWidget(new QLabel(Texts::tr("Micrófono del predicador")), 0, 0);
    grid->addWidget(ui.deviceBox, 0, 1, 1, 3);
    QPushButton* refresh = newButton(Texts::tr("Actualizar"));
    action(refresh, [this] { refreshDevices(); });
    grid->addWidget(refresh, 0, 4);
    auto* levelRow = new QWidget(panel);
    auto* levelLayout = new QHBoxLayout(levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    ui.levelBar = session->meter();
    ui.levelWarning = new ElidedLabel;
    levelLayout->addWidget(ui.levelBar, 1);
    levelLayout->addWidget(ui.levelWarning);
    grid->addWidget(levelRow, 0, 5);

    ui.speaksBox = new QComboBox(panel);
    const std::pair<const char*, const char*> spoken[] = {
        {QT_TRANSLATE_NOOP("Lumora", "Español"), "es"},    {QT_TRANSLATE_NOOP("Lumora", "Inglés"), "en"},
        {QT_TRANSLATE_NOOP("Lumora", "Portugués"), "pt"},  {QT_TRANSLATE_NOOP("Lumora", "Francés"), "fr"},
        {QT_TRANSLATE_NOOP("Lumora", "Coreano"), "ko"},    {QT_TRANSLATE_NOOP("Lumora", "Chino"), "zh"},
        {QT_TRANSLATE_NOOP("Lumora", "Japonés"), "ja"},    {QT_TRANSLATE_NOOP("Lumora", "Alemán"), "de"},
        {QT_TRANSLATE_NOOP("Lumora", "Italiano"), "it"},   {QT_TRANSLATE_NOOP("Lumora", "Ruso"), "ru"},
        {QT_TRANSLATE_NOOP("Lumora", "Árabe"), "ar"},      {QT_TRANSLATE_NOOP("Lumora", "Hindi"), "hi"},
        {QT_TRANSLATE_NOOP("Lumora", "Vietnamita"), "vi"}, {QT_TRANSLATE_NOOP("Lumora", "Tagalo"), "tl"},
        {QT_TRANSLATE_NOOP("Lumora", "Automático"), ""}};
    for (const auto& [name, code] : spoken)
        ui.speaksBox->addItem(Texts::tr(name), QString::fromUtf8(code));
    const int speaks = ui.speaksBox->findData(readSetting(settings, Setting::Speaks).toString());
    ui.speaksBox->setCurrentIndex(qMax(0, speaks));
    ui.targetBox = new QComboBox(panel);
    ui.targetBox->setEditable(true);
    // Shown in the interface language; the model is told the English name, as it always was.
    const std::pair<const char*, const char*> targets[] = {
        {QT_TRANSLATE_NOOP("Lumora", "Inglés"), "English"},
        {QT_TRANSLATE_NOOP("Lumora", "Español"), "Spanish"},
        {QT_TRANSLATE_NOOP("Lumora", "Portugués"), "Portuguese"},
        {QT_TRANSLATE_NOOP("Lumora", "Francés"), "French"},
        {QT_TRANSLATE_NOOP("Lumora", "Coreano"), "Korean"},
        {QT_TRANSLATE_NOOP("Lumora", "Chino"), "Chinese"},
        {QT_TRANSLATE_NOOP("Lumora", "Criollo haitiano"), "Haitian Creole"},
        {QT_TRANSLATE_NOOP("Lumora", "Árabe"), "Arabic"}};
    for (const auto& [shown, sent] : targets)
        ui.targetBox->addItem(Texts::tr(shown), QString::fromUtf8(sent));
    // Typing another language is allowed, and said so: it goes to the model as typed.
    ui.targetBox->setMinimumContentsLength(14);
    ui.targetBox->lineEdit()->setPlaceholderText(Texts::tr("Elige o escribe un idioma"));
    ui.targetBox->setToolTip(
        Texts::tr("Elige un idioma de la lista o escribe otro: el que escribas se pide tal cual."));
    QObject::connect(ui.targetBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString typed = ui.targetBox->currentText().trimmed();
        if (!typed.isEmpty() && ui.targetBox->findText(typed, Qt::MatchFixedString) < 0)
            notify(Texts::tr("Se traducirá a «") + typed +
                   Texts::tr("», tal como está escrito (no está en la lista)."));
    });
    const QString target = readSetting(settings, Setting::Target).toString();
    const int known = ui.targetBox->findData(target);
    if (known >= 0)
        ui.targetBox->setCurrentIndex(known);
    else
        ui.targetBox->setCurrentText(target);
    ui.modeBox = new QComboBox(panel);
    ui.modeBox->addItem(Texts::tr("Calidad · frases completas (recomendado)"), 1);
    ui.modeBox->addItem(Texts::tr("Rápido · frases cortas"), 0);
    ui.modeBox->addItem(Texts::tr("Frases largas"), 2);
    ui.modeBox->setCurrentIndex(qMax(0, ui.modeBox->findData(readSetting(settings, Setting::Mode).toInt())));
    grid->addWidget(new QLabel(Texts::tr("El predicador habla")), 1, 0);
    grid->addWidget(ui.speaksBox, 1, 1);
    grid->addWidget(new QLabel(Texts::tr("Traducir a")), 1, 2);
    grid->addWidget(ui.targetBox, 1, 3);
    grid->addWidget(new QLabel(Texts::tr("Modo")), 1, 4);
    grid->addWidget(ui.modeBox, 1, 5);
    // Further languages, each translated from every sentence as the hall's is.
    ui.alsoTranslate = new LanguageChips(panel);
    ui.alsoTranslate->setLanguages(readSetting(settings, Setting::AlsoTranslate).toStringList());
    ui.alsoTranslate->changed = [this] {
        settings.setValue(keys::alsoTranslate, ui.alsoTranslate->languages());
        if (liveEngine->isRunning())
            notify(Texts::tr("Los idiomas nuevos se traducen desde el próximo inicio."));
    };
    // The hall's own language is not offered again as a further one.
    ui.alsoTranslate->setHallLanguage(targetLanguage());
    QObject::connect(ui.targetBox, &QComboBox::currentTextChanged, this, [this] {
        ui.alsoTranslate->setHallLanguage(targetLanguage());
        if (ui.styleEditor) // built once the first frame is on screen
            ui.styleEditor->setHallLanguage(targetLanguage());
    });
    grid->addWidget(new QLabel(Texts::tr("También traducir a")), 2, 0);
    grid->addWidget(ui.alsoTranslate, 2, 1, 1, 5);

    ui.keyEdit = new QLineEdit;
    ui.keyEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(Texts::tr("Clave de OpenAI")), 3, 0);
    grid->addWidget(ui.keyEdit, 3, 1, 1, 3);
    QPushButton* save = newButton(Texts::tr("Guardar clave"));
    action(save, [this] { saveApiKey(); });
    grid->addWidget(save, 3, 4);
    QPushButton* test = newButton(Texts::tr("Probar clave"));
    action(test, [this] { testApiKey(); });
    grid->addWidget(test, 3, 5);

    ui.fileBtn = session->fileButton();
    action(ui.fileBtn, [this] { toggleFileTest(); });
    grid->addWidget(ui.fileBtn, 4, 0);
    auto* optionsRow = new QWidget(panel);
    auto* optionsLayout = new QHBoxLayout(optionsRow);
    ui.farFieldBox = new QCheckBox(Texts::tr("Micrófono lejano (ambiente)"));
    ui.farFieldBox->setChecked(readSetting(settings, Setting::FarField).toBool());
    optionsLayout->addWidget(ui.farFieldBox);
    QPushButton* glossary = newButton(Texts::tr("Glosario e instrucciones..."));
    action(glossary, [this] { glossaryDialog(); });
    optionsLayout->addWidget(glossary);
    optionsLayout->addStretch();
    grid->addWidget(optionsRow, 4, 1, 1, 2);
    ui.startBtn = session->startButton();
    ui.startBtn->setObjectName(QStringLiteral("take"));
    ui.startBtn->setToolTip(QKeySequence(Qt::Key_F5).toString(QKeySequence::NativeText));
    auto* startKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    startKey->setContext(Qt::ApplicationShortcut);
    QObject::connect(startKey, &QShortcut::activated, this, [this] {
        guarded([this](const QString& message) { notify(message); }, [this] { startTranslation(); });
    });
    ui.startBtn->setMinimumHeight(44);
    action(ui.startBtn, [this] { startTranslation(); });
    grid->addWidget(ui.startBtn, 4, 3, 1, 3);
}

// What the congregation sees and how it goes: the preview with its row of controls, the hall screens,
// the banner, the health line, the heard sentences and the phones.
void CaptionWindow::buildPreviewPanel(QBoxLayout* root)
{
    auto* previewRow = new QHBoxLayout;
    root->addLayout(previewRow, 1);
    auto* left = new QVBoxLayout;
    previewRow->addLayout(left, 3);
    left->addWidget(new QLabel(Texts::tr("PANTALLAS DE SALA · lo que ve la congregación")));
    ui.preview = new CaptionView(
        &runHub->page(), &captionStyle,
        Texts::tr("Aquí aparecerá la traducción en vivo: se escribe de izquierda a derecha y hacia abajo, "
                  "sin moverse; al llenarse salen las frases de arriba y la nueva queda resaltada."));
    ui.preview->setAttribute(Qt::WA_OpaquePaintEvent);
    ui.preview->setMinimumSize(320, 150);
    ui.previewMark = plainLabel();
    ui.previewMark->setParent(ui.preview);
    ui.previewMark->setObjectName(QStringLiteral("previewMark"));
    ui.previewMark->setStyleSheet(QStringLiteral("background:#e0b63a;color:#111418;border-radius:6px;padding:4px 10px;"
                                                 "font-weight:800;"));
    ui.previewMark->move(8, 8);
    ui.previewMark->hide();
    ui.preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui.banner = plainLabel();
    ui.banner->setObjectName(QStringLiteral("banner"));
    ui.banner->setWordWrap(true);
    ui.banner->hide();
    left->addWidget(ui.banner);
    left->addWidget(ui.preview, 1);
    buildOperateRow(left);
    auto* monitorRow = new QHBoxLayout;
    left->addLayout(monitorRow);
    monitorRow->addWidget(new QLabel(Texts::tr("Monitor")));
    screens = std::make_unique<HallScreens>(runHub->page(), captionStyle, settings);
    screens->notify = [this](const QString& message) { notify(message); };
    ui.monitor = screens->monitorList();
    monitorRow->addWidget(ui.monitor, 1);
    QPushButton* findMonitors = newButton(Texts::tr("Buscar monitores"));
    action(findMonitors, [this] { refreshDisplays(); });
    monitorRow->addWidget(findMonitors);
    ui.screensBtn = screens->toggleButton();
    action(ui.screensBtn, [this] { showScreens(); });
    monitorRow->addWidget(ui.screensBtn);
    QPushButton* styleButton = newButton(Texts::tr("Estilo..."));
    styleButton->setObjectName(QStringLiteral("styleButton"));
    action(styleButton, [this] {
        // Over the run's settings at the top of the window, so that the preview stays in sight.
        styleWindow->adjustSize();
        const QRect room = screen() ? screen()->availableGeometry() : geometry();
        const QPoint top = mapToGlobal(QPoint(0, 0));
        styleWindow->move(qBound(room.left(), top.x() + (width() - styleWindow->width()) / 2,
                                 qMax(room.left(), room.right() - styleWindow->width())),
                          qMax(room.top(), top.y()));
        styleWindow->show();
        styleWindow->raise();
    });
    monitorRow->addWidget(styleButton);
    auto* right = new QVBoxLayout;
    previewRow->addLayout(right, 2);
    right->addWidget(new QLabel(Texts::tr("LO QUE ESCUCHA LA IA · texto original")));
    ui.heardLog = new QPlainTextEdit;
    ui.heardLog->setReadOnly(true);
    ui.heardLog->setMaximumBlockCount(200);
    // It gives up its height first: the health lines of a run with several languages need theirs.
    ui.heardLog->setMinimumHeight(48);
    right->addWidget(ui.heardLog, 1);
    ui.partialLabel = plainLabel();
    // One line each, cut at the right: a wrapped label asks for the height of many lines at a narrow width,
    // which a laptop's screen does not have during a run.
    ui.partialLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui.partialLabel->setStyleSheet(QStringLiteral("color:#95abc5;font-style:italic;"));
    right->addWidget(ui.partialLabel);
    ui.delayLabel = plainLabel(Texts::tr("Retraso: —"));
    right->addWidget(ui.delayLabel);
    ui.healthLabel = plainLabel();
    ui.healthLabel->setObjectName(QStringLiteral("health"));
    ui.healthLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    right->addWidget(ui.healthLabel);
    ui.phones = new ListenerPanel(settings, runHub->phones(), right->parentWidget());
    ui.phones->notify = [this](const QString& message) { notify(message); };
    ui.phones->trouble = [this](const QString& text) {
        if (text.isEmpty())
            clearBanner(BannerKind::Phones);
        else
            showBanner(BannerKind::Phones, text);
    };
    ui.phones->serviceState = [this] { return runHub->state(); };
    runHub->stateChanged.subscribe([this](ServiceState) { ui.phones->serviceChanged(); });
    ui.phones->slideWanted = [this](std::function<QImage(const QSize&)> slide) {
        ui.preview->setSlide(slide);
        ui.hall->setSlide(std::move(slide));
    };
    ui.phones->setInternetPage(internet->pageAddress());
    right->addWidget(ui.phones);
}

// The style editor, in a window of its own.
void CaptionWindow::buildStyleWindow()
{
    ui.styleEditor = new StyleEditor(captionStyle, settings);
    ui.styleEditor->changed = [this] {
        repaintCaptions();
        runHub->styleChanged();
    };
    ui.styleEditor->sampleWanted = [this] { showSample(); };
    ui.styleEditor->clearWanted = [this] {
        runHub->page().clear();
        repaintCaptions();
    };
    ui.styleEditor->notify = [this](const QString& message) { notify(message); };
    ui.styleEditor->setHallLanguage(targetLanguage());
    ui.styleEditor->secondLanguageChanged = [this] {
        runHub->page().clearSecond(); // what it shows belongs to the language before
        repaintCaptions();
        const QStringList languages = LiveEngine::languagesOf(liveEngine->options());
        if (liveEngine->isRunning() && captionStyle.twoLanguages() &&
            !languages.contains(cleanedLanguage(captionStyle.second), Qt::CaseInsensitive))
            notify(Texts::tr("Los idiomas nuevos se traducen desde el próximo inicio."));
    };
    // The style editor has a window of its own with all the room it needs; the preview stays in sight.
    styleWindow = new QDialog(this);
    styleWindow->setWindowTitle(Texts::tr("Estilo del texto en las pantallas"));
    auto* styleLayout = new QVBoxLayout(styleWindow);
    styleLayout->addWidget(ui.styleEditor);
}

// The panels scroll when they do not fit; the status line stays below them. Returns the panels' widget, empty.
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
    ui.statusLabel = plainLabel(); // says what to do first once the key is looked up
    ui.statusLabel->setWordWrap(true);
    ui.statusLabel->setContentsMargins(20, 4, 20, 6);
    ui.statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    frameLayout->addWidget(ui.statusLabel);
    return central;
}

// What the engine reports to the window itself; its sentences and captions go to the hub.
void CaptionWindow::hearEngine()
{
    liveEngine->status.subscribe([this](const StatusReport& report) { onStatus(report); });
    liveEngine->heard.subscribe([this](const QString& text) { onHeard(text); });
    liveEngine->preview.subscribe([this](const QString& text) { onPreview(text); });
    liveEngine->level.subscribe([this](lumora::AudioLevel kind) { onLevel(kind); });
    liveEngine->logLine.subscribe([](const QString& text) { logLine(QStringLiteral("IA: ") + text); });
    liveEngine->trouble.subscribe([this](Trouble kind, qint64 retryInMs) { showTrouble(kind, retryInMs); });
}

CaptionWindow::~CaptionWindow()
{
    // An edit still open in the corrections window ends while the run's outlets are there to take or refuse it.
    delete correctionsDialog;
    correctionsPanel = nullptr;
    // The engine's callbacks touch the widgets: it stops before anything goes away.
    setLogTroubleHandler({});
    liveEngine->stop();
    delete session;
    session = nullptr;
}

QLabel* CaptionWindow::plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void CaptionWindow::notify(const QString& text)
{
    ui.statusLabel->setText(text);
    logLine(QStringLiteral("UI: ") + text);
}

void CaptionWindow::closeEvent(QCloseEvent* event)
{
    liveEngine->stop();
    session->release();
    ui.hall->hide();
    event->accept();
}

void CaptionWindow::switchLanguage(int index)
{
    const QString code = lumora::i18n::languages().value(index, QStringLiteral("es"));
    if (code == lumora::i18n::language())
        return;
    settings.setValue(keys::language, code);
    settings.sync();
    if (askRestart()) {
        lumora::platform::restartDetached(QCoreApplication::applicationFilePath(), {});
        close();
    }
}

void CaptionWindow::showCredits()
{
    if (askOpenLogFolder())
        lumora::platform::openFolder(QFileInfo(logPath()).absolutePath());
}

void CaptionWindow::showSample()
{
    static const QStringList en = {QStringLiteral("To seek God means to draw near to Him continually."),
                                   QStringLiteral("Not just when we are in trouble, brothers and sisters."),
                                   QStringLiteral("We must seek the Lord at all times.")};
    static const QStringList es = {QString::fromUtf8("Buscar a Dios significa acercarse a Él continuamente."),
                                   QString::fromUtf8("No solo cuando estamos en problemas, hermanos."),
                                   QString::fromUtf8("Debemos buscar al Señor en todo tiempo.")};
    const auto inSpanish = [](const QString& language) {
        return language.startsWith(QLatin1String("Span"), Qt::CaseInsensitive);
    };
    const qsizetype next = runHub->page().lines().size() % 3;
    runHub->page().add((inSpanish(targetLanguage()) ? es : en).at(next), captionStyle);
    // A hall in two languages tries both halves: the second in the other sample language.
    if (captionStyle.twoLanguages())
        runHub->page().addSecond((inSpanish(targetLanguage()) ? en : es).at(next), captionStyle);
    repaintCaptions();
    keepTime();
}

void CaptionWindow::repaintCaptions()
{
    ui.preview->update();
    screens->update();
}

AudioCapture* CaptionWindow::capture() const
{
    return session->capture();
}

FileAudio* CaptionWindow::fileSource() const
{
    return session->fileSource();
}

int CaptionWindow::openedDevice() const
{
    return session->openedDevice();
}

void CaptionWindow::buildOperateRow(QBoxLayout* panel)
{
    // For songs and prayer: the hall goes dark, or the audio stops going to the service; each with a key.
    auto* row = new QHBoxLayout;
    panel->addLayout(row);
    const auto withKey = [this](QPushButton* button, const QKeySequence& keys, auto run) {
        button->setToolTip(button->toolTip().isEmpty()
                               ? keys.toString(QKeySequence::NativeText)
                               : button->toolTip() + QStringLiteral(" · ") + keys.toString(QKeySequence::NativeText));
        action(button, run);
        auto* shortcut = new QShortcut(keys, this);
        // Also while the hall screen has the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this,
                         [this, run] { guarded([this](const QString& message) { notify(message); }, run); });
    };
    ui.blankBtn = newButton(Texts::tr("Ocultar subtítulos"));
    ui.blankBtn->setObjectName(QStringLiteral("blank"));
    withKey(ui.blankBtn, QKeySequence(Qt::CTRL | Qt::Key_B), [this] { toggleBlank(); });
    row->addWidget(ui.blankBtn);
    ui.pauseBtn = newButton(Texts::tr("Pausar traducción"));
    ui.pauseBtn->setObjectName(QStringLiteral("pause"));
    withKey(ui.pauseBtn, QKeySequence(Qt::CTRL | Qt::Key_P), [this] { togglePause(); });
    row->addWidget(ui.pauseBtn);
    QPushButton* fix = newButton(Texts::tr("Corregir…"));
    fix->setObjectName(QStringLiteral("corrections"));
    fix->setToolTip(Texts::tr("Corregir o retirar un subtítulo ya mostrado, o escribir una frase"));
    withKey(fix, QKeySequence(Qt::CTRL | Qt::Key_E), [this] { correctionsWindow(); });
    row->addWidget(fix);
    QPushButton* clearHall = newButton(Texts::tr("Borrar pantalla"));
    clearHall->setObjectName(QStringLiteral("clearHall"));
    withKey(clearHall, QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        runHub->page().clear();
        repaintCaptions();
    });
    row->addWidget(clearHall);
    row->addStretch();
    row->addWidget(new QLabel(Texts::tr("Tamaño")));
    QPushButton* smaller = newButton(QStringLiteral("A−"));
    smaller->setObjectName(QStringLiteral("smaller"));
    smaller->setToolTip(Texts::tr("Letra más pequeña"));
    withKey(smaller, QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { changeSize(-4); });
    row->addWidget(smaller);
    QPushButton* larger = newButton(QStringLiteral("A+"));
    larger->setObjectName(QStringLiteral("larger"));
    larger->setToolTip(Texts::tr("Letra más grande"));
    withKey(larger, QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { changeSize(4); });
    row->addWidget(larger);
}

void CaptionWindow::showTrouble(Trouble kind, qint64 retryInMs)
{
    if (kind == Trouble::None) {
        clearBanner(BannerKind::Service);
        return;
    }
    QString text;
    switch (kind) {
    case Trouble::Unreachable:
        text = Texts::tr("No se puede llegar al servicio de traducción.") + QLatin1Char(' ') +
               Texts::tr("Revisa la conexión a internet de este equipo.");
        break;
    case Trouble::NotAnswering:
        text = Texts::tr("El servicio de traducción no responde.") + QLatin1Char(' ') +
               Texts::tr("Espera un momento; si sigue así, revisa la conexión a internet.");
        break;
    case Trouble::KeyRefused:
        text = Texts::tr("El servicio rechazó la API key.") + QLatin1Char(' ') +
               Texts::tr("Revisa la clave con «Probar clave» o pide una nueva a quien administra la cuenta.");
        break;
    case Trouble::Quota:
        text = Texts::tr("La cuenta del servicio no tiene saldo.") + QLatin1Char(' ') +
               Texts::tr("Quien administra la cuenta debe revisar la facturación.");
        break;
    case Trouble::Certificate:
        text = Texts::tr("No se pudo comprobar la identidad del servicio (certificado).") + QLatin1Char(' ') +
               Texts::tr("Revisa la fecha y la hora de este equipo y la red (una red de invitados puede interceptar).");
        break;
    case Trouble::SessionRefused:
        text = Texts::tr("El servicio rechazó la sesión de transcripción.") + QLatin1Char(' ') +
               Texts::tr("Si sigue así, revisa el idioma y el modo.");
        break;
    case Trouble::None:
        break;
    }
    banner.retryAtMs = retryInMs < 0 ? -1 : lumora::Clock::nowMs() + retryInMs;
    showBanner(BannerKind::Service, text);
}

void CaptionWindow::showMicrophoneTrouble(bool lost)
{
    const QString what = !lost ? Texts::tr("No llega sonido del micrófono.") + QLatin1Char(' ') +
                                     Texts::tr("Revisa el cable, el micrófono y el volumen de la consola.")
                         : session->awaitedDevice().isEmpty()
                             ? Texts::tr("El micrófono se desconectó.") + QLatin1Char(' ') +
                                   Texts::tr("Conéctalo otra vez y pulsa Iniciar traducción.")
                             : Texts::tr("El micrófono se desconectó.") + QLatin1Char(' ') +
                                   Texts::tr("Conéctalo otra vez: la traducción sigue sola en cuanto vuelva.");
    showBanner(BannerKind::Microphone, what);
}

void CaptionWindow::showRecordTrouble(bool failing, const QString& reason)
{
    if (failing) {
        logLine(QStringLiteral("Registro de la sesión: una línea no cabe (") + reason + QStringLiteral("): ") +
                runHub->record().path());
        showBanner(BannerKind::Record,
                   Texts::tr("El registro de la sesión ya no cabe en el disco (¿disco lleno?): lo que "
                             "se traduzca ahora no quedará en él. La traducción sigue."));
        return;
    }
    logLine(QStringLiteral("Registro de la sesión: se escribe otra vez; faltan ") +
            QString::number(runHub->record().linesLost()) + QStringLiteral(" líneas"));
    clearBanner(BannerKind::Record);
    showBanner(
        BannerKind::Notice,
        Texts::tr("El registro de la sesión se escribe otra vez; le falta lo de mientras el disco estaba lleno."));
}

void CaptionWindow::showBanner(BannerKind kind, const QString& text)
{
    banner.kind = kind;
    banner.text = text;
    banner.noticeUntilMs = kind == BannerKind::Notice ? lumora::Clock::nowMs() + 5000 : 0;
    ui.banner->setStyleSheet(
        QStringLiteral("background:%1;color:#ffffff;border-radius:8px;padding:10px 14px;font-size:15px;"
                       "font-weight:700;")
            .arg(kind == BannerKind::Notice           ? QStringLiteral("#1f6b45")
                 : kind == BannerKind::RehearsalEnded ? QStringLiteral("#2b5a8a")
                                                      : QStringLiteral("#7a2233")));
    updateBanner();
    ui.banner->show();
    keepTime();
}

void CaptionWindow::updateBanner()
{
    if (banner.kind == BannerKind::Notice && lumora::Clock::nowMs() >= banner.noticeUntilMs) {
        clearBanner(BannerKind::Notice);
        return;
    }
    if (banner.kind != BannerKind::Service) {
        ui.banner->setText(banner.text);
        return;
    }
    // The engine's back-off counted down: the volunteer sees that something is still being done.
    const qint64 left = banner.retryAtMs - lumora::Clock::nowMs();
    ui.banner->setText(banner.text + QLatin1Char(' ') +
                       (banner.retryAtMs < 0
                            ? Texts::tr("La traducción se detuvo.")
                            : Texts::tr("Reintentando en ") + QString::number((qMax<qint64>(0, left) + 999) / 1000) +
                                  QStringLiteral(" s…")));
}

void CaptionWindow::clearBanner(BannerKind kind)
{
    if (banner.kind != kind)
        return;
    banner = {};
    ui.banner->hide();
    ui.banner->clear();
}

void CaptionWindow::correctionsWindow()
{
    if (!correctionsDialog) {
        correctionsDialog = new QDialog(this);
        correctionsDialog->setWindowTitle(Texts::tr("Lumora · Corregir subtítulos"));
        auto* layout = new QVBoxLayout(correctionsDialog);
        correctionsPanel = new CorrectionsPanel(*runHub, *liveEngine, settings);
        correctionsPanel->notify = [this](const QString& message) { notify(message); };
        layout->addWidget(correctionsPanel);
        const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 720);
        correctionsDialog->resize(qMin(900, room.width()), qMin(620, room.height()));
    }
    correctionsDialog->show();
    correctionsDialog->raise();
    correctionsDialog->activateWindow();
}

void CaptionWindow::toggleBlank()
{
    const bool blank = !ui.hall->isBlanked();
    ui.hall->setBlanked(blank);
    runHub->setHidden(blank, lumora::Clock::nowMs());
    markPreview();
    ui.blankBtn->setText(blank ? Texts::tr("Mostrar subtítulos") : Texts::tr("Ocultar subtítulos"));
    notify(blank ? Texts::tr("Subtítulos ocultos en las pantallas de sala; la vista previa sigue.")
                 : Texts::tr("Subtítulos visibles otra vez en las pantallas de sala."));
}

void CaptionWindow::togglePause()
{
    if (!liveEngine->isRunning())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "La traducción no está en marcha"));
    const bool pause = !liveEngine->isPaused();
    liveEngine->setPaused(pause);
    runHub->setPaused(pause, lumora::Clock::nowMs());
    markPreview();
    ui.pauseBtn->setText(pause ? Texts::tr("Reanudar") : Texts::tr("Pausar traducción"));
    notify(pause ? Texts::tr("Traducción en pausa: no se envía audio al servicio.")
                 : Texts::tr("Traducción reanudada."));
}

void CaptionWindow::markPreview()
{
    QStringList marks;
    if (ui.hall->isBlanked())
        marks << Texts::tr("OCULTO EN LA SALA: la congregación no ve los subtítulos");
    if (liveEngine->isPaused())
        marks << Texts::tr("EN PAUSA: no se envía audio al servicio");
    ui.previewMark->setText(marks.join(QLatin1Char('\n')));
    ui.previewMark->adjustSize();
    ui.previewMark->setVisible(!marks.isEmpty());
    ui.previewMark->raise();
}

void CaptionWindow::changeSize(int step)
{
    // Through the editor's own box, so that the style is stored and the editor shows the same size.
    if (auto* size = ui.styleEditor ? ui.styleEditor->findChild<QSpinBox*>(QStringLiteral("size")) : nullptr)
        size->setValue(size->value() + step);
}

void CaptionWindow::checkEverything()
{
    if (!check)
        check = new ServiceCheck(
            *liveEngine, *session, *screens, [this] { return apiKey(); }, this);
    check->show();
    check->raise();
    check->run();
}

void CaptionWindow::startTranslation()
{
    session->startOrStop();
}

void CaptionWindow::refreshDevices()
{
    session->refreshDevices();
    updateChecklist(); // the list is filled without its signals
}

void CaptionWindow::toggleFileTest()
{
    session->toggleFile();
    clearBanner(BannerKind::RehearsalEnded);
}

void CaptionWindow::refreshDisplays()
{
    screens->refresh();
}

void CaptionWindow::showScreens()
{
    screens->turnOnOrOff();
    if (ui.hall->isVisible()) {
        settings.setValue(keys::checklistHall, true);
        updateChecklist();
    }
}

void CaptionWindow::updateHealth()
{
    if (!liveEngine->isRunning()) {
        ui.healthLabel->clear();
        ui.healthLabel->setMinimumHeight(0);
        return;
    }
    const TranslationQueue* queue = liveEngine->translation();
    const qsizetype waiting = (queue ? qsizetype(queue->waiting().size()) : 0) + liveEngine->requestsInFlight();
    QString text = liveEngine->sessionReady() ? Texts::tr("Conectado") : Texts::tr("Reconectando…");
    if (liveEngine->isPaused())
        text += QStringLiteral(" · ") + Texts::tr("en pausa");
    if (lastDelay >= 0)
        text += QStringLiteral(" · ") + Texts::tr("último subtítulo: ") + QString::number(lastDelay, 'f', 1) +
                QStringLiteral(" s");
    text += QStringLiteral(" · ") + Texts::tr("frases esperando traducción: ") + QString::number(waiting);
    // With further languages, each one's last delay and what it passed over, in one more line.
    const std::vector<const TranslationQueue*> queues = liveEngine->translations();
    if (queues.size() > 1) {
        QStringList each;
        for (const TranslationQueue* language : queues) {
            QString line =
                LanguageChips::shownName(language->language()) + QLatin1Char(' ') +
                (language->lastDelay() < 0 ? QString::fromUtf8("—")
                                           : QString::number(language->lastDelay(), 'f', 1) + QStringLiteral(" s"));
            if (language->skipped() > 0)
                line += QStringLiteral(" (") + QString::number(language->skipped()) + Texts::tr(" omitidas") +
                        QLatin1Char(')');
            each << line;
        }
        text += QLatin1Char('\n') + each.join(QStringLiteral(" · "));
    }
    // Who follows beyond the hall: the phones here and the cluster, in one more line.
    QStringList beyond;
    internet->watch();
    for (const QString& line : {ui.phones->healthLine(), internet->healthLine()})
        if (!line.isEmpty())
            beyond << line;
    if (!beyond.isEmpty())
        text += QLatin1Char('\n') + beyond.join(QStringLiteral(" · "));
    // Room for each of its lines before the heard text takes the rest: a wrapped label is squeezed otherwise.
    ui.healthLabel->setMinimumHeight(
        ui.healthLabel->fontMetrics().lineSpacing() * int(text.count(QLatin1Char('\n')) + 1) + 4);
    ui.healthLabel->setText(text);
}

void CaptionWindow::keepTime()
{
    if (!clearTimer.isActive())
        clearTimer.start();
}

void CaptionWindow::clearIfSilent()
{
    if (!runHub->page().lines().isEmpty() && runHub->page().lastMs() != 0 &&
        lumora::Clock::nowMs() - runHub->page().lastMs() > qint64(captionStyle.clear) * 1000) {
        runHub->page().clear();
        repaintCaptions();
    }
}

} // namespace lumora
