// Starting and stopping a translation and routing audio into the engine.
#include "ui/SessionControls.h"

#include <QStyle>

#include "i18n/Texts.h"
#include "log/Log.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/Elided.h"
#include "ui/EngineWords.h"
#include "ui/Guarded.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <cmath>
#include <stdexcept>

namespace lumora {

SessionControls::SessionControls(RunController& controller, QSettings& store, QWidget* parent)
    : QObject(parent), run(controller), settings(store), devicesBox(new QComboBox(parent)), levelBar(new LevelMeter),
      fileBtn(new SourceButton(Texts::tr("Ensayar con archivo..."), Texts::tr("clic para volver al micrófono"))),
      startBtn(newButton(Texts::tr("Iniciar traducción")))
{
    chosen = readSetting(settings, Setting::AudioDevice).toString();
    QObject::connect(devicesBox, &QComboBox::currentIndexChanged, this, [this] { chosen = devicesBox->currentText(); });
    // The engine sends the service 100 ms of audio at a time: a poll every 80 ms keeps it fed, and wakes the
    // program half as often as one every 40 ms.
    polling.setInterval(80);
    QObject::connect(&polling, &QTimer::timeout, this, [this] { poll(); });
    // However the run ended (by the operator, the engine or the source), Start shows again.
    run.runEnded.subscribe([this] {
        awaited.clear();
        showRunning(false);
    });
}

SessionControls::~SessionControls() = default;

namespace {

// On the meter's 0 to 100 (-60 to 0 dBFS): speech or music, not the hiss of an open line.
constexpr int soundingLevel = 30;

} // namespace

int SessionControls::meterValue(double peak)
{
    // The negated test also turns NaN into 0, which a plain comparison with zero would let through
    // to the logarithm.
    if (!(peak > 0))
        return 0;
    const double db = std::max(-60.0, 20.0 * std::log10(peak));
    // The 60 dB range is spread over 0 to 100 and the fraction is dropped: a peak of 0.01 is -40
    // dB and gives 33, and 1.0 or more gives 100.
    return std::min(100, int((db + 60.0) * 100.0 / 60.0));
}

QColor SessionControls::meterColour(double peak)
{
    const int value = meterValue(peak);
    // Red needs 96 or more, about -2.4 dBFS, and amber 81 or more, about -11.4 dBFS.
    return value > 95 && peak > 0   ? QColor(0xd9, 0x4b, 0x4b)
           : value > 80 && peak > 0 ? QColor(0xe0, 0xb6, 0x3a)
                                    : QColor(0x3f, 0xbf, 0x6e);
}

LevelMeter::LevelMeter() : chunk(SessionControls::meterColour(0))
{
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent); // its corners are painted in the window's colour
    setAccessibleName(Texts::tr("Nivel del micrófono"));
}

int LevelMeter::litWidth(int value) const
{
    return int(std::lround((width() - 3) * value / 100.0)); // inside the frame and its one-pixel margin
}

void LevelMeter::setLevel(int level, const QColor& colour)
{
    level = qBound(0, level, 100);
    const int lit = litWidth(level);
    const bool changed = lit != litWidth(shown) || (lit > 0 && colour != chunk);
    shown = level;
    chunk = colour;
    if (changed)
        update(); // painted with the window's next frame, not at once
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QColor(0x47, 0x67, 0x89));
    painter.setBrush(QColor(0x1a, 0x2a, 0x3d));
    painter.drawRoundedRect(frame, 6, 6);
    if (const int lit = litWidth(shown); lit > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(chunk);
        painter.drawRoundedRect(QRectF(frame.left() + 1, frame.top() + 1, lit, frame.height() - 2), 5, 5);
    }
}

void SessionControls::startOrStop()
{
    if (run.isRunning()) {
        if (rehearsal)
            source->setPlaying(false);
        endRun();
        notify(Texts::tr("Traducción detenida."));
        return;
    }
    openAudio();
    RunRequest next = request();
    next.rehearsalFile = rehearsalFile();
    try {
        run.start(next);
    } catch (const StartError& e) {
        throw std::runtime_error(startErrorText(e.kind)); // worded as the window's actions fail
    }
    showRunning(true);
    const RunOptions& runOptions = next.options;
    const int glossaryLines = runOptions.glossary.isEmpty() ? 0 : int(runOptions.glossary.count(QLatin1Char('\n'))) + 1;
    logLine(QString::fromUtf8("Traducción iniciada: origen=%1 destino=%2 modo=%3 lejano=%4 glosario=%5 líneas")
                .arg(runOptions.language.isEmpty() ? QStringLiteral("auto") : runOptions.language, runOptions.target,
                     QString::number(int(runOptions.mode)), QString::number(runOptions.farField ? 1 : 0),
                     QString::number(glossaryLines)));
}

void SessionControls::showRunning(bool running)
{
    startBtn->setText(running ? Texts::tr("Detener traducción") : Texts::tr("Iniciar traducción"));
    startBtn->setProperty("running", running);
    startBtn->style()->unpolish(startBtn);
    startBtn->style()->polish(startBtn);
}

void SessionControls::endRun()
{
    awaited.clear();
    run.stop();
    showRunning(false);
}

