// Starting and stopping a translation and routing audio into the engine.
#include "ui/SessionControls.h"

#include "i18n/Texts.h"
#include "log/Log.h"
#include "ui/Elided.h"
#include "ui/Guarded.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <stdexcept>

namespace lumora {

SessionControls::SessionControls(LiveEngine& liveEngine, QSettings& store, QObject* parent)
    : QObject(parent), engine(liveEngine), settings(store), devicesBox(new QComboBox), levelBar(new QProgressBar),
      fileBtn(new ElidedButton(T("Probar con archivo de audio o video..."))),
      startBtn(newButton(T("Iniciar traducción")))
{
    levelBar->setRange(0, 100);
    levelBar->setTextVisible(false);
    levelBar->setFixedHeight(14);
}

SessionControls::~SessionControls() = default;

int SessionControls::meterValue(double peak)
{
    if (!(peak > 0))
        return 0;
    const double db = std::max(-60.0, 20.0 * std::log10(peak));
    return std::min(100, int((db + 60.0) * 100.0 / 60.0));
}

QString SessionControls::meterSheet(double peak)
{
    const int value = meterValue(peak);
    return value > 95 && peak > 0   ? QStringLiteral("QProgressBar::chunk{background:#d94b4b;}")
           : value > 80 && peak > 0 ? QStringLiteral("QProgressBar::chunk{background:#e0b63a;}")
                                    : QStringLiteral("QProgressBar::chunk{background:#3fbf6e;}");
}

void SessionControls::startOrStop()
{
    if (engine.isRunning()) {
        if (rehearsal)
            source->setPlaying(false);
        endRun();
        notify(T("Traducción detenida."));
        return;
    }
    openAudio();
    const LiveEngine::Options runOptions = options();
    runStarting();
    engine.start(runOptions);
    startBtn->setText(T("Detener traducción"));
    const int glossaryLines = runOptions.glossary.isEmpty() ? 0 : int(runOptions.glossary.count(QLatin1Char('\n'))) + 1;
    logLine(QString::fromUtf8("Traducción iniciada: origen=%1 destino=%2 modo=%3 lejano=%4 glosario=%5 líneas")
                .arg(runOptions.language.isEmpty() ? QStringLiteral("auto") : runOptions.language, runOptions.target,
                     QString::number(int(runOptions.mode)), QString::number(runOptions.farField ? 1 : 0),
                     QString::number(glossaryLines)));
}

void SessionControls::endRun()
{
    engine.stop();
    startBtn->setText(T("Iniciar traducción"));
    runEnded();
}

void SessionControls::openAudio()
{
    if (rehearsal) {
        source->onBlock = [this](const AudioBlock& block) { engine.feed(block); };
        source->setPlaying(true);
        return;
    }
    const int index = devicesBox->currentIndex();
    if (index < 0 || size_t(index) >= devices.size())
        throw std::runtime_error("Elige la entrada de audio del predicador");
    if (source) {
        if (!source->ended() && index == openedIndex)
            return;
        source.reset();
        openedIndex = -1;
    }
    source = std::make_unique<AudioCapture>(devices.at(size_t(index)).device.get());
    openedIndex = index;
    source->onBlock = [this](const AudioBlock& block) { engine.feed(block); };
    settings.setValue(QStringLiteral("audio_device"), devicesBox->currentText());
    logLine(QStringLiteral("Audio abierto: ") + devicesBox->currentText());
}

void SessionControls::poll()
{
    if (!source)
        return;
    source->poll();
    const double peak = source->level();
    levelBar->setValue(meterValue(peak));
    const QString sheet = meterSheet(peak);
    // Applying a style sheet re-polishes the widget: only when the colour really changes.
    if (levelBar->styleSheet() != sheet)
        levelBar->setStyleSheet(sheet);
    if (!source->ended())
        return;
    if (rehearsal) {
        notify(T("Archivo terminado."));
        fileBtn->setText(T("Probar con archivo de audio o video..."));
    } else {
        notify(T("Entrada de audio detenida: ") + QString::fromUtf8(source->endReason()));
        deviceLost();
    }
    source.reset();
    rehearsal = false;
    openedIndex = -1;
    endRun();
}

void SessionControls::release()
{
    source.reset();
    rehearsal = false;
    openedIndex = -1;
}

void SessionControls::refreshDevices()
{
    devices = listAudioInputs().inputs;
    devicesBox->clear();
    for (const AudioInput& input : devices)
        devicesBox->addItem(input.name);
    // A stored choice wins; else the system's default microphone, never a loopback of the speakers.
    const int stored = devicesBox->findText(settings.value(QStringLiteral("audio_device")).toString(),
                                            Qt::MatchExactly | Qt::MatchCaseSensitive);
    devicesBox->setCurrentIndex(stored >= 0 ? stored : preferredInput(devices));
    if (devicesBox->count() == 0)
        notify(T("No se encontró ningún micrófono o entrada de audio."));
}

void SessionControls::useFile(const QString& path)
{
    source = std::make_unique<FileAudio>(path);
    rehearsal = true;
    openedIndex = -1;
    fileBtn->setText(T("Usando archivo: ") + QFileInfo(path).fileName() + T(" (clic para volver al micrófono)"));
}

void SessionControls::toggleFile()
{
    if (rehearsal) {
        source.reset();
        rehearsal = false;
        fileBtn->setText(T("Probar con archivo de audio o video..."));
        notify(T("Vuelve al micrófono."));
        return;
    }
    const QString path = askForFile();
    if (path.isEmpty())
        return;
    useFile(path);
    notify(T("Archivo listo. Pulsa Iniciar traducción: el audio del archivo entra como si fuera el micrófono, sin "
             "bocinas."));
}

} // namespace lumora
