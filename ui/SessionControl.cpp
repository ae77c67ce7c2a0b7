// Starting and stopping a translation, routing audio into the engine, and what the engine reports.
#include "ui/CaptionWindow.h"

#include "log/Log.h"

#include <QDateTime>
#include <cmath>
#include <stdexcept>

namespace lumora {

int CaptionWindow::meterValue(double peak)
{
    if (!(peak > 0))
        return 0;
    const double db = std::max(-60.0, 20.0 * std::log10(peak));
    return std::min(100, int((db + 60.0) * 100.0 / 60.0));
}

QString CaptionWindow::meterSheet(double peak)
{
    const int value = meterValue(peak);
    return value > 95 && peak > 0   ? QStringLiteral("QProgressBar::chunk{background:#d94b4b;}")
           : value > 80 && peak > 0 ? QStringLiteral("QProgressBar::chunk{background:#e0b63a;}")
                                    : QStringLiteral("QProgressBar::chunk{background:#3fbf6e;}");
}

QString CaptionWindow::apiKey() const
{
    const QString typed = keyEdit->text().trimmed();
    return typed.isEmpty() ? readSecret(QStringLiteral("openai")) : typed;
}

void CaptionWindow::startTranslation()
{
    if (engine->isRunning()) {
        if (rehearsal)
            source->setPlaying(false);
        endRun();
        notify(T("Traducción detenida."));
        return;
    }
    openAudio();
    LiveEngine::Options options;
    options.apiKey = apiKey();
    options.language = speaksBox->currentData().toString();
    options.target = targetBox->currentText().trimmed();
    options.mode = SegmentMode(modeBox->currentData().toInt());
    options.farField = farFieldBox->isChecked();
    options.glossary = settings.value(QStringLiteral("glossary")).toString();
    options.instructions = settings.value(QStringLiteral("instructions")).toString();
    if (options.target.isEmpty())
        throw std::runtime_error("Escribe el idioma al que se traduce");
    settings.setValue(QStringLiteral("speaks"), options.language);
    settings.setValue(QStringLiteral("target"), options.target);
    settings.setValue(QStringLiteral("mode"), int(options.mode));
    settings.setValue(QStringLiteral("far_field"), options.farField);
    heardLog->clear();
    page.clear();
    repaintCaptions();
    partialLabel->clear();
    engine->start(options);
    startBtn->setText(T("Detener traducción"));
    const int glossaryLines = options.glossary.isEmpty() ? 0 : int(options.glossary.count(QLatin1Char('\n'))) + 1;
    logLine(QString::fromUtf8("Traducción iniciada: origen=%1 destino=%2 modo=%3 lejano=%4 glosario=%5 líneas")
                .arg(options.language.isEmpty() ? QStringLiteral("auto") : options.language, options.target,
                     QString::number(int(options.mode)), QString::number(options.farField ? 1 : 0),
                     QString::number(glossaryLines)));
}

void CaptionWindow::endRun()
{
    engine->stop();
    startBtn->setText(T("Iniciar traducción"));
}

void CaptionWindow::openAudio()
{
    if (rehearsal) {
        source->onBlock = [this](const lumora::AudioBlock& block) { engine->feed(block); };
        source->setPlaying(true);
        return;
    }
    const int index = deviceBox->currentIndex();
    if (index < 0 || size_t(index) >= devices.size())
        throw std::runtime_error("Elige la entrada de audio del predicador");
    if (source) {
        if (!source->ended() && index == openedDevice)
            return;
        source.reset();
        openedDevice = -1;
    }
    source = std::make_unique<AudioCapture>(devices.at(size_t(index)).device.get());
    openedDevice = index;
    source->onBlock = [this](const lumora::AudioBlock& block) { engine->feed(block); };
    settings.setValue(QStringLiteral("audio_device"), deviceBox->currentText());
    logLine(QStringLiteral("Audio abierto: ") + deviceBox->currentText());
}

void CaptionWindow::pollAudio()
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
    }
    source.reset();
    rehearsal = false;
    openedDevice = -1;
    endRun();
}

void CaptionWindow::refreshDevices()
{
    devices = listAudioInputs().inputs;
    deviceBox->clear();
    for (const AudioInput& input : devices)
        deviceBox->addItem(input.name);
    const int stored = deviceBox->findText(settings.value(QStringLiteral("audio_device")).toString(),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (stored >= 0)
        deviceBox->setCurrentIndex(stored);
    if (deviceBox->count() == 0)
        notify(T("No se encontró ningún micrófono o entrada de audio."));
}

void CaptionWindow::onStatus(const QString& text)
{
    const QString shown = lumora::i18n::translate(text);
    statusLabel->setText(shown);
    logLine(QStringLiteral("UI: ") + shown);
    if (!engine->isRunning())
        endRun(); // the engine ended the run itself
}

void CaptionWindow::onHeard(const QString& text)
{
    heardLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text);
    logLine(QString::fromUtf8("Oído: ") + text);
}

void CaptionWindow::onPreview(const QString& text)
{
    partialLabel->setText(text.isEmpty() ? QString() : T("Escuchando: ") + text);
}

void CaptionWindow::onCaption(const QString& text, double delay)
{
    page.add(text, style);
    repaintCaptions();
    const QString seconds = QString::number(delay, 'f', 1);
    delayLabel->setText(T("Retraso: ") + seconds + QStringLiteral(" s ") + T("después de la frase"));
    logLine(QString::fromUtf8("Subtítulo (") + seconds + QStringLiteral(" s): ") + text);
}

void CaptionWindow::onLevel(lumora::AudioLevel kind)
{
    if (kind == lumora::AudioLevel::Normal) {
        levelWarning->clear();
        levelWarning->setStyleSheet(QString());
        return;
    }
    const QString message = kind == lumora::AudioLevel::Silent ? T("Sin señal: revisa el micrófono o el cable")
                            : kind == lumora::AudioLevel::Saturated
                                ? T("Saturado: baja la ganancia en la consola")
                                : T("Nivel bajo: acerca el micrófono o sube la ganancia");
    levelWarning->setText(message);
    levelWarning->setStyleSheet(
        QStringLiteral("color:#ffffff;background:#bd304d;border-radius:5px;padding:3px 8px;font-weight:700;"));
    notify(message);
}

} // namespace lumora
