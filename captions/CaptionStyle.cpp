#include "captions/CaptionStyle.h"

#include "platform/Names.h"

namespace lumora {

namespace {

QString colourName(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

void readColour(QSettings& settings, const QString& key, QColor& colour)
{
    colour = QColor(settings.value(key, colourName(colour)).toString());
}

} // namespace

void CaptionStyle::load(QSettings& settings)
{
    settings.beginGroup(keys::captionGroup);
    font = settings.value(keys::caption::font, font).toString();
    size = settings.value(keys::caption::size, size).toInt();
    bold = settings.value(keys::caption::bold, bold).toBool();
    readColour(settings, keys::caption::text, text);
    readColour(settings, keys::caption::older, older);
    readColour(settings, keys::caption::box, box);
    readColour(settings, keys::caption::background, background);
    image = settings.value(keys::caption::image).toString();
    image_opacity = settings.value(keys::caption::imageOpacity, image_opacity).toInt();
    shadow = settings.value(keys::caption::shadow, shadow).toBool();
    const int storedPosition = settings.value(keys::caption::position, int(position)).toInt();
    margin = settings.value(keys::caption::margin, margin).toInt();
    separator = settings.value(keys::caption::separator, separator).toInt();
    const int storedAlign = settings.value(keys::caption::align, int(align)).toInt();
    clear = settings.value(keys::caption::clear, clear).toInt();
    second = settings.value(keys::caption::second, second).toString();
    readColour(settings, keys::caption::secondText, second_text);
    second_above = settings.value(keys::caption::secondAbove, second_above).toBool();
    settings.endGroup();
    position = storedPosition >= 0 && storedPosition <= 2 ? Position(storedPosition) : Position::Top;
    align = storedAlign == 1 ? Alignment::Centre : Alignment::Left;
    clamp();
}

void CaptionStyle::save(QSettings& settings) const
{
    settings.beginGroup(keys::captionGroup);
    settings.setValue(keys::caption::font, font);
    settings.setValue(keys::caption::size, size);
    settings.setValue(keys::caption::bold, bold);
    settings.setValue(keys::caption::text, colourName(text));
    settings.setValue(keys::caption::older, colourName(older));
    settings.setValue(keys::caption::box, colourName(box));
    settings.setValue(keys::caption::background, colourName(background));
    settings.setValue(keys::caption::image, image);
    settings.setValue(keys::caption::imageOpacity, image_opacity);
    settings.setValue(keys::caption::shadow, shadow);
    settings.setValue(keys::caption::position, int(position));
    settings.setValue(keys::caption::margin, margin);
    settings.setValue(keys::caption::separator, separator);
    settings.setValue(keys::caption::align, int(align));
    settings.setValue(keys::caption::clear, clear);
    settings.setValue(keys::caption::second, second);
    settings.setValue(keys::caption::secondText, colourName(second_text));
    settings.setValue(keys::caption::secondAbove, second_above);
    settings.endGroup();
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
