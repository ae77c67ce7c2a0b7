// The options of a run, and what the engine reports.
#include "ui/CaptionWindow.h"

#include "pipeline/Languages.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/EngineWords.h"
#include "ui/InternetLink.h"
#include "ui/LanguageChips.h"
#include "ui/ListenerPanel.h"
#include "ui/SessionControls.h"

#include "log/Log.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <cmath>
#include <stdexcept>

namespace lumora {

QString CaptionWindow::apiKey() const
{
    const QString typed = ui.keyEdit->text().trimmed();
    return typed.isEmpty() ? readSecret(names::apiKeyName) : typed;
}

QString CaptionWindow::targetLanguage() const
{
    // A language of the list goes by its English name; anything typed goes as typed.
    const QString typed = cleanedLanguage(ui.targetBox->currentText());
    const int index = ui.targetBox->findText(typed, Qt::MatchFixedString);
    return index >= 0 ? ui.targetBox->itemData(index).toString() : typed;
}

LiveEngine::Options CaptionWindow::runOptions()
{
    LiveEngine::Options options;
    options.apiKey = apiKey();
    options.language = ui.speaksBox->currentData().toString();
    options.target = targetLanguage();
    options.mode = SegmentMode(ui.modeBox->currentData().toInt());
    options.farField = ui.farFieldBox->isChecked();
    options.glossary = readSetting(settings, Setting::Glossary).toString();
    options.instructions = readSetting(settings, Setting::Instructions).toString();
    options.alsoTranslate = ui.alsoTranslate->languages();
    // The hall's second language is translated whether or not it is among them.
    if (captionStyle.twoLanguages())
        options.alsoTranslate.append(cleanedLanguage(captionStyle.second));
    if (options.target.isEmpty())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Escribe el idioma al que se traduce"));
    settings.setValue(keys::speaks, options.language);
    settings.setValue(keys::target, options.target);
    settings.setValue(keys::alsoTranslate, ui.alsoTranslate->languages());
    settings.setValue(keys::mode, int(options.mode));
    settings.setValue(keys::farField, options.farField);
    return options;
}

void CaptionWindow::onStatus(const StatusReport& report)
{
    const QString shown = statusText(report, LiveEngine::languagesOf(liveEngine->options()).value(0));
    ui.statusLabel->setText(shown);
    logLine(QStringLiteral("UI: ") + shown);
    if (!liveEngine->isRunning())
        session->endRun(); // the engine ended the run itself
}

void CaptionWindow::onHeard(const QString& text)
{
    ui.heardLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
                                 text);
    logLine(QString::fromUtf8("Oído: ") + text);
}

void CaptionWindow::onPreview(const QString& text)
{
    ui.partialLabel->setText(text.isEmpty() ? QString() : Texts::tr("Escuchando: ") + text);
}

void CaptionWindow::onCaption(const Caption& released, bool onHall, bool onSecondHalf)
{
    const QString seconds = QString::number(released.delay, 'f', 1);
    if (onSecondHalf) {
        repaintCaptions();
        keepTime();
    }
    if (!onHall) {
        logLine(QString::fromUtf8("Subtítulo (") + released.language + QStringLiteral(", ") + seconds +
                QStringLiteral(" s): ") + released.text);
        return;
    }
    ui.phones->firstCaption(); // the invitation gives way to the captions
    repaintCaptions();
    keepTime();
    lastDelay = released.delay;
    ui.delayLabel->setText(Texts::tr("Retraso: ") + seconds + QStringLiteral(" s ") + Texts::tr("después de la frase"));
    logLine(QString::fromUtf8("Subtítulo (") + seconds + QStringLiteral(" s): ") + released.text);
}

void CaptionWindow::onLevel(lumora::AudioLevel kind)
{
    if (kind == lumora::AudioLevel::Normal) {
        ui.levelWarning->clear();
        ui.levelWarning->setStyleSheet(QString());
        clearBanner(BannerKind::Microphone);
        return;
    }
    if (kind == lumora::AudioLevel::Silent)
        showMicrophoneTrouble(false);
    const QString message = kind == lumora::AudioLevel::Silent ? Texts::tr("Sin señal: revisa el micrófono o el cable")
                            : kind == lumora::AudioLevel::Saturated
                                ? Texts::tr("Saturado: baja la ganancia en la consola")
                                : Texts::tr("Nivel bajo: acerca el micrófono o sube la ganancia");
    ui.levelWarning->setText(message);
    ui.levelWarning->setStyleSheet(
        QStringLiteral("color:#ffffff;background:#bd304d;border-radius:5px;padding:3px 8px;font-weight:700;"));
    notify(message);
}

} // namespace lumora