void SessionControls::openAudio()
{
    if (rehearsal) {
        source->onBlock = [this](const AudioBlock& block) { run.feed(block); };
        source->setPlaying(true);
        return;
    }
    const int index = devicesBox->currentIndex();
    if (index < 0 || size_t(index) >= devices.size())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Elige la entrada de audio del predicador"));
    const QString name = devicesBox->currentText();
    if (source) {
        if (!source->ended() && name == openedName)
            return;
        source.reset();
        openedName.clear();
    }
    source = std::make_unique<AudioCapture>(devices.at(size_t(index)).device.get());
    polling.start();
    openedName = name;
    source->onBlock = [this](const AudioBlock& block) { run.feed(block); };
    settings.setValue(keys::audioDevice, name);
    logLine(QStringLiteral("Audio abierto: ") + name);
}

int SessionControls::openedDevice() const
{
    // Gives -1 when nothing is open, during a rehearsal, and when the open device is no longer
    // listed; refreshDevices() rules out the first two before it takes -1 as a loss.
    return source && !rehearsal ? devicesBox->findText(openedName, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
}

void SessionControls::loseDevice(const QString& reason)
{
    const QString name = openedName;
    source.reset();
    openedName.clear();
    levelBar->setLevel(0, meterColour(0));
    // The capture's own reason is for the log; the operator is told what to look at.
    logLine(QStringLiteral("Entrada de audio detenida: ") + reason);
    notify(Texts::tr("Entrada de audio detenida: %1")
               .arg(Texts::tr("el micrófono dejó de enviar sonido; revisa que siga conectado")));
    if (run.isRunning())
        awaited = name; // the connection and the page stay; only the audio is missing
    deviceLost();
}

void SessionControls::resumeIfBack()
{
    if (awaited.isEmpty() || rehearsal || devicesBox->currentText() != awaited)
        return;
    try {
        openAudio();
    } catch (const std::exception& e) {
        notify(Texts::of(QString::fromUtf8(e.what()))); // the next change of the list tries again
        return;
    }
    awaited.clear();
    notify(Texts::tr("El micrófono volvió: ") + openedName + Texts::tr(". La traducción sigue."));
    deviceBack();
}

void SessionControls::poll()
{
    if (!source) {
        polling.stop(); // nothing runs on a timer while nothing is open
        levelBar->setLevel(0, meterColour(0));
        return;
    }
    source->poll();
    const double peak = source->level();
    levelBar->setLevel(meterValue(peak), meterColour(peak));
    if (!rehearsal && meterValue(peak) >= soundingLevel)
        sounding();
    if (!source->ended())
        return;
    if (!rehearsal) {
        loseDevice(QString::fromUtf8(source->endReason()));
        return;
    }
    notify(Texts::tr("Archivo terminado."));
    const bool stopped = run.isRunning();
    // The file stays chosen, ready from its start: the next Start rehearses again and never opens the
    // microphone behind the operator's back.
    source.reset();
    try {
        useFile(rehearsalPath);
    } catch (const std::exception& e) {
        rehearsal = false;
        fileBtn->showIdle();
        notify(Texts::of(QString::fromUtf8(e.what())));
    }
    if (stopped) {
        endRun();
        rehearsalEnded();
    }
}

void SessionControls::release()
{
    // Drops the audio without a notice and without stopping the engine; the timer stops itself at
    // its next tick, when poll() finds no source.
    source.reset();
    rehearsal = false;
    openedName.clear();
    awaited.clear();
}

void SessionControls::refreshDevices()
{
    // The sound server is asked when the list is first wanted, not while the window is built.
    if (!watch)
        watch = std::make_unique<AudioInputWatch>(this, [this] { refreshDevices(); });
    devices = watch->inputs().inputs;
    {
        // Rebuilding the list is not the operator's choice.
        const QSignalBlocker quiet(devicesBox);
        devicesBox->clear();
        for (const AudioInput& input : devices)
            devicesBox->addItem(input.name);
        // The device a run waits for, else the operator's choice, else the system's default microphone, never a
        // loopback of the speakers.
        const int wanted =
            devicesBox->findText(awaited.isEmpty() ? chosen : awaited, Qt::MatchExactly | Qt::MatchCaseSensitive);
        devicesBox->setCurrentIndex(wanted >= 0 ? wanted : preferredInput(devices));
    }
    if (source && !rehearsal && openedDevice() < 0)
        loseDevice(QStringLiteral(QT_TRANSLATE_NOOP("Lumora", "El micrófono ya no está conectado")));
    resumeIfBack();
    if (devicesBox->count() == 0)
        notify(Texts::tr("No se encontró ningún micrófono o entrada de audio."));
}

void SessionControls::useFile(const QString& path)
{
    source = std::make_unique<FileAudio>(path);
    polling.start();
    rehearsal = true;
    openedName.clear();
    rehearsalPath = path;
    rehearsalName = QFileInfo(path).fileName();
    fileBtn->showFile(Texts::tr("Usando archivo: "), rehearsalName,
                      Texts::tr("Usando archivo: ") + rehearsalName + Texts::tr(" (clic para volver al micrófono)"));
}

void SessionControls::toggleFile()
{
    if (rehearsal) {
        source.reset();
        rehearsal = false;
        fileBtn->showIdle();
        notify(Texts::tr("Vuelve al micrófono."));
        sourceChanged();
        return;
    }
    const QString path = askForFile();
    if (path.isEmpty())
        return;
    useFile(path);
    sourceChanged();
    notify(
        Texts::tr("Archivo listo. Pulsa Iniciar traducción: el audio del archivo entra como si fuera el micrófono, sin "
                  "bocinas."));
}

} // namespace lumora
