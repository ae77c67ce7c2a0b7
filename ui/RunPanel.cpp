#include "ui/RunPanel.h"

#include "i18n/Texts.h"
#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/CaptionWindow.h"
#include "ui/Elided.h"
#include "ui/EngineWords.h"
#include "ui/Guarded.h"
#include "ui/Highlight.h"
#include "ui/InternetLink.h"
#include "ui/LanguageChips.h"
#include "ui/SessionControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <stdexcept>

namespace lumora {

RunPanel::RunPanel(RunController& controller, QSettings& store, const CaptionStyle& hallStyle, const InternetLink& link,
                   QWidget* parent)
    : QWidget(parent), run(controller), settings(store), style(hallStyle), internet(link),
      controls(new SessionControls(controller, store, this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    controls->notify = [this](const QString& message) { notify(message); };
    controls->request = [this] { return request(); };
    deviceBox = controls->deviceList();
    grid->addWidget(new QLabel(Texts::tr("Micrófono del predicador")), 0, 0);
    grid->addWidget(deviceBox, 0, 1, 1, 3);
    QPushButton* refresh = newButton(Texts::tr("Actualizar"));
    onClick(
        refresh, this, [this](const QString& message) { notify(message); }, [this] { refreshDevices(); });
    grid->addWidget(refresh, 0, 4);
    auto* levelRow = new QWidget(this);
    auto* levelLayout = new QHBoxLayout(levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelBar = controls->meter();
    levelWarning = new ElidedLabel;
    levelLayout->addWidget(levelBar, 1);
    levelLayout->addWidget(levelWarning);
    grid->addWidget(levelRow, 0, 5);
    buildLanguages(grid);
    buildKeyAndStart(grid);
    run.level.subscribe([this](AudioLevel kind) { showLevel(kind); });
    // Each run starts clean: nothing of the last one's level stays as if it were the present.
    run.runStarted.subscribe([this](const RunOptions&) { showLevel(AudioLevel::Normal); });
}

RunPanel::~RunPanel() = default;

void RunPanel::buildLanguages(QGridLayout* grid)
{
    speaksBox = new QComboBox(this);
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
        speaksBox->addItem(Texts::tr(name), QString::fromUtf8(code));
    speaksBox->setCurrentIndex(qMax(0, speaksBox->findData(readSetting(settings, Setting::Speaks).toString())));
    targetBox = new QComboBox(this);
    targetBox->setEditable(true);
    // Enter would otherwise add whatever was typed to the list, typos and all.
    targetBox->setInsertPolicy(QComboBox::NoInsert);
    // The chips' list: shown in the interface language, the model told the English name, as it always was.
    for (const KnownLanguage& known : knownLanguages())
        targetBox->addItem(Texts::tr(known.shown), QString::fromUtf8(known.name));
    // Typing another language is allowed, and said so: it goes to the model as typed.
    targetBox->setMinimumContentsLength(14);
    targetBox->lineEdit()->setPlaceholderText(Texts::tr("Elige o escribe un idioma"));
    targetBox->setToolTip(Texts::tr("Elige un idioma de la lista o escribe otro: el que escribas se pide tal cual."));
    QObject::connect(targetBox->lineEdit(), &QLineEdit::editingFinished, this, [this] { targetTyped(); });
    const QString target = readSetting(settings, Setting::Target).toString();
    const int known = targetBox->findData(target);
    if (known >= 0)
        targetBox->setCurrentIndex(known);
    else
        targetBox->setCurrentText(target);
    modeBox = new QComboBox(this);
    modeBox->addItem(Texts::tr("Calidad · frases completas (recomendado)"), 1);
    modeBox->addItem(Texts::tr("Rápido · frases cortas"), 0);
    modeBox->addItem(Texts::tr("Frases largas"), 2);
    modeBox->setCurrentIndex(qMax(0, modeBox->findData(readSetting(settings, Setting::Mode).toInt())));
    grid->addWidget(new QLabel(Texts::tr("El predicador habla")), 1, 0);
    grid->addWidget(speaksBox, 1, 1);
    grid->addWidget(new QLabel(Texts::tr("Traducir a")), 1, 2);
    grid->addWidget(targetBox, 1, 3);
    grid->addWidget(new QLabel(Texts::tr("Modo")), 1, 4);
    grid->addWidget(modeBox, 1, 5);
    // Further languages, each translated from every sentence as the hall's is.
    alsoTranslate = new LanguageChips(this);
    alsoTranslate->setLanguages(readSetting(settings, Setting::AlsoTranslate).toStringList());
    alsoTranslate->changed = [this] {
        settings.setValue(keys::alsoTranslate, alsoTranslate->languages());
        if (run.isRunning())
            notify(Texts::tr("Los idiomas nuevos se traducen desde el próximo inicio."));
    };
    // The hall's own language is not offered again as a further one.
    alsoTranslate->setHallLanguage(hallLanguage());
    QObject::connect(targetBox, &QComboBox::currentTextChanged, this, [this] {
        alsoTranslate->setHallLanguage(hallLanguage());
        hallLanguageChanged(hallLanguage());
    });
    grid->addWidget(new QLabel(Texts::tr("También traducir a")), 2, 0);
    grid->addWidget(alsoTranslate, 2, 1, 1, 5);
}

void RunPanel::buildKeyAndStart(QGridLayout* grid)
{
    keyEdit = new QLineEdit;
    keyEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(Texts::tr("Clave de OpenAI")), 3, 0);
    grid->addWidget(keyEdit, 3, 1, 1, 3);
    QPushButton* save = newButton(Texts::tr("Guardar clave"));
    onClick(
        save, this, [this](const QString& message) { notify(message); }, [this] { saveApiKey(); });
    grid->addWidget(save, 3, 4);
    QPushButton* test = newButton(Texts::tr("Probar clave"));
    onClick(
        test, this, [this](const QString& message) { notify(message); }, [this] { testApiKey(); });
    grid->addWidget(test, 3, 5);

    fileBtn = controls->fileButton();
    onClick(
        fileBtn, this, [this](const QString& message) { notify(message); }, [this] { toggleFile(); });
    grid->addWidget(fileBtn, 4, 0);
    auto* optionsRow = new QWidget(this);
    auto* optionsLayout = new QHBoxLayout(optionsRow);
    farFieldBox = new QCheckBox(Texts::tr("Micrófono lejano (ambiente)"));
    farFieldBox->setChecked(readSetting(settings, Setting::FarField).toBool());
    optionsLayout->addWidget(farFieldBox);
    QPushButton* glossary = newButton(Texts::tr("Glosario e instrucciones..."));
    onClick(
        glossary, this, [this](const QString& message) { notify(message); }, [this] { glossaryDialog(); });
    optionsLayout->addWidget(glossary);
    optionsLayout->addStretch();
    grid->addWidget(optionsRow, 4, 1, 1, 2);
    startBtn = controls->startButton();
    startBtn->setObjectName(QStringLiteral("take"));
    startBtn->setToolTip(QKeySequence(Qt::Key_F5).toString(QKeySequence::NativeText));
    auto* startKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    startKey->setContext(Qt::ApplicationShortcut);
    QObject::connect(startKey, &QShortcut::activated, this, [this] { guarded(notify, [this] { startOrStop(); }); });
    startBtn->setMinimumHeight(44);
    onClick(
        startBtn, this, [this](const QString& message) { notify(message); }, [this] { startOrStop(); });
    grid->addWidget(startBtn, 4, 3, 1, 3);
}

QString RunPanel::hallLanguage() const
{
    // A language of the list goes by its English name (typed in either language, with or without accents);
    // anything else goes as typed.
    const QString typed = cleanedLanguage(targetBox->currentText());
    const QString listed = LanguageChips::listedLanguage(typed);
    return listed.isEmpty() || isOriginal(listed) ? typed : listed;
}

void RunPanel::targetTyped()
{
    const QString typed = cleanedLanguage(targetBox->currentText());
    if (typed.isEmpty())
        return;
    const auto choose = [this](const QString& language) {
        const int index = targetBox->findData(language);
        if (index >= 0) {
            targetBox->setCurrentIndex(index);
            targetBox->setEditText(targetBox->itemText(index)); // the index may be the one chosen before
        } else
            notify(Texts::tr("Se traducirá a «") + language +
                   Texts::tr("», tal como está escrito (no está en la lista)."));
    };
    if (const QString listed = LanguageChips::listedLanguage(typed); !listed.isEmpty() && !isOriginal(listed)) {
        choose(listed);
        return;
    }
    if (const QString close = LanguageChips::closeLanguage(typed); !close.isEmpty() && !isOriginal(close)) {
        // Asked beside the chips, where a near miss of theirs is asked too; until answered it goes as typed.
        alsoTranslate->askAbout(typed, close, choose);
        return;
    }
    choose(typed);
}

QString RunPanel::apiKey() const
{
    const QString typed = keyEdit->text().trimmed();
    return typed.isEmpty() ? readSecret(names::apiKeyName) : typed;
}

bool RunPanel::microphoneChosen() const
{
    return deviceBox->count() > 0 && deviceBox->currentIndex() >= 0;
}

QComboBox* RunPanel::microphones() const
{
    return deviceBox;
}

RunRequest RunPanel::request()
{
    RunRequest next;
    RunOptions& options = next.options;
    options.apiKey = apiKey();
    options.language = speaksBox->currentData().toString();
    options.target = hallLanguage();
    options.mode = SegmentMode(modeBox->currentData().toInt());
    options.farField = farFieldBox->isChecked();
    options.glossary = readSetting(settings, Setting::Glossary).toString();
    options.instructions = readSetting(settings, Setting::Instructions).toString();
    options.alsoTranslate = alsoTranslate->languages();
    // The hall's second language is translated whether or not it is among them.
    if (style.twoLanguages())
        options.alsoTranslate.append(cleanedLanguage(style.second));
    if (options.target.isEmpty())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Escribe el idioma al que se traduce"));
    settings.setValue(keys::speaks, options.language);
    settings.setValue(keys::target, options.target);
    settings.setValue(keys::alsoTranslate, alsoTranslate->languages());
    settings.setValue(keys::mode, int(options.mode));
    settings.setValue(keys::farField, options.farField);
    // Every run is written down as it goes, unless the church chose not to keep records.
    if (readSetting(settings, Setting::KeepRecords).toBool())
        next.recordsFolder = CaptionWindow::recordsFolder();
    next.cluster = internet.target();
    return next;
}

void RunPanel::showLevel(AudioLevel kind)
{
    if (kind == AudioLevel::Normal) {
        // The status line said the warning too: it is told the sound is back rather than keep it.
        if (!levelWarning->text().isEmpty())
            notify(Texts::tr("Llega sonido del micrófono otra vez."));
        levelWarning->clear();
        levelWarning->setStyleSheet(QString());
        return;
    }
    const QString message = kind == AudioLevel::Silent ? Texts::tr("Sin señal: revisa el micrófono o el cable")
                            : kind == AudioLevel::Saturated
                                ? Texts::tr("Saturado: baja la ganancia en la consola")
                                : Texts::tr("Nivel bajo: acerca el micrófono o sube la ganancia");
    levelWarning->setText(message);
    levelWarning->setStyleSheet(
        QStringLiteral("color:#ffffff;background:#bd304d;border-radius:5px;padding:3px 8px;font-weight:700;"));
    notify(message);
}

void RunPanel::startOrStop()
{
    controls->startOrStop();
}

void RunPanel::refreshDevices()
{
    controls->refreshDevices();
}

void RunPanel::toggleFile()
{
    controls->toggleFile();
}

void RunPanel::keyLookedUp(bool stored)
{
    keyEdit->setPlaceholderText(stored ? Texts::tr("Clave guardada en este equipo (escribe otra para cambiarla)")
                                       : Texts::tr("Clave de OpenAI · se guarda cifrada en este equipo"));
    deviceBox->setEnabled(true);
}

void RunPanel::focusKey()
{
    keyEdit->setFocus();
    Highlight::around({keyEdit});
}

void RunPanel::automaticTest()
{
    const QString path = qEnvironmentVariable("LUMORA_TEST_FILE");
    if (!QFileInfo::exists(path))
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "No existe el archivo de prueba"));
    if (qEnvironmentVariableIsSet("LUMORA_TEST_MODE")) {
        bool ok = false;
        const int mode = qEnvironmentVariable("LUMORA_TEST_MODE").toInt(&ok);
        const int index = modeBox->findData(ok ? mode : 0);
        if (index >= 0)
            modeBox->setCurrentIndex(index);
    }
    if (qEnvironmentVariableIsSet("LUMORA_TEST_SOURCE")) {
        const int index = speaksBox->findData(qEnvironmentVariable("LUMORA_TEST_SOURCE"));
        if (index >= 0)
            speaksBox->setCurrentIndex(index);
    }
    controls->useFile(path);
    controls->startOrStop();
    logLine(QString::fromUtf8("Prueba automática con ") + path);
}

} // namespace lumora
