// Starting and stopping a translation, routing audio into the engine, and what the engine reports.
#include "ui/CaptionWindow.h"

#include "log/Log.h"

#include <QDateTime>
#include <cmath>
#include <stdexcept>

namespace lumora {

// Ties the caption window to a run of the engine: it opens the microphone or takes the rehearsal
// file, starts the engine with the options on screen and shows what comes back. Audio blocks go
// from the source straight to the engine through onBlock, while pollAudio() drives the source,
// moves the meter and notices its end. The engine's reports arrive in the on... methods.
// startTranslation() works as a switch, and a run that ends by the button, by the end of the audio
// or by the engine itself goes through endRun().
int CaptionWindow::meterValue(double peak)
{
    // Written as a negation so that NaN, like zero and negative values, gives 0 and does not reach
    // the logarithm.
    if (!(peak > 0))
        return 0;
    const double db = std::max(-60.0, 20.0 * std::log10(peak));
    // Maps -60 to 0 dBFS onto 0 to 100, dropping the fraction: a peak of 0.1 is -20 dB, which
    // gives 66. Peaks above 1.0 stay at 100.
    return std::min(100, int((db + 60.0) * 100.0 / 60.0));
}

QString CaptionWindow::meterSheet(double peak)
{
    const int value = meterValue(peak);
    // Red starts at 96, about -2.4 dBFS, and amber at 81, about -11.4 dBFS: a peak of 0.8 gives 96
    // and red, 0.5 gives 89 and amber.
    return value > 95 && peak > 0   ? QStringLiteral("QProgressBar::chunk{background:#d94b4b;}")
           : value > 80 && peak > 0 ? QStringLiteral("QProgressBar::chunk{background:#e0b63a;}")
                                    : QStringLiteral("QProgressBar::chunk{background:#3fbf6e;}");
}

QString CaptionWindow::apiKey() const
{
    // A key in the field wins over the stored one, so a new key can be tried before it is saved;
    // spaces around a pasted key are dropped.
    const QString typed = ui.keyEdit->text().trimmed();
    return typed.isEmpty() ? readSecret(QStringLiteral("openai")) : typed;
}

void CaptionWindow::startTranslation()
{
    if (liveEngine->isRunning()) {
        // The file is paused but kept open; openAudio() sets it playing again at the next start.
        if (rehearsal)
            source->setPlaying(false);
        endRun();
        notify(T("Traducción detenida."));
        return;
    }
    // Comes first because it throws when no input can be used, before the settings, the page or
    // the engine are touched.
    openAudio();
    LiveEngine::Options options;
    options.apiKey = apiKey();
    options.language = ui.speaksBox->currentData().toString();
    options.target = ui.targetBox->currentText().trimmed();
    options.mode = SegmentMode(ui.modeBox->currentData().toInt());
    options.farField = ui.farFieldBox->isChecked();
    options.glossary = settings.value(QStringLiteral("glossary")).toString();
    options.instructions = settings.value(QStringLiteral("instructions")).toString();
    if (options.target.isEmpty())
        throw std::runtime_error("Escribe el idioma al que se traduce");
    // Saved only after the target has been checked, so an empty one never replaces the stored
    // language.
    settings.setValue(QStringLiteral("speaks"), options.language);
    settings.setValue(QStringLiteral("target"), options.target);
    settings.setValue(QStringLiteral("mode"), int(options.mode));
    settings.setValue(QStringLiteral("far_field"), options.farField);
    // The previous run's text is cleared before start(), so that nothing the new run reports can
    // be wiped.
    ui.heardLog->clear();
    captionPage.clear();
    repaintCaptions();
    ui.partialLabel->clear();
    liveEngine->start(options);
    // Reached only if start() did not throw; after a failure the button still offers to start.
    ui.startBtn->setText(T("Detener traducción"));
    // Lines are line breaks plus one, so "a\nb" counts 2 and a final break adds one more. The log
    // gets the count and not the glossary's text.
    const int glossaryLines = options.glossary.isEmpty() ? 0 : int(options.glossary.count(QLatin1Char('\n'))) + 1;
    logLine(QString::fromUtf8("Traducción iniciada: origen=%1 destino=%2 modo=%3 lejano=%4 glosario=%5 líneas")
                .arg(options.language.isEmpty() ? QStringLiteral("auto") : options.language, options.target,
                     QString::number(int(options.mode)), QString::number(options.farField ? 1 : 0),
                     QString::number(glossaryLines)));
}

void CaptionWindow::endRun()
{
    // The source stays open, so pollAudio() still has a level to show between runs.
    liveEngine->stop();
    ui.startBtn->setText(T("Iniciar traducción"));
}

void CaptionWindow::openAudio()
{
    // While rehearsal is true, source must hold the file: it is used here without a null test, and
    // so it is in startTranslation().
    if (rehearsal) {
        source->onBlock = [this](const lumora::AudioBlock& block) { liveEngine->feed(block); };
        source->setPlaying(true);
        return;
    }
    const int index = ui.deviceBox->currentIndex();
    if (index < 0 || size_t(index) >= devices.size())
        throw std::runtime_error("Elige la entrada de audio del predicador");
    if (source) {
        // A device that is still delivering is reused, so stopping and starting again does not
        // reopen it.
        if (!source->ended() && index == openedIndex)
            return;
        // The old capture is released before the new one is built; a plain assignment would hold
        // both for a moment. With openedIndex at -1, a failed opening leaves no stale index
        // behind.
        source.reset();
        openedIndex = -1;
    }
    source = std::make_unique<AudioCapture>(devices.at(size_t(index)).device.get());
    openedIndex = index;
    source->onBlock = [this](const lumora::AudioBlock& block) { liveEngine->feed(block); };
    // Stored by name, since positions in the list change as devices come and go.
    settings.setValue(QStringLiteral("audio_device"), ui.deviceBox->currentText());
    logLine(QStringLiteral("Audio abierto: ") + ui.deviceBox->currentText());
}

void CaptionWindow::pollAudio()
{
    if (!source)
        return;
    source->poll();
    const double peak = source->level();
    ui.levelBar->setValue(meterValue(peak));
    const QString sheet = meterSheet(peak);
    // Applying a captionStyle sheet re-polishes the widget: only when the colour really changes.
    if (ui.levelBar->styleSheet() != sheet)
        ui.levelBar->setStyleSheet(sheet);
    if (!source->ended())
        return;
    // The reason is read from the source before reset() destroys it.
    if (rehearsal) {
        notify(T("Archivo terminado."));
        ui.fileBtn->setText(T("Probar con archivo de audio o video..."));
    } else {
        notify(T("Entrada de audio detenida: ") + QString::fromUtf8(source->endReason()));
    }
    source.reset();
    // Cleared together with source, as a rehearsal without a source would make the next start use
    // a null pointer.
    rehearsal = false;
    openedIndex = -1;
    endRun();
}

void CaptionWindow::refreshDevices()
{
    // The box is filled in the order of devices, because openAudio() uses the box's row as the
    // index into it.
    devices = listAudioInputs().inputs;
    ui.deviceBox->clear();
    for (const AudioInput& input : devices)
        ui.deviceBox->addItem(input.name);
    const int stored = ui.deviceBox->findText(settings.value(QStringLiteral("audio_device")).toString(),
                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
    // When the stored name is not found, the box keeps the first entry, which Qt selects as it is
    // added to an empty box.
    if (stored >= 0)
        ui.deviceBox->setCurrentIndex(stored);
    if (ui.deviceBox->count() == 0)
        notify(T("No se encontró ningún micrófono o entrada de audio."));
}

void CaptionWindow::onStatus(const QString& text)
{
    const QString shown = lumora::i18n::translate(text);
    ui.statusLabel->setText(shown);
    logLine(QStringLiteral("UI: ") + shown);
    // Brings the button back in line when the run ended without the operator pressing it.
    if (!liveEngine->isRunning())
        endRun(); // the engine ended the run itself
}

void CaptionWindow::onHeard(const QString& text)
{
    ui.heardLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
                                 text);
    logLine(QString::fromUtf8("Oído: ") + text);
}

void CaptionWindow::onPreview(const QString& text)
{
    ui.partialLabel->setText(text.isEmpty() ? QString() : T("Escuchando: ") + text);
}

void CaptionWindow::onCaption(const QString& text, double delay)
{
    captionPage.add(text, captionStyle);
    repaintCaptions();
    const QString seconds = QString::number(delay, 'f', 1);
    ui.delayLabel->setText(T("Retraso: ") + seconds + QStringLiteral(" s ") + T("después de la frase"));
    logLine(QString::fromUtf8("Subtítulo (") + seconds + QStringLiteral(" s): ") + text);
}

void CaptionWindow::onLevel(lumora::AudioLevel kind)
{
    if (kind == lumora::AudioLevel::Normal) {
        // Both text and style are cleared; with the style left, the padding would show an empty
        // red box.
        ui.levelWarning->clear();
        ui.levelWarning->setStyleSheet(QString());
        return;
    }
    // Any level other than Silent or Saturated falls to the low level message.
    const QString message = kind == lumora::AudioLevel::Silent ? T("Sin señal: revisa el micrófono o el cable")
                            : kind == lumora::AudioLevel::Saturated
                                ? T("Saturado: baja la ganancia en la consola")
                                : T("Nivel bajo: acerca el micrófono o sube la ganancia");
    ui.levelWarning->setText(message);
    ui.levelWarning->setStyleSheet(
        QStringLiteral("color:#ffffff;background:#bd304d;border-radius:5px;padding:3px 8px;font-weight:700;"));
    notify(message);
}

} // namespace lumora
