#include "hub/HallOutlet.h"

#include "pipeline/Languages.h"

namespace lumora {

HallOutlet::HallOutlet(const CaptionStyle& hallStyle)
    : style(hallStyle), hallLanguage(languagesOf(RunOptions()).value(0))
{
}

void HallOutlet::runStarted(const RunStart& run)
{
    hallPage.clear();
    takenOff.clear();
    hallLanguage = run.languages.translated.value(0);
}

bool HallOutlet::isSecond(const Caption& caption) const
{
    return style.twoLanguages() && caption.language.compare(cleanedLanguage(style.second), Qt::CaseInsensitive) == 0;
}

void HallOutlet::released(const Caption& caption, qint64)
{
    const bool second = isSecond(caption);
    const bool hall = caption.language == hallLanguage;
    if (second)
        hallPage.addSecond(caption.text, style, caption.sentence);
    if (hall)
        hallPage.add(caption.text, style, caption.sentence);
    placed(caption, hall, second);
}

void HallOutlet::corrected(const Caption& caption, qint64)
{
    // A correction of a sentence this page took off is the operator's undo: it goes back in its place.
    const auto change = [&](bool second) {
        if (takenOff.erase({caption.sentence, second}) > 0)
            hallPage.putBack(caption.sentence, caption.text, style, second);
        else
            hallPage.replace(caption.sentence, caption.text, style, second);
    };
    if (isSecond(caption))
        change(true);
    if (caption.language == hallLanguage)
        change(false);
}

void HallOutlet::retracted(int sentence, qint64)
{
    for (const bool second : {false, true})
        if (hallPage.holds(sentence, second))
            takenOff.insert({sentence, second});
    hallPage.remove(sentence);
}

void HallOutlet::showSample(const QString& sentence, const QString& secondSentence)
{
    hallPage.add(sentence, style);
    if (style.twoLanguages())
        hallPage.addSecond(secondSentence, style);
}

} // namespace lumora
