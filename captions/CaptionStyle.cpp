#include "captions/CaptionStyle.h"

#include "platform/Settings.h"

namespace lumora {

namespace {

QString colourName(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

QColor readColour(const QSettings& settings, Setting setting)
{
    return QColor(readSetting(settings, setting).toString());
}

} // namespace

void CaptionStyle::load(const QSettings& settings)
{
    using enum Setting;
    font = readSetting(settings, CaptionFont).toString();
    size = readSetting(settings, CaptionSize).toInt();
    bold = readSetting(settings, CaptionBold).toBool();
    text = readColour(settings, CaptionText);
    older = readColour(settings, CaptionOlder);
    box = readColour(settings, CaptionBox);
    background = readColour(settings, CaptionBackground);
    image = readSetting(settings, CaptionImage).toString();
    image_opacity = readSetting(settings, CaptionImageOpacity).toInt();
    shadow = readSetting(settings, CaptionShadow).toBool();
    const int storedPosition = readSetting(settings, CaptionPosition).toInt();
    margin = readSetting(settings, CaptionMargin).toInt();
    separator = readSetting(settings, CaptionSeparator).toInt();
    const int storedAlign = readSetting(settings, CaptionAlign).toInt();
    clear = readSetting(settings, CaptionClear).toInt();
    second = readSetting(settings, CaptionSecond).toString();
    second_text = readColour(settings, CaptionSecondText);
    second_above = readSetting(settings, CaptionSecondAbove).toBool();
    position = storedPosition >= 0 && storedPosition <= 2 ? Position(storedPosition) : Position::Top;
    align = storedAlign == 1 ? Alignment::Centre : Alignment::Left;
    clamp();
}

void CaptionStyle::save(QSettings& settings) const
{
    using enum Setting;
    writeSetting(settings, CaptionFont, font);
    writeSetting(settings, CaptionSize, size);
    writeSetting(settings, CaptionBold, bold);
    writeSetting(settings, CaptionText, colourName(text));
    writeSetting(settings, CaptionOlder, colourName(older));
    writeSetting(settings, CaptionBox, colourName(box));
    writeSetting(settings, CaptionBackground, colourName(background));
    writeSetting(settings, CaptionImage, image);
    writeSetting(settings, CaptionImageOpacity, image_opacity);
    writeSetting(settings, CaptionShadow, shadow);
    writeSetting(settings, CaptionPosition, int(position));
    writeSetting(settings, CaptionMargin, margin);
    writeSetting(settings, CaptionSeparator, separator);
    writeSetting(settings, CaptionAlign, int(align));
    writeSetting(settings, CaptionClear, clear);
    writeSetting(settings, CaptionSecond, second);
    writeSetting(settings, CaptionSecondText, colourName(second_text));
    writeSetting(settings, CaptionSecondAbove, second_above);
}

void CaptionStyle::clamp()
{
    // The editor's ranges; a choice outside its list means what the paint has always made of it.
    size = qBound(minSize, size, maxSize);
    image_opacity = qBound(0, image_opacity, maxOpacity);
    margin = qBound(0, margin, maxMargin);
    clear = qBound(minClear, clear, maxClear);
    if (separator < 0 || separator > 2)
        separator = 0;
}

} // namespace lumora
